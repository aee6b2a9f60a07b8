/*
 * Checks how large a picture is decoded for a given box, that oversized pictures are refused
 * without being decoded, and that a loader delivers nothing once it is reset or destroyed.
 * Pictures are written as files under the test's temporary directory, then loaded through a task
 * or a PictureLoader while the main loop runs. Resident memory is measured around a load to show
 * that a huge picture never gets unpacked.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "Views/ImageLoad.h"
#include "support/MainLoop.h"
#include "support/Pictures.h"
#include "support/TestEnvironment.h"

namespace korvel::test {
namespace {

// The second number in statm is the resident size in pages, so it is multiplied by the page size
// in kilobytes, for example 4 for pages of 4096 bytes. It gives 0 where the file cannot be read.
long residentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string writePicture(const std::string& name, const std::string& bytes) {
    std::string path = tempRoot() + "/" + name;
    EXPECT_TRUE(g_file_set_contents(path.c_str(), bytes.data(), gssize(bytes.size()), nullptr));
    return path;
}

Picture load(const std::string& path, int boxWidth, int boxHeight, DecodeFit fit) {
    GCancellable* cancellable = g_cancellable_new();
    Picture picture = runTask(loadPicture(path, boxWidth, boxHeight, fit, cancellable));
    // Released only after the task has run to its end, since the load may use it until then.
    g_object_unref(cancellable);
    return picture;
}

TEST(ImageLoad, DecodeSizeFitsOrCoversWithoutEnlarging) {
    // Inside takes the smaller of the two ratios, cover the larger. For 3000 × 4000 in 100 × 220
    // these are 0.033 and 0.055; covering uses 0.055 and gives 165 × 220, wider than the box. For
    // 30000 × 1 the height would round to 0 and is held at 1.
    struct Case {
        int width, height, boxWidth, boxHeight;
        DecodeFit fit;
        std::pair<int, int> size;
    } cases[] = {
        {4000, 3000, 400, 400, DecodeFit::inside, {400, 300}},
        {4000, 3000, 400, 400, DecodeFit::cover, {533, 400}},
        {3000, 4000, 100, 220, DecodeFit::cover, {165, 220}},
        {40, 30, 400, 400, DecodeFit::inside, {40, 30}},  // small pictures stay as they are
        {40, 30, 400, 400, DecodeFit::cover, {40, 30}},
        {30000, 1, 10, 10, DecodeFit::inside, {10, 1}},  // never below one pixel
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeSize(c.width, c.height, c.boxWidth, c.boxHeight, c.fit), c.size)
            << c.width << "x" << c.height << " in " << c.boxWidth << "x" << c.boxHeight;
}

TEST(ImageLoad, ReadsTheSizeFirstAndDecodesAtTheShownSize) {
    struct Case {
        std::string name;
        std::string bytes;
        Picture::Status status;
        int width, height;                // the picture's own size
        int surfaceWidth, surfaceHeight;  // as decoded for a 200 × 200 box, to cover it
    } cases[] = {
        {"wide.png", png(2000, 1000, 0x336699FF), Picture::Status::shown, 2000, 1000, 400, 200},
        {"small.png", png(60, 40, 0x336699FF), Picture::Status::shown, 60, 40, 60, 40},
        // Absurd sizes are refused from the header alone.
        {"huge.png", hugePng(30000, 30000), Picture::Status::refused, 30000, 30000, 0, 0},
        {"long.png", hugePng(20000, 8), Picture::Status::refused, 20000, 8, 0, 0},
        {"broken.png", "not a picture", Picture::Status::unreadable, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = residentKb();
        Picture picture = load(writePicture(c.name, c.bytes), 200, 200, DecodeFit::cover);
        EXPECT_EQ(picture.status, c.status);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        // A refused or unreadable picture has no surface, which the table writes as 0 × 0. A
        // refused one still reports its own size.
        EXPECT_EQ(picture.surface ? picture.surface->get_width() : 0, c.surfaceWidth);
        EXPECT_EQ(picture.surface ? picture.surface->get_height() : 0, c.surfaceHeight);
        // Nothing near the decoded size of a huge one is ever held.
        EXPECT_LT(residentKb() - before, 64 * 1024);
    }
    EXPECT_TRUE(pictureSizeAllowed(16384, 3000));
    EXPECT_FALSE(pictureSizeAllowed(16385, 10));
    // Both sides are below 16384, so it is the area that counts: 64 million pixels are too many,
    // while the 49 million of 16384 × 3000 pass.
    EXPECT_FALSE(pictureSizeAllowed(8000, 8000));
}

TEST(ImageLoad, ALoaderDropsResultsOnceResetOrGone) {
    const std::string path = writePicture("loader.png", png(300, 300, 0xCC3333FF));
    int delivered = 0;
    {
        // Goes out of scope right after starting, so its result has nobody left to go to.
        PictureLoader gone;
        gone.load(path, 50, 50, DecodeFit::inside, [&](const Picture&) { ++delivered; });
    }
    PictureLoader loader;
    loader.load(path, 60, 60, DecodeFit::inside, [&](const Picture&) { ++delivered; });
    // Drops the load just started but leaves the loader usable, as the next load shows.
    loader.reset();
    bool done = false;
    loader.load(path, 70, 70, DecodeFit::inside, [&](const Picture& p) {
        done = true;
        EXPECT_EQ(p.surface->get_width(), 70);
    });
    ASSERT_TRUE(iterateUntil([&] { return done; }));
    // The last load may finish before the abandoned ones, so the loop runs on to give a stray
    // result the chance to show up.
    iterateFor(100);
    EXPECT_EQ(delivered, 0);
    // Kept for the next view that shows the same file at the same size.
    auto kept = PictureLoader::cached(path, 70, 70, DecodeFit::inside);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->status, Picture::Status::shown);
}

}  // namespace
}  // namespace korvel::test
