#include "Views/ImageLoad.h"

#include <cairomm/context.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <unordered_map>

#include "Core/Async.h"
#include "Core/FileIO.h"
#include "Core/Log.h"

namespace korvel {

namespace {

// Takes over a reference the caller already owns and drops it at the end of the scope, so the
// early co_return paths need no cleanup. Null is accepted, since the GLib finish calls return it
// on failure.
template <class T>
struct Ref {
    T* object;
    explicit Ref(T* o) : object(o) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (object) g_object_unref(object);
    }
};

std::string takeError(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

std::string cacheKey(const std::string& path, int w, int h, DecodeFit fit) {
    return path + "@" + std::to_string(w) + "x" + std::to_string(h) + (fit == DecodeFit::cover ? "c" : "i");
}

// Decoded pictures by file and box, the least recently used going first.
class PictureCache {
public:
    std::shared_ptr<const Picture> get(const std::string& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return {};
        // Moving the node within the list leaves its iterator valid, so index_ needs no update.
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
    }
    void put(const std::string& key, std::shared_ptr<const Picture> picture) {
        if (auto it = index_.find(key); it != index_.end()) {
            bytes_ -= size(*it->second->second);
            order_.erase(it->second);
        }
        bytes_ += size(*picture);
        order_.emplace_front(key, std::move(picture));
        index_[key] = order_.begin();
        // Old entries go until both limits hold, yet the newest stays even when it alone exceeds
        // the budget: 5000 by 5000 pixels at 4 bytes are 100 MB. Whoever holds a shared pointer to
        // an evicted picture keeps it alive.
        while (order_.size() > 1 && (bytes_ > kBudget || order_.size() > 400)) {
            bytes_ -= size(*order_.back().second);
            // The key lives in the list node, so the index entry has to go before the node does.
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

private:
    static constexpr std::size_t kBudget = 64u << 20;
    static std::size_t size(const Picture& p) {
        return p.surface ? std::size_t(p.surface->get_stride()) * p.surface->get_height() : 64;
    }
    std::list<std::pair<std::string, std::shared_ptr<const Picture>>> order_;
    std::unordered_map<std::string, decltype(order_)::iterator> index_;
    std::size_t bytes_ = 0;
};

// gdk_pixbuf_get_file_info_async hands its _finish a copy of the format that
// the caller is told not to free, so each call would leak one: the header is
// read on a worker with the synchronous call, whose format is the library's.
struct HeaderRead {
    std::string path;
    int width = 0, height = 0;
};

void readHeaderInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* read = static_cast<HeaderRead*>(data);
    if (gdk_pixbuf_get_file_info(read->path.c_str(), &read->width, &read->height))
        g_task_return_boolean(task, TRUE);
    else
        g_task_return_new_error(task, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE,
                                "Failed to recognize image format");
}

void readHeader(const std::string& path, GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
    GTask* task = g_task_new(nullptr, cancellable, done, data);
    g_task_set_return_on_cancel(task, TRUE);
    g_task_set_task_data(task, new HeaderRead{path}, [](gpointer p) { delete static_cast<HeaderRead*>(p); });
    g_task_run_in_thread(task, &readHeaderInThread);
    g_object_unref(task);
}

PictureCache& pictureCache() {
    static PictureCache* cache = new PictureCache;
    return *cache;
}

Task<void> deliver(std::string path, int boxWidth, int boxHeight, DecodeFit fit, GCancellable* cancellable,
                   PictureLoader::Done done) {
    // reset() and the destructor drop the loader's own reference while this coroutine waits;
    // without this one the check below could read a freed object.
    Ref<GCancellable> hold(G_CANCELLABLE(g_object_ref(cancellable)));
    Picture picture = co_await loadPicture(path, boxWidth, boxHeight, fit, cancellable);
    // A reset loader or a gone view takes no result.
    if (g_cancellable_is_cancelled(cancellable)) co_return;
    auto kept = std::make_shared<const Picture>(picture);
    // Stored only past the check above: a cancelled read can come back as unreadable and would
    // otherwise be served for this key later.
    pictureCache().put(cacheKey(path, boxWidth, boxHeight, fit), kept);
    done(*kept);
}

// Nothing is cached here, because the temporary name is new for each call. Failures still reach
// done, as a picture left unreadable, unless the loader was cancelled.
Task<void> deliverBytes(std::string bytes, int boxWidth, int boxHeight, DecodeFit fit, GCancellable* cancellable,
                        PictureLoader::Done done) {
    Ref<GCancellable> hold(G_CANCELLABLE(g_object_ref(cancellable)));
    gchar* name = nullptr;
    GError* error = nullptr;
    const int fd = g_file_open_tmp("korvel-picture-XXXXXX", &name, &error);
    if (fd < 0) {
        debugLog("picture not read: " + takeError(error));
        if (!g_cancellable_is_cancelled(cancellable)) done(Picture{});
        co_return;
    }
    g_close(fd, nullptr);
    std::string path(name);
    g_free(name);
    Picture picture;
    try {
        co_await writeFile(path, std::move(bytes));
        picture = co_await loadPicture(path, boxWidth, boxHeight, fit, cancellable);
    } catch (const std::exception& e) {
        debugLog(std::string("picture not read: ") + e.what());
    }
    // A failed write arrives here too, so the temporary file is removed either way.
    g_unlink(path.c_str());
    if (!g_cancellable_is_cancelled(cancellable)) done(picture);
}

}  // namespace

// 10000 by 6000 passes the side limit but is refused for its 60 million pixels; 8000 by 6000, at
// 48 million, is allowed.
bool pictureSizeAllowed(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           std::int64_t(width) * height <= kMaxPicturePixels;
}

// A 4000 by 3000 picture in a 200 by 200 box has the ratios 0.05 and 0.067: inside takes the
// smaller and gives 200 by 150, cover takes the larger and gives 267 by 200.
std::pair<int, int> decodeSize(int width, int height, int boxWidth, int boxHeight, DecodeFit fit) {
    if (width <= 0 || height <= 0) return {1, 1};
    const double across = double(std::max(1, boxWidth)) / width, down = double(std::max(1, boxHeight)) / height;
    const double scale = std::min(1.0, fit == DecodeFit::cover ? std::max(across, down) : std::min(across, down));
    return {std::max(1, int(std::lround(width * scale))), std::max(1, int(std::lround(height * scale)))};
}

Task<Picture> loadPicture(std::string path, int boxWidth, int boxHeight, DecodeFit fit, GCancellable* cancellable) {
    Ref<GCancellable> hold(G_CANCELLABLE(g_object_ref(cancellable)));
    Picture picture;
    GError* error = nullptr;
    // The header alone: its size decides whether to decode at all.
    AsyncResult info = co_await gio(
        [&path](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) { readHeader(path, c, cb, ud); }, cancellable);
    if (!g_task_propagate_boolean(G_TASK(info.get()), &error)) {
        debugLog("picture not decoded: " + path + ": " + takeError(error));
        co_return picture;
    }
    const auto* header = static_cast<const HeaderRead*>(g_task_get_task_data(G_TASK(info.get())));
    const int width = header->width, height = header->height;
    picture.width = width;
    picture.height = height;
    if (!pictureSizeAllowed(width, height)) {
        debugLog("picture refused: " + path + ": " + std::to_string(width) + " x " + std::to_string(height));
        picture.status = Picture::Status::refused;
        co_return picture;
    }
    Ref<GFile> file(g_file_new_for_path(path.c_str()));
    GFile* f = file.object;
    AsyncResult opened = co_await gio([f](GCancellable* c, GAsyncReadyCallback cb,
                                          gpointer ud) { g_file_read_async(f, G_PRIORITY_DEFAULT, c, cb, ud); },
                                      cancellable);
    Ref<GFileInputStream> stream(g_file_read_finish(f, opened.get(), &error));
    if (!stream.object) {
        debugLog("picture not read: " + path + ": " + takeError(error));
        co_return picture;
    }
    const auto [decodeWidth, decodeHeight] = decodeSize(width, height, boxWidth, boxHeight, fit);
    GInputStream* input = G_INPUT_STREAM(stream.object);
    AsyncResult decoded = co_await gio(
        [input, w = decodeWidth, h = decodeHeight](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
            gdk_pixbuf_new_from_stream_at_scale_async(input, w, h, FALSE, c, cb, ud);
        },
        cancellable);
    Ref<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_stream_finish(decoded.get(), &error));
    if (!pixbuf.object) {
        debugLog("picture not decoded: " + path + ": " + takeError(error));
        co_return picture;
    }
    // A photo's orientation mark turns it the way it was taken.
    Ref<GdkPixbuf> turned(gdk_pixbuf_apply_embedded_orientation(pixbuf.object));
    GdkPixbuf* shown = turned.object ? turned.object : pixbuf.object;
    if (gdk_pixbuf_get_width(shown) != gdk_pixbuf_get_width(pixbuf.object)) std::swap(picture.width, picture.height);
    // Converted once here (needing no display), drawn as it is afterwards.
    picture.surface =
        Cairo::ImageSurface::create(gdk_pixbuf_get_has_alpha(shown) ? Cairo::FORMAT_ARGB32 : Cairo::FORMAT_RGB24,
                                    gdk_pixbuf_get_width(shown), gdk_pixbuf_get_height(shown));
    {
        auto cr = Cairo::Context::create(picture.surface);
        gdk_cairo_set_source_pixbuf(cr->cobj(), shown, 0, 0);
        cr->paint();
    }
    picture.status = Picture::Status::shown;
    co_return picture;
}

PictureLoader::PictureLoader() : cancellable_(g_cancellable_new()) {}

PictureLoader::~PictureLoader() {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
}

// Makes a new cancellable rather than clearing the old one: running coroutines hold the old object
// and must keep seeing it cancelled.
void PictureLoader::reset() {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    cancellable_ = g_cancellable_new();
}

void PictureLoader::load(const std::string& path, int boxWidth, int boxHeight, DecodeFit fit, Done done) {
    spawn(deliver(path, boxWidth, boxHeight, fit, cancellable_, std::move(done)));
}

void PictureLoader::loadBytes(std::string bytes, int boxWidth, int boxHeight, DecodeFit fit, Done done) {
    spawn(deliverBytes(std::move(bytes), boxWidth, boxHeight, fit, cancellable_, std::move(done)));
}

// Null when nothing is kept. A kept result may also be refused or unreadable, so its status has to
// be looked at.
std::shared_ptr<const Picture> PictureLoader::cached(const std::string& path, int boxWidth, int boxHeight,
                                                     DecodeFit fit) {
    return pictureCache().get(cacheKey(path, boxWidth, boxHeight, fit));
}

}  // namespace korvel
