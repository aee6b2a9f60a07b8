/*
 * Puts two buttons over a drawn circle and keeps them in step with the file selection and the
 * group's image address. A pick, a removal or a finished download changes that state and then
 * calls rebuild(), which goes back to the placeholder, cancels the running load and starts the one
 * that now applies. The decoded surface arrives later through showPicture(). The coroutine and the
 * download callback can outlast the view, so they hold a copy of alive_ and test it before
 * touching the view.
 */
#include "Views/ImageSelectView.h"

#include <gdkmm/general.h>

#include <algorithm>
#include <cmath>

#include "Core/Log.h"
#include "Service/FileManager.h"
#include "Service/FileSelectManager.h"
#include "Views/Accessibility.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

ImageSelectView::ImageSelectView(FileSelectManager& fileSelect, int side, std::optional<std::string> imageUrl)
    : fileSelect_(fileSelect),
      side_(side),
      imageUrl_(std::move(imageUrl)),
      removeIcon_(Icon::cancel, px(currentTheme().getElementSize(Elements::removeImageIcon))) {
    const ATheme& theme = currentTheme();
    // The side is logical pixels as given: the circle keeps its size at every scaling.
    set_size_request(side_, side_);
    set_halign(Gtk::ALIGN_START);
    set_valign(Gtk::ALIGN_START);
    circle_.set_size_request(side_, side_);
    add(circle_);

    addClass(pick_, "image-pick");
    pick_.set_relief(Gtk::RELIEF_NONE);
    pick_.set_size_request(side_, side_);
    setAccessibleName(pick_, uiText(Txt::selectGroupImage));
    hideFromScreenReader(circle_);
    pick_.signal_clicked().connect([this] { spawn(fileSelect_.showFileSelect()); });
    add_overlay(pick_);

    const int removeSide = px(theme.getElementSize(Elements::removeImageIcon));
    addClass(remove_, "image-remove");
    remove_.set_relief(Gtk::RELIEF_NONE);
    remove_.set_focus_on_click(false);
    remove_.set_size_request(removeSide, removeSide);
    remove_.set_halign(Gtk::ALIGN_END);
    remove_.set_valign(Gtk::ALIGN_START);
    remove_.add(removeIcon_);
    setAccessibleName(remove_, uiText(Txt::removeGroupImage));
    // rebuild() decides whether this button is visible, and a show_all() from a parent must not
    // override it. Such a call does not reach the icon inside either, which is therefore shown by
    // hand.
    remove_.set_no_show_all(true);
    removeIcon_.show();
    remove_.signal_clicked().connect([this] { removeImage(); });
    add_overlay(remove_);

    fileSelect_.successCallback = [this] { spawn(readPickedImage()); };
    fileSelect_.errorCallback = [this] {
        debugLog("error: " + fileSelect_.errorText.value_or(""));
        rebuild();
    };
    circle_.show();
    pick_.show();
    rebuild();
}

ImageSelectView::~ImageSelectView() {
    *alive_ = false;
    // The callbacks capture this and must not stay behind in the manager.
    fileSelect_.successCallback = nullptr;
    fileSelect_.errorCallback = nullptr;
}

Task<void> ImageSelectView::readPickedImage() {
    // Copied into the coroutine, because the member is gone if the view ends during the wait.
    std::shared_ptr<bool> alive = alive_;
    try {
        std::vector<std::string> data = co_await fileSelect_.getSelectedFileData();
        if (!*alive) co_return;
        if (data.empty())
            // A cancelled chooser empties the selection: nothing picked is sent, so nothing picked is shown.
            pickedBytes_.reset();
        else
            pickedBytes_ = std::move(data.front());
    } catch (const std::exception& e) {
        debugLog(std::string("picked image not read: ") + e.what());
    } catch (const Glib::Error& e) {
        debugLog("picked image not read: " + e.what().raw());
    }
    // An exception skips the check after the wait, so the view may be gone here as well. After a
    // failed read pickedBytes_ keeps its former value.
    if (*alive) rebuild();
}

void ImageSelectView::removeImage() {
    pickedBytes_.reset();
    // Hides the group's own image too: currentImage() returns nothing while this is set, so one
    // press clears both.
    fileSelect_.imageRemoved = true;
    fileSelect_.clearSelection();
    rebuild();
}

std::optional<std::string> ImageSelectView::currentImage() {
    if (!imageUrl_ || fileSelect_.imageRemoved) return std::nullopt;
    FileManager& files = FileManager::instance();
    if (auto path = files.getLocalFilePathIfExists(*imageUrl_)) return path;
    std::shared_ptr<bool> alive = alive_;
    // A download that finishes inside spawn() would call rebuild() from within rebuild();
    // rebuilding_ stops that, and the lookup below picks the file up instead. alive is tested
    // first, as rebuilding_ belongs to the view.
    spawn(files.downloadFile(*imageUrl_, [this, alive](const std::string&) {
        if (*alive && !rebuilding_) rebuild();
    }));
    // A file already on disk is found at once.
    return files.getLocalFilePathIfExists(*imageUrl_);
}

void ImageSelectView::showPicture(const Picture& picture, Shown shown, bool cover) {
    if (!picture.surface) {
        debugLog("group image not shown");
        return;
    }
    circle_.picture = picture.surface;
    circle_.cover = cover;
    shown_ = shown;
    circle_.queue_draw();
}

void ImageSelectView::rebuild() {
    rebuilding_ = true;
    shown_ = Shown::placeholder;
    circle_.picture.clear();
    // Comes before anything new starts, so that a late result of the previous round cannot
    // overwrite this one.
    loader_.reset();
    // Decoded off the main loop at the circle's size; the placeholder shows meanwhile.
    const int pixels = side_ * get_scale_factor();
    // A picked image wins over the group's own. The callbacks need no alive_ check: loader_ is a
    // member, and its end cancels what they wait for.
    if (pickedBytes_) {
        loader_.loadBytes(*pickedBytes_, pixels, pixels, DecodeFit::inside,
                          [this](const Picture& picture) { showPicture(picture, Shown::picked, false); });
    } else if (auto current = currentImage()) {
        loader_.load(*current, pixels, pixels, DecodeFit::cover,
                     [this](const Picture& picture) { showPicture(picture, Shown::current, true); });
    }
    // Something can be removed while a picture is chosen or the group has one, even before it arrived.
    const bool removable = pickedBytes_ || (imageUrl_ && !fileSelect_.imageRemoved);
    remove_.set_visible(removable);
    circle_.queue_draw();
    rebuilding_ = false;
}

bool ImageSelectView::Circle::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const ATheme& theme = currentTheme();
    const double side = std::min(get_allocated_width(), get_allocated_height());
    cr->begin_new_sub_path();
    cr->arc(side / 2, side / 2, side / 2, 0, 2 * M_PI);
    cr->clip();
    if (picture) {
        const double w = picture->get_width(), h = picture->get_height();
        // With side 96 and cover, a 288 by 192 surface gets 96 / 192 = 0.5, is drawn 144 by 96 and
        // starts at x = -24, its ends clipped away. Without cover a small picture keeps its size
        // instead of being enlarged.
        double scale = cover ? side / std::min(w, h) : std::min(1.0, side / std::max(w, h));
        cr->save();
        cr->translate((side - w * scale) / 2, (side - h * scale) / 2);
        cr->scale(scale, scale);
        cr->set_source(picture, 0, 0);
        cr->paint();
        cr->restore();
        return true;
    }
    setSourceColor(cr, theme.palette().imageBackgroundColor);
    cr->paint();
    const double icon = std::round(theme.getElementSize(Elements::removeImageIcon));
    setSourceColor(cr, theme.palette().iconColor);
    cr->translate((side - icon) / 2, (side - icon) / 2);
    drawIcon(cr, Icon::addPhoto, icon);
    return true;
}

}  // namespace korvel
