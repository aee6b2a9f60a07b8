/*
 * Tests two platform services without a desktop. openUrl runs against a recording opener, which
 * shows both the returned verdict and what was really passed on. FileDropTarget gets listeners
 * that write their name and the event to a shared list, so the list shows who heard each drag.
 */
#include <gtest/gtest.h>

#include "Platform/Platform.h"
#include "support/MainLoop.h"
#include "support/RecordingOpener.h"

namespace korvel {
namespace {

using test::RecordingOpener;

TEST(UrlOpenerTest, OpensOnlyWebAndMailLinks) {
    auto opener = std::make_shared<RecordingOpener>();
    platform::setUrlOpener(opener);
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://127.0.0.1/redirect?target=file&id=3", true},
        {"http://127.0.0.1/x", true},
        {"HTTPS://127.0.0.1/upper", true},
        {"mailto:someone@example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ssh://127.0.0.1", false},
        {"/tmp/relative/path", false},
        {"", false},
    };
    // Collects the allowed links in order; comparing the whole list with the opener's record also
    // proves that no refused link reached it.
    std::vector<std::string> expectedOpened;
    for (const auto& [uri, allowed] : cases) {
        EXPECT_EQ(test::runTask(openUrl(uri)), allowed) << uri;
        if (allowed) expectedOpened.push_back(uri);
    }
    EXPECT_EQ(opener->opened, expectedOpened);
    // After the reset even an https link, accepted above, yields false.
    platform::reset();
    EXPECT_FALSE(test::runTask(openUrl("https://127.0.0.1/")));
}

// Screens push and pop; the drags go to the one on top.
TEST(FileDropTargetTest, TheNewestListenerHearsTheDrags) {
    FileDropTarget target;
    std::vector<std::string> heard;
    auto listener = [&heard](std::string name) {
        // The callbacks are positional: dropped, entered, left. Only the first path is logged, so
        // dropping /c and /d gives "dropped /c".
        return FileDropTarget::Listener{
            [&heard, name](std::vector<std::string> paths) { heard.push_back(name + " dropped " + paths.at(0)); },
            [&heard, name] { heard.push_back(name + " entered"); },
            [&heard, name] { heard.push_back(name + " left"); },
        };
    };
    target.filesDropped({"/nobody/listens"});
    auto chat = target.addListener(listener("chat"));
    target.dragEntered();
    target.dragLeft();
    target.filesDropped({"/a"});
    auto group = target.addListener(listener("group"));
    target.filesDropped({"/b"});
    // Must not reach the listener, whose paths.at(0) would throw on an empty list.
    target.filesDropped({});  // nothing usable was dropped
    // Removing the top listener hands the drags back to chat, the one added before it.
    target.removeListener(group);
    target.dragEntered();
    target.filesDropped({"/c", "/d"});
    target.removeListener(chat);
    target.filesDropped({"/e"});
    EXPECT_EQ(heard, (std::vector<std::string>{"chat entered", "chat left", "chat dropped /a", "group dropped /b",
                                               "chat entered", "chat dropped /c"}));
}

}  // namespace
}  // namespace korvel
