// The confirmation dialog: OK and cancel semantics, and links that open
// through the desktop's URL opener.
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/window.h>

#include "Platform/Platform.h"
#include "Views/AlertDialogManager.h"
#include "Views/PageStack.h"
#include "Views/TextWithLinks.h"
#include "support/MainLoop.h"
#include "support/RecordingOpener.h"

using namespace korvel;
using korvel::test::iterateUntil;

namespace {

using korvel::test::RecordingOpener;

// Walks the widget tree depth first, a parent before its children, and appends to out. The results
// therefore follow the order in which the containers list their children, which the tests rely on
// when they index the buttons.
template <class T>
void collect(Gtk::Widget& widget, std::vector<T*>& out) {
    if (auto* w = dynamic_cast<T*>(&widget)) out.push_back(w);
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
        for (Gtk::Widget* child : container->get_children()) collect(*child, out);
}

// A shown window around a page stack, for dialogs to open on. The window owns the stack through
// Gtk::manage, so the raw pointer is good for as long as the host lives.
struct DialogHost {
    Gtk::Window window;
    PageStack* stack;
    DialogHost() {
        stack = Gtk::manage(new PageStack(std::make_unique<Gtk::Label>("main")));
        window.set_default_size(480, 720);
        window.add(*stack);
        window.show_all();
        // The dialogs are opened only after the stack has received a real size.
        iterateUntil([&] { return stack->get_allocated_height() > 100; });
    }
    // Gathered anew at each call, because each dialog brings its own buttons; empty when no dialog
    // is open. The pointers end with the dialog.
    std::vector<Gtk::Button*> buttons() {
        std::vector<Gtk::Button*> out;
        if (stack->modal()) collect(*stack->modal(), out);
        return out;
    }
};

}  // namespace

// Goes through three dialogs in turn: one without a function for OK, one with a function and a
// cancel button, and one closed from outside.
TEST(AlertDialogTest, OkAndCancel) {
    DialogHost host;
    AlertDialogManager::showAlertDialog(*host.stack, "Title", "Text");
    ASSERT_EQ(host.buttons().size(), 1u) << "no cancel button without its text";
    EXPECT_EQ(host.buttons()[0]->get_label(), "OK");
    host.buttons()[0]->clicked();
    EXPECT_EQ(host.stack->modal(), nullptr) << "OK without a function closes";

    int okCalls = 0;
    AlertDialogManager::showAlertDialog(*host.stack, "Leave group", "Do you really want to leave this group?",
                                        std::string("Cancel"), [&] { ++okCalls; });
    auto buttons = host.buttons();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[1]->get_label(), "Cancel");
    // The list collected before this click is used again for the cancel button below, which holds
    // only because OK leaves this dialog open.
    buttons[0]->clicked();
    EXPECT_EQ(okCalls, 1);
    EXPECT_NE(host.stack->modal(), nullptr) << "OK with a function leaves closing to it";
    buttons[1]->clicked();
    EXPECT_EQ(host.stack->modal(), nullptr);

    // A press on the dimmed window around the dialog closes it; one inside does not.
    AlertDialogManager::showAlertDialog(*host.stack, "Title", "Text");
    korvel::test::waitForPaint(GTK_WIDGET(host.stack->gobj()));  // shown, with a window to press on
    Gtk::Widget& dialog = *host.stack->modal();
    // Builds a button press by hand and gives it to GTK's own dispatcher, so it takes the same
    // path as a real one. The coordinates count from the corner of the target's window.
    auto press = [](Gtk::Widget& target) {
        GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
        // Freeing the event drops a reference to its window, so one is taken for it here.
        event->button.window = GDK_WINDOW(g_object_ref(target.get_window()->gobj()));
        event->button.button = 1;
        event->button.x = event->button.y = 5;
        // GTK looks at the device of a pointer event when it dispatches it, so the event must
        // carry one.
        event->button.device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        gtk_main_do_event(event);
        gdk_event_free(event);
    };
    press(dialog);  // lands on the dialog's own surface
    // Lets a close that was merely queued take effect first; otherwise the next check could pass
    // too early.
    korvel::test::drainPending();
    EXPECT_NE(host.stack->modal(), nullptr);
    // Two levels up from the dialog, so this depends on how the page stack nests it.
    press(*dialog.get_parent()->get_parent());  // the dimmed surface around it
    EXPECT_TRUE(iterateUntil([&] { return host.stack->modal() == nullptr; }, 3000));
}

TEST(AlertDialogTest, LinksOpenThroughTheUrlOpener) {
    auto opener = std::make_shared<RecordingOpener>();
    platform::setUrlOpener(opener);
    DialogHost host;
    AlertDialogManager::showAlertDialog(*host.stack, "New Version available!",
                                        "Download: https://example.org/korvel.deb or www.example.org/info.");
    std::vector<TextWithLinks*> texts;
    collect(*host.stack->modal(), texts);
    ASSERT_EQ(texts.size(), 1u);
    // Long runs carry zero-width break opportunities on screen only.
    std::string shown = texts[0]->get_text();
    // U+200B takes three bytes in UTF-8, hence the 3. The assignment in the condition searches
    // again after each removal.
    for (std::size_t at; (at = shown.find("\u200B")) != std::string::npos;) shown.erase(at, 3);
    EXPECT_EQ(shown, "Download: https://example.org/korvel.deb or www.example.org/info.");
    // The links behind the text; a scheme-less one opens as https.
    const std::string markup = texts[0]->get_label();
    EXPECT_NE(markup.find("<a href=\"https://example.org/korvel.deb\">"), std::string::npos) << markup;
    // The closing tag comes before the full stop: the punctuation that ends the sentence is not
    // part of the link.
    EXPECT_NE(markup.find(
                  "<a href=\"https://www.example.org/info\"><span underline=\"none\">www.example.org/info</span></a>."),
              std::string::npos)
        << markup;
    // What a click on a link does, and on one with a scheme that is not let through.
    auto click = [&](const char* uri) {
        // Emits the signal that GTK sends for a click. A handled result of TRUE keeps GTK's
        // default handler from opening the address itself, and that is expected for the refused
        // scheme too.
        gboolean handled = FALSE;
        g_signal_emit_by_name(texts[0]->gobj(), "activate-link", uri, &handled);
        EXPECT_TRUE(handled);
    };
    click("https://example.org/korvel.deb");
    click("https://www.example.org/info");
    click("file:///etc/passwd");
    // The refused link was clicked last. After two addresses have arrived, the pending work is
    // drained so that a third one would show up in the exact comparison.
    ASSERT_TRUE(iterateUntil([&] { return opener->opened.size() >= 2; }));
    korvel::test::drainPending();
    EXPECT_EQ(opener->opened,
              (std::vector<std::string>{"https://example.org/korvel.deb", "https://www.example.org/info"}));
    // The opener belongs to the platform layer, not to this test, so the recorder is taken out
    // again.
    platform::setUrlOpener(nullptr);
}
