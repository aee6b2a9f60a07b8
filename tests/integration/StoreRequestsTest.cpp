// The stores against a scripted HTTPS server: what each operation sends and
// how it files the answers.
#include <gtest/gtest.h>

#include <map>

#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/EventManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/NotificationManager.h"
#include "EntityManagers/UserManager.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "Session/LoginManager.h"
#include "Session/PlatformNotificationManager.h"
#include "support/MainLoop.h"
#include "support/RecordingNotifier.h"
#include "support/TestServer.h"

using namespace korvel;
using korvel::test::Reply;
using korvel::test::runTask;
using J = nlohmann::json;

namespace {

// Parses "a=1&b=2" into a map (values still encoded).
std::map<std::string, std::string> params(const std::string& query) {
    std::map<std::string, std::string> out;
    gchar** pairs = g_strsplit(query.c_str(), "&", -1);
    for (gchar** p = pairs; *p; ++p) {
        // A trailing "&" leaves an empty piece, which would otherwise be filed under an empty key.
        if (!**p) continue;
        std::string pair = *p;
        auto eq = pair.find('=');
        // Without "=", eq is npos and substr takes the whole piece as the key. Keys stay encoded
        // like values, and a repeated key keeps its last value. Reading an absent key with []
        // gives "" and inserts it, so the tests use count() to prove that a parameter was not
        // sent.
        out[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
    }
    g_strfreev(pairs);
    return out;
}

// Wraps a payload object in the envelope the client expects. The fixed requestTimestamp is what
// the stores keep as their mark for the next update fetch.
std::string answer(J payload, int code = 0) {
    payload["status"] = {{"code", code}};
    payload["requestTimestamp"] = 1700000500;
    return payload.dump();
}

// Scripts the server through replies and reads back what the client sent through last() and
// server.requests(). The managers are process-wide singletons, so SetUp has to undo what an
// earlier test left in them.
struct StoreTest : testing::Test {
    test::TestServer server;
    std::shared_ptr<test::RecordingNotifier> notifier = std::make_shared<test::RecordingNotifier>();
    // The key holds no query, so one entry serves all variants of a request. It is looked up when
    // the request arrives, so a test can replace an answer between two calls.
    std::map<std::string, std::string> replies;  // "METHOD path" -> body

    void SetUp() override {
        server.configureClient();
        server.onRequest([this](const test::ReceivedRequest& r) {
            auto it = replies.find(r.method + " " + r.path);
            // A request without a script gets HTTP 200 with code 4040, so the client sees a
            // refusal by the service and not a broken connection.
            return Reply{200, it != replies.end() ? it->second : answer(J::object(), 4040)};
        });
        // Must come before the own user is filed, or user 5 would be cleared again; the paths
        // under /v3/users/5 depend on it.
        EntityManager::instance().clearAll();
        auto& users = UserManager::instance();
        users.setOwnUser(users.parseUser(J{{"id", 5}, {"displayName", "Me"}}));
        // A mark left by an earlier test would turn a first fetch into an update fetch and change
        // its query.
        ChatManager::instance().lastFetchedTimestamp.reset();
        EventManager::instance().lastFetchedTimestamp.reset();
        NotificationManager::instance().lastFetchedTimestamp.reset();
        PlatformNotificationManager::instance().setNotifier(notifier);
        SettingsManager::instance().resetForTesting();
    }
    void TearDown() override {
        PlatformNotificationManager::instance().setNotifier(nullptr);
        UserManager::instance().setOwnUser(nullptr);
    }
    // Needs at least one received request, since back() on an empty list is undefined.
    const test::ReceivedRequest& last() const { return server.requests().back(); }
};

TEST_F(StoreTest, ChatFetchModes) {
    replies["GET /v3/users/5/conversations"] = answer({{"conversations", J::array()}});
    auto& chats = ChatManager::instance();
    runTask(chats.fetchChats({.updatesOnly = true}));  // no mark yet: a first fetch
    auto p = params(last().query);
    EXPECT_EQ(p["limit"], "20");
    EXPECT_EQ(p["typeIn"], "1%2C2");
    EXPECT_EQ(p.count("newerThanTimestamp"), 0u);
    // The mark is the requestTimestamp of the answer, kept as a string, and not the client's own
    // clock.
    EXPECT_EQ(chats.lastFetchedTimestamp, "1700000500");

    // The same call as before, but now a mark exists: the query asks for changes since then and
    // drops the limit.
    runTask(chats.fetchChats({.updatesOnly = true}));
    p = params(last().query);
    EXPECT_EQ(p["newerThanTimestamp"], "1700000500");
    EXPECT_EQ(p["includeNotificationChange"], "1");
    EXPECT_EQ(p.count("limit"), 0u);

    // Paging back takes the place of the update mode although the mark is still set, and the limit
    // of 20 returns.
    runTask(chats.fetchChats({.olderThanId = 9, .olderThanTimestamp = "123"}));
    p = params(last().query);
    EXPECT_EQ(p["olderThanTimestamp"], "123");
    EXPECT_EQ(p["olderThanID"], "9");
    EXPECT_EQ(p["limit"], "20");
}

TEST_F(StoreTest, NewUnreadChatsAreReported) {
    auto chat = [](int id, int unread, int lastId) {
        return J{{"id", id}, {"unreadNotificationsCount", unread}, {"lastMessage", {{"id", lastId}, {"text", "x"}}}};
    };
    auto& chats = ChatManager::instance();
    chats.parseChat(chat(1, 2, 40));
    chats.parseChat(chat(2, 2, 40));
    // Against the cached state, chat 1 has a newer last message (50 after 40), chat 2 is
    // unchanged, chat 3 is unknown and unread, and chat 4 is unknown but has nothing unread. So 1
    // and 3 are reported. The last record has a string as id and is skipped without spoiling the
    // rest.
    replies["GET /v3/users/5/conversations"] =
        answer({{"conversations", {chat(1, 2, 50), chat(2, 2, 40), chat(3, 1, 7), chat(4, 0, 9), {{"id", "bad"}}}}});
    NewItems items = makeNewItems();
    runTask(chats.fetchChats({.updatesOnly = true, .notificationItems = items}));
    std::vector<std::int64_t> ids;
    for (auto& i : *items) ids.push_back(i->id());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(chats.getItemCount(), 4u);
    // Counts chats and not notifications: chats 1, 2 and 3 have unread ones, 2 + 2 + 1 in sum,
    // which gives 3.
    EXPECT_EQ(chats.unreadChatsCount, 3);
}

TEST_F(StoreTest, ChatOperationsSendTheirParameters) {
    auto& chats = ChatManager::instance();
    J group = {{"id", 30}, {"type", 1}, {"name", "G"}, {"members", {{{"user", {{"id", 5}}}}, {{"user", {{"id", 6}}}}}}};
    chats.parseChat(group);
    replies["POST /v3/conversations/30/users"] = answer({{"conversation", group}});
    replies["DELETE /v3/conversations/30/users"] = answer({{"conversation", group}});
    UserManager::instance().parseUser(J{{"id", 7}});

    // Same members: nothing sent, a non-success answer.
    std::size_t before = server.requests().size();
    auto same =
        runTask(chats.updateUsers(30, {UserManager::instance().getById(5), UserManager::instance().getById(6)}));
    // No request went out, so 9999 is made by the client itself.
    EXPECT_EQ(same.statusCode(), 9999);
    EXPECT_EQ(server.requests().size(), before);

    // One added, one removed: the POST first, then the DELETE.
    runTask(chats.updateUsers(30, {UserManager::instance().getById(5), UserManager::instance().getById(7)}));
    // The count in before still holds because the call above sent nothing. Wanted {5, 7} against
    // members {5, 6} leaves 7 to add and 6 to remove. The ASSERT protects the indexing below.
    ASSERT_EQ(server.requests().size(), before + 2);
    EXPECT_EQ(server.requests()[before].method, "POST");
    EXPECT_EQ(server.requests()[before].body, "userIDs[0]=7&markupMode=none&");
    EXPECT_EQ(server.requests()[before + 1].method, "DELETE");
    // DELETE carries its parameters in the query, where the brackets are encoded; the POST body
    // above shows them plain.
    EXPECT_EQ(params(server.requests()[before + 1].query)["userIDs%5B0%5D"], "6");

    // Leaving removes the chat once the service confirms.
    runTask(chats.leaveGroup(30));
    // Leaving is a DELETE of the own user, id 5, on the same path, so the answer scripted for
    // updateUsers serves here too.
    EXPECT_EQ(params(last().query)["userIDs%5B0%5D"], "5");
    EXPECT_EQ(chats.getById(30), nullptr);

    // Mute flips by the current state.
    replies["POST /v3/conversations/31/userNotifications"] = answer(J::object());
    // True sends silent=1, while false leaves the parameter out instead of sending silent=0. Chat
    // 31 was not filed before, so the id alone is enough for the request.
    runTask(chats.toggleMuteStatus(31, true));
    EXPECT_EQ(last().body, "userID=5&silent=1&markupMode=none&");
    runTask(chats.toggleMuteStatus(31, false));
    EXPECT_EQ(last().body, "userID=5&markupMode=none&");

    // Marking read clears the counters and the unread count.
    chats.parseChat(J{{"id", 32}, {"unreadNotificationsCount", 5}, {"silentNotificationsCount", 1}});
    // Brings the total up to date with chat 32 before it is noted; without this the drop by one
    // below would have no sure starting point.
    chats.updateUnreadChats();
    int unreadBefore = chats.unreadChatsCount;
    replies["POST /v3/notifications"] = answer(J::object());
    runTask(chats.marksAsRead(32));
    EXPECT_EQ(last().body, "conversationID=32&markupMode=none&");
    EXPECT_EQ(chats.getById(32)->unreadNotificationsCount, 0);
    EXPECT_EQ(chats.getById(32)->silentNotificationsCount, 0);
    // One chat became read, so the total falls by 1 although five notifications were cleared.
    EXPECT_EQ(chats.unreadChatsCount, unreadBefore - 1);

    // An existing direct chat is returned, not stored.
    replies["GET /v3/conversations/check"] = answer({{"conversation", {{"id", 77}}}});
    auto found = runTask(chats.findExistingChat(UserManager::instance().getById(7)));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id(), 77);
    EXPECT_EQ(chats.getById(77), nullptr);
    EXPECT_EQ(params(last().query)["type"], "2");
}

TEST_F(StoreTest, MessagesFetchFileReactionsAndPost) {
    auto& messages = MessageManager::instance();
    ChatManager::instance().parseChat(J{{"id", 8}, {"lastMessage", {{"id", 2}, {"sentTimestamp", 100}}}});
    // Messages 2 and 3 share a timestamp and 4 has none. The replies whose text is an emoji are
    // reactions, one nested in its message and one standing alone for message 10, which is not in
    // the answer. Among the online times, 77 is no known user and 6 has null; the fetch has to get
    // past both.
    replies["GET /v3/conversations/8/messages"] =
        answer({{"messages",
                 {{{"id", 1}, {"sentTimestamp", 100}},
                  {{"id", 2}, {"sentTimestamp", 200}, {"replies", {{{"id", 20}, {"replyToID", 2}, {"text", "👍"}}}}},
                  {{"id", 3}, {"sentTimestamp", 200}},
                  {{"id", 4}},
                  {{"id", 21}, {"replyToID", 10}, {"text", "🎉"}}}},
                {"usersLastOnline", {{"5", 1600000000}, {"77", 5}, {"6", nullptr}}}});
    runTask(messages.fetchMessages(8));
    auto p = params(last().query);
    EXPECT_EQ(p["limit"], "20");
    EXPECT_EQ(p["orderByMessageDate"], "1");
    EXPECT_EQ(p["includeUsersLastOnline"], "1");
    std::vector<std::int64_t> order;
    for (auto& m : messages.getAllMessagesOrdered(8)) order.push_back(m->id());
    // Newest first; equal times put the higher id first, so 3 precedes 2, and a message without a
    // time goes last. Reaction 21 is not listed although it came among the messages.
    EXPECT_EQ(order, (std::vector<std::int64_t>{3, 2, 1, 4}));
    EXPECT_EQ(messages.getReactions(2).size(), 1u);
    EXPECT_EQ(messages.getReactions(10).size(), 1u);
    EXPECT_EQ(ChatManager::instance().getById(8)->lastMessage->id(), 4);  // newer ones passed in answer order
    EXPECT_EQ(UserManager::instance().getById(5)->lastOnline, DateTime::fromSeconds(1600000000));

    // Newer messages ask for replies and deleted ones; deletions are filed.
    // With them come a new message and an edited one that moved: the cached
    // order takes all three in.
    replies["GET /v3/conversations/8/messages"] = answer({{"messages",
                                                           {{{"id", 3}, {"status", "deleted"}},
                                                            {{"id", 21}, {"replyToID", 10}, {"status", "deleted"}},
                                                            {{"id", 5}, {"sentTimestamp", 150}},
                                                            {{"id", 1}, {"sentTimestamp", 300}, {"text", "edited"}}}}});
    runTask(messages.fetchMessages(8, {.newerThanId = 3, .newerThanTimestamp = "200"}));
    order.clear();
    for (auto& m : messages.getAllMessagesOrdered(8)) order.push_back(m->id());
    // Message 3 is gone, 1 moved from 100 to 300, and 5 went in at 150: 300, 200, 150, then 4
    // without a time.
    EXPECT_EQ(order, (std::vector<std::int64_t>{1, 2, 5, 4}));
    EXPECT_EQ(messages.getAllMessagesOrdered(8).front()->text, "edited");
    p = params(last().query);
    EXPECT_EQ(p.count("limit"), 0u);
    EXPECT_EQ(p["includeReplies"], "1");
    EXPECT_EQ(p["includeDeleted"], "1");
    EXPECT_EQ(p["newerThanID"], "3");
    EXPECT_EQ(messages.getMessage(8, 3), nullptr);
    // The deletion of 21 has no text to mark it as a reaction, yet it is removed from those of
    // message 10.
    EXPECT_TRUE(messages.getReactions(10).empty());

    replies["POST /v3/conversations/8/messages"] = answer(J::object());
    // Two names for one piece of data do not match up, so no attachment is sent at all, and a
    // quoteId of 0 counts as no quote. Only the text remains in the body.
    runTask(messages.postMessage(
        8, "hi",
        {.filenames = std::vector<std::string>{"a", "b"}, .filesData = std::vector<std::string>{"x"}, .quoteId = 0}));
    EXPECT_EQ(last().body, "text=hi&markupMode=none&");
    runTask(messages.postMessage(8, "hi",
                                 {.filenames = std::vector<std::string>{"a.txt"},
                                  .filesData = std::vector<std::string>{"abc"},
                                  .quoteId = 3,
                                  .replyToId = 2}));
    // File data travels as Base64, "abc" becoming YWJj.
    EXPECT_EQ(
        last().body,
        "text=hi&quoteID=3&replyToID=2&attachments[0][filename]=a.txt&attachments[0][data]=YWJj&markupMode=none&");

    messages.setMessageDraft(8, "draft");
    EXPECT_EQ(messages.getMessageDraft(8), "draft");
    messages.setMessageDraft(8, "");
    EXPECT_EQ(messages.getMessageDraft(8), "");
}

TEST_F(StoreTest, NotificationsOrderGroupAndControl) {
    auto& settings = SettingsManager::instance();
    auto& store = NotificationManager::instance();
    auto n = [](int id, int status, int ts, int listener, int ref) {
        return J{{"id", id},
                 {"status", status},
                 {"creationTimestamp", ts},
                 {"type", 1},
                 {"listenerMessageID", listener},
                 {"refObjectID", ref},
                 {"message", {{"id", 100 + id}, {"text", "t"}}}};
    };
    replies["GET /v3/users/5/notifications"] = answer({{"notifications",
                                                        {n(1, 0, 10, 7, 8),
                                                         n(2, 0, 30, 7, 8),
                                                         n(3, 1, 40, 7, 8),
                                                         n(4, 0, 20, 7, 8),
                                                         n(5, 1, 50, 1, 1),
                                                         {{"id", 6}, {"type", 1004}, {"refObjectID", 12}}}}});
    ChatManager::instance().parseChat(J{{"id", 12}});
    NotificationPtr anchor;
    settings.setValue("unreadNotificationsFirst", "1");
    runTask(store.fetchNotifications({.statusForOrder = "0", .callback = [&](NotificationPtr p) { anchor = p; }}));
    auto p = params(last().query);
    EXPECT_EQ(p["orderByStatus"], "1");
    EXPECT_EQ(p["statusForOrder"], "0");
    EXPECT_EQ(anchor->id(), 5);                               // control notices do not count
    EXPECT_EQ(ChatManager::instance().getById(12), nullptr);  // 1004 removed the chat
    EXPECT_EQ(store.getById(6), nullptr);

    auto ids = [&] {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        for (auto& x : store.updateOrderedEntities()) out.emplace_back(x->id(), x->groupCount);
        return out;
    };
    settings.setValue("groupNotifications", "1");
    EXPECT_EQ(ids(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{2, 3}, {5, 1}, {3, 1}}));
    settings.setValue("groupNotifications", "0");
    EXPECT_EQ(ids(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{2, 1}, {4, 1}, {1, 1}, {5, 1}, {3, 1}}));
    settings.setValue("unreadNotificationsFirst", "0");
    runTask(store.fetchNotifications({.statusForOrder = "0"}));
    EXPECT_EQ(params(last().query).count("orderByStatus"), 0u);

    // Read elsewhere: the desktop notification goes; a 1002 removes by message.
    replies["GET /v3/users/5/notifications"] =
        answer({{"notifications", {n(1, 1, 10, 7, 8), {{"id", 9}, {"type", "1002"}, {"notificationMessageID", 102}}}}});
    runTask(store.fetchNotifications({}));
    EXPECT_EQ(notifier->withdrawn, (std::vector<std::string>{"notification-1"}));
    EXPECT_EQ(store.getById(2), nullptr);

    replies["GET /v3/users/5/notifications/count"] = answer({{"count", 4}});
    settings.setValue("groupNotifications", "1");
    runTask(store.countUnreadNotifications());
    EXPECT_EQ(params(last().query)["grouped"], "1");
    EXPECT_EQ(store.unreadCount, 4);

    store.lastNotificationChangeTimestamp = 1400;
    EXPECT_TRUE(store.handleListenerResponse(Response::fromJson(answer({{"lastNotificationChangeTimestamp", 1500}}))));
    EXPECT_FALSE(store.handleListenerResponse(Response::fromJson(answer({{"lastNotificationChangeTimestamp", 1500}}))));
    EXPECT_FALSE(store.handleListenerResponse(Response(9998)));
}

TEST_F(StoreTest, EventsNewDeclinedAndOld) {
    auto& events = EventManager::instance();
    std::int64_t now = g_get_real_time() / 1000000;
    replies["GET /v3/users/5/events"] =
        answer({{"events",
                 {{{"id", 1}, {"startTimestamp", now + 3600}, {"userStatus", 1}},
                  {{"id", 2}, {"startTimestamp", now - 3600}, {"endTimestamp", now - 60}},
                  {{"id", 3}, {"startTimestamp", now - 60}},
                  {{"id", 4}, {"userStatus", "1"}},
                  {{"id", 5}, {"startTimestamp", now + 60}, {"endTimestamp", now + 120}, {"userStatus", 0}}}}});
    NewItems items = makeNewItems();
    runTask(events.fetchEvents(items, false));
    EXPECT_EQ(params(last().query)["limit"], "20");
    std::vector<std::int64_t> ids;
    for (auto& i : *items) ids.push_back(i->id());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 5}));
    EXPECT_EQ(events.unreadEventsCount, 2);
    events.removeOldEvents();
    ids.clear();
    for (auto& e : events.updateOrderedEntities()) ids.push_back(e->id());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{4, 5, 1}));

    replies["GET /v3/users/5/events"] = answer({{"events", {{{"id", 1}, {"userStatus", 6}}}}});
    items = makeNewItems();
    runTask(events.fetchEvents(items, true));
    auto p = params(last().query);
    EXPECT_EQ(p["includeDeclined"], "1");
    EXPECT_EQ(p.count("limit"), 0u);
    EXPECT_EQ(events.getById(1), nullptr);
    EXPECT_EQ(notifier->withdrawn, (std::vector<std::string>{"event-1"}));
}

TEST_F(StoreTest, UserSearchSkipsBadRecords) {
    replies["GET /v3/users"] = answer({{"users", {{{"id", 1}}, {{"id", "2"}}, {{"id", 3}}}}});
    auto found = runTask(UserManager::instance().findUsers("an"));
    // The record with the string "2" as id is dropped and the others keep their order, so 3 moves
    // to index 1. The ASSERT guards that access.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1]->id(), 3);
    EXPECT_EQ(UserManager::instance().getById(3), nullptr);  // not added to the directory
    EXPECT_EQ(params(last().query)["limit"], "50");
    UserManager::instance().setOwnUser(nullptr);
    std::size_t before = server.requests().size();
    // Without an own user the search ends before it sends anything; the unchanged request count
    // proves it, as an empty result alone could also come from the server.
    EXPECT_TRUE(runTask(UserManager::instance().findUsers("an")).empty());
    EXPECT_EQ(server.requests().size(), before);
}

}  // namespace
