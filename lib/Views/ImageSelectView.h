#pragma once

#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/overlay.h>

#include <memory>
#include <optional>
#include <string>

#include "Core/Task.h"
#include "Views/Icons.h"
#include "Views/ImageLoad.h"

namespace korvel {

class FileSelectManager;

// The group image in a circle of a fixed side (not scaled): a newly picked
// picture, else the group's current one, else a camera placeholder. A press
// opens the file chooser; the mark at the top right removes the picture.
class ImageSelectView : public Gtk::Overlay {
public:
    ImageSelectView(FileSelectManager& fileSelect, int side, std::optional<std::string> imageUrl);
    ~ImageSelectView() override;

    enum class Shown { picked, current, placeholder };
    Shown shown() const { return shown_; }
    bool hasPickedImage() const { return bool(pickedBytes_); }
    Gtk::Button& pickButton() { return pick_; }
    Gtk::Button& removeButton() { return remove_; }
    bool removeButtonShown() const { return remove_.get_visible(); }

    void rebuild();

private:
    class Circle : public Gtk::DrawingArea {
    public:
        Cairo::RefPtr<Cairo::ImageSurface> picture;
        bool cover = false;  // cover the whole circle instead of fitting inside it

    protected:
        bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    };

    Task<void> readPickedImage();
    void removeImage();
    // The group's current picture file, when cached (else its download starts).
    std::optional<std::string> currentImage();
    void showPicture(const Picture& picture, Shown shown, bool cover);

    FileSelectManager& fileSelect_;
    int side_;
    std::optional<std::string> imageUrl_;
    std::optional<std::string> pickedBytes_;
    Shown shown_ = Shown::placeholder;
    bool rebuilding_ = false;
    Circle circle_;
    Gtk::Button pick_;
    Gtk::Button remove_;
    IconView removeIcon_;
    PictureLoader loader_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
