/*
 * Runs WindowProcesses and MultiWindowPlugin against real child processes: a generated shell
 * script that records what it is given, a path with no program, a program that ends at once, and
 * the real one under a window manager. The children run on their own time, so their effects are
 * polled for, in files named by window id or through X queries. Dropping the opener object is
 * itself a tested step that its children must notice.
 */
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "Embedding/EngineView.h"
#include "plugins/MultiWindowPlugin.h"
#include "plugins/WindowProcesses.h"
#include "support/TestEnvironment.h"
#include "ui/X11Programs.h"

namespace korvel::test {
namespace {

// A file that does not exist yet reads as empty, so a poll can treat it as a condition not met and
// try again.
std::string readFile(const std::string& path) {
    char* text = nullptr;
    if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) return "";
    std::string result(text);
    g_free(text);
    return result;
}

// A stand-in program that writes down its argument vector (whole, by a rename,
// so a reader never sees half of it) and, line by line, what arrives on its
// standard input.
std::string recordingProgram(const std::string& dir) {
    g_mkdir_with_parents(dir.c_str(), 0700);
    std::string path = dir + "/record";
    // $2 is the window id, since the arguments are multi_window, the id and the text: window 1
    // leaves argv.1 and input.1. The loop ends when standard input closes, and only then is eof
    // appended.
    std::string script =
        "#!/bin/sh\n"
        "for a in \"$0\" \"$@\"; do printf '<%s>\\n' \"$a\"; done > \"" +
        dir + "/argv.$2.part\" && mv \"" + dir + "/argv.$2.part\" \"" + dir +
        "/argv.$2\"\n"
        "while IFS= read -r line; do printf '%s\\n' \"$line\" >> \"" +
        dir +
        "/input.$2\"; done\n"
        "echo eof >> \"" +
        dir + "/input.$2\"\n";
    g_file_set_contents(path.c_str(), script.c_str(), -1, nullptr);
    g_chmod(path.c_str(), 0755);
    return path;
}

TEST(WindowProcessesTest, StartsOneProcessWithExactlyTheSubWindowArguments) {
    std::string dir = tempRoot() + "/spawn";
    std::string program = recordingProgram(dir);
    // Held by pointer so that the test can end the opener midway with reset().
    auto windows = std::make_unique<WindowProcesses>(program);

    // Text that a shell would split, expand or run stays one argument.
    const std::string argument = "/tmp/images/a b;$(touch " + dir + "/ran)*.png";
    std::optional<MultiWindow::WindowId> first = windows->create(argument);
    std::optional<MultiWindow::WindowId> second = windows->create("");
    ASSERT_EQ(first, 1);
    ASSERT_EQ(second, 2);
    EXPECT_EQ(windows->ids(), (std::vector<MultiWindow::WindowId>{1, 2}));

    ASSERT_TRUE(pollUntil([&] { return !readFile(dir + "/argv.1").empty() && !readFile(dir + "/argv.2").empty(); }));
    EXPECT_EQ(readFile(dir + "/argv.1"), "<" + program + ">\n<multi_window>\n<1>\n<" + argument + ">\n");
    EXPECT_EQ(readFile(dir + "/argv.2"), "<" + program + ">\n<multi_window>\n<2>\n<>\n");
    // A shell given the argument would have run its touch command and left this file.
    EXPECT_FALSE(g_file_test((dir + "/ran").c_str(), G_FILE_TEST_EXISTS));

    // The control line: one line per command, line breaks in titles flattened.
    EXPECT_TRUE(windows->send(1, "title\tkorvel - Image\nview"));
    // A line break let through would record two lines, and the comparison would never match.
    EXPECT_TRUE(pollUntil([&] { return readFile(dir + "/input.1") == "title\tkorvel - Image view\n"; }, 5000))
        << readFile(dir + "/input.1");

    // Closing ends that process only.
    EXPECT_TRUE(windows->close(1));
    EXPECT_FALSE(windows->close(1));
    EXPECT_FALSE(windows->send(1, "show"));
    EXPECT_EQ(windows->ids(), (std::vector<MultiWindow::WindowId>{2}));

    // When the opener goes, its sub-windows see the end of their control line.
    windows.reset();
    // Window 2 was sent no command, so its whole record is the script's closing mark.
    EXPECT_TRUE(pollUntil([&] { return readFile(dir + "/input.2") == "eof\n"; }, 5000)) << readFile(dir + "/input.2");
}

TEST(WindowProcessesTest, AProgramThatCannotStartOpensNoWindow) {
    WindowProcesses windows(tempRoot() + "/no-such-program");
    EXPECT_EQ(windows.create("x"), std::nullopt);
    EXPECT_TRUE(windows.ids().empty());
}

TEST(WindowProcessesTest, ForgetsASubWindowThatEndedOnItsOwn) {
    WindowProcesses windows("/bin/true");
    // The start itself succeeds, so an id is handed out even though the program ends at once.
    ASSERT_EQ(windows.create("x"), 1);
    EXPECT_TRUE(pollUntil([&] { return windows.ids().empty(); }, 5000));
}

// The real program as sub-window: titled and closed by its opener.
TEST(WindowProcessesTest, TitlesAndClosesRealSubWindows) {
    // Declared first and so destroyed last: the manager outlives the opener and its windows.
    WindowManager openbox;
    ASSERT_TRUE(openbox.running());
    EngineView opener(EngineProject::create());
    auto windows = std::make_unique<MultiWindowPlugin>(opener.getRegistrarForPlugin(MultiWindowPlugin::kName),
                                                       besideTestProgram("korvel"), -1);
    ASSERT_EQ(windows->createWindow(tempRoot() + "/first.png"), 1);
    std::string first = waitForOneWindow([] { return visibleWindowsOfClass("korvel"); });
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(pollUntil(
        [&] { return windowProperty(first, "_NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN") != std::string::npos; },
        10000));
    EXPECT_TRUE(windows->setWindowTitle(1, "korvel - Bildansicht"));
    EXPECT_TRUE(pollUntil(
        [&] { return windowProperty(first, "_NET_WM_NAME").find("\"korvel - Bildansicht\"") != std::string::npos; },
        10000))
        << windowProperty(first, "_NET_WM_NAME");

    ASSERT_EQ(windows->createWindow(tempRoot() + "/second.png"), 2);
    ASSERT_TRUE(pollUntil([] { return visibleWindowsOfClass("korvel").size() == 2; }));
    EXPECT_TRUE(windows->closeWindow(1));
    // Waits until the count is back to one; the comparison with first then shows that the right
    // window closed.
    std::string second = waitForOneWindow([] { return visibleWindowsOfClass("korvel"); });
    EXPECT_FALSE(second.empty());
    EXPECT_NE(second, first);
    EXPECT_EQ(windows->windowIds(), (std::vector<MultiWindow::WindowId>{2}));
    EXPECT_FALSE(windows->closeWindow(1));

    windows.reset();
    EXPECT_TRUE(pollUntil([] { return visibleWindowsOfClass("korvel").empty(); }, 10000));
}

}  // namespace
}  // namespace korvel::test
