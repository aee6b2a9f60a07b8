// What a screen reader gets: the accessibility tree of the real window, read
// over AT-SPI by a small python script under this test's own session bus, in
// English and German.
#include <atk-bridge.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <glibmm/spawn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "Core/Task.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/UserManager.h"
#include "GroupScreensSupport.h"
#include "Service/AppStateManager.h"
#include "Service/SettingsManager.h"
#include "ViewControllers/ChatListViewController.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/ListViewController.h"
#include "ViewControllers/MainViewController.h"
#include "ViewControllers/Screens.h"
#include "Views/ChatMessageList.h"
#include "Views/TabBarView.h"
#include "Views/UiTexts.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

using namespace korvel;

namespace {

struct Node {
    std::string path, role, name;
    bool showing = false, editable = false, selectable = false, selected = false;
    int selectedChildren = -1;  // -1: no selection interface
};
using Tree = std::vector<Node>;

// Roles a user acts on; a reader can only say what they do by their name.
bool interactive(const Node& node) {
    // The role names are compared as plain text with what the script wrote, so a control whose
    // role is not in this set is not checked for a name.
    static const std::set<std::string> roles = {"push button",     "toggle button", "check box",     "radio button",
                                                "combo box",       "entry",         "password text", "slider",
                                                "spin button",     "menu item",     "link",          "check menu item",
                                                "radio menu item", "page tab",      "toggle switch", "switch"};
    // A "text" object counts only when it can be edited: a search field without a name is
    // reported, a nameless read-only text is not.
    return roles.count(node.role) || (node.role == "text" && node.editable);
}

// Declared ahead because ReaderBus::start() calls it before the definition. The default for until
// stands here and may not be repeated there; an empty until means that only the script's exit ends
// the wait.
int runReader(const std::string& mode, const std::string& out, std::function<bool()> until = {});

// The accessibility bus of this process's session, started once, and the
// toolkit's bridge onto it, on for one test at a time: the other ui tests of
// the process (a whole run of the program shares one) run without it.
class ReaderBus {
public:
    static void start() {
        static bool launched = false;
        if (!launched) {
            launched = true;
            std::vector<std::string> argv = {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"};
            Glib::spawn_async("", argv, Glib::SPAWN_DO_NOT_REAP_CHILD, Glib::SlotSpawnChildSetup(), &launcher());
            bool owned = false;
            guint watch = g_bus_watch_name(
                G_BUS_TYPE_SESSION, "org.a11y.Bus", G_BUS_NAME_WATCHER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, const gchar*, gpointer flag) { *static_cast<bool*>(flag) = true; },
                nullptr, &owned, nullptr);
            ASSERT_TRUE(test::iterateUntil([&] { return owned; })) << "the accessibility bus did not start";
            g_bus_unwatch_name(watch);
            std::atexit([] {
                atk_bridge_adaptor_cleanup();
                kill(launcher(), SIGTERM);
                waitpid(launcher(), nullptr, 0);
            });
        }
        g_unsetenv("NO_AT_BRIDGE");
        ASSERT_EQ(atk_bridge_adaptor_init(nullptr, nullptr), 0);
        // The bridge starts its object cache when the first reader connects:
        // connect once now, before there are windows, so it follows every
        // widget from its creation.
        ASSERT_EQ(runReader("tree", test::tempRoot() + "/empty.jsonl"), 0);
    }

    // Once the test's window is gone. The bridge's object cache goes with it:
    // it can keep accessibles of a window taken apart, which the next
    // window's reader would trip over.
    static void stop() {
        atk_bridge_adaptor_cleanup();
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
    }

private:
    // Holds the launcher's pid in a function-local static, which both start() and the exit handler
    // can reach without an object.
    static GPid& launcher() {
        static GPid pid = 0;
        return pid;
    }
};

// Runs the reader script and returns its exit status; the window answers its
// questions on the main loop meanwhile.
int runReader(const std::string& mode, const std::string& out, std::function<bool()> until) {
    // The script is told the mode, the pid of this process, whose windows it is to read, and the
    // file that the caller reads back.
    std::vector<std::string> argv = {"/usr/bin/python3", KORVEL_SOURCE_DIR "/tests/ui/accessible_tree.py", mode,
                                     std::to_string(getpid()), out};
    GPid pid = 0;
    Glib::spawn_async("", argv, Glib::SPAWN_DO_NOT_REAP_CHILD, Glib::SlotSpawnChildSetup(), &pid);
    // Empty until the child watch has run, which keeps "still running" apart from an exit status
    // of 0.
    std::optional<int> status;
    // The watch also collects the ended child, which works only because the spawn above did not
    // reap it.
    auto watch = Glib::signal_child_watch().connect([&](GPid, int s) { status = s; }, pid);
    // Blocking here instead of turning the main loop would leave both sides waiting: the script
    // asks this process for its widgets, and the answers are sent from this loop.
    bool ended = test::iterateUntil([&] { return status.has_value() || (until && until()); }, 60000);
    // Reached when until() ended the wait or the time ran out. The script is told to stop, and the
    // loop turns again so that the watch can store the status while this function's locals still
    // exist.
    if (!status) {
        kill(pid, SIGTERM);
        test::iterateUntil([&] { return status.has_value(); });
    }
    g_spawn_close_pid(pid);
    EXPECT_TRUE(ended) << "the reader script did not finish";
    // Gives 0 only for a normal exit with status 0. A script stopped by the signal above, or one
    // whose end was not seen, gives 1.
    return status && g_spawn_check_wait_status(*status, nullptr) ? 0 : 1;
}

// Reads from the start of the file at each call, so a caller that polls gets the earlier lines
// again. A file that does not exist yet gives an empty list. With exceptions switched off, a line
// that does not parse comes back as a discarded value and is left out.
std::vector<nlohmann::json> readLines(const std::string& path) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        // A line the script is still writing is read on the next turn.
        if (auto json = nlohmann::json::parse(line, nullptr, false); !json.is_discarded()) lines.push_back(json);
    return lines;
}

// Searching backwards from position 0 can match only at index 0, so the rest of the text is not
// scanned. An empty start matches any text.
bool startsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

// The words expected in one interface language. The entries of kLanguages are filled by position,
// so a new field needs its value at the same place in both of them. Some words carry the space
// that joins them to their neighbours: unread begins with one, newMessageFrom ends with one.
struct Language {
    const char* code;
    const char* unread;  // after a count
    const char* back;
    const char* send;
    const char* attach;
    const char* groupMenu;
    const char* newMessage;
    const char* reactions;
    const char* file;
    const char* picture;
    const char* of;
    const char* quote;
    const char* you;
    const char* chatNotifications;
    const char* eventReminder;
    const char* searchName;
    const char* email;
    const char* password;
    const char* fullScreen;
    const char* download;
    const char* newMessageFrom;
};
// GoogleTest finds this by argument-dependent lookup and prints a parameter as "en" or "de"
// instead of as raw bytes.
void PrintTo(const Language& language, std::ostream* out) {
    *out << language.code;
}
const Language kLanguages[] = {
    {"en",
     " unread",
     "Back",
     "Send",
     "Attach files",
     "Group menu",
     "New message",
     "Reactions",
     "File",
     "Picture",
     "of",
     "Quote",
     "You",
     "Chat notifications",
     "Event reminder",
     "Search name",
     "Email",
     "Password",
     "Full screen",
     "Download file",
     "New message from "},
    {"de",
     " ungelesen",
     "Zurück",
     "Senden",
     "Dateien anhängen",
     "Gruppenmenü",
     "Neue Nachricht",
     "Reaktionen",
     "Datei",
     "Bild",
     "von",
     "Zitat",
     "Sie",
     "Chatbenachrichtigungen",
     "Terminerinnerung",
     "Name suchen",
     "E-Mail",
     "Passwort",
     "Vollbildansicht",
     "Datei herunterladen",
     "Neue Nachricht von "},
};

// One window a test, under a bridge of its own (ReaderBus).
class ScreenReader : public test::GroupScreensTest, public testing::WithParamInterface<Language> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ReaderBus::start());
        test::GroupScreensTest::SetUp();
        // The real conversation screen, not the stand-in.
        registerScreens();
    }
    void TearDown() override {
        setInterfaceLanguageForTesting("en");
        test::GroupScreensTest::TearDown();
        ReaderBus::stop();
    }

    Tree readTree() {
        // Let the rows bind and the pictures arrive: the toolkit's bridge
        // trips over accessibles freed while a reader walks a changing tree.
        iterateFor(1000);
        // What is shown, laid out: a reader reads "showing" from the mapped widgets.
        EXPECT_TRUE(test::waitForPaint(GTK_WIDGET(window->gobj())));
        const std::string out = test::tempRoot() + "/tree.jsonl";
        EXPECT_EQ(runReader("tree", out), 0);
        Tree tree;
        for (const auto& line : readLines(out))
            tree.push_back({line["path"], line["role"], line["name"], line["showing"], line["editable"],
                            line["selectable"], line["selected"], line.value("selectedChildren", -1)});
        EXPECT_FALSE(tree.empty());
        return tree;
    }

    // Fails for every control a user sees that a reader cannot name.
    static void expectEveryControlNamed(const Tree& tree, const std::string& where) {
        // Walks the whole tree instead of stopping at the first hit, so one run lists all the
        // nameless controls of a page. Objects that are not showing are skipped.
        for (const Node& node : tree)
            if (node.showing && interactive(node) && node.name.empty())
                ADD_FAILURE() << where << ": a " << node.role << " without a name at " << node.path;
    }
    // Returns the first match in tree order, showing or not, and nullptr when there is none. The
    // pointer leads into the given tree, so the tree must be kept in a variable for as long as the
    // result is used.
    static const Node* find(const Tree& tree, const std::string& role, const std::string& nameStart) {
        for (const Node& node : tree)
            if (node.role == role && startsWith(node.name, nameStart)) return &node;
        return nullptr;
    }
    // Takes the beginning of a name and insists that something follows it. This checks rows that
    // end in a changing part such as a time: a row reading just "Ben Krüger, …, " with nothing
    // after the last comma fails.
    static void expectNode(const Tree& tree, const std::string& role, const std::string& nameStart) {
        const Node* node = find(tree, role, nameStart);
        EXPECT_NE(node, nullptr) << "no " << role << " reading \"" << nameStart << "…\"";
        if (node) {
            EXPECT_GT(node->name.size(), nameStart.size()) << "\"" << node->name << "\" ends early";
        }
    }
    // Unlike expectNode(), this wants the exact name and an object that is showing; a hidden one
    // with the right name does not count.
    static void expectNamed(const Tree& tree, const std::string& role, const std::string& name) {
        for (const Node& node : tree)
            if (node.role == role && node.name == name && node.showing) return;
        ADD_FAILURE() << "no showing " << role << " named \"" << name << "\"";
    }

    static void iterateFor(unsigned ms) { test::iterateFor(ms); }

    // On a miss it records the failure and returns an empty chat, so that callers can go on to
    // read its id without a null check.
    ChatPtr chatNamed(const std::string& name) {
        for (const auto& chat : ChatManager::instance().updateOrderedEntities())
            if (chat->name == name) return chat;
        ADD_FAILURE() << "no chat " << name;
        return std::make_shared<Chat>();
    }
    // Signs in and lets the first fetches and pictures settle.
    void openSettled() {
        openSignedIn();
        iterateFor(3000);
    }
    // Opens the group with every message built (scrolled to the oldest).
    ChatViewController& openGroup() {
        ChatPtr group = chatNamed("Disposition Nord");
        pageStack().push(screenFactories().chat(group->id(), nullptr));
        auto* screen = top<ChatViewController>();
        // Throws where other helpers would assert: an ASSERT macro cannot leave a function that
        // returns a reference. GoogleTest reports the exception as a failure of the case.
        if (!screen) throw std::runtime_error("the conversation did not open");
        waitFor([&] { return !screen->messageList().rows().empty(); });
        // Scrolls again on each turn, because one jump may not be enough while rows are still
        // being built. The distance of 1e6 is meant to lie beyond the oldest message. The wait
        // ends when as many rows are built as the list holds.
        waitFor([&] {
            screen->messageList().scrollToDistanceFromNewest(1e6);
            return screen->messageList().rowsBuilt() == screen->messageList().rows().size();
        });
        // The page's own fetch may still replace rows: let it land first.
        iterateFor(2000);
        return *screen;
    }
};

TEST_P(ScreenReader, MainTabsAndSettingsReadAsSentencesWithEveryControlNamed) {
    {
        const Language& l = GetParam();
        setInterfaceLanguageForTesting(l.code);
        openSettled();
        TabBarView& tabs = *mainScreen().tabBar();

        Tree chats = readTree();
        expectEveryControlNamed(chats, "chats");
        // In English the row must start with "Anna Schmidt, 1 unread, Hast du die neuen Preise von
        // Hansen gesehen?, " and then go on.
        expectNode(chats, "push button",
                   std::string("Anna Schmidt, 1") + l.unread + ", Hast du die neuen Preise von Hansen gesehen?, ");
        // The count is taken from the tab bar instead of being fixed here. With a badge of "3" the
        // English tab must read "Chats, 3 unread"; an empty badge would make that comparison
        // pointless, so the test stops first.
        const std::string badge = tabs.badgeText(0);
        ASSERT_FALSE(badge.empty());
        expectNamed(chats, "toggle button", "Chats, " + badge + l.unread);
        expectNamed(chats, "push button", l.newMessage);

        // Tab 0 was read above. Tabs 1 and 2 hold rows, tab 3 holds the settings controls.
        for (int tab : {1, 2, 3}) {
            tabs.click(tab);
            Tree tree = readTree();
            expectEveryControlNamed(tree, "tab " + std::to_string(tab));
            if (tab == 3) {
                expectNamed(tree, "toggle button", l.chatNotifications);
                expectNode(tree, "slider", std::string(l.eventReminder) + ", ");
            } else {
                // Rows read as sentences: at least a title and a date.
                bool sentence = false;
                // One showing button with ", " in its name is enough, since that separator joins
                // the parts of a row's sentence.
                for (const Node& node : tree)
                    sentence |= node.showing && node.role == "push button" && node.name.find(", ") != std::string::npos;
                EXPECT_TRUE(sentence) << "no row of tab " << tab << " reads as a sentence";
            }
        }
        closeWindow();
    }
}

// Reads the group once and picks one message for each kind of content, so that the order of the
// parts in a row's name is checked as well as their presence.
TEST_P(ScreenReader, GroupConversationReadsSenderTextQuoteFilesPicturesReactionsAndTime) {
    {
        const Language& l = GetParam();
        setInterfaceLanguageForTesting(l.code);
        openSettled();
        ChatViewController& screen = openGroup();
        Tree tree = readTree();
        expectEveryControlNamed(tree, "conversation");
        for (const char* name : {l.back, l.send, l.attach, l.groupMenu}) expectNamed(tree, "push button", name);
        expectNode(tree, "list item", std::string("Ben Krüger, Wird gemacht, Chef 😉, ") + l.reactions + ": 😂 2, ");
        expectNode(tree, "list item",
                   std::string("Anna Schmidt, Protokoll der Tourenbesprechung im Anhang., ") + l.file +
                       ": Protokoll_Touren.pdf, ");
        expectNode(
            tree, "list item",
            std::string("Clara Wagner, Hier das Foto vom neuen Rampenplan., ") + l.picture + ": rampenplan.png, ");
        // One's own message names no sender: it ends by saying who sent it.
        const std::string own = std::string("Super, hänge ich im Büro aus., ") + l.quote + ": Hier das Foto";
        // The match starts at the first character, so a sender's name in front of the text would
        // make it fail.
        expectNode(tree, "list item", own);
        // Looked up again because expectNode() hands nothing back. If the row is not there, that
        // has been reported already.
        if (const Node* node = find(tree, "list item", own)) {
            EXPECT_TRUE(node->name.ends_with(", " + uiText(Txt::sentByYou))) << node->name;
        }
        expectNamed(tree, "image", std::string(l.picture) + " 1 " + l.of + " 1");
        // An empty start accepts a heading with any name.
        EXPECT_NE(find(tree, "heading", ""), nullptr) << "no day label is a heading";

        // The gallery page of the picture.
        MessagePtr withPicture;
        // The loop does not stop at a hit, so it ends up with the last message in list order that
        // has a picture.
        for (const MessagePtr& m : screen._getMessages())
            if (!m->imageAttachments().empty()) withPicture = m;
        ASSERT_NE(withPicture, nullptr);
        pageStack().push(screenFactories().gallery(*withPicture->imageAttachments().front()));
        Tree gallery = readTree();
        expectEveryControlNamed(gallery, "gallery");
        for (const char* name : {l.back, l.fullScreen, l.download}) expectNamed(gallery, "push button", name);
        closeWindow();
    }
}

// Side by side the open chat's row is the selected one of a selectable
// list, and the selection follows the chat opened next.
TEST_P(ScreenReader, TheOpenChatsRowIsTheSelectedOneOfItsList) {
    setInterfaceLanguageForTesting(GetParam().code);
    openSettled();
    window->resize(1400, 720);
    waitFor([&] { return pageStack().sideBySide(); });
    ListViewController& list = mainScreen().chatList()->list();
    auto rowOf = [&](const ChatPtr& chat) {
        const auto& items = list.shownItems();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i]->id() == chat->id()) return i;
        throw std::runtime_error("no row for " + chat->name);
    };
    for (const char* name : {"Disposition Nord", "Anna Schmidt"}) {
        ChatPtr chat = chatNamed(name);
        list.activateRow(rowOf(chat));
        waitFor([&] {
            auto* screen = top<ChatViewController>();
            return screen && screen->chatId() == chat->id();
        });
        Tree tree = readTree();
        const Node* selectable = nullptr;
        for (const Node& node : tree)
            if (node.showing && node.selectedChildren >= 0) selectable = &node;
        ASSERT_NE(selectable, nullptr) << "no selectable list";
        EXPECT_EQ(selectable->selectedChildren, 1) << name;
        std::vector<std::string> selected;
        int rows = 0;
        for (const Node& node : tree) {
            const bool child = startsWith(node.path, selectable->path + "/") &&
                               node.path.find('/', selectable->path.size() + 1) == std::string::npos;
            if (!child || !node.showing) continue;
            ++rows;
            EXPECT_TRUE(node.selectable) << node.name;
            if (node.selected) selected.push_back(node.name);
        }
        EXPECT_GT(rows, 1);
        ASSERT_EQ(selected.size(), 1u) << name;
        EXPECT_TRUE(startsWith(selected[0], std::string(name) + ", ")) << selected[0];
    }
    closeWindow();
}

// The pages are pushed on top of one another and read in turn. Those beneath stay on the stack,
// and the check looks only at objects that are showing.
TEST_P(ScreenReader, NewChatAndGroupPagesNameEveryControl) {
    const Language& l = GetParam();
    setInterfaceLanguageForTesting(l.code);
    openSettled();
    pageStack().push(screenFactories().createChat());
    Tree newChat = readTree();
    expectEveryControlNamed(newChat, "new chat");
    expectNamed(newChat, "text", l.searchName);
    expectNamed(newChat, "push button", l.back);

    pageStack().push(screenFactories().groupMembers(nullptr));
    expectEveryControlNamed(readTree(), "group members");
    // Anna must already be known to the UserManager here, which is why the sign-in and its first
    // fetches come before.
    std::vector<UserPtr> members = {UserManager::instance().getById(userId("anna"))};
    pageStack().push(screenFactories().groupSettings(nullptr, members));
    expectEveryControlNamed(readTree(), "group settings");
}

// Its own process: the first window of the run is the signed-out one.
TEST_P(ScreenReader, LoginPageNamesEveryControl) {
    const Language& l = GetParam();
    setInterfaceLanguageForTesting(l.code);
    auto& settings = SettingsManager::instance();
    // Both values are cleared before the window opens, so that it comes up signed out.
    settings.setValue("username", std::nullopt);
    settings.setValue("password", std::nullopt);
    openWindow();
    waitFor([&] { return mainScreen().showsLogin(); });
    Tree login = readTree();
    expectEveryControlNamed(login, "login");
    // The two fields are told apart by role: the password field reports a role of its own.
    expectNamed(login, "text", l.email);
    expectNamed(login, "password text", l.password);
}

TEST_P(ScreenReader, ANewMessageInTheOpenChatIsAnnouncedWithoutTakingTheFocus) {
    setInterfaceLanguageForTesting(GetParam().code);
    openSettled();
    AppStateManager::instance().setActive(true);
    ChatViewController& screen = openGroup();
    ChatPtr group = chatNamed("Disposition Nord");
    Gtk::Window* toplevel = dynamic_cast<Gtk::Window*>(screen.get_toplevel());
    ASSERT_NE(toplevel, nullptr);
    Gtk::Widget* focusBefore = toplevel->get_focus();

    const std::string out = test::tempRoot() + "/announcements.jsonl";
    // What an earlier reader heard is not this one's.
    g_remove(out.c_str());
    bool posted = false;
    auto heard = [&] {
        auto lines = readLines(out);
        if (!posted && !lines.empty()) {
            posted = true;
            EXPECT_NE(sb().control().postMessage(userId("anna"), group->id(), "Neue Tour 22 ist eingeplant."), 0);
            spawn(MessageManager::instance().fetchMessages(group->id()));
        }
        for (const auto& line : lines)
            if (line.contains("announcement")) return true;
        return false;
    };
    runReader("listen", out, heard);
    bool announced = false;
    for (const auto& line : readLines(out))
        if (line.contains("announcement"))
            announced |= line["announcement"] ==
                         GetParam().newMessageFrom + std::string("Anna Schmidt: Neue Tour 22 ist eingeplant.");
    EXPECT_TRUE(announced);
    EXPECT_EQ(toplevel->get_focus(), focusBefore);
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenReader, testing::ValuesIn(kLanguages),
                         [](const testing::TestParamInfo<Language>& row) { return std::string(row.param.code); });

}  // namespace
