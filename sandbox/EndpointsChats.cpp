// Chats: the list with pages and changes, creation, lookup, settings, members,
// muting and marking read.
#include <glib.h>

#include <algorithm>
#include <limits>
#include <set>

#include "Endpoints.h"
#include "Media.h"

namespace korvel::sandbox {

namespace {

// Looks the chat up again by id, so the answer shows the state after a change made by the caller
// of this helper. If the chat is no longer in the store, the answer succeeds without
// "conversation".
Answer withChat(Service& s, const Call& call, Id chatId) {
    Answer a;
    auto it = s.store.chats().find(chatId);
    if (it != s.store.chats().end()) a.payload["conversation"] = s.views.chat(it->second, call.user);
    return a;
}

// Users that may join a chat: known and active.
void requireActiveUsers(Service& s, const std::vector<Id>& ids) {
    // Callers run this before they touch the store, so one bad id refuses the whole list.
    for (Id id : ids) {
        const User* u = s.store.user(id);
        if (!u) throw notFound("no user " + std::to_string(id));
        if (u->deleted) throw forbidden("user " + std::to_string(id) + " is gone");
    }
}

// Gives the trimmed name, or "" when the parameter is missing or blank. createChat stores the ""
// as it is, while updateChat takes it as "keep the old name".
std::string groupName(const Call& call) {
    auto name = call.params.get("name");
    if (!name) return {};
    // g_strstrip works inside the copy and returns the same pointer, which is why `trimmed` can go
    // to g_free.
    gchar* trimmed = g_strstrip(g_strdup(name->c_str()));
    std::string out(trimmed);
    g_free(trimmed);
    if (g_utf8_strlen(out.c_str(), -1) > 100) throw badRequest("name longer than 100 characters");
    return out;
}

// The group image of "imageData" (base64) and "imageFilename": its file hash,
// "" to clear it, none when not given.
std::optional<std::string> groupImage(Service& s, const Call& call) {
    auto data = call.params.get("imageData");
    if (!data) return std::nullopt;
    if (data->empty()) return std::string();
    std::string bytes = decodeBase64(*data, "imageData");
    ImageInfo info = inspectImage(bytes);
    if (!info.image) throw badRequest("imageData is not a picture");
    StoredFile f;
    std::string filename = call.params.get("imageFilename").value_or("");
    // A missing name or one with a slash is replaced as a whole, not cleaned up.
    f.filename = filename.empty() || filename.find('/') != std::string::npos ? "group.png" : filename;
    f.contentType = info.contentType;
    f.data = std::make_shared<const std::string>(std::move(bytes));
    f.thumbnail = std::make_shared<const std::string>(std::move(info.thumbnailPng));
    f.image = true;
    return s.store.addFile(std::move(f));
}

// Shared gate of the handlers that change a group: the caller must be a member, and direct chats
// are refused. The result refers to the chat itself, so copy what is needed before a step that may
// delete it.
const Chat& memberGroup(Service& s, const Call& call) {
    const Chat& c = memberChat(s, call, call.segmentId(1));
    if (!c.group) throw forbidden("a direct chat has no settings or member list to change");
    return c;
}

}  // namespace

// Works in two modes. With "newerThanTimestamp" it returns all chats changed since then, and the
// older-than anchor and the limit have no effect. Otherwise it returns one page, newest first,
// starting after the anchor if one is given.
Answer listChats(Service& s, const Call& call) {
    requireSelf(call, 1);
    const Params& p = call.params;
    std::set<int> types;
    std::string typeIn = p.get("typeIn").value_or("1,2");
    gchar** parts = g_strsplit(typeIn.c_str(), ",", -1);
    for (gchar** t = parts; *t; ++t) {
        std::string one = *t;
        // Empty pieces are skipped, so "1,,2" equals "1,2". A list of nothing but commas selects
        // no type and gives an empty answer.
        if (one == "1" || one == "2")
            types.insert(one == "1" ? 1 : 2);
        else if (!one.empty()) {
            // The exception would not free this C array, so it has to go first.
            g_strfreev(parts);
            throw badRequest("typeIn holds an unknown chat type");
        }
    }
    g_strfreev(parts);
    auto newer = p.integer("newerThanTimestamp");
    bool stateChanges = p.flag("includeNotificationChange");
    auto olderTs = p.integer("olderThanTimestamp");
    // Without an id, the largest value lets in all chats that share the anchor's timestamp.
    Id olderId = p.integer("olderThanID").value_or(std::numeric_limits<Id>::max());
    std::size_t limit = limitParam(call, 20);

    std::vector<const Chat*> chats;
    for (const Chat* c : s.store.chatsOf(call.user)) {
        if (!types.count(c->group ? 1 : 2)) continue;
        if (newer) {
            auto st = c->state.find(call.user);
            // The caller's own state in the chat has its own change time and counts only on
            // request. The comparison includes equality, so a change at exactly the given time is
            // sent again rather than missed.
            bool stateChanged = stateChanges && st != c->state.end() && st->second.changedAt >= *newer;
            if (c->changedAt < *newer && !stateChanged) continue;
        } else if (olderTs && !(c->sortAt < *olderTs || (c->sortAt == *olderTs && c->id < olderId))) {
            // Example with anchor time 500 and id 7: a chat at 500 with id 6 stays, as does one at
            // 499 with id 9, but 500 with id 7 was on the previous page and is dropped.
            continue;
        }
        chats.push_back(c);
    }
    std::sort(chats.begin(), chats.end(), [](const Chat* a, const Chat* b) {
        // Must stay the same order as the anchor test above, or pages would repeat or skip chats.
        // The id settles equal times.
        return a->sortAt != b->sortAt ? a->sortAt > b->sortAt : a->id > b->id;
    });
    // Only pages are cut. A shortened list of changes would lose entries, as the answer does not
    // say that more exist.
    if (!newer && chats.size() > limit) chats.resize(limit);
    Json list = Json::array();
    for (const Chat* c : chats) list.push_back(s.views.chat(*c, call.user));
    Answer a;
    a.payload["conversations"] = std::move(list);
    return a;
}

Answer createChat(Service& s, const Call& call) {
    std::int64_t type = call.params.requiredInteger("type");
    std::vector<Id> ids = call.params.userIds();
    // Clients may list themselves or not: for user 3, the ids 3 and 9 mean the same as 9 alone.
    ids.erase(std::remove(ids.begin(), ids.end(), call.user), ids.end());
    requireActiveUsers(s, ids);
    if (type == 2) {
        if (ids.size() != 1) throw badRequest("a direct chat has exactly one other member");
        // Asking again for the same pair returns the chat they already have instead of a second
        // one.
        if (const Chat* existing = s.store.findDirectChat(call.user, ids[0])) return withChat(s, call, existing->id);
        return withChat(s, call, s.store.createChat(call.user, false, {call.user, ids[0]}, "", "", call.now));
    }
    if (type != 1) throw badRequest("type must be 1 (group) or 2 (direct)");
    if (ids.empty()) throw badRequest("a group needs at least one other member");
    // Name and image are checked before the chat is created, so a refused request leaves no
    // half-made group.
    std::string name = groupName(call);
    std::string image = groupImage(s, call).value_or("");
    ids.push_back(call.user);
    return withChat(s, call, s.store.createChat(call.user, true, ids, name, image, call.now));
}

Answer checkChat(Service& s, const Call& call) {
    if (call.params.requiredInteger("type") != 2) throw badRequest("only direct chats can be looked up");
    std::vector<Id> ids = call.params.userIds();
    ids.erase(std::remove(ids.begin(), ids.end(), call.user), ids.end());
    if (ids.size() != 1) throw badRequest("a direct chat has exactly one other member");
    const Chat* c = s.store.findDirectChat(call.user, ids[0]);
    // Finding no chat is a normal result here: the answer succeeds with no "conversation" in it.
    return c ? withChat(s, call, c->id) : Answer{};
}

Answer updateChat(Service& s, const Call& call) {
    const Chat& c = memberGroup(s, call);
    std::optional<std::string> name;
    if (std::string n = groupName(call); !n.empty()) name = n;
    std::optional<std::string> image = groupImage(s, call);
    // A missing name or image is passed on as "not given", whereas an empty image text clears the
    // picture. With neither given, the chat is answered as it stands.
    if (name || image) s.store.updateChat(c.id, name, image, call.now);
    return withChat(s, call, c.id);
}

Answer deleteChat(Service& s, const Call& call) {
    const Chat& c = memberGroup(s, call);
    s.store.deleteChat(c.id, call.now);
    return {};
}

Answer addMembers(Service& s, const Call& call) {
    const Chat& c = memberGroup(s, call);
    std::vector<Id> ids = call.params.userIds();
    if (ids.empty()) throw badRequest("no userIDs given");
    requireActiveUsers(s, ids);
    s.store.addMembers(c.id, call.user, ids, call.now);
    return withChat(s, call, c.id);
}

Answer removeMembers(Service& s, const Call& call) {
    const Chat& c = memberGroup(s, call);
    std::vector<Id> ids = call.params.userIds();
    if (ids.empty()) throw badRequest("no userIDs given");
    // All ids are checked before the first removal, so the request works as a whole or not at all.
    // The caller's own id is allowed, which is how a member leaves.
    for (Id id : ids)
        if (!c.isMember(id)) throw notFound("user " + std::to_string(id) + " is not a member");
    // Copied because `c` refers to the stored chat, which may be deleted below while the id is
    // still needed.
    Id chatId = c.id;
    s.store.removeMembers(chatId, call.user, ids, call.now);
    // A group without members is deleted along with the last one leaving.
    if (const Chat* after = s.store.chat(chatId); after && after->members.empty()) s.store.deleteChat(chatId, call.now);
    return withChat(s, call, chatId);
}

Answer muteChat(Service& s, const Call& call) {
    const Chat& c = memberChat(s, call, call.segmentId(1));
    if (call.params.requiredInteger("userID") != call.user) throw forbidden("only one's own setting can change");
    s.store.setMuted(c.id, call.user, call.params.flag("silent"), call.now);
    return withChat(s, call, c.id);
}

Answer markChatRead(Service& s, const Call& call) {
    // The chat comes from a parameter here, not from the path as in the other handlers.
    Id chatId = call.params.requiredInteger("conversationID");
    const Chat& c = memberChat(s, call, chatId);
    s.store.markRead(c.id, call.user, call.now);
    return {};
}

}  // namespace korvel::sandbox
