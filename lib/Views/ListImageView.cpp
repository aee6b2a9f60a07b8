#include "Views/ListImageView.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <unordered_map>

#include "Core/Log.h"
#include "Service/FileManager.h"
#include "Views/Initials.h"
#include "Views/Style.h"

namespace korvel {

namespace {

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

// Decoded avatars by file and size: scrolling a long list rebinds rows all the
// time, and decoding the same picture again each time would stutter.
class PictureCache {
public:
    Glib::RefPtr<Gdk::Pixbuf> get(const std::string& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return {};
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
    }
    void put(const std::string& key, Glib::RefPtr<Gdk::Pixbuf> pixbuf) {
        order_.emplace_front(key, std::move(pixbuf));
        index_[key] = order_.begin();
        if (order_.size() > 200) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

private:
    std::list<std::pair<std::string, Glib::RefPtr<Gdk::Pixbuf>>> order_;
    std::unordered_map<std::string, decltype(order_)::iterator> index_;
};

PictureCache& pictureCache() {
    static PictureCache cache;
    return cache;
}

}  // namespace

void ListImageView::setImageSource(ImageSource source) {
    imageSource() = std::move(source);
}

ListImageView::ListImageView(std::shared_ptr<const IListEntity> entity, TextStyles initialsStyle)
    : style_(initialsStyle) {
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
    picture_.reset();
    initials_ = entity_ ? initials(entity_->thumbnailText()) : "-";
    auto url = entity_ ? entity_->thumbnailUrl() : std::nullopt;
    if (url && !url->empty()) {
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

Glib::RefPtr<Gdk::Pixbuf> ListImageView::loadPicture(const std::string& path, int side) {
    std::string key = path + "@" + std::to_string(side);
    if (auto cached = pictureCache().get(key)) return cached;
    try {
        auto full = Gdk::Pixbuf::create_from_file(path);
        // Cover the square, centred.
        double scale = double(side) / std::min(full->get_width(), full->get_height());
        int w = std::max(1, int(std::lround(full->get_width() * scale)));
        int h = std::max(1, int(std::lround(full->get_height() * scale)));
        auto scaled = full->scale_simple(w, h, Gdk::INTERP_BILINEAR);
        auto square = Gdk::Pixbuf::create_subpixbuf(scaled, (w - std::min(w, side)) / 2, (h - std::min(h, side)) / 2,
                                                    std::min(w, side), std::min(h, side));
        pictureCache().put(key, square);
        return square;
    } catch (const Glib::Error&) {
        debugLog("Could not read user image");
        picturePath_.clear();
        return {};
    }
}

bool ListImageView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double w = get_allocated_width(), h = get_allocated_height();
    const double side = std::min(w, h);
    const double x = (w - side) / 2, y = (h - side) / 2;
    if (!picturePath_.empty() && (!picture_ || pictureSide_ != int(side))) {
        picture_ = loadPicture(picturePath_, int(side));
        pictureSide_ = picture_ ? int(side) : 0;
    }
    cr->begin_new_sub_path();
    cr->arc(x + side / 2, y + side / 2, side / 2, 0, 2 * M_PI);
    cr->clip();
    if (picture_) {
        Gdk::Cairo::set_source_pixbuf(cr, picture_, x + (side - picture_->get_width()) / 2.0,
                                      y + (side - picture_->get_height()) / 2.0);
        cr->paint();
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
