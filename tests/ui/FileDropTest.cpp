// Files dragged onto a conversation's composer from another program, as from
// a file manager: a real drag between two X clients, the pointer moved by
// XTest, taken by the runner's drop plug-in on the window.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "EntityManagers/ChatManager.h"
#include "EntityManagers/MessageManager.h"
#include "SandboxChatSupport.h"
#include "Service/AppStateManager.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/Navigation.h"
#include "ViewControllers/Screens.h"
#include "Views/PageStack.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"
#include "ui/X11Programs.h"

using namespace korvel;

namespace {

struct Point {
    int x = 0;
    int y = 0;
};

// The centre of a laid-out widget, in root coordinates.
Point centreOnScreen(Gtk::Widget& widget) {
    Gtk::Widget& toplevel = *widget.get_toplevel();
    int x = 0, y = 0, originX = 0, originY = 0;
    widget.translate_coordinates(toplevel, widget.get_allocated_width() / 2, widget.get_allocated_height() / 2, x, y);
    toplevel.get_window()->get_origin(originX, originY);
    return {originX + x, originY + y};
}

std::string uri(const std::string& path) {
    gchar* text = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string result = text;
    g_free(text);
    return result;
}

class FileDropTest : public test::SandboxChatTest {
protected:
    void SetUp() override {
        test::SandboxChatTest::SetUp();
        startSandbox("sandbox-drop", 2);
        gdk_device_get_position(pointer(), &screen_, &pointerAt_.x, &pointerAt_.y);
    }
    // The pointer goes back where it was: without a window manager the window
    // under it takes the focus, and a later test's window would open there.
    void TearDown() override {
        if (screen_) gdk_device_warp(pointer(), screen_, pointerAt_.x, pointerAt_.y);
        gdk_display_sync(gdk_display_get_default());
        test::SandboxChatTest::TearDown();
    }
    static GdkDevice* pointer() {
        return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    }

    ChatViewController& openGroup() {
        setLook("korvelLight", "100");
        openWindow();
        acceptFileDrops();
        waitForTabs();
        AppStateManager::instance().setActive(true);
        std::int64_t id = 0;
        for (const auto& chat : ChatManager::instance().updateOrderedEntities())
            if (chat->name == "Disposition Nord") id = chat->id();
        pageStack().push(screenFactories().chat(id, nullptr));
        auto* screen = dynamic_cast<ChatViewController*>(pageStack().top());
        EXPECT_NE(screen, nullptr);
        EXPECT_TRUE(test::iterateUntil([&] { return !screen->messageList().rows().empty(); }));
        return *screen;
    }

    std::string write(const std::string& name, const std::string& content) {
        std::string path = dir_ + "/" + name;
        g_file_set_contents(path.c_str(), content.data(), gssize(content.size()), nullptr);
        return path;
    }

    GdkScreen* screen_ = nullptr;
    Point pointerAt_;
    const std::string dir_ = [] {
        std::string dir = test::tempRoot() + "/dragged";
        g_mkdir_with_parents(dir.c_str(), 0700);
        return dir;
    }();
};

// Each drop of files adds the local ones to the selection, in the list's
// order; what is not a file of this machine is passed over. Dragged text still
// goes into the text field. Each drag goes from the other program's window
// onto the composer's text field, the button released there.
TEST_F(FileDropTest, FilesDraggedOntoTheComposerAreSelectedAndSent) {
    ChatViewController& screen = openGroup();
    const std::string plan = write("Tourplan März.txt", "Tour 14: Kaltenkirchen");
    const std::string ramps = write("Rückmeldung KW 12.csv", "Rampe;Frei\n3;14:00\n");
    const std::string folder = dir_ + "/Ordner";
    g_mkdir_with_parents(folder.c_str(), 0700);
    struct Case {
        const char* what;
        const char* offer;  // what the other program offers: files, text or both
        std::string body;
        std::string shown;  // the composer's files bar afterwards
        std::vector<std::string> selected;
        std::string text;  // the composer's text afterwards
    };
    const Case cases[] = {
        {"one file, the list alone", "files", uri(plan) + "\r\n", "Tourplan März.txt", {"Tourplan März.txt"}, ""},
        {"comments, a web address, a folder, another machine's file; also as text",
         "files+text",
         "# from the file manager\r\n"
         "https://127.0.0.1/tourplan.txt\r\n" +
             uri(folder) + "\r\nfile://files.example.org" + uri(ramps).substr(7) + "\r\n" + uri(ramps) + "\r\n\r\n",
         "2 file attachments",
         {"Tourplan März.txt", "Rückmeldung KW 12.csv"},
         ""},
        {"text, which the field takes",
         "text",
         "Rampe 3 ist frei",
         "2 file attachments",
         {"Tourplan März.txt", "Rückmeldung KW 12.csv"},
         "Rampe 3 ist frei"},
    };
    ASSERT_NE(uri(plan).find("M%C3%A4rz"), std::string::npos);  // percent-encoded, as dragged

    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool files = std::string(c.offer) != "text";
        const std::string bodyFile = test::tempRoot() + "/drag-" + std::to_string(++n) + ".txt";
        ASSERT_TRUE(g_file_set_contents(bodyFile.c_str(), c.body.data(), gssize(c.body.size()), nullptr));
        test::RunningProgram source(
            {test::besideTestProgram("korvel-test-drag-source"), "720", "80", bodyFile, c.offer});
        auto said = [&](const std::string& line) { return source.output().find(line + "\n") != std::string::npos; };
        Point from;
        ASSERT_TRUE(test::pollUntil([&] {
            const std::string out = source.output();
            const auto at = out.find("ready ");
            return at != std::string::npos && std::sscanf(out.c_str() + at, "ready %d %d", &from.x, &from.y) == 2;
        })) << source.output();
        ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(screen.gobj())));
        const Point to = centreOnScreen(screen.composer().textField());

        // Pressed on the other window and moved past the drag threshold: its drag begins.
        ASSERT_TRUE(test::xdotool({"mousemove", std::to_string(from.x), std::to_string(from.y), "mousedown", "1",
                                   "mousemove", std::to_string(from.x + 40), std::to_string(from.y)}));
        ASSERT_TRUE(test::pollUntil([&] { return said("begin"); })) << source.output();
        // Over the composer: the window says it takes the drop, and for files
        // the composer shows where they go.
        ASSERT_TRUE(test::xdotool({"mousemove", std::to_string(to.x), std::to_string(to.y)}));
        ASSERT_TRUE(test::pollUntil([&] { return said("accepted"); })) << source.output();
        EXPECT_EQ(screen.composer().attachIcon().icon(), files ? Icon::openFile : Icon::attach);
        ASSERT_TRUE(test::xdotool({"mouseup", "1"}));
        ASSERT_TRUE(test::pollUntil([&] { return said("end"); })) << source.output();
        EXPECT_EQ(source.output().find("failed"), std::string::npos) << source.output();
        EXPECT_EQ(said("get text/uri-list"), files) << source.output();
        EXPECT_EQ(screen.composer().attachIcon().icon(), Icon::attach);
        ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(screen.gobj())));
        EXPECT_TRUE(screen.composer().filesShown());
        EXPECT_EQ(screen.composer().filesText(), c.shown);
        EXPECT_EQ(screen.fileSelectManager().getSelectedFilenames(), c.selected);
        EXPECT_EQ(screen.composer().text(), c.text);
        EXPECT_EQ(source.output().find("CRITICAL"), std::string::npos) << source.output();
    }

    // Sent: the text and both files, with their contents.
    auto& store = MessageManager::instance();
    const std::int64_t before = store.getAllMessagesOrdered(screen.chatId()).front()->id();
    screen.composer().sendButton().clicked();
    ASSERT_TRUE(test::iterateUntil([&] {
        return !screen.sendingInProgress() && store.getAllMessagesOrdered(screen.chatId()).front()->id() != before;
    }));
    EXPECT_FALSE(screen.composer().filesShown());
    MessagePtr sent = store.getAllMessagesOrdered(screen.chatId()).front();
    EXPECT_EQ(sent->text, "Rampe 3 ist frei");
    ASSERT_EQ(sent->attachments.size(), 2u);
    const std::pair<std::string, std::string> expected[] = {{"Tourplan März.txt", "Tour 14: Kaltenkirchen"},
                                                            {"Rückmeldung KW 12.csv", "Rampe;Frei\n3;14:00\n"}};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sent->attachments[i].filename, expected[i].first);
        const auto* stored = sandbox_->service().store.file(sent->attachments[i].fileHash.value_or(""));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(*stored->data, expected[i].second);
    }
}

}  // namespace
