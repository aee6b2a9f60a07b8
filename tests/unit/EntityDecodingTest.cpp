#include <gtest/gtest.h>

#include "Entities/Chat.h"
#include "Entities/Event.h"
#include "Entities/Message.h"
#include "Entities/Notification.h"
#include "EntityManagers/AManager.h"
#include "EntityManagers/UserManager.h"

using namespace korvel;
using J = nlohmann::json;

namespace {

struct DirectoryTest : testing::Test {
    UserManager& users = UserManager::instance();
    void SetUp() override {
        users.clearAll();
        users.setOwnUser(users.parseUser(J{{"id", 5}, {"displayName", "Me"}}));
        for (int i = 6; i <= 12; ++i)
            users.parseUser(J{{"id", i},
                              {"displayName", "U" + std::to_string(i)},
                              {"imageURL", "https://h/u" + std::to_string(i) + ".png"}});
    }
    void TearDown() override {
        users.clearAll();
        users.setOwnUser(nullptr);
    }
    static J members(std::initializer_list<int> ids) {
        J list = J::array();
        for (int id : ids)
            list.push_back({{"user",
                             {{"id", id},
                              {"displayName", "U" + std::to_string(id)},
                              {"imageURL", "https://h/u" + std::to_string(id) + ".png"}}}});
        return list;
    }
};

TEST_F(DirectoryTest, ChatKindMuteAndNames) {
    struct Case {
        J obj;
        bool group;
        bool enabled;
        std::string name;
        std::optional<std::string> image;
    } cases[] = {
        {{{"id", 1}, {"type", "1"}, {"name", "Team"}}, true, true, "Team", std::nullopt},
        {{{"id", 1}, {"type", 1}, {"notificationStatus", 2}, {"name", "T"}}, true, false, "T", std::nullopt},
        {{{"id", 1}, {"type", 2}, {"notificationStatus", "1"}}, false, true, "", std::nullopt},
        {{{"id", 1}, {"notificationStatus", "2"}}, false, false, "", std::nullopt},
        // Direct chat named and pictured after the other member.
        {{{"id", 1}, {"members", members({5, 9})}}, false, true, "U9", "https://h/u9.png"},
        {{{"id", 1}, {"members", members({9, 5})}, {"imageURL", "own.png"}}, false, true, "U9", "own.png"},
        // A group without a name: the first five others in member order.
        {{{"id", 1}, {"type", 1}, {"members", members({6, 5, 7, 8, 99, 9, 10, 11, 12})}},
         true,
         true,
         "U6, U7, U8, U99, U9",
         std::nullopt},
        {{{"id", 1}, {"type", 1}, {"members", members({5})}}, true, true, "", std::nullopt},
    };
    for (const auto& c : cases) {
        Chat chat(c.obj);
        EXPECT_EQ(chat.isGroup, c.group) << c.obj;
        EXPECT_EQ(chat.notificationsEnabled, c.enabled) << c.obj;
        EXPECT_EQ(chat.name, c.name) << c.obj;
        EXPECT_EQ(chat.imageURL, c.image) << c.obj;
    }
    // Members that fail to decode are skipped.
    Chat chat(J{{"id", 3}, {"members", J::array({{{"user", {{"id", "x"}}}}, {{"user", {{"id", 6}}}}, J::object()})}});
    EXPECT_EQ(chat.userIDs, (std::vector<std::int64_t>{6}));
}

TEST_F(DirectoryTest, ChatBadgesAndLatestContent) {
    struct Case {
        int unread, silent;
        std::optional<std::string> badge;
        bool unimportant;
    } cases[] = {{0, 0, std::nullopt, false},
                 {0, 3, "…", true},
                 {42, 0, "42", false},
                 {99, 1, "99", false},
                 {100, 0, "…", false}};
    for (const auto& c : cases) {
        Chat chat(J{{"id", 1}, {"unreadNotificationsCount", c.unread}, {"silentNotificationsCount", c.silent}});
        EXPECT_EQ(chat.badgeString(), c.badge) << c.unread << "/" << c.silent;
        EXPECT_EQ(chat.badgeUnimportant(), c.unimportant) << c.unread << "/" << c.silent;
    }
    auto msg = [](int id, int sent, const char* status = "old") {
        return J{{"id", id}, {"text", "m" + std::to_string(id)}, {"sentTimestamp", sent}, {"status", status}};
    };
    EXPECT_EQ(Chat(J{{"id", 1}, {"lastMessage", msg(1, 100)}, {"lastReaction", msg(2, 200)}}).subText(), "m2");
    EXPECT_EQ(Chat(J{{"id", 1}, {"lastMessage", msg(1, 200)}, {"lastReaction", msg(2, 200)}}).subText(), "m1");
    EXPECT_EQ(Chat(J{{"id", 1}, {"lastMessage", msg(1, 100)}, {"lastReaction", msg(2, 200, "deleted")}}).subText(),
              "m1");
    EXPECT_EQ(Chat(J{{"id", 1}, {"lastReaction", msg(2, 200)}}).subText(), std::nullopt);
}

TEST_F(DirectoryTest, UpdateLastMessageMovesSortDateOnlyForNewerMessages) {
    Chat chat(J{{"id", 1}, {"chatSortTimestamp", 100}});
    // Sent at 500, well after the chat's sort time of 100, so the time alone would move the chat;
    // replyToID is what holds it back.
    auto reaction = std::make_shared<const Message>(J{{"id", 2}, {"replyToID", 1}, {"sentTimestamp", 500}});
    chat.updateLastMessage(reaction);
    // Compares pointers: the chat holds the very message it was given, even though that message
    // leaves the sort time alone.
    EXPECT_EQ(chat.lastMessage, reaction);
    EXPECT_EQ(chat.sortTimestamp(), 100);
    // An older message, 50 against 100, must not pull the chat back down the list.
    chat.updateLastMessage(std::make_shared<const Message>(J{{"id", 3}, {"sentTimestamp", 50}}));
    EXPECT_EQ(chat.sortTimestamp(), 100);
    chat.updateLastMessage(std::make_shared<const Message>(J{{"id", 4}, {"sentTimestamp", 300}}));
    // 300 is later than 100 and the message is no reply, so the sort time moves, and sortDate has
    // to move with it.
    EXPECT_EQ(chat.sortTimestamp(), 300);
    EXPECT_EQ(chat.sortDate, DateTime::fromSeconds(300));
}

TEST_F(DirectoryTest, MessageTexts) {
    struct Case {
        J obj;
        std::string mainText;
    } cases[] = {
        {{{"id", 1}, {"text", "hi"}, {"action", {{"add", "Ann"}}}}, "hi"},
        {{{"id", 1}, {"action", {{"add", "Ann"}}}}, "+ Ann"},
        {{{"id", 1}, {"action", {{"remove", "Bob"}}}}, "- Bob"},
        {{{"id", 1}, {"attachments", {{{"filename", "a.pdf"}}, {{"filename", "b.png"}, {"thumbnailURL", "t"}}}}},
         "📎 a.pdf"},
        {{{"id", 1}, {"attachments", {J::object()}}}, "📎 "},
        {{{"id", 1}}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Message(c.obj).mainText(), c.mainText) << c.obj;

    Message m(
        J{{"id", 1},
          {"replyToID", 0},
          {"senderID", 9},
          {"status", nullptr},
          {"quotedMessage", {{"id", "bad"}}},
          {"attachments", {{{"filename", "x.png"}, {"thumbnailURL", "t"}}, {{"filename", 3}}, {{"filename", "z"}}}}});
    EXPECT_EQ(m.replyToID, std::nullopt);
    EXPECT_EQ(m.status, "old");
    EXPECT_EQ(m.quotedMessage, nullptr);  // dropped, the message stays
    ASSERT_EQ(m.attachments.size(), 1u);  // cut at the bad one
    EXPECT_EQ(m.imageAttachments().size(), 1u);
    EXPECT_EQ(m.thumbnailText(), "U9");
    EXPECT_EQ(m.thumbnailUrl(), "https://h/u9.png");
}

TEST_F(DirectoryTest, DecodingErrorsFailTheRecord) {
    // An id must be an integer that fits 64 signed bits: a missing one, the string "1", the
    // fraction 1.5 and 18446744073709551615, which is 2^64 - 1, are all refused. Numeric strings
    // that pass for a chat's type do not pass here.
    const J bad[] = {
        J::array(),
        {{"text", "no id"}},
        {{"id", "1"}},
        {{"id", 1.5}},
        {{"id", 1}, {"text", 3}},
        {{"id", 1}, {"sentTimestamp", "100"}},
        {{"id", 1}, {"action", "add"}},
        {{"id", 18446744073709551615ull}},
    };
    for (const auto& obj : bad) EXPECT_THROW(Message{obj}, json::DecodeError) << obj;
    // A bad last message fails the whole chat, whereas a bad quoted message is merely dropped from
    // its message.
    EXPECT_THROW(Chat(J{{"id", 1}, {"lastMessage", {{"id", "x"}}}}), json::DecodeError);
    EXPECT_THROW(Event(J{{"id", 1}, {"description", 4}}), json::DecodeError);
    EXPECT_THROW(Event(J{{"id", 1}, {"isAllDayEvent", "yes"}}), json::DecodeError);
    EXPECT_THROW(Notification(J{{"id", 1}, {"creationTimestamp", "5"}}), json::DecodeError);
}

TEST_F(DirectoryTest, UsersLastOnlineAndDeleted) {
    // Zero and a string both mean that no time is known. Neither is an error here, unlike a
    // message's sentTimestamp given as a string.
    EXPECT_EQ(User(J{{"id", 1}, {"lastOnlineTimestamp", 0}}).lastOnline, std::nullopt);
    EXPECT_EQ(User(J{{"id", 1}, {"lastOnlineTimestamp", "5"}}).lastOnline, std::nullopt);
    EXPECT_EQ(User(J{{"id", 1}, {"lastOnlineTimestamp", 5}}).lastOnline, DateTime::fromSeconds(5));
    // A time too large for milliseconds saturates instead of overflowing.
    auto far = User(J{{"id", 1}, {"lastOnlineTimestamp", std::int64_t{1797331336797331336}}}).lastOnline;
    ASSERT_TRUE(far.has_value());
    // The seconds are capped before the multiplication: INT64_MAX / 1000 is 9223372036854775,
    // which gives 9223372036854775000 milliseconds. The result is therefore a whole second a
    // little below INT64_MAX.
    EXPECT_EQ(far->ms, INT64_MAX / 1000 * 1000);
    EXPECT_TRUE(User(J{{"id", 1}, {"status", "offline"}}).isDeletedUser);
    // A record that cannot be decoded yields null instead of an exception, and the next line shows
    // that the user 7 already known is left untouched.
    EXPECT_EQ(users.parseUser(J{{"id", "7"}}), nullptr);
    EXPECT_EQ(users.getById(7)->displayName, "U7");
    // An absent id can be looked up directly and finds nobody, so callers with an optional id need
    // no check of their own.
    EXPECT_EQ(users.getById(std::nullopt), nullptr);
}

TEST_F(DirectoryTest, Notifications) {
    struct Case {
        J obj;
        bool unread;
        std::int64_t type;
        std::optional<std::int64_t> messageId;
        std::string title;
        std::optional<std::string> subText;
    } cases[] = {
        {{{"id", 1}, {"status", "0"}}, true, 0, std::nullopt, "", ""},
        {{{"id", 1}, {"status", 0}, {"type", "1004"}}, true, 1004, std::nullopt, "", ""},
        {{{"id", 1}, {"status", "1"}, {"type", "abc"}}, false, 0, std::nullopt, "", ""},
        {{{"id", 1}, {"status", 1}, {"type", 1002}, {"notificationMessageID", 77}}, false, 1002, 77, "", ""},
        {{{"id", 1}, {"type", 5}, {"notificationMessageID", 77}}, false, 5, std::nullopt, "", ""},
        {{{"id", 1}, {"message", {{"id", 3}, {"subject", "  Hello \n"}, {"text", "body"}}}},
         false,
         0,
         3,
         "Hello",
         "Hello"},
        {{{"id", 1}, {"message", {{"id", 0}, {"subject", ""}, {"text", " body "}}}},
         false,
         0,
         std::nullopt,
         "body",
         "body"},
        {{{"id", 1}, {"task", {{"title", " Fix it "}}}, {"mainMessageID", "12"}},
         false,
         0,
         12,
         " Fix it ",
         "🔨  Fix it "},
    };
    for (const auto& c : cases) {
        Notification n(c.obj);
        EXPECT_EQ(n.isUnread, c.unread) << c.obj;
        EXPECT_EQ(n.type, c.type) << c.obj;
        EXPECT_EQ(n.messageId(), c.messageId) << c.obj;
        EXPECT_EQ(n.title, c.title) << c.obj;
        EXPECT_EQ(n.subText(), c.subText) << c.obj;
    }
    Notification grouped(J{{"id", 2}, {"status", 0}, {"creator", {{"id", 8}}}});
    EXPECT_EQ(grouped.badgeString(), "");
    grouped.groupCount = 3;
    EXPECT_EQ(grouped.badgeString(), "3");
    EXPECT_EQ(grouped.mainText(), "");  // the creator record replaced U8 with a nameless copy
    Notification unknown(J{{"id", 2}, {"creator", {{"id", "bad"}}}});
    EXPECT_EQ(unknown.creatorID, std::nullopt);
    EXPECT_EQ(unknown.badgeString(), std::nullopt);
}

TEST_F(DirectoryTest, Events) {
    Event e(J{{"id", 1}, {"title", "Standup"}, {"startTimestamp", 100}, {"endTimestamp", "200"}, {"userStatus", "1"}});
    // The end time came as the string "200" and is dropped without an error, so the event keeps
    // its start and has no end.
    EXPECT_EQ(e.endDate, std::nullopt);
    EXPECT_EQ(e.badgeString(), "");
    EXPECT_EQ(e.mainTime(), DateTime::fromSeconds(100));
    EXPECT_EQ(Event(J{{"id", 1}, {"userStatus", "x"}}).userStatus, 0);
    EXPECT_EQ(Event(J{{"id", 1}, {"message", {{"id", 44}}}}).messageId(), 44);
}

// Carries just an id and an optional time, so the comparison can be tested without decoding any
// entity.
struct Row {
    std::int64_t i;
    std::optional<std::int64_t> ts;
    std::int64_t id() const { return i; }
    std::optional<std::int64_t> sortTimestamp() const { return ts; }
};

TEST(ListOrder, DescendingAndAscending) {
    // The two rows without a time stand as 4, then 9. Descending order must give 9, then 4, which
    // the stable sort could not produce by itself, so the comparison has to break ties by id.
    std::vector<Row> rows{{1, 300}, {2, 100}, {4, std::nullopt}, {3, 200}, {9, std::nullopt}};
    // Sorts a copy, so both directions start from the same input.
    auto order = [&](bool descending) {
        auto copy = rows;
        std::stable_sort(copy.begin(), copy.end(),
                         [&](const Row& a, const Row& b) { return listOrderBefore(a, b, descending); });
        std::vector<std::int64_t> ids;
        for (auto& r : copy) ids.push_back(r.i);
        return ids;
    };
    // Rows without a time come last when descending and first when ascending, and the second
    // result is the exact reverse of the first.
    EXPECT_EQ(order(true), (std::vector<std::int64_t>{1, 3, 2, 9, 4}));
    EXPECT_EQ(order(false), (std::vector<std::int64_t>{4, 9, 2, 3, 1}));
}

TEST_F(DirectoryTest, StoreReplacesInPlace) {
    AManager<Chat> store(true);
    store.put(std::make_shared<Chat>(J{{"id", 1}, {"name", "a"}}));
    store.put(std::make_shared<Chat>(J{{"id", 2}, {"name", "b"}}));
    store.put(std::make_shared<Chat>(J{{"id", 1}, {"name", "a2"}}));
    ASSERT_EQ(store.getItemCount(), 2u);
    // The second record with id 1 took the place of the first at the front; had it been appended,
    // "b" would be in front.
    EXPECT_EQ(store.entities().front()->name, "a2");
    store.removeById(1);
    // Removing an id that is not there changes nothing, so the count falls by one in total.
    store.removeById(42);
    EXPECT_EQ(store.getItemCount(), 1u);
    EXPECT_EQ(store.getById(1), nullptr);
}

}  // namespace
