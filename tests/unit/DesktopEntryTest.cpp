// The desktop entry and icon written under the user's data dir, and the cases
// in which nothing is written.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>

#include "Core/Assets.h"
#include "Service/FileManager.h"
#include "Service/Profile.h"
#include "support/Files.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace korvel {
namespace {

using test::fileContents;

// The test binary's own path, which the written entry is expected to name in Exec. The link is
// read through /proc, so this works on Linux only.
std::string selfPath() {
    char* p = g_file_read_link("/proc/self/exe", nullptr);
    std::string out(p);
    g_free(p);
    return out;
}

// A plain path goes into Exec without quotes. The paths in the loop hold a blank, a quote, a
// dollar sign, backticks or a backslash, and have to come back unchanged after both layers of
// escaping are undone.
TEST(DesktopEntryTest, TextAndExecQuoting) {
    EXPECT_EQ(FileManager::_getDesktopFileContents("/opt/korvel/bin/korvel"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.0\n"
              "Name=korvel\n"
              "Comment=Corporate communication\n"
              "# The executable of the application, possibly with arguments.\n"
              "Exec=/opt/korvel/bin/korvel\n"
              "# The name of the icon that will be used to display this entry\n"
              "Icon=korvel\n"
              "Terminal=false\n"
              "StartupWMClass=korvel\n"
              "Categories=Communication;\n");

    // What a desktop reads back: the key file's string, then the Exec quoting.
    for (const std::string path :
         {"/home/a b/korvel", "/opt/it's/korvel", "/opt/a\"b/korvel", "/opt/$HOME/`x`/korvel", "/opt/back\\slash/k"}) {
        GKeyFile* file = g_key_file_new();
        std::string text = FileManager::_getDesktopFileContents(path);
        ASSERT_TRUE(g_key_file_load_from_data(file, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr)) << path;
        char* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        int argc = 0;
        char** argv = nullptr;
        ASSERT_TRUE(g_shell_parse_argv(exec, &argc, &argv, nullptr)) << exec;
        // One argument means that the blank in "/home/a b/korvel" did not split the path.
        EXPECT_EQ(argc, 1) << exec;
        EXPECT_EQ(std::string(argv[0]), path) << exec;
        // The parser would also accept a backslash before the blank, so the round trip alone does
        // not prove that double quotes were used.
        EXPECT_EQ(exec[0], '"') << exec;
        g_strfreev(argv);
        g_free(exec);
        g_key_file_free(file);
    }
    // In Exec a percent sign starts a field code, so a literal one is doubled. Shell parsing does
    // not undo that, which is why this path is compared as text and not in the loop above.
    EXPECT_NE(FileManager::_getDesktopFileContents("/opt/100%/korvel").find("\nExec=/opt/100%%/korvel\n"),
              std::string::npos);
}

// Points HOME at a directory of the test's own and unsets XDG_DATA_HOME, so that the data
// directory is .local/share below it. That directory is not created here: each test makes it or
// leaves it out, since its absence is one of the cases.
class DesktopFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so an entry written by one test cannot make another
        // find it already there.
        home = test::tempRoot() + "/desktop-" + testing::UnitTest::GetInstance()->current_test_info()->name();
        g_mkdir_with_parents(home.c_str(), 0700);
        // Copied into a string, because the pointer from g_getenv may no longer hold once the
        // variable is changed.
        savedHome = g_getenv("HOME");
        g_setenv("HOME", home.c_str(), TRUE);
        const char* dataHome = g_getenv("XDG_DATA_HOME");
        savedDataHome = dataHome ? dataHome : "";
        g_unsetenv("XDG_DATA_HOME");
        // Starts with a slash, to be appended to whichever data directory a test uses.
        entryName = "/applications/" + profile::applicationId() + ".desktop";
    }
    void TearDown() override {
        g_setenv("HOME", savedHome.c_str(), TRUE);
        if (!savedDataHome.empty()) g_setenv("XDG_DATA_HOME", savedDataHome.c_str(), TRUE);
    }

    // What initDesktopFileIfNeeded printed.
    std::string run() {
        // The capture starts before the task and is read after it, so the text holds what the task
        // printed and nothing from earlier.
        testing::internal::CaptureStdout();
        test::runTask(FileManager::instance().initDesktopFileIfNeeded());
        return testing::internal::GetCapturedStdout();
    }

    std::string home, savedHome, savedDataHome, entryName;
};

// Only the share directory exists beforehand; the applications and icons directories below it have
// to come from the call.
TEST_F(DesktopFileTest, WritesEntryAndIconOnce) {
    const std::string share = home + "/.local/share";
    g_mkdir_with_parents(share.c_str(), 0700);
    EXPECT_EQ(run(), "Created desktop file! You can now run korvel from the start menu!\n");
    EXPECT_EQ(fileContents(share + entryName), FileManager::_getDesktopFileContents(selfPath()));
    EXPECT_EQ(fileContents(share + "/icons/korvel.png"), fileContents(assetPath("lib/Resources/app_icon_128.png")));

    // The entry exists now: nothing more.
    g_unlink((share + "/icons/korvel.png").c_str());
    // The icon was deleted to make a second write visible: the existing entry alone decides, so a
    // missing icon is not put back.
    EXPECT_EQ(run(), "");
    EXPECT_FALSE(g_file_test((share + "/icons/korvel.png").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(DesktopFileTest, GoesUnderXdgDataHome) {
    const std::string dataHome = home + "/elsewhere";
    g_mkdir_with_parents(dataHome.c_str(), 0700);
    // The default place exists as well, so the entry could go there; the last check shows that it
    // was passed over.
    g_mkdir_with_parents((home + "/.local/share").c_str(), 0700);
    g_setenv("XDG_DATA_HOME", dataHome.c_str(), TRUE);
    EXPECT_EQ(run(), "Created desktop file! You can now run korvel from the start menu!\n");
    EXPECT_TRUE(g_file_test((dataHome + entryName).c_str(), G_FILE_TEST_EXISTS));
    EXPECT_TRUE(g_file_test((dataHome + "/icons/korvel.png").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test((home + "/.local/share/applications").c_str(), G_FILE_TEST_EXISTS));
}

// Both cases are silent, without even an error message. The check for .local shows that a missing
// share directory is not created along the way.
TEST_F(DesktopFileTest, DoesNothingForRootOrWithoutShareDirectory) {
    EXPECT_EQ(run(), "");  // no .local/share
    EXPECT_FALSE(g_file_test((home + "/.local").c_str(), G_FILE_TEST_EXISTS));
    // TearDown puts HOME back, so the change does not reach the next test.
    g_setenv("HOME", "/root", TRUE);
    EXPECT_EQ(run(), "");
}

// An entry in one of the system data directories makes the user's own unnecessary. The same call
// is run with that entry and then without it, so the silence of the first run can only come from
// the entry.
TEST_F(DesktopFileTest, NoneBesideAnInstalledEntry) {
    const std::string share = home + "/.local/share";
    const std::string system = home + "/usr/share";
    g_mkdir_with_parents(share.c_str(), 0700);
    g_mkdir_with_parents((system + "/applications").c_str(), 0700);
    // The macro is a string literal that the compiler joins with its neighbours, while entryName
    // takes its id from profile::applicationId().
    const std::string installed = system + "/applications/" KORVEL_APPLICATION_ID ".desktop";
    ASSERT_TRUE(g_file_set_contents(installed.c_str(), "[Desktop Entry]\n", -1, nullptr));
    const char* saved = g_getenv("XDG_DATA_DIRS");
    const std::string savedDirs = saved ? saved : "";
    // The directory that does not exist comes first, so the search has to go on past it to find
    // the entry. The fixture does not handle this variable, so the test restores it at its end;
    // the checks from here on are EXPECT, because a failed ASSERT would return before that.
    g_setenv("XDG_DATA_DIRS", ("/nonexistent:" + system).c_str(), TRUE);
    EXPECT_EQ(run(), "");
    EXPECT_FALSE(g_file_test((share + entryName).c_str(), G_FILE_TEST_EXISTS));
    // Without it, the entry is written as before.
    g_unlink(installed.c_str());
    EXPECT_EQ(run(), "Created desktop file! You can now run korvel from the start menu!\n");
    // Only whether the pointer was null is used here, to tell an unset variable from an empty one;
    // the value comes from the copy.
    if (saved)
        g_setenv("XDG_DATA_DIRS", savedDirs.c_str(), TRUE);
    else
        g_unsetenv("XDG_DATA_DIRS");
}

// A regular file stands where the applications directory has to be, so the entry cannot be
// written. The failure must end in a printed message, not in an exception that reaches the caller.
TEST_F(DesktopFileTest, ReportsFailure) {
    const std::string share = home + "/.local/share";
    g_mkdir_with_parents(share.c_str(), 0700);
    ASSERT_TRUE(g_file_set_contents((share + "/applications").c_str(), "not a directory", -1, nullptr));
    std::string printed = run();
    // Only the start is compared, as the rest of the message depends on the error.
    EXPECT_EQ(printed.rfind("Error creating desktop file: ", 0), 0u) << printed;
}

}  // namespace
}  // namespace korvel
