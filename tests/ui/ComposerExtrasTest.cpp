// The conversation screen against the in-process sandbox: the way back to the
// newest message while others write, paste into the composer through the real
// clipboard, and spell checking.
#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>
#include <gspell/gspell.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/UserManager.h"
#include "Net/ServiceConfig.h"
#include "SandboxChatSupport.h"
#include "Service/AppStateManager.h"
#include "Service/PastedFiles.h"
#include "Service/SettingsManager.h"
#include "Session/LoginManager.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/Navigation.h"
#include "ViewControllers/Screens.h"
#include "Views/PageStack.h"
#include "Views/UiTexts.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

using namespace korvel;

namespace {

// Tests share one pattern: start() brings up the window, openGroup() pushes a chat page, and
// close() pops it again. Language and settings live outside the fixture in process-wide state,
// which is why TearDown puts them back.
class ComposerExtrasTest : public test::SandboxChatTest {
protected:
    void SetUp() override {
        test::SandboxChatTest::SetUp();
        startSandbox("sandbox-composer", 1);
    }
    void TearDown() override {
        // The base tears down first, and the interface language and the spell checking switch are
        // reset after it. Both would otherwise carry over into the next test in the same process.
        // Saving is run to completion so that the cleared value also reaches storage.
        test::SandboxChatTest::TearDown();
        setInterfaceLanguageForTesting("en");
        auto& settings = SettingsManager::instance();
        settings.setValue("spellChecking", std::nullopt);
        test::runTask(settings.save());
    }

    void start() {
        // The look is set before the window opens, and the tabs must be there before a test pushes
        // a page on the stack.
        setLook("korvelLight", "100");
        openWindow();
        waitForTabs();
        AppStateManager::instance().setActive(true);
    }
    std::int64_t groupId() {
        // Looked up anew on every call, by name. The failure is non-fatal, so a caller carries on
        // with 0, the same id that stands for a chat not yet created when a page is pushed.
        for (const auto& chat : ChatManager::instance().updateOrderedEntities())
            if (chat->name == "Disposition Nord") return chat->id();
        ADD_FAILURE() << "no group";
        return 0;
    }
    ChatViewController& openGroup() {
        // The returned reference belongs to the page stack and is valid until close() pops the
        // page. Rows and a paint are both awaited because the tests measure row positions and send
        // keys, which need realized and allocated widgets.
        pageStack().push(screenFactories().chat(groupId(), nullptr));
        auto* screen = dynamic_cast<ChatViewController*>(pageStack().top());
        EXPECT_NE(screen, nullptr);
        EXPECT_TRUE(test::iterateUntil([&] { return !screen->messageList().rows().empty(); }));
        EXPECT_TRUE(test::waitForPaint(GTK_WIDGET(screen->gobj())));
        return *screen;
    }
    void close() {
        pageStack().pop();
        // The page counts as closed once currentChatId is empty, so a following openGroup() does
        // not start while the old chat is still current. The assertion leaves this helper, not the
        // calling test.
        ASSERT_TRUE(test::iterateUntil([] { return !EntityManager::instance().currentChatId; }));
        test::drainPending();
    }
    // Another member writes into the group; the client hears of it through its polling.
    std::int64_t othersWrite(const std::string& text) {
        // The message is posted as "anna" through the sandbox's control side, bypassing the client
        // under test. The returned id is what newestIs() waits for, and callers treat 0 as a
        // failed post.
        auto& control = sandbox_->control();
        return control.postMessage(control.userId("anna"), groupId(), text);
    }
    static bool newestIs(ChatViewController& screen, std::int64_t id) {
        // Row 0 is the newest message, so the list grows at the front. The explicit limit is there
        // because the arrival depends on the client's next poll. A false result means the limit
        // ran out.
        return test::iterateUntil(
            [&] { return !screen.messageList().rows().empty() && screen.messageList().rows().front()->id() == id; },
            30000);
    }
    // Offers one target on the clipboard, as another program would.
    static void offer(const std::string& target, const std::string& body) {
        // The body is produced when someone asks for the clipboard contents, after this function
        // has returned. The lambda therefore holds copies of both strings, since references would
        // dangle.
        Gtk::Clipboard::get()->set(
            {Gtk::TargetEntry(target)},
            [target, body](Gtk::SelectionData& data, guint) {
                // Format 8 means units of 8 bits, so the length is a byte count: "not a picture"
                // is passed as 13. The data need not match the target it is offered under, which
                // the unreadable picture case relies on.
                data.set(target, 8, reinterpret_cast<const guint8*>(body.data()), int(body.size()));
            },
            [] {});
    }
    // A key press sent to a widget as the window system delivers it; with
    // `throughWindow`, to the focused widget of its window as the current event.
    static bool press(Gtk::Widget& widget, guint keyval, guint state = 0, bool throughWindow = false) {
        GdkDisplay* display = gdk_display_get_default();
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        Gtk::Widget& target = throughWindow ? *widget.get_toplevel() : widget;
        // Freeing the event drops a reference on its window, so the event needs one of its own.
        // Without the extra reference the widget's window would lose one it still depends on.
        event->key.window = GDK_WINDOW(g_object_ref(target.get_window()->gobj()));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.state = state;
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        // GTK matches key bindings by hardware keycode, group and modifiers, so a keyval alone
        // would not trigger Ctrl+V or End. The first keymap entry for the keyval supplies them. If
        // there is none, both fields stay zero.
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) &&
            count > 0) {
            event->key.hardware_keycode = guint16(keys[0].keycode);
            event->key.group = guint8(keys[0].group);
        }
        g_free(keys);
        // GTK expects input events to carry a device, so the seat's keyboard is attached to the
        // synthetic event.
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        // gtk_main_do_event returns nothing, so the result stays true on the window route. It says
        // whether the key was handled just on the direct route, where gtk_widget_event fills it
        // in.
        bool handled = true;
        if (throughWindow)
            gtk_main_do_event(event);
        else
            handled = gtk_widget_event(widget.gobj(), event);
        gdk_event_free(event);
        return handled;
    }
    // The field's context menu, opened with the menu key at the start of the
    // text, with the labels of its entries and submenus.
    Gtk::Menu* openFieldMenu(Gtk::TextView& field, std::vector<std::pair<std::string, Gtk::MenuItem*>>& items);
    // The size is what the tests look for again in the written file. The pixbuf has no alpha
    // channel, so of the fill value 0x2a7fd4ff the last byte has no effect.
    static Glib::RefPtr<Gdk::Pixbuf> picture(int width, int height) {
        auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
        pixbuf->fill(0x2a7fd4ff);
        return pixbuf;
    }
};

// The view position of a built row, relative to the list.
int rowTop(ChatMessageList& list, std::size_t index) {
    int x = 0, y = 0;
    // Maps the row's top left corner into the list's coordinates, so a row that starts above the
    // visible part gives a negative result. The row's view must already be built, which the search
    // in the jump test checks through rowsBuilt().
    list.viewAt(index)->translate_coordinates(list, 0, 0, x, y);
    return y;
}

std::size_t indexOf(ChatMessageList& list, std::int64_t id) {
    // Meant for message ids: day labels share id 0, and a search for that would stop at the first
    // label. A miss is reported but still returns 0, which is the index of the newest row.
    for (std::size_t i = 0; i < list.rows().size(); ++i)
        if (list.rows()[i]->id() == id) return i;
    ADD_FAILURE() << "no row " << id;
    return 0;
}

// Labels of a menu and its submenus, each with its item.
void collectItems(Gtk::Menu& menu, std::vector<std::pair<std::string, Gtk::MenuItem*>>& items) {
    // Walks depth first, so a submenu's own label comes right before its entries. Results are
    // appended to the vector without clearing it, and the item pointers are valid as long as the
    // menu lives.
    for (Gtk::Widget* child : menu.get_children()) {
        auto* item = dynamic_cast<Gtk::MenuItem*>(child);
        if (!item) continue;
        items.emplace_back(item->get_label(), item);
        if (Gtk::Menu* sub = item->get_submenu()) collectItems(*sub, items);
    }
}

Gtk::Menu* ComposerExtrasTest::openFieldMenu(Gtk::TextView& field,
                                             std::vector<std::pair<std::string, Gtk::MenuItem*>>& items) {
    // The cursor goes to the start so that the menu concerns the first word, for example "Ths" in
    // "Ths plan".
    field.get_buffer()->place_cursor(field.get_buffer()->begin());
    field.grab_focus();
    Gtk::Menu* menu = nullptr;
    auto shown = field.signal_populate_popup().connect(
        [&](Gtk::Widget* popup) { menu = dynamic_cast<Gtk::Menu*>(popup); }, true);
    // Sent through the window so that GTK has a current event while the menu opens, which the
    // direct route does not provide.
    press(field, GDK_KEY_Menu, 0, true);
    EXPECT_TRUE(test::iterateUntil([&] { return menu != nullptr; }));
    // The handler holds a reference to the local menu pointer, so it must be gone before this
    // function returns. The labels are read after the wait and not inside the handler, so that
    // entries added by other handlers are included.
    shown.disconnect();
    if (menu) collectItems(*menu, items);
    return menu;
}

}  // namespace

// The steps build on each other: scrolled up, two arrivals, back down by click, up again and down
// by End, then an arrival at the bottom. Each one starts from the scroll position the step before
// it left.
TEST_F(ComposerExtrasTest, JumpButtonCountsArrivalsAndLeavesWhatIsReadInPlace) {
    start();
    ChatViewController& screen = openGroup();
    ChatMessageList& list = screen.messageList();
    JumpToNewestButton& jump = screen.jumpButton();
    auto adjustment = list.get_vadjustment();
    EXPECT_FALSE(jump.get_visible());
    EXPECT_EQ(jump.get_tooltip_text(), "Jump to the newest message");
    EXPECT_EQ(jump.get_accessible()->get_name(), "Jump to the newest message");
    // Computed on each call because the upper limit grows with every arriving message. With an
    // upper limit of 1000 and a page of 600, the bottom position is 400.
    auto bottom = [&] { return adjustment->get_upper() - adjustment->get_page_size(); };
    // The next step scrolls to 300 above the bottom, which needs a scroll range greater than that.
    ASSERT_GT(bottom(), 300) << "the group's messages must fill more than the view";

    // The reader scrolls up.
    adjustment->set_value(bottom() - 300);
    // The result of the wait is ignored on purpose: the expectations below check the same state
    // and give a clearer report if it was never reached.
    test::iterateUntil([&] { return jump.get_visible(); });
    ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(list.gobj())));
    EXPECT_TRUE(jump.get_visible());
    EXPECT_EQ(jump.count(), 0u);
    EXPECT_FALSE(jump.badge().get_visible());
    // What they read: a message within the view (day labels share id 0), and where it is.
    std::size_t read = 0;
    // Goes from the newest row upwards and stops at the first one that is a message, is not cut
    // off at the top and starts at least 60 pixels above the lower edge. In a list 500 high, tops
    // from 0 to 440 qualify.
    while (read < list.rowsBuilt() && (list.rows()[read]->id() == 0 || rowTop(list, read) < 0 ||
                                       rowTop(list, read) > list.get_allocated_height() - 60))
        ++read;
    ASSERT_LT(read, list.rowsBuilt());
    // The id is kept, not the index, because arrivals are added at the front: after two new
    // messages a row at index 3 has moved to at least 5.
    const std::int64_t readId = list.rows()[read]->id();
    const int readTop = rowTop(list, read);

    // Two messages arrive meanwhile: counted, and the read row stays where it was.
    ASSERT_NE(othersWrite("Rampe 3 ist wieder frei"), 0);
    const std::int64_t second = othersWrite("Tour 21 fährt um 14:30");
    ASSERT_TRUE(newestIs(screen, second));
    // The count is awaited separately from the rows, and a paint follows, so that the position
    // below is measured on the finished layout.
    test::iterateUntil([&] { return jump.count() == 2u; });
    ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(list.gobj())));
    EXPECT_NEAR(rowTop(list, indexOf(list, readId)), readTop, 2);
    EXPECT_TRUE(jump.get_visible());
    EXPECT_EQ(jump.count(), 2u);
    EXPECT_TRUE(jump.badge().get_visible());
    EXPECT_EQ(jump.badge().get_text(), "2");
    screenshot("chat-jump-to-newest");

    // A click leads to the newest message and hides the button.
    jump.clicked();
    // All three conditions are awaited together so that the checks look at the settled end state,
    // not at a point halfway through the scrolling.
    test::iterateUntil(
        [&] { return !jump.get_visible() && list.atNewest() && std::abs(adjustment->get_value() - bottom()) <= 1; });
    EXPECT_FALSE(jump.get_visible());
    EXPECT_TRUE(list.atNewest());
    EXPECT_NEAR(adjustment->get_value(), bottom(), 1);
    EXPECT_EQ(jump.count(), 0u);

    // So does End in the list.
    adjustment->set_value(bottom() - 400);
    test::iterateUntil([&] { return jump.get_visible(); });
    ASSERT_TRUE(jump.get_visible());
    // Sent directly to the list, so the return value proves that the list itself handled End.
    EXPECT_TRUE(press(list, GDK_KEY_End));
    test::iterateUntil([&] { return !jump.get_visible() && std::abs(adjustment->get_value() - bottom()) <= 1; });
    EXPECT_FALSE(jump.get_visible());
    EXPECT_NEAR(adjustment->get_value(), bottom(), 1);

    // At the bottom, a new message keeps the view at the bottom.
    const std::int64_t third = othersWrite("Danke, erledigt");
    ASSERT_TRUE(newestIs(screen, third));
    // The new row raises the upper limit and so moves bottom(). The view has to follow to the new
    // value, not stay at the old one.
    test::iterateUntil([&] { return std::abs(adjustment->get_value() - bottom()) <= 1; });
    ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(list.gobj())));
    EXPECT_NEAR(adjustment->get_value(), bottom(), 1);
    EXPECT_FALSE(jump.get_visible());
    int x = 0, y = 0;
    // Translating the point at the row's full height gives its lower edge: a top of 440 and a
    // height of 60 give 500. This checks the real geometry in addition to the scroll value.
    list.viewAt(0)->translate_coordinates(list, 0, list.viewAt(0)->get_allocated_height(), x, y);
    EXPECT_NEAR(y, list.get_allocated_height(), 2) << "the newest row ends at the bottom edge";
}

// Two rounds cover two ways in and two ways out. English pastes with the keyboard and sends,
// German pastes through the menu and cancels. Both must end with the temporary file deleted and no
// longer tracked.
TEST_F(ComposerExtrasTest, PastedPictureIsAPrivatePngSentAsAFile) {
    start();
    // The whole name has to match, with dots between the parts of the time, as in 14.30.05, and no
    // colons.
    const std::regex english("Screenshot \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.png");
    const std::regex german("Bildschirmfoto \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.png");
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        setInterfaceLanguageForTesting(language);
        ChatViewController& screen = openGroup();
        screen.composer().setText("Hier der Plan");
        Gtk::Clipboard::get()->set_image(picture(64, 48));
        Gtk::TextView& field = screen.composer().textField();
        field.grab_focus();
        if (language == std::string("en")) {
            // Ctrl+V as the keyboard sends it.
            press(field, GDK_KEY_v, GDK_CONTROL_MASK);
        } else {
            // Paste in the field's own menu, opened with the menu key.
            Gtk::Menu* menu = nullptr;
            auto shown = field.signal_populate_popup().connect(
                [&](Gtk::Widget* popup) { menu = dynamic_cast<Gtk::Menu*>(popup); });
            press(field, GDK_KEY_Menu, 0, true);
            ASSERT_TRUE(test::iterateUntil([&] { return menu != nullptr; }));
            shown.disconnect();
            std::vector<std::pair<std::string, Gtk::MenuItem*>> items;
            collectItems(*menu, items);
            Gtk::MenuItem* paste = nullptr;
            // GTK translates this entry itself, so the expected label is taken from GTK's own text
            // domain in whatever language the process uses. The underscore marks the mnemonic and
            // is part of the label.
            for (auto& [label, item] : items)
                if (label == g_dgettext("gtk30", "_Paste")) paste = item;
            ASSERT_NE(paste, nullptr);
            ASSERT_TRUE(test::iterateUntil([&] { return paste->get_sensitive(); }));
            paste->activate();
            menu->popdown();
        }
        ASSERT_TRUE(test::iterateUntil([&] { return screen.composer().filesShown(); }));
        const std::string name = screen.composer().filesText();
        EXPECT_TRUE(std::regex_match(name, language == std::string("de") ? german : english)) << name;
        EXPECT_EQ(screen.composer().text(), "Hier der Plan");  // the typed text stays as it was
        ASSERT_EQ(screen.pastedFiles().paths().size(), 1u);
        // The path is copied because sending or cancelling empties the list it comes from, and the
        // file's absence is checked after that.
        const std::string path = screen.pastedFiles().paths().front();
        GStatBuf st{};
        ASSERT_EQ(g_stat(path.c_str(), &st), 0);
        // The mask removes the file type bits and leaves the permissions: 0600 lets the owner read
        // and write and gives nobody else access.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Decoding the file again shows that it holds a complete picture of the original size, not
        // just some bytes under a fitting name.
        auto written = Gdk::Pixbuf::create_from_file(path);
        EXPECT_EQ(written->get_width(), 64);
        EXPECT_EQ(written->get_height(), 48);
        if (language == std::string("en")) screenshot("chat-pasted-picture");

        if (language == std::string("en")) {
            // Sent as a file named like the bar shows; the private copy is gone then.
            spawn(screen._sendMessage());
            ASSERT_TRUE(test::iterateUntil([&] { return !screen.sendingInProgress(); }));
            // The ordered list starts with the newest message, so the front is the one just sent.
            MessagePtr sent = MessageManager::instance().getAllMessagesOrdered(screen.chatId()).front();
            EXPECT_EQ(sent->text, "Hier der Plan");
            ASSERT_EQ(sent->attachments.size(), 1u);
            EXPECT_EQ(sent->attachments[0].filename, name);
        } else {
            // Removed from the selection: the private copy goes with it.
            screen.composer().filesCancelButton().clicked();
            EXPECT_FALSE(screen.composer().filesShown());
        }
        EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));
        EXPECT_TRUE(screen.pastedFiles().paths().empty());
        // Closing lets the next round open a fresh page under the other language.
        close();
    }
}

// Each paste is triggered by the text view's own "paste-clipboard" signal, the one its key binding
// emits, so no key events are needed here.
TEST_F(ComposerExtrasTest, PastedFileListsTextAndUnreadableData) {
    start();
    ChatViewController& screen = openGroup();
    auto write = [](const std::string& name) {
        std::string path = test::tempRoot() + "/" + name;
        g_file_set_contents(path.c_str(), "Tour 14", -1, nullptr);
        return path;
    };
    // The second name contains a space, which the URI carries as %20. The expected text "rampen
    // liste.csv" therefore also proves that the URI is decoded.
    const std::string plan = write("tourplan.txt"), ramps = write("rampen liste.csv");
    gchar* planUri = g_filename_to_uri(plan.c_str(), nullptr, nullptr);
    gchar* rampsUri = g_filename_to_uri(ramps.c_str(), nullptr, nullptr);
    // Two common formats for copied files. The URI list separates its entries with CRLF, while the
    // other format puts the word "copy" on a first line that must not be taken for a file.
    struct Case {
        std::string target, body, files;
    } cases[] = {
        {"text/uri-list", std::string(planUri) + "\r\n" + rampsUri + "\r\n", "2 file attachments"},
        {"x-special/gnome-copied-files", std::string("copy\n") + rampsUri, "rampen liste.csv"},
    };
    // The cases hold their own copies of the URIs, so the GLib strings can be freed before the
    // loop.
    g_free(planUri);
    g_free(rampsUri);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        offer(c.target, c.body);
        g_signal_emit_by_name(screen.composer().textField().gobj(), "paste-clipboard");
        ASSERT_TRUE(test::iterateUntil([&] { return screen.composer().filesShown(); }));
        EXPECT_EQ(screen.composer().filesText(), c.files);
        EXPECT_TRUE(screen.pastedFiles().paths().empty()) << "copied files are sent from where they are";
        // Clears the selection for the next case. Otherwise filesShown() would already be true and
        // the next wait would end before its paste had taken effect.
        screen.composer().filesCancelButton().clicked();
    }

    // Text stays text, inserted at the cursor.
    screen.composer().setText("Rampe ");
    Gtk::Clipboard::get()->set_text("3 ist frei");
    g_signal_emit_by_name(screen.composer().textField().gobj(), "paste-clipboard");
    // "Rampe " with its trailing space and "3 ist frei" join without further changes, which shows
    // that the cursor stood at the end after setText().
    ASSERT_TRUE(test::iterateUntil([&] { return screen.composer().text() == "Rampe 3 ist frei"; }));
    EXPECT_FALSE(screen.composer().filesShown());

    // A picture that cannot be read: a short message, the text kept, nothing added.
    offer("image/png", "not a picture");
    g_signal_emit_by_name(screen.composer().textField().gobj(), "paste-clipboard");
    ASSERT_TRUE(test::iterateUntil([&] { return screen.notice().get_visible(); }));
    EXPECT_EQ(screen.notice().get_text(), "The clipboard could not be read");
    EXPECT_EQ(screen.composer().text(), "Rampe 3 ist frei");
    EXPECT_FALSE(screen.composer().filesShown());
    screenshot("chat-paste-unreadable");

    // A picture larger than a message may carry.
    auto noise = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 2800, 2800);
    guint8* pixels = noise->get_pixels();
    guint32 state = 12345;
    // Noise hardly compresses, so the PNG stays about as large as the raw pixels: 8400 bytes a row
    // times 2800 rows, or 23,520,000 bytes. A plain colour of the same size would shrink to a
    // small file.
    for (std::size_t i = 0; i < std::size_t(noise->get_rowstride()) * 2800; ++i) {
        state = state * 1664525u + 1013904223u;
        // The state wraps at 32 bits, and the top byte is used because the low bits of such a
        // generator repeat after short periods. The first step leaves 87628868 in the state, which
        // gives the byte 5.
        pixels[i] = guint8(state >> 24);
    }
    // Called directly, without the clipboard, and checked without a wait: the refusal must have
    // happened by the time the call returns.
    screen._onPicturePasted(noise);
    EXPECT_EQ(screen.notice().get_text(), "The picture is too large to send");
    EXPECT_FALSE(screen.composer().filesShown());
    EXPECT_TRUE(screen.pastedFiles().paths().empty());
    EXPECT_EQ(screen.composer().text(), "Rampe 3 ist frei");
}

TEST_F(ComposerExtrasTest, SpellCheckingFollowsTheLanguageAndSkipsLinksNamesAndEmoji) {
    start();
    const std::string key = SettingsManager::spellLanguageKey(groupId());
    // A language stored for this chat would win over the interface language, so it is cleared
    // before the defaults are checked.
    SettingsManager::instance().setValue(key, std::nullopt);
    // The texts hold words no dictionary knows inside links, a mention and a mail address, such as
    // "exampel", "tuor" and "jdoe". The flagged list names the one plain word that must remain.
    struct Case {
        const char* interface;
        const char* dictionary;
        std::string text;
        std::vector<std::string> flagged;
    } cases[] = {
        {"en", "en_US", "Ths plan is fine, see https://exampel.org/tuor and ask @jdoe 😀 or anna@exampel.de", {"Ths"}},
        {"de", "de_DE", "Der Fahrplann ist gut, siehe www.exampel.org und frag @jdoe 👍🏽", {"Fahrplann"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interface);
        setInterfaceLanguageForTesting(c.interface);
        ChatViewController& screen = openGroup();
        EXPECT_TRUE(screen.spelling().enabled());
        EXPECT_EQ(screen.spelling().language(), c.dictionary);
        screen.composer().setText(c.text);
        // Checking finishes some time after setText(). The wait's result is ignored so that the
        // comparison below can print the words actually found.
        test::iterateUntil([&] { return screen.spelling().misspelledWords() == c.flagged; });
        EXPECT_EQ(screen.spelling().misspelledWords(), c.flagged);
        screenshot(std::string("chat-spelling-") + c.interface);
        close();
    }

    // The right-click menu: suggestions for the word, and the chat's language.
    setInterfaceLanguageForTesting("en");
    {
        ChatViewController& screen = openGroup();
        screen.composer().setText("Ths plan");
        ASSERT_TRUE(test::iterateUntil([&] { return !screen.spelling().misspelledWords().empty(); }));
        // The field's menu, opened with the menu key on the first word.
        std::vector<std::pair<std::string, Gtk::MenuItem*>> items;
        Gtk::Menu* menu = openFieldMenu(screen.composer().textField(), items);
        ASSERT_NE(menu, nullptr);
        // Returns the first entry whose label satisfies the condition, or null. The entries belong
        // to the open menu, so they are used before it is closed.
        auto find = [&](const std::function<bool(const std::string&)>& wanted) -> Gtk::MenuItem* {
            for (auto& [label, item] : items)
                if (wanted(label)) return item;
            return nullptr;
        };
        // The label is compared with its markup, since the suggestion is shown in bold.
        Gtk::MenuItem* suggestion = find([](const std::string& label) { return label == "<b>This</b>"; });
        ASSERT_NE(suggestion, nullptr) << "no suggestion for the word";
        Gtk::MenuItem* german = find([](const std::string& label) {
            // Accepts the language's display name or its bare code.
            return label.find("German (Germany)") != std::string::npos || label == "de_DE";
        });
        ASSERT_NE(german, nullptr) << "no German in the language menu";
        // The languages under the app's own name for them, not gspell's.
        EXPECT_NE(find([](const std::string& label) { return label == "Spell checking"; }), nullptr);
        suggestion->activate();
        EXPECT_EQ(screen.composer().text(), "This plan");
        german->activate();
        menu->popdown();
        EXPECT_EQ(screen.spelling().language(), "de_DE");
        // The choice must both take effect at once and be stored under the chat's own key, where
        // the next page opened for this chat finds it.
        EXPECT_EQ(SettingsManager::getV(key), "de_DE");
        close();
    }
    {
        // The chat keeps its choice, whatever the interface language.
        ChatViewController& screen = openGroup();
        EXPECT_EQ(screen.spelling().language(), "de_DE");
        close();
    }

    // Switched off on the settings screen: nothing is underlined.
    SettingsManager::instance().setValue("spellChecking", "0");
    // This page opens after the switch was set to "0", so it has to start with checking disabled.
    ChatViewController& screen = openGroup();
    EXPECT_FALSE(screen.spelling().enabled());
    screen.composer().setText("Ths plan");
    test::drainPending();  // where a check would have run
    EXPECT_TRUE(screen.spelling().misspelledWords().empty());
    // TearDown resets the general switch but not this chat's language, so the test removes that
    // itself.
    SettingsManager::instance().setValue(key, std::nullopt);
}

TEST_F(ComposerExtrasTest, LanguageChosenInANewDirectChatIsKeptOnceTheChatExists) {
    start();
    setInterfaceLanguageForTesting("de");
    // No direct chat with Felix yet: the page starts without an id.
    UserPtr felix = UserManager::instance().parseUser(
        nlohmann::json{{"id", control().userId("felix")}, {"displayName", "Felix Bauer"}});
    // Id 0 together with a chat built from the user opens the page for a conversation that does
    // not exist yet. Until the first message is sent there is no chat id to store a language
    // under.
    pageStack().push(screenFactories().chat(0, std::make_shared<Chat>(felix)));
    auto* screen = dynamic_cast<ChatViewController*>(pageStack().top());
    ASSERT_NE(screen, nullptr);
    test::iterateUntil([&] { return screen->spelling().language() == "de_DE"; });
    EXPECT_EQ(screen->spelling().language(), "de_DE");
    std::vector<std::pair<std::string, Gtk::MenuItem*>> items;
    Gtk::Menu* menu = openFieldMenu(screen->composer().textField(), items);
    ASSERT_NE(menu, nullptr);
    Gtk::MenuItem* english = nullptr;
    // The name may appear in English, in German or as the bare code. The loop runs to the end, so
    // with several matches the last one is used.
    for (auto& [label, item] : items)
        if (label.find("English (United States)") != std::string::npos || label.find("Englisch (USA)") == 0 ||
            label == "en_US")
            english = item;
    ASSERT_NE(english, nullptr) << "no American English in the language menu";
    // The German interface names the submenu in German.
    bool named = false;
    for (auto& entry : items) named = named || entry.first == "Rechtschreibprüfung";
    EXPECT_TRUE(named);
    english->activate();
    menu->popdown();
    // The choice applies to the open page straight away, although there is no chat to save it for.
    EXPECT_EQ(screen->spelling().language(), "en_US");

    screen->composer().setText("Hallo Felix, passt Tour 14?");
    spawn(screen->_sendMessage());
    ASSERT_TRUE(test::iterateUntil([&] { return !screen->sendingInProgress(); }));
    // Sending the first message creates the chat and gives the page its real id. The language
    // picked earlier must now be found under the key made from that id.
    ASSERT_NE(screen->chatId(), 0);
    const std::string key = SettingsManager::spellLanguageKey(screen->chatId());
    EXPECT_EQ(SettingsManager::getV(key), "en_US");
    close();
    SettingsManager::instance().setValue(key, std::nullopt);
}

// The composer may go before its spell checking: nothing of the gone field is
// touched afterwards. (The other order is what every closed chat does.)
TEST(ComposerSpellingTeardownTest, ComposerGoingFirstLeavesNothingBehind) {
    // Declared first, so the window outlives both the composer and the spell checking in every
    // order of destruction used here.
    Gtk::Window window;
    auto composer =
        std::make_unique<ChatComposer>(ChatComposer::Actions{[] {}, [] {}, [] {}, [] {}, [] { return false; }, [] {}});
    window.add(*composer);
    window.show_all();
    auto spelling = std::make_unique<ComposerSpelling>(composer->textField());
    spelling->setLanguage("en_US");
    spelling->setEnabled(true);
    composer->setText("Ths plan");
    // Waiting for a flagged word ensures that checking has really run on the field. Without that,
    // the teardown below would have little state to get wrong.
    ASSERT_TRUE(test::iterateUntil([&] { return !spelling->misspelledWords().empty(); }));
    // Destroys the field while the spell checking object that was given it is still alive.
    composer.reset();
    // Runs whatever is still queued in the main loop, so a late callback into the destroyed field
    // would show up here. The same is done again after the spell checking has gone, for anything
    // its destructor leaves behind.
    test::drainPending();
    spelling.reset();
    test::drainPending();
}

// A closed conversation's checker serves the next composer (its dictionary
// stays loaded): a word ignored there is marked again here.
TEST(ComposerSpellingTeardownTest, TheNextComposerIgnoresNothingIgnoredBefore) {
    Gtk::Window window;
    Gtk::Box box(Gtk::ORIENTATION_VERTICAL);
    window.add(box);
    window.show_all();
    auto makeComposer = [&] {
        auto composer = std::make_unique<ChatComposer>(
            ChatComposer::Actions{[] {}, [] {}, [] {}, [] {}, [] { return false; }, [] {}});
        box.pack_start(*composer);
        composer->show_all();
        return composer;
    };
    auto first = makeComposer();
    auto spelling = std::make_unique<ComposerSpelling>(first->textField());
    spelling->setLanguage("en_US");
    spelling->setEnabled(true);
    GspellChecker* checker = gspell_text_buffer_get_spell_checker(
        gspell_text_buffer_get_from_gtk_text_buffer(first->textField().get_buffer()->gobj()));
    ASSERT_NE(checker, nullptr);
    gspell_checker_add_word_to_session(checker, "Ths", -1);
    spelling.reset();
    first.reset();
    test::drainPending();

    auto second = makeComposer();
    auto next = std::make_unique<ComposerSpelling>(second->textField());
    next->setLanguage("en_US");
    next->setEnabled(true);
    second->setText("Ths plan");
    EXPECT_TRUE(test::iterateUntil([&] { return next->misspelledWords() == std::vector<std::string>{"Ths"}; }));
}
