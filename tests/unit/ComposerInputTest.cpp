// What the composer makes of pasted data and which words it leaves unchecked:
// the pasted picture's name, the private files behind it, copied file lists.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Localization/PastedNames.h"
#include "Service/PastedFiles.h"
#include "Views/ComposerPaste.h"
#include "Views/ComposerSpelling.h"
#include "support/TestEnvironment.h"

using namespace korvel;

namespace {

// Permission bits only, without the file type, so the result compares directly with 0600 or 0700.
// A missing file fails the test and gives 0, as st starts zeroed.
mode_t modeOf(const std::string& path) {
    GStatBuf st{};
    EXPECT_EQ(g_stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// GLib allocates the returned name, so it is copied before it is freed.
std::string dirOf(const std::string& path) {
    gchar* dir = g_path_get_dirname(path.c_str());
    std::string result = dir;
    g_free(dir);
    return result;
}

}  // namespace

// Fields are padded to two digits and the hour runs from 0 to 23: 5 January at midnight gives
// 2027-01-05 00.00.00. The time is separated by dots, and only the first word depends on the
// language.
TEST(PastedPictureNameTest, LocalTimeInBothLanguages) {
    struct Case {
        const char* language;
        int year, month, day, hour, minute, second;
        const char* expected;
    } cases[] = {
        {"en", 2026, 12, 15, 14, 9, 3, "Screenshot 2026-12-15 14.09.03.png"},
        {"de", 2026, 12, 15, 14, 9, 3, "Bildschirmfoto 2026-12-15 14.09.03.png"},
        {"en", 2027, 1, 5, 0, 0, 0, "Screenshot 2027-01-05 00.00.00.png"},
        {"de", 2027, 1, 5, 23, 59, 59, "Bildschirmfoto 2027-01-05 23.59.59.png"},
    };
    for (const Case& c : cases) {
        GDateTime* time = g_date_time_new_local(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(pastedPictureName(*lookupAppLocalizations(c.language), time), c.expected);
        g_date_time_unref(time);
    }
}

// Follows two files of one owner: written, one dropped by keepOnly, the other removed when the
// owner is destroyed. The inner block sets that moment, so the last two checks must stay outside
// it.
TEST(PastedFilesTest, PrivateFilesRemovedWhenNoLongerSelected) {
    std::string first, second;
    {
        PastedFiles files;
        // A refused write becomes an empty string, which the ASSERT lines below catch before the
        // path is taken apart.
        first = files.write("Screenshot 2026-12-15 14.09.03.png", "png-1").value_or("");
        second = files.write("Screenshot 2026-12-15 14.09.03.png", "png-2").value_or("");
        ASSERT_FALSE(first.empty());
        ASSERT_FALSE(second.empty());
        // The same name twice, in separate directories below the user's cache.
        EXPECT_NE(first, second);
        // rfind with position 0 can match only at the start, so this asks whether the path begins
        // with the base directory.
        EXPECT_EQ(first.rfind(PastedFiles::baseDirectory() + "/", 0), 0u) << first;
        EXPECT_EQ(first.substr(first.rfind('/') + 1), "Screenshot 2026-12-15 14.09.03.png");
        EXPECT_EQ(modeOf(first), 0600u);
        EXPECT_EQ(modeOf(dirOf(first)), 0700u);
        gchar* bytes = nullptr;
        // The second file is read because a shared path would show up here as overwritten content.
        // GLib ends the buffer with a zero byte, so it can be compared as a C string.
        ASSERT_TRUE(g_file_get_contents(second.c_str(), &bytes, nullptr, nullptr));
        EXPECT_STREQ(bytes, "png-2");
        g_free(bytes);

        // The folder made for the dropped file has to go too, or empty ones would pile up in the
        // cache.
        files.keepOnly({second});
        EXPECT_FALSE(g_file_test(first.c_str(), G_FILE_TEST_EXISTS));
        EXPECT_FALSE(g_file_test(dirOf(first).c_str(), G_FILE_TEST_EXISTS));
        EXPECT_TRUE(g_file_test(second.c_str(), G_FILE_TEST_EXISTS));

        // Names that would leave the directory are refused.
        for (const char* name : {"", ".", "..", "../escape.png", "a/b.png", "/tmp/x.png"})
            EXPECT_FALSE(files.write(name, "x")) << name;
        // A refused name must not enter the list either, so the file kept above is still the only
        // one.
        EXPECT_EQ(files.paths(), std::vector<std::string>{second});
    }
    // The owner takes what is left with it.
    EXPECT_FALSE(g_file_test(second.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test(dirOf(second).c_str(), G_FILE_TEST_EXISTS));
}

// Sets up one folder that may be removed beside several look-alikes that may not, then runs the
// cleanup once. A wrong match here would mean deleted user files, so most of the checks are about
// what stays.
TEST(PastedFilesTest, LeftoversOfACrashedRunRemovedAtStartAndNothingElse) {
    const std::string base = PastedFiles::baseDirectory();
    // No PastedFiles has written in this test yet, so the base directory may be missing; an
    // existing one is fine too.
    ASSERT_EQ(g_mkdir_with_parents(base.c_str(), 0700), 0);
    // An ASSERT needs a function that returns void, and a failure leaves only this lambda, not the
    // test. The length -1 means the content ends at its zero byte.
    auto put = [](const std::string& path, const char* content) {
        ASSERT_TRUE(g_file_set_contents(path.c_str(), content, -1, nullptr)) << path;
    };
    // What a crashed run left: a folder named like ours, no one holding it.
    const std::string crashed = base + "/a1B2c3";
    ASSERT_EQ(g_mkdir(crashed.c_str(), 0700), 0);
    put(crashed + "/Screenshot 2026-12-15 14.09.03.png", "png");
    // Outside files a link named like ours points at, and names that are not ours.
    const std::string outside = test::tempRoot() + "/outside";
    ASSERT_EQ(g_mkdir_with_parents(outside.c_str(), 0700), 0);
    put(outside + "/keep.txt", "keep");
    // The link itself has a fitting name but is no real directory, so it must stay, and the folder
    // it points at must stay untouched.
    ASSERT_EQ(symlink(outside.c_str(), (base + "/L1nk00").c_str()), 0);
    const std::string linkInside = base + "/d4E5f6";
    ASSERT_EQ(g_mkdir(linkInside.c_str(), 0700), 0);
    // Here the folder is real and goes, together with the link in it, while the link's target
    // outside must survive.
    ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (linkInside + "/keep.txt").c_str()), 0);
    // Seven characters, where the folder names meant to match have six.
    const std::string otherName = base + "/notours";
    ASSERT_EQ(g_mkdir(otherName.c_str(), 0700), 0);
    put(otherName + "/x", "x");
    put(base + "/f1le00", "a file named like a folder");

    // This owner has to be alive during the cleanup: its folder lies in the same base directory,
    // and being held is what sets it apart from the crashed one.
    PastedFiles running;
    const std::string waiting = running.write("Screenshot 2026-12-15 14.10.00.png", "png").value_or("");
    ASSERT_FALSE(waiting.empty());

    PastedFiles::removeLeftovers();
    EXPECT_FALSE(g_file_test(crashed.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test(linkInside.c_str(), G_FILE_TEST_EXISTS));  // the link removed, not followed
    EXPECT_TRUE(g_file_test((outside + "/keep.txt").c_str(), G_FILE_TEST_IS_REGULAR));
    EXPECT_TRUE(g_file_test((base + "/L1nk00").c_str(), G_FILE_TEST_IS_SYMLINK));
    EXPECT_TRUE(g_file_test((otherName + "/x").c_str(), G_FILE_TEST_IS_REGULAR));
    EXPECT_TRUE(g_file_test((base + "/f1le00").c_str(), G_FILE_TEST_IS_REGULAR));
    // A running owner's file waits to be sent.
    EXPECT_TRUE(g_file_test(waiting.c_str(), G_FILE_TEST_IS_REGULAR));

    // The rest is cleared by hand so that later tests find no strays. g_remove deletes only empty
    // directories, so the file x comes before its folder.
    running.removeAll();
    for (const std::string& path : {base + "/L1nk00", otherName + "/x", otherName, base + "/f1le00"})
        g_remove(path.c_str());
}

// Lines may end in CRLF or LF, and %20 is decoded to a blank. Comments, other schemes and file
// URIs that name another host are skipped without losing the lines after them. With gnome set, the
// first line is the verb copy or cut and gives no path.
TEST(ComposerPasteTest, LocalPathsOfCopiedFiles) {
    struct Case {
        std::string body;
        bool gnome;
        std::vector<std::string> expected;
    } cases[] = {
        {"file:///home/anna/Bericht.pdf\r\nfile:///tmp/a%20b.png\r\n",
         false,
         {"/home/anna/Bericht.pdf", "/tmp/a b.png"}},
        {"# a comment\nhttps://example.org/x.png\nfile:///tmp/x.txt", false, {"/tmp/x.txt"}},
        {"copy\nfile:///tmp/one.txt\nfile:///tmp/two.txt", true, {"/tmp/one.txt", "/tmp/two.txt"}},
        {"cut\nfile:///tmp/moved.txt\n", true, {"/tmp/moved.txt"}},
        // Without the leading verb of the file manager's form, the first line is one.
        {"file:///tmp/first.txt", false, {"/tmp/first.txt"}},
        {"file://otherhost/tmp/x.txt\nsmb://server/share", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ComposerPaste::localPaths(c.body, c.gnome), c.expected) << c.body;
}

// Offsets count code points, not bytes: in "ä @ö" the name starts at 2 with length 2, where UTF-8
// bytes would give 3 and 3. Joiners and skin tones count as well, so the family of three with two
// joiners has length 5, and neighbouring emoji share one range. The comma after @anna.m stays
// outside. A lone @ or an address without a dot is checked like other text.
TEST(ComposerSpellingTest, LinksNamesAndEmojiAreLeftUnchecked) {
    using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
    struct Case {
        std::string text;
        Ranges expected;  // character offsets and lengths
    } cases[] = {
        {"Siehe https://exampel.org/seite?a=1 bitte", {{6, 29}}},
        {"frag @jdoe oder @anna.m, danke", {{5, 5}, {16, 7}}},
        {"mail an anna@exampel.de", {{8, 15}}},
        {"www.exampel.org ist da", {{0, 15}}},
        {"Toll 😀👍🏽 danke", {{5, 3}}},
        {"Familie 👨‍👩‍👧 da", {{8, 5}}},
        {"ä @ö", {{2, 2}}},
        {"nothing to skip here", {}},
        {"a@ alone and x@y without a dot", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ComposerSpelling::uncheckedRanges(c.text), c.expected) << c.text;
}
