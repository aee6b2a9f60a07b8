#pragma once

// Pictures from other users, read with limits: the size is read first, absurd
// ones are refused, the rest is decoded at the size it is shown at, off the
// main loop (GIO's worker), into a surface that is drawn as it is.

#include <cairomm/surface.h>
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "Core/Task.h"

namespace korvel {

// A 109 KB PNG may claim 30000 × 30000 pixels (3.6 GB decoded).
inline constexpr int kMaxPictureSide = 16384;
inline constexpr std::int64_t kMaxPicturePixels = 50'000'000;
bool pictureSizeAllowed(int width, int height);

enum class DecodeFit { inside, cover };
// The size a width × height picture is decoded at for a box: just enough to
// fit inside or to cover it, never more than the picture's own, at least 1 × 1.
std::pair<int, int> decodeSize(int width, int height, int boxWidth, int boxHeight, DecodeFit fit);

struct Picture {
    enum class Status { shown, refused, unreadable };
    Status status = Status::unreadable;
    int width = 0, height = 0;                   // the picture's own size, known for refused ones too
    Cairo::RefPtr<Cairo::ImageSurface> surface;  // decoded at decodeSize; set when shown
};

// Reads a picture file for a box of device pixels. `cancellable` ends it early.
Task<Picture> loadPicture(std::string path, int boxWidth, int boxHeight, DecodeFit fit, GCancellable* cancellable);

// Loads pictures for one view. Results reach `done` only while the loader
// lives and was not reset since; its end cancels what still runs. Results of
// files are kept (by file and box) for every view that shows the same.
class PictureLoader {
public:
    using Done = std::function<void(const Picture&)>;
    PictureLoader();
    ~PictureLoader();
    PictureLoader(const PictureLoader&) = delete;
    PictureLoader& operator=(const PictureLoader&) = delete;

    void load(const std::string& path, int boxWidth, int boxHeight, DecodeFit fit, Done done);
    // Bytes (a picked file) go through a private temporary file.
    void loadBytes(std::string bytes, int boxWidth, int boxHeight, DecodeFit fit, Done done);
    // Drops what runs.
    void reset();
    // A finished result for this file and box, when one is kept.
    static std::shared_ptr<const Picture> cached(const std::string& path, int boxWidth, int boxHeight, DecodeFit fit);

private:
    GCancellable* cancellable_;
};

}  // namespace korvel
