#pragma once

#include <gtkmm/drawingarea.h>
#include <gtkmm/gesturemultipress.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Entities/Attachments/FileAttachment.h"
#include "Views/ImageLoad.h"

namespace korvel {

// The image attachments of a message as a grid of thumbnails. A thumbnail the
// image cache does not have yet leaves its cell empty until its download (one
// per address, shared with every other view asking for it) has finished.
// Pressing a cell hands its image to `onImagePressed` (the screen opens the
// gallery page for it).
class ChatImagesView : public Gtk::DrawingArea {
public:
    using ImagePressed = std::function<void(const FileAttachment&)>;
    ChatImagesView(std::vector<FileAttachment> images, ImagePressed onImagePressed);
    ~ChatImagesView() override;

    struct Cell {
        double x = 0, y = 0, width = 0, height = 0;
    };
    // The cells of `count` images in a grid `width` wide: rows of the cells'
    // width fractions, the free space of a row spread between its cells.
    static std::vector<Cell> layoutCells(int count, double width);
    static int gridHeight(int count);

    const std::vector<FileAttachment>& images() const { return images_; }
    std::vector<Cell> cells() const;
    // Whether cell `index` shows its decoded thumbnail, or a note that it is too large.
    bool showsImage(std::size_t index) const;
    bool refusesImage(std::size_t index) const;
    // "Picture 2 of 3" for cell 1 of three; the whole grid as one sentence.
    static std::string pictureName(std::size_t index, std::size_t count);
    std::string spokenText() const;

    // Reads the image cache again and requests what is missing.
    void refresh();
    void _onImagePressed(std::size_t index);
    void _onImageChanged(const std::string& path);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void on_realize() override;

private:
    std::vector<FileAttachment> images_;
    ImagePressed onImagePressed_;
    std::vector<std::shared_ptr<const Picture>> pictures_;  // per cell; null while missing
    std::vector<std::string> picturePaths_;
    std::set<std::string> requested_;  // addresses this view asked the cache to download
    Glib::RefPtr<Gtk::GestureMultiPress> press_;
    PictureLoader loader_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
