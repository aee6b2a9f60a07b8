/*
 * Shows one image attachment on a page with a translucent bar above it. The file's path comes from
 * the local copy or, failing that, from a download that reports through _onImageChanged; refresh
 * then decodes it into picture_. When the picture view signals that it is ready, applyFit places
 * it once. The full-screen button hands the same path to a separate window, replacing those
 * already open.
 */
#include "ViewControllers/GalleryViewController.h"

#include "Core/Log.h"
#include "Core/Task.h"
#include "EntityManagers/EntityManager.h"
#include "Platform/Platform.h"
#include "Service/FileManager.h"
#include "Views/Accessibility.h"
#include "Views/DisplayText.h"
#include "Views/Icons.h"
#include "Views/PageStack.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {

// About a third opaque (0x55 is 85 of 255), so the picture stays visible behind the bar.
constexpr Argb kBarColor = 0x55555555;
// The gallery decodes a picture at most this large on its longer side: enough
// for the page and some zoom, whatever the file claims.
constexpr int kGalleryDecodeSide = 4096;
constexpr Argb kBarIconColor = 0xFFFFFFFF;

// The button holds just an icon, so the accessible name is set in every case, while an empty
// tooltip is left out.
void iconButton(Gtk::Button& button, Icon icon, const std::string& tooltip, const std::string& name) {
    auto* image = Gtk::make_managed<IconView>(icon, 24, kBarIconColor);
    button.add(*image);
    button.set_relief(Gtk::RELIEF_NONE);
    button.set_valign(Gtk::ALIGN_CENTER);
    if (!tooltip.empty()) button.set_tooltip_text(tooltip);
    setAccessibleName(button, name);
}

}  // namespace

GalleryViewController::GalleryViewController(FileAttachment attachment) : attachment_(std::move(attachment)) {
    const ATheme& theme = currentTheme();
    add(picture_);

    iconButton(back_, Icon::arrowBack, "", uiText(Txt::back));
    iconButton(fullScreen_, Icon::fullScreen, uiText(Txt::fullScreen), uiText(Txt::fullScreen));
    iconButton(download_, Icon::download, uiText(Txt::downloadFile), uiText(Txt::downloadFile));
    // Direction control characters in a filename could reorder the shown text, its extension
    // included, so they are removed for display.
    title_.set_text(withoutBidiControls(_getTitle()));
    setTextStyle(title_, TextStyles::imageAppBar);
    title_.set_xalign(0);
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    bar_.pack_start(back_, Gtk::PACK_SHRINK);
    bar_.pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
    bar_.pack_start(fullScreen_, Gtk::PACK_SHRINK);
    bar_.pack_start(download_, Gtk::PACK_SHRINK);
    bar_.set_valign(Gtk::ALIGN_START);
    bar_.set_size_request(-1, px(theme.scaledSize(56)));
    // Runs before the bar's default drawing and returns false, so GTK goes on to draw the buttons
    // and title over the grey.
    bar_.signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>& cr) {
            setSourceColor(cr, kBarColor);
            cr->rectangle(0, 0, bar_.get_allocated_width(), bar_.get_allocated_height());
            cr->fill();
            return false;
        },
        false);
    add_overlay(bar_);
    tooLarge_.set_text(uiText(Txt::pictureTooLarge));
    setTextStyle(tooLarge_, TextStyles::imageAppBar);
    tooLarge_.set_halign(Gtk::ALIGN_CENTER);
    tooLarge_.set_valign(Gtk::ALIGN_CENTER);
    // Keeps show_all_children below from revealing this note; the load callback in refresh decides
    // whether it is visible.
    tooLarge_.set_no_show_all(true);
    add_overlay(tooLarge_);

    back_.signal_clicked().connect([this] {
        if (PageStack* stack = PageStack::of(*this)) stack->pop();
    });
    // Reads path_ at the time of the click; while a download is still running it is empty and the
    // click does nothing.
    fullScreen_.signal_clicked().connect([this] { _showFullscreenImage(path_); });
    download_.signal_clicked().connect([this] { EntityManager::instance().openFileUrl(attachment_); });
    picture_.signalReady().connect([this] { applyFit(); });

    if (attachment_.imageURL) {
        FileManager& files = FileManager::instance();
        path_ = files.getLocalFilePathIfExists(*attachment_.imageURL);
        if (!path_) {
            // The download can outlast the page. A weak pointer does not keep the flag alive, so
            // after destruction lock() fails and `this` is not touched.
            std::weak_ptr<bool> alive = alive_;
            spawn(files.downloadFile(*attachment_.imageURL, [this, alive](const std::string& file) {
                // Ignored once the page is gone.
                if (auto token = alive.lock(); token && *token) _onImageChanged(file);
            }));
        }
    }
    // Starts decoding at once for a local file; without a path it returns, and _onImageChanged
    // calls it again when the download delivers one.
    refresh();
    show_all_children();
}

GalleryViewController::~GalleryViewController() {
    *alive_ = false;
}

std::string GalleryViewController::_getTitle() const {
    return attachment_.filename.value_or("");
}

void GalleryViewController::_onImageChanged(const std::string& path) {
    path_ = path;
    refresh();
}

void GalleryViewController::refresh() {
    // A path that was already handed to the loader is not decoded again, even if that decode
    // failed, because shownPath_ is set before the load.
    if (!path_ || *path_ == shownPath_) return;
    shownPath_ = *path_;
    loader_.reset();
    loader_.load(*path_, kGalleryDecodeSide, kGalleryDecodeSide, DecodeFit::inside, [this](const Picture& picture) {
        // A file that cannot be decoded leaves the black page; one too large says so.
        tooLarge_.set_visible(picture.status == Picture::Status::refused);
        picture_.setPicture(picture.surface, picture.width, picture.height);
    });
}

// Once, on the first decoded picture with a page size; later the user's zoom
// and pan stay.
void GalleryViewController::applyFit() {
    // May be called with no picture yet; returning before fitApplied_ is set leaves the fit to a
    // later signal.
    if (fitApplied_ || !picture_.hasPicture()) return;
    // Uses the page's allocated size at this moment; a later resize does not run the fit again.
    PictureFit fit = fitPicture(picture_.get_allocated_width(), picture_.get_allocated_height(),
                                picture_.pictureWidth(), picture_.pictureHeight());
    horizontalMargin_ = fit.horizontalMargin;
    verticalMargin_ = fit.verticalMargin;
    picture_.setMargins(horizontalMargin_, verticalMargin_);
    picture_.setTransformation(fit.scale, fit.dx, fit.dy);
    fitApplied_ = true;
}

// Takes the path by value, so the windows closed and created below work on a copy that does not
// follow path_.
void GalleryViewController::_showFullscreenImage(std::optional<std::string> path) {
    if (!path) return;
    MultiWindow* windows = platform::multiWindow();
    if (!windows) {
        debugLog("full-screen window not opened: no multi-window facility");
        return;
    }
    // At most one picture window: the others go first.
    for (MultiWindow::WindowId id : windows->windowIds())
        if (!windows->closeWindow(id)) debugLog("window not closed: " + std::to_string(id));
    // The picture's path is the argument the new window is created with, and the returned id
    // addresses it from here on.
    std::optional<MultiWindow::WindowId> id = windows->createWindow(*path);
    if (!id) {
        debugLog("full-screen window not opened: " + *path);
        return;
    }
    // The title is set before the window is shown, so it does not first appear without one.
    if (!windows->setWindowTitle(*id, uiText(Txt::imageViewTitle)) || !windows->showWindow(*id))
        debugLog("full-screen window not titled or shown: " + std::to_string(*id));
}

}  // namespace korvel
