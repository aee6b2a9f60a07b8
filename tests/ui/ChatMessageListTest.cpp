// The conversation's list of rows on its own: what it is asked to show before
// its first layout is where it shows once laid out.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <vector>

#include "NumberedItem.h"
#include "Views/Accessibility.h"
#include "Views/ChatMessageList.h"
#include "support/MainLoop.h"

using namespace korvel;

namespace {

// Whether row `index` lies wholly within the list's view.
bool inView(ChatMessageList& list, std::size_t index) {
    Gtk::Widget* view = list.viewAt(index);
    int x = 0, y = 0;
    if (!view || !view->translate_coordinates(list, 0, 0, x, y)) return false;
    return y >= 0 && y + view->get_allocated_height() <= list.get_allocated_height();
}

}  // namespace

// A chat opened at a search hit reveals it as its page maps, before the list
// has its size: a row that takes the focus then scrolled to where it was not
// yet, and a distance from the newest end was cut to the range of a list
// without size.
TEST(ChatMessageListTest, WhatIsAskedBeforeTheFirstLayoutIsInViewOnceLaidOut) {
    struct Case {
        const char* what;
        bool focusable;  // a message takes the focus; a day label does not
        std::function<void(ChatMessageList&)> ask;
        std::size_t shown;  // the row then in view
    };
    const Case cases[] = {
        {"a message revealed", true, [](ChatMessageList& list) { ASSERT_TRUE(list.revealRow(35)); }, 35},
        {"a day label revealed", false, [](ChatMessageList& list) { ASSERT_TRUE(list.revealRow(35)); }, 35},
        {"the oldest end", false, [](ChatMessageList& list) { list.scrollToDistanceFromNewest(1e6); }, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gtk::Window window;
        window.set_default_size(480, 400);
        ChatMessageList list(
            [&](const ChatMessageList::Row& row) -> std::unique_ptr<Gtk::Widget> {
                std::unique_ptr<Gtk::Widget> view;
                if (c.focusable)
                    view = std::make_unique<Gtk::Button>(row->mainText());
                else
                    view = std::make_unique<Gtk::Label>(row->mainText());
                view->set_size_request(-1, 60);
                return view;
            },
            {});
        std::vector<ChatMessageList::Row> rows;
        for (int i = 0; i < 40; ++i) rows.push_back(std::make_shared<test::NumberedItem>(i));
        // Into a window already on screen, as a page is pushed: mapped at once, laid out later.
        window.show();
        ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(window.gobj())));
        window.add(list);
        list.show_all();
        list.setRows(rows);
        ASSERT_EQ(list.get_allocated_height(), 1) << "asked before the list is laid out";
        c.ask(list);
        ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(list.gobj())));
        EXPECT_TRUE(inView(list, c.shown));
        EXPECT_FALSE(inView(list, 0)) << "the newest row is far below";
    }
}

namespace {

// A list of `count` numbered rows of varied heights (none the estimate's),
// each a focusable button read as a sentence, in a shown window.
struct LongList {
    Gtk::Window window;
    std::vector<ChatMessageList::Row> rows;
    ChatMessageList list{[](const ChatMessageList::Row& row) -> std::unique_ptr<Gtk::Widget> {
                             auto view = std::make_unique<Gtk::Button>(row->mainText());
                             view->set_size_request(-1, 40 + int(row->id() % 3) * 25);
                             setAccessibleName(*view, row->mainText() + ", read as a sentence");
                             return view;
                         },
                         {}};
    explicit LongList(int count) {
        window.set_default_size(480, 400);
        for (int i = 0; i < count; ++i) rows.push_back(std::make_shared<test::NumberedItem>(i));
        window.add(list);
        list.show_all();
        list.setRows(rows);
        window.show();
        EXPECT_TRUE(test::waitForPaint(GTK_WIDGET(list.gobj())));
    }
    // The row's top edge in the list's coordinates, laid out and painted.
    int topOf(std::size_t index) {
        EXPECT_TRUE(test::waitForPaint(GTK_WIDGET(list.gobj())));
        Gtk::Widget* view = list.viewAt(index);
        int x = 0, y = 0;
        if (!view || !view->translate_coordinates(list, 0, 0, x, y)) return -100000;
        return y;
    }
    void scrollTo(double fromNewest) {
        list.scrollToDistanceFromNewest(fromNewest);
        EXPECT_TRUE(test::waitForPaint(GTK_WIDGET(list.gobj())));
        test::iterateUntil([&] { return !g_main_context_pending(nullptr); });
    }
};

Gtk::Widget* focusOf(Gtk::Window& window) {
    return window.get_focus();
}

}  // namespace

// Rows scrolled far away are released and made again when the reader comes
// back: the focused row is never among them, and a row made again reads as
// it did and takes the arrows on from where the focus was.
TEST(ChatMessageListTest, RecycledRowsKeepTheFocusAndTheirSentence) {
    LongList l(600);
    ASSERT_TRUE(l.list.revealRow(3));
    Gtk::Widget* focused = l.list.viewAt(3);
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focusOf(l.window), focused);
    EXPECT_LT(l.list.rowsBuilt(), 100u) << "only the rows around the view are built";

    // Far towards the oldest: the rows near the newest end go, the focused one stays.
    l.scrollTo(20000);
    EXPECT_EQ(l.list.viewAt(0), nullptr);
    EXPECT_EQ(l.list.viewAt(3), focused);
    EXPECT_EQ(focusOf(l.window), focused);

    // Back again: the rows around it are built again and read as before.
    l.scrollTo(0);
    ASSERT_NE(l.list.viewAt(0), nullptr);
    EXPECT_EQ(accessibleName(*l.list.viewAt(0)), "Item 0, read as a sentence");
    EXPECT_EQ(l.list.viewAt(3), focused);
    GdkEventKey up{};
    up.type = GDK_KEY_PRESS;
    up.keyval = GDK_KEY_Up;
    up.window = l.window.get_window()->gobj();
    ASSERT_TRUE(l.window.event(reinterpret_cast<GdkEvent*>(&up)));
    ASSERT_NE(l.list.viewAt(4), nullptr);
    EXPECT_EQ(focusOf(l.window), l.list.viewAt(4));
    EXPECT_EQ(accessibleName(*l.list.viewAt(4)), "Item 4, read as a sentence");

    // A row released once (the focus elsewhere) is a new view that reads the same.
    l.list.viewAt(4)->grab_focus();
    l.window.unset_focus();
    l.scrollTo(20000);
    EXPECT_EQ(l.list.viewAt(4), nullptr);
    l.scrollTo(0);
    ASSERT_NE(l.list.viewAt(4), nullptr);
    EXPECT_EQ(accessibleName(*l.list.viewAt(4)), "Item 4, read as a sentence");
    EXPECT_TRUE(l.list.focusNewestRow());
    EXPECT_EQ(focusOf(l.window), l.list.viewAt(0));
}

// Older rows arriving at the top (a page) and rows measured for the first
// time above the view leave what the reader sees where it was.
TEST(ChatMessageListTest, TheViewStaysWhileOlderPagesArriveAndRowsAreMeasured) {
    LongList l(200);
    // In the middle of the rows, away from both ends.
    l.scrollTo(3000);
    std::size_t shown = 0;
    for (std::size_t i = 0; i < l.rows.size() && !shown; ++i) {
        const int top = l.topOf(i);
        if (l.list.viewAt(i) && top > 100 && top < 300) shown = i;
    }
    ASSERT_GT(shown, 0u);
    const int before = l.topOf(shown);
    const double value = l.list.get_vadjustment()->get_value();

    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        for (int i = 0; i < 20; ++i) l.rows.push_back(std::make_shared<test::NumberedItem>(200 + page * 20 + i));
        l.list.setRows(l.rows);
        EXPECT_EQ(l.topOf(shown), before);
    }
    // Wheel-like steps towards the oldest build rows above the view: each step
    // moves the rows by the step, never by a correction of an estimate.
    auto adjustment = l.list.get_vadjustment();
    for (int step = 1; step <= 30; ++step) {
        const int top = l.topOf(shown);
        adjustment->set_value(adjustment->get_value() - 40);
        EXPECT_EQ(l.topOf(shown), top + 40) << "step " << step;
        if (l.list.viewAt(shown) == nullptr) break;
    }
    EXPECT_GT(value, 0);
}
