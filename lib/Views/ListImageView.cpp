/*
 * Draws a round avatar from a picture file, or initials on a coloured circle while no picture is
 * loaded. setEntity leads to refresh, which drops the old picture and asks for the file's path;
 * decoding waits until on_draw knows the size. loadPicture then takes a cached decode or starts
 * one in the background, and pictureLoaded keeps the result. When a download ends, refresh runs
 * again to pick up the file.
 */
#include "Views/ListImageView.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <unordered_map>

#include "Core/Log.h"
#include "Service/FileManager.h"
#include "Views/Accessibility.h"
#include "Views/Initials.h"
#include "Views/Style.h"

namespace korvel {

namespace {

// Built on first use, so a source can be set before a view exists. While it is empty, avatarFile
// goes to the file manager.
ListImageView::ImageSource& imageSource() {
    static ListImageView::ImageSource source;
    return source;
}

// The one place that asks the image cache for an avatar's file.
std::optional<std::string> avatarFile(const std::string& url, std::function<void(std::string)> ready) {
    if (imageSource()) return imageSource()(url, std::move(ready));
    auto& files = FileManager::instance();
    if (auto path = files.getLocalFilePathIfExists(url)) return path;
    spawn(files.downloadFile(url, [ready = std::move(ready)](const std::string& path) { ready(path); }));
    return std::nullopt;
}

}  // namespace

// Shared by all views and read at their next refresh; avatars already shown stay as they are.
void ListImageView::setImageSource(ImageSource source) {
    imageSource() = std::move(source);
}

ListImageView::ListImageView(std::shared_ptr<const IListEntity> entity, TextStyles initialsStyle)
    : style_(initialsStyle) {
    // An avatar repeats the name read by the row or the title beside it.
    hideFromScreenReader(*this);
    setEntity(std::move(entity));
}

ListImageView::~ListImageView() {
    *alive_ = false;
}

void ListImageView::setEntity(std::shared_ptr<const IListEntity> entity) {
    entity_ = std::move(entity);
    refresh();
}

std::string ListImageView::shownInitials() const {
    return picture_ ? std::string() : initials_;
}

void ListImageView::refresh() {
    // Rows are reused, so the old entity's picture must go at once or on_draw would paint it for
    // the new one. loadingSide_ returns to 0 along with the loader; otherwise loadPicture would
    // mistake an earlier request of the same side for the current one and return.
    picture_.clear();
    pictureSide_ = 0;
    loadingSide_ = 0;
    loader_.reset();
    initials_ = entity_ ? initials(entity_->thumbnailText()) : "-";
    auto url = entity_ ? entity_->thumbnailUrl() : std::nullopt;
    if (url && !url->empty()) {
        // The download can outlive the view. This weak pointer expires when alive_ is destroyed
        // with it, so the callback can tell before it touches any member.
        std::weak_ptr<bool> alive = alive_;
        std::string wanted = *url;
        auto file = avatarFile(wanted, [this, alive, wanted](std::string) {
            // Only while this view still exists and still shows that address.
            if (alive.expired() || !entity_ || entity_->thumbnailUrl() != wanted) return;
            refresh();
        });
        // Decoded when drawn, at the size the avatar then has.
        picturePath_ = file.value_or("");
    } else {
        picturePath_.clear();
    }
    queue_draw();
}

// Decoded off the main loop at the avatar's size; the initials show meanwhile.
void ListImageView::loadPicture(int side) {
    // Decodes in device pixels: a side of 40 at scale factor 2 needs 80. The sides kept in the
    // members stay logical, as on_draw compares them with its own.
    const int pixels = side * get_scale_factor();
    if (auto kept = PictureLoader::cached(picturePath_, pixels, pixels, DecodeFit::cover)) {
        pictureLoaded(*kept, side);
        return;
    }
    // on_draw can run many times during one decode; a request for the same side is already under
    // way. Another side replaces it.
    if (loadingSide_ == side) return;
    loader_.reset();
    loadingSide_ = side;
    loader_.load(picturePath_, pixels, pixels, DecodeFit::cover, [this, side](const Picture& picture) {
        loadingSide_ = 0;
        pictureLoaded(picture, side);
        queue_draw();
    });
}

void ListImageView::pictureLoaded(const Picture& picture, int side) {
    if (!picture.surface) {
        debugLog("Could not read user image");
        // With the path cleared, on_draw stops asking for the unreadable file and the initials
        // stay until the next refresh.
        picturePath_.clear();
        picture_.clear();
        return;
    }
    picture_ = picture.surface;
    pictureSide_ = side;
}

bool ListImageView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double w = get_allocated_width(), h = get_allocated_height();
    const double side = std::min(w, h);
    const double x = (w - side) / 2, y = (h - side) / 2;
    // Runs before painting so that a cached decode appears in this same draw. After a resize the
    // old picture is still drawn, scaled, until the new one arrives.
    if (!picturePath_.empty() && int(side) > 0 && (!picture_ || pictureSide_ != int(side))) loadPicture(int(side));
    cr->begin_new_sub_path();
    cr->arc(x + side / 2, y + side / 2, side / 2, 0, 2 * M_PI);
    cr->clip();
    if (picture_) {
        // Covers the circle, centred (drawn at the size it was decoded for).
        const double pw = picture_->get_width(), ph = picture_->get_height();
        // The shorter edge fills the circle: a 120 by 80 picture at side 40 gets scale 0.5,
        // becomes 60 by 40 and starts 10 to the left, losing 10 on each side.
        const double scale = side / std::min(pw, ph);
        cr->save();
        cr->translate(x + (side - pw * scale) / 2, y + (side - ph * scale) / 2);
        cr->scale(scale, scale);
        cr->set_source(picture_, 0, 0);
        cr->paint();
        cr->restore();
        return true;
    }
    const ATheme& theme = currentTheme();
    setSourceColor(cr, theme.getListImageColor(entity_ ? entity_->thumbnailText() : ""));
    cr->paint();
    if (!initials_.empty()) {
        auto layout = styledLayout(*this, initials_, style_);
        int tw = 0, th = 0;
        layout->get_pixel_size(tw, th);
        setSourceColor(cr, theme.getTextColor(style_));
        cr->move_to(x + (side - tw) / 2.0, y + (side - th) / 2.0);
        layout->show_in_cairo_context(cr);
    }
    return true;
}

}  // namespace korvel
