#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "Entities/Attachments/FileAttachment.h"
#include "Views/ImageLoad.h"
#include "Views/ZoomPanView.h"

namespace korvel {

class MultiWindow;

// The full-size picture of an image attachment on a black page, to zoom and
// pan, under a translucent bar with the file name, a full-screen button and a
// download button. Pushed over the conversation; the back button closes it.
class GalleryViewController : public Gtk::Overlay {
public:
    explicit GalleryViewController(FileAttachment attachment);
    ~GalleryViewController() override;

    std::string _getTitle() const;
    // The cached picture's path; none until it is downloaded.
    const std::optional<std::string>& localPath() const { return path_; }
    // Opens the picture in a full-screen window of its own, after closing the
    // program's other windows. Nothing without a path.
    static void _showFullscreenImage(std::optional<std::string> path);
    void _onImageChanged(const std::string& path);

    ZoomPanView& zoomView() { return picture_; }
    bool fitApplied() const { return fitApplied_; }
    Gtk::Button& backButton() { return back_; }
    Gtk::Button& fullScreenButton() { return fullScreen_; }
    Gtk::Button& downloadButton() { return download_; }
    const Gtk::Label& titleLabel() const { return title_; }
    // Shown instead of a picture too large to decode.
    bool refusesPicture() const { return tooLarge_.get_visible(); }

private:
    void refresh();
    void applyFit();

    FileAttachment attachment_;
    std::optional<std::string> path_;
    std::string shownPath_;
    bool fitApplied_ = false;
    double horizontalMargin_ = std::numeric_limits<double>::infinity();
    double verticalMargin_ = std::numeric_limits<double>::infinity();

    ZoomPanView picture_;
    Gtk::Box bar_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button back_, fullScreen_, download_;
    Gtk::Label title_;
    Gtk::Label tooLarge_;
    PictureLoader loader_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
