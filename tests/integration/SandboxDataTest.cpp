// The sandbox's data calls as the client makes them: pages and changes,
// messages with quotes, reactions and files, the listen call, hidden control
// notifications, notification order and counting, events.
#include <glib.h>

#include <set>

#include "Core/Clock.h"
#include "Media.h"
#include "SandboxFixture.h"
#include "support/MainLoop.h"

namespace korvel::test {
namespace {

using M = RequestMethod;
using nlohmann::json;

// Logs demo in anew for each test and keeps the session and the user id as text, the form in which
// paths and parameters need them.
class SandboxData : public SandboxTest {
protected:
    void SetUp() override {
        // Must run first: login() needs the sandbox that the base class provides.
        SandboxTest::SetUp();
        sid = login();
        me = std::to_string(userId("demo"));
    }
    // Checks success and takes one element out of the answer. It returns a copy, so callers may
    // pass a temporary Response and keep the result. A failure is recorded without ending the
    // test, and a missing element gives a null value, which counts as empty and ends the paging
    // loops.
    json element(const Response& r, const char* name) {
        EXPECT_TRUE(r.success()) << r.statusCode();
        const json* e = r.getElement(name);
        return e ? *e : json();
    }
    std::string sid, me;
};

TEST_F(SandboxData, ChatPagesWalkEveryChatOnceNewestFirstAndChangesFollow) {
    // The timestamp stands first because pairs compare by their first member and use the id only
    // to break ties, which is the order the chats should come in.
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;  // sort timestamp, id
    Params page = {{"typeIn", "1,2"}, {"useChatSortDate", "1"}, {"limit", "4"}};
    // The round limit only stops a cursor that never advances; normally an empty page ends the
    // loop. Twenty pages of four allow for up to 80 chats.
    for (int round = 0; round < 20; ++round) {
        json chats = element(call(M::get, "/users/" + me + "/conversations", page, sid), "conversations");
        if (chats.empty()) break;
        for (const auto& c : chats) seen.emplace_back(c["chatSortTimestamp"], c["id"]);
        // The last chat of a page is the cursor for the next. The timestamp alone would not do: if
        // two chats share one and the page ends between them, the second would be skipped or the
        // first repeated. The id settles where to go on.
        const auto& last = chats.back();
        page = {{"typeIn", "1,2"},
                {"useChatSortDate", "1"},
                {"olderThanTimestamp", std::to_string(last["chatSortTimestamp"].get<std::int64_t>())},
                {"olderThanID", std::to_string(last["id"].get<std::int64_t>())},
                {"limit", "4"}};
    }
    EXPECT_EQ(seen.size(), sb().service().store.chatsOf(userId("demo")).size());
    // Read backwards, the list must ascend, so forwards it runs from the newest down, with the
    // higher id first on equal timestamps. Two equal neighbours would still count as sorted, which
    // is why the next check looks for repeats.
    EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend())) << "newest first, then by id";
    EXPECT_EQ(std::set(seen.begin(), seen.end()).size(), seen.size()) << "no chat twice";

    // After a message from Anna only that chat comes as a change, with her message unread.
    Response first = call(M::get, "/users/" + me + "/conversations", {{"limit", "20"}}, sid);
    // The mark is the service's own time from the answer, so the client's clock plays no part in
    // what counts as newer.
    std::string mark = *first.getRequestTimestamp();
    sandbox::Id chat = sharedGroup("demo", "anna");
    sandbox::Id msg = control().postMessage(userId("anna"), chat, "Neue Tour 21 ist eingeplant.");
    ASSERT_NE(msg, 0);
    json changed = element(call(M::get, "/users/" + me + "/conversations",
                                {{"includeNotificationChange", "1"}, {"newerThanTimestamp", mark}}, sid),
                           "conversations");
    // Exactly one: a service that ignored the mark would send the unchanged chats as well.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0]["id"], chat);
    EXPECT_EQ(changed[0]["lastMessage"]["id"], msg);
    // At least one rather than exactly one, because the chat may have held unread messages before
    // this one.
    EXPECT_GE(changed[0]["unreadNotificationsCount"].get<int>(), 1);

    // Muting moves the count to the silent one; marking read clears both.
    json muted = element(call(M::post, "/conversations/" + std::to_string(chat) + "/userNotifications",
                              {{"userID", me}, {"silent", "1"}}, sid),
                         "conversation");
    // After silent=1 the status is 2. The unread message is not lost by this: it leaves the normal
    // count, now 0, and appears in the silent one.
    EXPECT_EQ(muted["notificationStatus"], 2);
    EXPECT_EQ(muted["unreadNotificationsCount"], 0);
    EXPECT_GE(muted["silentNotificationsCount"].get<int>(), 1);
    EXPECT_TRUE(call(M::post, "/notifications", {{"conversationID", std::to_string(chat)}}, sid).success());
    // Fetched anew, because the answer to marking as read is not looked at for counts.
    json after = element(call(M::get, "/users/" + me + "/conversations", {{"limit", "20"}}, sid), "conversations");
    for (const auto& c : after) {
        if (c["id"] == chat) {
            EXPECT_EQ(c["silentNotificationsCount"], 0);
        }
    }
}

TEST_F(SandboxData, MessageWithQuoteReactionAndFilesRoundTrips) {
    sandbox::Id chat = sharedGroup("demo", "anna");
    std::string path = "/conversations/" + std::to_string(chat) + "/messages";
    json page = element(
        call(M::get, path, {{"orderByMessageDate", "1"}, {"includeUsersLastOnline", "1"}, {"limit", "20"}}, sid),
        "messages");
    ASSERT_FALSE(page.empty());
    json newest = page.back();  // answered oldest first
    // A real picture, because the sandbox inspects the content and gives preview addresses only to
    // images.
    std::string picture = sandbox::renderPicture("Test", 0x336699, 0x99ccff, 800, 400);
    gchar* pictureB64 = g_base64_encode(reinterpret_cast<const guchar*>(picture.data()), picture.size());
    // One picture and one plain file go in a single call, told apart by the index in brackets. The
    // second name tries to climb out of its directory, and the text has characters outside ASCII
    // to show that encoding and decoding agree.
    Response sent = call(M::post, path,
                         {{"text", "Siehe Anhang – Grüße"},
                          {"quoteID", std::to_string(newest["id"].get<std::int64_t>())},
                          {"attachments[0][filename]", "plan.png"},
                          {"attachments[0][data]", pictureB64},
                          {"attachments[1][filename]", "../liste.csv"},
                          {"attachments[1][data]", "YTtiCjE7Mgo="}},
                         sid);
    // g_base64_encode() allocates the text for the caller; it may go only now that call() has
    // returned.
    g_free(pictureB64);
    json message = element(sent, "message");
    ASSERT_TRUE(message.is_object());
    EXPECT_EQ(message["text"], "Siehe Anhang – Grüße");
    // The quote comes back as an embedded message, although only its id was sent.
    EXPECT_EQ(message["quotedMessage"]["id"], newest["id"]);
    ASSERT_EQ(message["attachments"].size(), 2u);
    json image = message["attachments"][0], csv = message["attachments"][1];
    EXPECT_TRUE(image.contains("thumbnailURL") && image.contains("imageURL"));
    EXPECT_FALSE(csv.contains("thumbnailURL") || csv.contains("imageURL"));
    EXPECT_EQ(csv["filename"], "liste.csv") << "no directories in file names";

    // Anna reacts; the newer-messages fetch brings the reaction, and its withdrawal as deleted.
    sandbox::Id id = message["id"];
    // A reaction is an ordinary message whose last argument names the message it belongs to; it
    // comes back as replyToID.
    sandbox::Id reaction = control().postMessage(userId("anna"), chat, "👍", 0, id);
    ASSERT_NE(reaction, 0);
    // The sent message itself is the cursor, so nothing up to and including it comes back. The
    // last two options ask for replies, which covers the reaction, and for deleted messages,
    // without which its withdrawal would simply be missing from the answer.
    Params newer = {{"orderByMessageDate", "1"},
                    {"includeUsersLastOnline", "1"},
                    {"newerThanTimestamp", std::to_string(message["sentTimestamp"].get<std::int64_t>())},
                    {"newerThanID", std::to_string(id)},
                    {"includeReplies", "1"},
                    {"includeDeleted", "1"}};
    json fresh = element(call(M::get, path, newer, sid), "messages");
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]["replyToID"], id);
    EXPECT_EQ(fresh[0]["text"], "👍");
    // Posting the same reaction twice works as a switch: the second call creates no message and
    // returns the id of the first, now withdrawn.
    EXPECT_EQ(control().postMessage(userId("anna"), chat, "👍", 0, id), reaction)
        << "the same reaction again takes it back";
    fresh = element(call(M::get, path, newer, sid), "messages");
    // The same cursor still finds one message, so the deleted reaction keeps its place and a
    // client that already shows it learns to remove it.
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]["status"], "deleted");
    // This element is an object with user ids as keys, hence the lookup by text.
    EXPECT_TRUE(element(call(M::get, path, {{"includeUsersLastOnline", "1"}}, sid), "usersLastOnline").contains(me));

    // The thumbnail is a small PNG at its address; the file address needs the session.
    Raw thumb = raw("GET", image["thumbnailURL"].get<std::string>().substr(baseUrl().size()), {});
    EXPECT_EQ(thumb.status, 200u);
    sandbox::ImageInfo info = sandbox::inspectImage(thumb.body);
    EXPECT_TRUE(info.image);
    // Only the longer edge is fixed; the other follows from the shape of the picture.
    EXPECT_EQ(std::max(info.width, info.height), sandbox::thumbnailEdge);
    // The address names the file by its hash, not by message or chat, so the service has to find
    // out on its own whether the session's user may have it.
    std::string file = "/redirect?target=file&id=" + csv["fileHash"].get<std::string>();
    EXPECT_EQ(raw("GET", file + "&sid=" + sid + "&device=xmobile", {}).body, "a;b\n1;2\n");
    // An unknown session gives 401. A valid one whose user is not in the chat gives 404 below, the
    // same as if there were no such file.
    EXPECT_EQ(raw("GET", file + "&sid=nope&device=xmobile", {}).status, 401u);
    // A session of the account felix, who is not in the chat that holds the file.
    std::string bensSid = login("felix");
    EXPECT_EQ(raw("GET", file + "&sid=" + bensSid + "&device=xmobile", {}).status, 404u)
        << "not for someone outside the chat";
}

TEST_F(SandboxData, ListenHoldsUntilAnotherUsersMessage) {
    // Two users listen at once; a message in a chat of both wakes both.
    std::string claraSid = login("clara");
    // Listening takes two calls. The first has no mark and is answered at once with the current
    // one; the second sends that mark back and is held until something newer happens. The mark
    // goes out through the reference so that the caller can compare it later. The Request is
    // local, so the returned task outlives it.
    auto startListening = [&](const std::string& session, std::int64_t& mark) {
        json now = element(call(M::get, "/listen/notifications", {}, session), "lastNotificationChangeTimestamp");
        EXPECT_TRUE(now.is_number_integer());
        mark = now.is_number_integer() ? now.get<std::int64_t>() : 0;
        Request listen("/listen/notifications", M::get, session);
        listen.setParam("lastNotificationTimestamp", std::to_string(mark));
        return listen.send();
    };
    std::int64_t mark = 0, claraMark = 0;
    Task<Response> held = startListening(sid, mark);
    Task<Response> claraHeld = startListening(claraSid, claraMark);
    // Turns the main loop so that both calls really go out and a premature answer would have time
    // to arrive.
    iterateFor(300);
    EXPECT_FALSE(held.done() || claraHeld.done()) << "nothing changed yet";
    sandbox::Id chat = 0;
    // Looks for a chat of four with demo, clara and anna in it: the sender must be a member, and
    // both listeners too, or the message would wake only one of them.
    for (const sandbox::Chat* c : sb().service().store.chatsOf(userId("clara")))
        if (c->isMember(userId("demo")) && c->isMember(userId("anna")) && c->members.size() == 4) chat = c->id;
    ASSERT_NE(control().postMessage(userId("anna"), chat, "Bist du da?"), 0);
    Response woken = runTask(std::move(held), 3000);
    // Strictly greater: an equal mark would mean that the call ended by its hold time and not
    // because of the message.
    EXPECT_GT(element(woken, "lastNotificationChangeTimestamp").get<std::int64_t>(), mark);
    EXPECT_GT(element(runTask(std::move(claraHeld), 3000), "lastNotificationChangeTimestamp").get<std::int64_t>(),
              claraMark);

    // Without changes the call ends after the hold time with the same mark.
    std::int64_t current = element(woken, "lastNotificationChangeTimestamp");
    Request again("/listen/notifications", M::get, sid);
    again.setParam("lastNotificationTimestamp", std::to_string(current));
    // The 5000 ms must stay longer than the sandbox's hold time, or the call would be cut off
    // before its quiet end.
    Response quiet = runTask(again.send(), 5000);
    EXPECT_EQ(element(quiet, "lastNotificationChangeTimestamp"), current);

    // A listener that gave up before its answer does no harm when the answer comes.
    Request::setTimeoutsForTesting(5000, 300);
    Request abandoned("/listen/notifications", M::get, sid);
    abandoned.setParam("lastNotificationTimestamp", std::to_string(current));
    // The head limit of 300 ms ends the call on the client's side while the sandbox still holds
    // it, hence the client's own 9998.
    EXPECT_EQ(runTask(abandoned.send(), 3000).statusCode(), 9998);
    // The message makes the sandbox answer the listener that has already gone; the short wait
    // after it gives that answer time to be written.
    ASSERT_NE(control().postMessage(userId("anna"), chat, "Noch da?"), 0);
    iterateFor(200);
    // Set back before the last call, which should fail only if the sandbox stopped serving and not
    // because of the short limit.
    Request::setTimeoutsForTesting(5000, 40000);
    EXPECT_TRUE(call(M::get, "/listen/notifications", {}, sid).success());
}

TEST_F(SandboxData, RemovalsReachOthersAsHiddenControlNotifications) {
    std::string annaSid = login("anna");
    std::string anna = std::to_string(userId("anna"));
    // Asks with the other member's session, since removals are reported to those who did not make
    // them. includeHidden is what brings the control notifications in.
    auto hiddenFor = [&](const std::string& since) {
        return element(call(M::get, "/users/" + anna + "/notifications",
                            {{"projectRelated", "1"},
                             {"includeTasks", "1"},
                             {"changedLaterThanTimestamp", since},
                             {"includeHidden", "1"}},
                            annaSid),
                       "notifications");
    };
    // Taken before anything is created or removed, so that all the notifications below count as
    // later.
    std::string since = std::to_string(Clock::nowSeconds());
    sandbox::Id group = sharedGroup("demo", "anna");
    sandbox::Id post = control().createPost(userId("demo"), {userId("anna")}, "Kurz notiert", "Bitte lesen.");
    // From one to two hours ahead, so the event is still to come when it is cancelled.
    sandbox::Id event = control().createEvent(userId("demo"), {userId("anna")}, "Abstimmung",
                                              Clock::nowSeconds() + 3600, Clock::nowSeconds() + 7200);
    // Three kinds of removal in a row: the group through the client's own call, the post and the
    // event through the sandbox's control.
    ASSERT_TRUE(call(M::delete_, "/conversations/" + std::to_string(group), {{"permanently", "1"}}, sid).success());
    ASSERT_TRUE(control().deleteMessage(post));
    ASSERT_TRUE(control().cancelEvent(event));
    // Keeps one notification per type; a later one of the same type replaces the earlier.
    std::map<int, json> byType;
    for (const auto& n : hiddenFor(since)) byType[n["type"].get<int>()] = n;
    // Type 1004 reports the group, 1002 the post and 1003 the event. The post's id is in
    // notificationMessageID, the other two are in refObjectID. If a type is missing, the brackets
    // insert a null value, so the comparison fails without a crash.
    EXPECT_EQ(byType[1004]["refObjectID"], group);
    EXPECT_EQ(byType[1002]["notificationMessageID"], post);
    EXPECT_EQ(byType[1003]["refObjectID"], event);
    EXPECT_FALSE(byType.count(1)) << "the removed post's own notification is gone";
    // Hidden ones only when asked for.
    json plain =
        element(call(M::get, "/users/" + anna + "/notifications", {{"includeTasks", "1"}, {"limit", "60"}}, annaSid),
                "notifications");
    // Control types begin at 1001; the same user's list without includeHidden must stay below
    // that.
    for (const auto& n : plain) EXPECT_LT(n["type"].get<int>(), 1001);
}

TEST_F(SandboxData, NotificationsPageUnreadFirstAndCountGrouped) {
    std::string list = "/users/" + me + "/notifications";
    // The small limit forces several pages, so the change from unread to read is likely to meet a
    // page border.
    Params first = {{"projectRelated", "1"}, {"includeTasks", "1"}, {"limit", "3"}, {"orderByStatus", "1"}};
    std::vector<json> all;
    Params page = first;
    for (int round = 0; round < 30; ++round) {
        json got = element(call(M::get, list, page, sid), "notifications");
        if (got.empty()) break;
        for (const auto& n : got) all.push_back(n);
        const json& last = got.back();
        // Starts again from the first page's parameters, so the cursor of the previous round is
        // replaced and not added to.
        page = first;
        page.emplace_back("olderThanTimestamp", std::to_string(last["creationTimestamp"].get<std::int64_t>()));
        page.emplace_back("olderThanID", std::to_string(last["id"].get<std::int64_t>()));
        // The list is sorted by status before time, so timestamp and id alone do not fix a
        // position. With the last entry unread the cursor says "0" and goes on among the unread
        // ones; with "1" it goes on among the read ones.
        page.emplace_back("statusForOrder", last["status"] == 0 ? "0" : "1");
    }
    ASSERT_FALSE(all.empty());
    std::set<std::int64_t> ids;
    // Turns true at the first read notification and stays so. In a sequence of 0, 0, 1, 0 the
    // fourth entry fails, which catches an unread one that comes too late, even on a later page.
    bool readSeen = false;
    for (const auto& n : all) {
        ids.insert(n["id"].get<std::int64_t>());
        if (n["status"] == 1) readSeen = true;
        if (readSeen) {
            EXPECT_EQ(n["status"], 1) << "unread ones come first";
        }
        EXPECT_TRUE(n.contains("message") || n.contains("task"));
    }
    // Fewer ids than entries would mean that a page repeated something. The comparison with one
    // large fetch below finds the opposite, an entry lost between pages.
    EXPECT_EQ(ids.size(), all.size());
    EXPECT_EQ(ids.size(),
              element(call(M::get, list, {{"includeTasks", "1"}, {"limit", "500"}}, sid), "notifications").size());

    // Counts unread notifications only, status 0, either one by one or with those that belong
    // together counted as one.
    auto count = [&](bool grouped) {
        Params p = {{"projectRelated", "1"}, {"includeTasks", "1"}, {"status", "0"}};
        if (grouped) p.emplace_back("grouped", "1");
        return element(call(M::get, list + "/count", p, sid), "count").get<int>();
    };
    // Taken before the new posts, because the fixture already has unread notifications; only the
    // differences are checked.
    int plain = count(false), grouped = count(true);
    sandbox::Id post = control().createPost(userId("anna"), {userId("demo")}, "Thema", "Erster Beitrag");
    // The comments name no recipients. They reach demo through the post they belong to, given as
    // the last argument, which is why the plain count rises by three.
    control().createPost(userId("ben"), {}, "", "Kommentar eins", false, post);
    control().createPost(userId("clara"), {}, "", "Kommentar zwei", false, post);
    EXPECT_EQ(count(false), plain + 3);
    EXPECT_EQ(count(true), grouped + 1) << "a post and its comments form one group";
}

TEST_F(SandboxData, EventsListUpcomingAndReportDeclinedAsChanges) {
    std::string path = "/users/" + me + "/events";
    Response first = call(M::get, path, {{"limit", "20"}}, sid);
    json events = element(first, "events");
    ASSERT_FALSE(events.empty());
    // Compares start times only, so events that start together may come in either order.
    EXPECT_TRUE(std::is_sorted(events.begin(), events.end(), [](const json& a, const json& b) {
        return a["startTimestamp"].get<std::int64_t>() < b["startTimestamp"].get<std::int64_t>();
    }));
    json invitation;
    // Status 1 is an invitation still open; the last one found is used. Without one, the value
    // stays null and the check below says so.
    for (const auto& e : events)
        if (e["userStatus"] == 1) invitation = e;
    ASSERT_TRUE(invitation.is_object()) << "the fixture has an open invitation";
    EXPECT_TRUE(invitation["creator"].is_object());
    // Answered through the sandbox's control, so the client has to learn of it from the changes.
    ASSERT_TRUE(control().respondToEvent(userId("demo"), invitation["id"], sandbox::declined));
    // The mark comes from the answer to the first fetch, before the invitation was declined.
    // includeDeclined is needed because declined events are otherwise left out, and the change
    // would go unnoticed.
    Params changes = {{"changedLaterThanTimestamp", *first.getRequestTimestamp()}, {"includeDeclined", "1"}};
    // Changes count from the mark on, so events changed in that same second may come along.
    bool declinedSeen = false;
    for (const auto& e : element(call(M::get, path, changes, sid), "events")) {
        // Status 6 is declined. Other events that come along are passed over by their id.
        if (e["id"] == invitation["id"]) declinedSeen = e["userStatus"] == 6;
    }
    EXPECT_TRUE(declinedSeen);
    // The same request as at the start, so the missing event is due to its new status alone.
    for (const auto& e : element(call(M::get, path, {{"limit", "20"}}, sid), "events")) {
        EXPECT_NE(e["id"], invitation["id"]) << "declined events leave the list";
    }
}

}  // namespace
}  // namespace korvel::test
