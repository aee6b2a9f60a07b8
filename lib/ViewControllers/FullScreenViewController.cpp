/*
 * Paints one picture on black and closes its window on a key or a button click. A size allocation
 * leads to loadForSize, whose decoded surface drawPicture then scales and centres. Key handlers
 * sit on the enclosing window, so they are attached again whenever the widget hierarchy changes.
 * Both ways of closing end in _close, which passes windowId_ to the multi-window facility.
 */
#include "ViewControllers/FullScreenViewController.h"

#include <gdk/gdkkeysyms.h>
#include <gdkmm/general.h>
#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/window.h>

#include <algorithm>

#include "Core/Log.h"
#include "Platform/Platform.h"
#include "Views/Icons.h"

namespace korvel {

namespace {

constexpr int kIconSize = 40;
constexpr int kEdgeDistance = 20;

}  // namespace

FullScreenViewController::FullScreenViewController(std::string path, std::int64_t windowId)
    : path_(std::move(path)), windowId_(windowId) {
    // Decoded for the window's size once it has one, and again only when it grows.
    page_.signal_size_allocate().connect(
        [this](Gtk::Allocation& allocation) { loadForSize(allocation.get_width(), allocation.get_height()); });
    page_.signal_draw().connect(sigc::mem_fun(*this, &FullScreenViewController::drawPicture));
    add(page_);

    // White at 80 % over a soft black shadow, on no ground of its own.
    closeIcon_.set_size_request(kIconSize, kIconSize);
    closeIcon_.signal_draw().connect([](const Cairo::RefPtr<Cairo::Context>& cr) {
        cr->save();
        cr->set_source_rgba(0, 0, 0, 0.18);
        // Twelve faint copies overlap into the shadow: where all cover a pixel, the opacity
        // reaches 1 - 0.82^12, about 0.91, and it fades towards the edges. The vertical offsets
        // run from -1 to 2, so the shadow sits slightly low.
        for (double ox : {-1.0, 0.0, 1.0})
            for (double oy : {-1.0, 0.0, 1.0, 2.0}) {
                cr->save();
                cr->translate(ox, oy);
                drawIcon(cr, Icon::close, kIconSize);
                cr->restore();
            }
        cr->restore();
        cr->set_source_rgba(1, 1, 1, 0xCC / 255.0);
        drawIcon(cr, Icon::close, kIconSize);
        return true;
    });
    close_.add(closeIcon_);
    close_.set_relief(Gtk::RELIEF_NONE);
    close_.set_halign(Gtk::ALIGN_END);
    close_.set_valign(Gtk::ALIGN_START);
    close_.set_margin_top(kEdgeDistance);
    close_.set_margin_end(kEdgeDistance);
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        "button, button:hover, button:active { background: none; border: none; box-shadow: none; "
        "padding: 0; min-width: 0; min-height: 0; outline-color: transparent; }");
    // Added to this button's own style context, so the rules leave other buttons alone; the
    // application priority puts them above the theme.
    close_.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    close_.signal_clicked().connect([this] { _close(); });
    add_overlay(close_);

    hierarchy_ = signal_hierarchy_changed().connect([this](Gtk::Widget*) { watchKeys(); });
    // Without a window above it yet, this call attaches nothing, and the hierarchy signal makes up
    // for it later.
    watchKeys();
    show_all_children();
}

FullScreenViewController::~FullScreenViewController() {
    keyPress_.disconnect();
    keyRelease_.disconnect();
    hierarchy_.disconnect();
    // The idle callback holds a bare pointer to this page, so a close still waiting must be
    // cancelled here.
    pendingClose_.disconnect();
}

bool FullScreenViewController::closesWindow(unsigned keyval) {
    switch (keyval) {
        case GDK_KEY_Escape:
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_space:
        case GDK_KEY_F11: return true;
        default: return false;
    }
}

// Keys go to the window first, whichever widget has the focus.
void FullScreenViewController::watchKeys() {
    // Dropping the old connections first keeps a second call from handling each key twice, and
    // releases a window the page has left.
    keyPress_.disconnect();
    keyRelease_.disconnect();
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    if (!window) return;
    // The false argument runs onKey before the window's own handler, so a handled Space or Enter
    // does not also activate the focused button.
    keyPress_ = window->signal_key_press_event().connect(sigc::mem_fun(*this, &FullScreenViewController::onKey), false);
    keyRelease_ =
        window->signal_key_release_event().connect(sigc::mem_fun(*this, &FullScreenViewController::onKey), false);
}

// Serves both press and release. Key repeat can call it many times before the idle runs, so one
// pending close is enough; once that has run, a later key can ask again.
bool FullScreenViewController::onKey(GdkEventKey* event) {
    if (!closesWindow(event->keyval)) return false;
    // On the next loop turn: the window must not go away inside its own key handler.
    if (!pendingClose_.connected())
        pendingClose_ = Glib::signal_idle().connect([this] {
            _close();
            return false;
        });
    return true;
}

void FullScreenViewController::loadForSize(int width, int height) {
    // Allocations are in logical pixels: 960 by 540 at scale factor 2 asks for a decode at 1920 by
    // 1080.
    const int scale = page_.get_scale_factor();
    width *= scale;
    height *= scale;
    // Skips sizes that are not laid out yet and those the last decode covers. After 1920 by 1080,
    // a change to 1600 by 900 keeps the surface, while 1600 by 1200 decodes again for the extra
    // height.
    if (width <= 1 || height <= 1 || (width <= loadedWidth_ && height <= loadedHeight_)) return;
    loadedWidth_ = width;
    loadedHeight_ = height;
    loader_.reset();
    loader_.load(path_, width, height, DecodeFit::inside, [this](const Picture& picture) {
        // Not readable as a picture: the black window with its close button.
        refused_ = picture.status == Picture::Status::refused;
        surface_ = picture.surface;
        pictureWidth_ = picture.width;
        pictureHeight_ = picture.height;
        page_.queue_draw();
    });
}

void FullScreenViewController::_close() {
    MultiWindow* windows = platform::multiWindow();
    if (!windows || !windows->closeWindow(windowId_)) debugLog("window not closed: " + std::to_string(windowId_));
}

bool FullScreenViewController::drawPicture(const Cairo::RefPtr<Cairo::Context>& cr) {
    cr->set_source_rgb(0, 0, 0);
    cr->paint();
    // Until a decode delivers a surface the window stays black; the size checks also protect the
    // divisions below.
    if (!surface_ || pictureWidth_ <= 0 || pictureHeight_ <= 0) return true;
    const double W = page_.get_allocated_width(), H = page_.get_allocated_height();
    // The smaller ratio fits the whole picture: 4000 by 3000 in a 1920 by 1080 window gives
    // min(0.48, 0.36) = 0.36, so it is drawn 1440 by 1080 with 240 free on each side. Small
    // pictures are enlarged, as the ratio has no upper limit.
    const double scale = std::min(W / pictureWidth_, H / pictureHeight_);
    cr->translate((W - scale * pictureWidth_) / 2, (H - scale * pictureHeight_) / 2);
    cr->scale(scale, scale);
    // The surface may have fewer pixels than the picture's stated size, so this maps surface
    // pixels to picture units. A 1440 wide surface of a 4000 wide picture is stretched by 2.78,
    // which the 0.36 above brings back to about 1.
    cr->scale(double(pictureWidth_) / surface_->get_width(), double(pictureHeight_) / surface_->get_height());
    cr->set_source(surface_, 0, 0);
    cr->paint();
    return true;
}

}  // namespace korvel
