#pragma once

#include <cairomm/surface.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/overlay.h>

#include <cstdint>
#include <string>

#include "Views/ImageLoad.h"

namespace korvel {

// The content of a full-screen picture window (a process of its own): the
// picture fitted and centred on black, and a close button. Escape, Enter,
// Space or F11 close the window too.
class FullScreenViewController : public Gtk::Overlay {
public:
    FullScreenViewController(std::string path, std::int64_t windowId);
    ~FullScreenViewController() override;

    // Asks the multi-window facility to close this window.
    void _close();
    // Whether `keyval` closes the window.
    static bool closesWindow(unsigned keyval);

    Gtk::Button& closeButton() { return close_; }
    bool showsPicture() const { return bool(surface_); }
    bool refusesPicture() const { return refused_; }

private:
    bool drawPicture(const Cairo::RefPtr<Cairo::Context>& cr);
    void watchKeys();
    void loadForSize(int width, int height);
    bool onKey(GdkEventKey* event);

    std::string path_;
    std::int64_t windowId_;
    Cairo::RefPtr<Cairo::ImageSurface> surface_;
    int pictureWidth_ = 0, pictureHeight_ = 0;
    bool refused_ = false;
    int loadedWidth_ = 0, loadedHeight_ = 0;
    PictureLoader loader_;
    Gtk::DrawingArea page_;
    Gtk::Button close_;
    Gtk::DrawingArea closeIcon_;
    sigc::connection keyPress_, keyRelease_, hierarchy_, pendingClose_;
};

}  // namespace korvel
