// The generic entity list: rows only for what is in view, paging near the
// end, and what a row shows for each kind of entity.
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include "Core/Async.h"
#include "Entities/Chat.h"
#include "Entities/Event.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/UserManager.h"
#include "NumberedItem.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "ViewControllers/ListViewController.h"
#include "Views/ListItemView.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"
#include "support/MainLoop.h"

using namespace korvel;
using korvel::test::iterateUntil;
using korvel::test::waitForPaint;
using J = nlohmann::json;

namespace {

using Item = test::NumberedItem;

// A list of Items in a 480 × 400 window; a page load appends `pageSize` items.
struct PagingList {
    // The row at index i carries number i as long as tests grow the store through add() alone, and
    // the text checks by index depend on that. getItems hands the list a copy, so appending during
    // a load does not disturb items it already holds.
    std::vector<std::shared_ptr<const IListEntity>> store;
    int loads = 0;
    int pageSize = 0;
    bool fail = false;
    bool hold = false;  // a load waits while this is set
    Gtk::Window window;
    std::unique_ptr<ListViewController> list;

    // The callbacks capture `this`, so a PagingList must stay at its address while its list lives.
    explicit PagingList(int count) {
        add(count);
        ListViewController::Config config;
        config.getItems = [this] { return store; };
        config.getItemCount = [this] { return store.size(); };
        config.updateEvents = {NotifierEvent::chatsUpdated};
        // The count goes up before the first suspension, so a test can check `loads` right after
        // the scroll that started the load. The code after the sleep still uses the captured
        // `this`, so closure and fixture must outlive a running load.
        config.onLastItemReached = [this](ListViewController::Entity) -> Task<void> {
            ++loads;
            // The sleep runs at least once even when `hold` is false, so a load never finishes
            // within the call that started it.
            do co_await korvel::sleep(10);
            while (hold);
            // Throwing before add() means a failed load leaves the store as it was and sends no
            // update event.
            if (fail) throw std::runtime_error("no answer");
            add(pageSize);
            NotifierManager::instance().notifyListeners(NotifierEvent::chatsUpdated);
        };
        list = std::make_unique<ListViewController>(std::move(config));
        test::showListInWindow(window, *list);
    }
    // Numbering continues from the current size: with 40 items stored, add(20) appends items 40 to
    // 59.
    void add(int n) {
        std::size_t first = store.size();
        for (int i = 0; i < n; ++i) store.push_back(std::make_shared<Item>(std::int64_t(first + i)));
    }
    // Upper minus page size is the largest value an adjustment takes. With 40 rows of 69 pixels in
    // a 400 pixel view that is 2760 - 400 = 2360.
    void scrollToEnd() {
        auto adj = list->get_vadjustment();
        adj->set_value(adj->get_upper() - adj->get_page_size());
        waitForPaint(GTK_WIDGET(list->gobj()));
    }
    void scrollToTop() {
        list->scrollTo(0);
        waitForPaint(GTK_WIDGET(list->gobj()));
    }
    // A failed ASSERT here returns from this helper only; the calling test goes on.
    void waitIdle() {
        ASSERT_TRUE(iterateUntil([&] { return !list->isLoading(); }));
    }
};

}  // namespace

// Follows the load counter from 0 to 4 while the store grows from 40 to 60 and then 65 items.
// Every check of endReached() after a load comes after waitIdle(), because the outcome is known
// only once the load has ended.
TEST(ListViewTest, PagingStopsWhenNothingIsAddedAndResumesAfterAnUpdate) {
    PagingList empty(0);
    empty.scrollToEnd();
    empty.list->scrollTo(10);
    waitForPaint(GTK_WIDGET(empty.list->gobj()));
    EXPECT_EQ(empty.loads, 0) << "an empty list never pages";

    PagingList p(40);
    p.pageSize = 20;
    // Holding the load open keeps isLoading() true during the scrolling below, whatever the
    // timing.
    p.hold = true;
    p.scrollToEnd();
    EXPECT_EQ(p.loads, 1);
    EXPECT_TRUE(p.list->isLoading());
    // Scrolling while a page loads starts no second load.
    p.list->scrollTo(p.list->get_vadjustment()->get_value() - 5);
    // Moving five pixels up and back to the end changes the adjustment twice, which gives the list
    // two chances to start a load it must refuse.
    waitForPaint(GTK_WIDGET(p.list->gobj()));
    p.scrollToEnd();
    EXPECT_EQ(p.loads, 1);
    p.hold = false;
    p.waitIdle();
    EXPECT_FALSE(p.list->endReached());
    EXPECT_EQ(p.list->shownItems().size(), 60u);

    // A page that adds nothing stops paging.
    p.pageSize = 0;
    // No detour to the top is needed: with 60 rows the end has moved from 2360 to 4140 - 400 =
    // 3740, so this is a real scroll. The load sends its update event while still running, and
    // that event must not undo the stop.
    p.scrollToEnd();
    EXPECT_EQ(p.loads, 2);
    p.waitIdle();
    EXPECT_TRUE(p.list->endReached());
    // An adjustment signals only a changed value, so scrolling to the end again takes a move away
    // first.
    p.scrollToTop();
    p.scrollToEnd();
    EXPECT_EQ(p.loads, 2);

    // An update event lets the next scroll page again.
    NotifierManager::instance().notifyListeners(NotifierEvent::chatsUpdated);
    // Checked without running the main loop in between, so the event has to clear the flag
    // synchronously.
    EXPECT_FALSE(p.list->endReached());
    // A page that adds items keeps paging open, which the failing load below needs in order to
    // start at all.
    p.pageSize = 5;
    p.scrollToTop();
    p.scrollToEnd();
    EXPECT_EQ(p.loads, 3);
    p.waitIdle();

    // A failing load stops paging as well.
    p.fail = true;
    p.scrollToTop();
    p.scrollToEnd();
    EXPECT_EQ(p.loads, 4);
    p.waitIdle();
    EXPECT_TRUE(p.list->endReached());
}

TEST(ListViewTest, OnlyRowsInViewExistAndAreReused) {
    PagingList p(1000);
    // Integer division gives 5 whole rows, plus 2 for rows cut off at the top and bottom: 7. The
    // limits below are therefore 7 and 15 rows.
    const std::size_t inView = 400 / 69 + 2;
    const std::size_t created = p.list->rowsCreated();
    EXPECT_GE(created, inView);
    EXPECT_LE(created, inView + 8);
    EXPECT_EQ(p.list->itemViewAt(0)->mainText(), "Item 0");
    EXPECT_EQ(p.list->itemViewAt(999), nullptr);

    auto adj = p.list->get_vadjustment();
    // The scroll range covers all 1000 items although only a few have a row.
    EXPECT_EQ(adj->get_upper(), 1000 * 69);
    // The view (400) and a margin of three rows on either side.
    const std::size_t bound = (400 + 2 * 3 * 57) / 69 + 2;
    auto scrollThrough = [&] {
        // A step of 150 pixels is a little over two rows, so successive views overlap and rows
        // leave at one side while others enter at the other.
        for (double y = 0; y < adj->get_upper(); y += 150) {
            p.list->scrollTo(y);
            korvel::test::drainPending();
            EXPECT_LE(p.list->rowsInUse(), bound) << y;
        }
        p.scrollToEnd();
    };
    scrollThrough();
    const std::size_t afterFirstPass = p.list->rowsCreated();
    // The bound works out as (400 + 342) / 69 = 10, plus 2, so 12 rows have to serve all 1000
    // items.
    EXPECT_LE(afterFirstPass, bound);
    // The second pass begins with a jump from the end back to the top, so reuse is tested across a
    // full change of items too.
    scrollThrough();
    EXPECT_EQ(p.list->rowsCreated(), afterFirstPass) << "rows are reused, not added";
    ASSERT_NE(p.list->itemViewAt(999), nullptr);
    EXPECT_EQ(p.list->itemViewAt(999)->mainText(), "Item 999");
    EXPECT_EQ(p.list->itemViewAt(0), nullptr);
}

// Builds rows directly from JSON entities, without a list or a service. The managers and the
// language are process-wide, so both are set before and put back after each test.
class RowContentTest : public testing::Test {
protected:
    void SetUp() override {
        SettingsManager::instance().resetForTesting();
        setInterfaceLanguageForTesting("en");
        auto& users = UserManager::instance();
        users.clearAll();
        // User 5 is the signed-in user. A direct chat takes its title and picture from the other
        // member, so this must be set before rows are built.
        users.setOwnUser(users.parseUser(J{{"id", 5}, {"displayName", "Me"}}, true));
        users.parseUser(J{{"id", 12}, {"displayName", "Jonas Weber"}});
        MessageManager::instance().clearAll();
    }
    void TearDown() override {
        UserManager::instance().setOwnUser(nullptr);
        setInterfaceLanguageForTesting("en");
    }
    // Makes a direct chat between users 5 and 12. update() replaces whole top-level keys, so an
    // extra "members" would replace both members rather than add one.
    static std::shared_ptr<Chat> chat(J extra) {
        J base = {{"id", 40},
                  {"type", 2},
                  {"members",
                   {{{"user", {{"id", 5}, {"displayName", "Me"}}}},
                    {{"user", {{"id", 12}, {"displayName", "Jonas Weber"}}}}}}};
        base.update(extra);
        return std::make_shared<Chat>(base);
    }
};

TEST_F(RowContentTest, SubTextCases) {
    const J message = {{"id", 9}, {"text", "Hello"}, {"senderID", 12}, {"sentTimestamp", 1700000000}};
    struct Case {
        const char* name;
        J chat;
        const char* language;
        std::string text;
        bool special;
    };
    const std::vector<Case> cases = {
        {"plain message", {{"lastMessage", message}}, "en", "Hello", false},
        {"group without messages", {{"type", 1}, {"name", "G"}}, "en", "The group was created", true},
        {"group without messages, German", {{"type", 1}, {"name", "G"}}, "de", "Die Gruppe wurde erstellt", true},
        {"direct chat without messages", J::object(), "en", "", false},
        {"member added",
         {{"lastMessage", {{"id", 9}, {"action", {{"add", "Lena Fischer"}}}}}},
         "en",
         "Lena Fischer was added to the group",
         true},
        {"member removed",
         {{"lastMessage", {{"id", 9}, {"action", {{"remove", "Lena Fischer"}}}}}},
         "de",
         "Lena Fischer wurde aus der Gruppe entfernt",
         true},
        {"reaction",
         {{"lastMessage", message},
          {"lastReaction",
           {{"id", 10}, {"text", "👍"}, {"senderID", 12}, {"replyToID", 9}, {"sentTimestamp", 1700000100}}}},
         "en",
         "Jonas Weber has reacted with 👍",
         true},
        {"reaction, German, unknown sender",
         {{"lastMessage", message},
          {"lastReaction",
           {{"id", 10}, {"text", "👍"}, {"senderID", 77}, {"replyToID", 9}, {"sentTimestamp", 1700000100}}}},
         "de",
         " hat mit 👍 reagiert",
         true},
    };
    // Sender 77 in the last case was never registered, hence the empty name before " hat mit".
    for (const Case& c : cases) {
        setInterfaceLanguageForTesting(c.language);
        ListItemView row(chat(c.chat));
        EXPECT_EQ(row.subText(), c.text) << c.name;
        EXPECT_EQ(row.subTextSpecial(), c.special) << c.name;
    }
    // The last case leaves German set. The draft is stored only now because every case uses chat
    // id 40 and would otherwise show it.
    setInterfaceLanguageForTesting("en");
    MessageManager::instance().setMessageDraft(40, "see you");
    ListItemView draft(chat({{"lastMessage", message}}));
    EXPECT_EQ(draft.subText(), "Draft: see you");
    EXPECT_TRUE(draft.subTextSpecial());
}

TEST_F(RowContentTest, BadgesBellDatesAndHeights) {
    const Palette& palette = currentTheme().palette();
    ListItemView unread(chat({{"unreadNotificationsCount", 3}}));
    ASSERT_NE(unread.badge(), nullptr);
    EXPECT_EQ(unread.badge()->text(), "3");
    EXPECT_EQ(unread.badge()->fill(), palette.badgeColor);
    EXPECT_FALSE(unread.showsMutedBell());

    ListItemView muted(chat({{"silentNotificationsCount", 2}, {"notificationStatus", 2}}));
    ASSERT_NE(muted.badge(), nullptr);
    EXPECT_EQ(muted.badge()->fill(), palette.unimportantBadgeColor);
    EXPECT_TRUE(muted.showsMutedBell());
    // With neither count given there is no badge object at all, rather than one reading "0".
    EXPECT_EQ(ListItemView(chat(J::object())).badge(), nullptr);

    // An event ending on its start day shows only the end time after "until".
    GDateTime* local = g_date_time_new_local(2031, 3, 4, 10, 0, 0);
    // Starting at 10:00 local time keeps 5400 seconds later, 11:30, on the same day in whatever
    // zone the test runs. Adding 86400 seconds reaches the next day, so the long event has to name
    // the date.
    std::int64_t start = g_date_time_to_unix(local);
    g_date_time_unref(local);
    auto event = std::make_shared<Event>(
        J{{"id", 1}, {"title", "Review"}, {"startTimestamp", start}, {"endTimestamp", start + 5400}});
    ListItemView eventRow(event);
    // rfind with position 0 tests only the start of the string, so this means "begins with".
    EXPECT_EQ(eventRow.extraText().rfind("until ", 0), 0u) << eventRow.extraText();
    EXPECT_EQ(eventRow.extraText().find("Mar"), std::string::npos) << eventRow.extraText();
    auto longEvent = std::make_shared<Event>(
        J{{"id", 2}, {"title", "Fair"}, {"startTimestamp", start}, {"endTimestamp", start + 86400}});
    EXPECT_NE(ListItemView(longEvent).extraText().find("Mar"), std::string::npos);

    auto user = UserManager::instance().getById(12);
    EXPECT_EQ(ListItemView::rowHeight(*user), 57);
    EXPECT_EQ(ListItemView::rowHeight(*chat(J::object())), 69);
    // The initials come from Jonas Weber, the other member, not from "Me".
    EXPECT_EQ(ListItemView(chat(J::object())).image().shownInitials(), "JW");
}
