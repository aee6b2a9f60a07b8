// The conversation's list of rows on its own: what it is asked to show before
// its first layout is where it shows once laid out.
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <vector>

#include "NumberedItem.h"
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
