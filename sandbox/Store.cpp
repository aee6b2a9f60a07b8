/*
 * Keeps users, sessions, files, chats and messages in memory, keyed by id, and hands out pointers
 * into its containers, null when nothing is found. Chat changes update the data first and then
 * call changed(), which raises the mark of the users concerned and tells listener_. The listener
 * runs inside that call, so the data has to be complete by then. Marks rise strictly per user,
 * which lets a client tell from one number whether it has missed something. The time comes in from
 * the caller as `now`.
 */
#include "Store.h"

#include <glib.h>

#include <algorithm>
#include <set>

#include "Crypto.h"

namespace korvel::sandbox {

bool Chat::isMember(Id user) const {
    return std::find(members.begin(), members.end(), user) != members.end();
}

namespace {

// Brings text into a form for comparing without regard to case or to how accents are encoded: "É"
// as one character equals "e" plus a combining accent. Invalid UTF-8 gives an empty string.
std::string folded(const std::string& text) {
    gchar* norm = g_utf8_normalize(text.c_str(), -1, G_NORMALIZE_ALL);
    if (!norm) return {};
    gchar* fold = g_utf8_casefold(norm, -1);
    std::string out(fold);
    g_free(fold);
    g_free(norm);
    return out;
}

}  // namespace

// Ids start over, but marks_ is left alone: a user id handed out again continues from its old
// mark, so marks don't fall back across a reset.
void Store::clear() {
    users_.clear();
    sessions_.clear();
    files_.clear();
    chats_.clear();
    messages_.clear();
    posts_.clear();
    notifications_.clear();
    notificationsByUser_.clear();
    events_.clear();
    nextUser_ = 1;
    nextChat_ = 100;
    nextMessage_ = 1000;
    nextNotification_ = 1;
    nextEvent_ = 1;
}

// While quiet, changed() does nothing and the single changes aren't recorded. Leaving the quiet
// state therefore raises the mark of all users once, whether or not their data changed.
void Store::setQuiet(bool quiet, std::int64_t now) {
    quiet_ = quiet;
    if (quiet) return;
    for (const auto& [id, u] : users_) {
        auto& m = marks_[id];
        m = std::max(now, m + 1);
        if (listener_) listener_(id, m);
    }
}

// Also returns chats flagged as deleted, unlike chat().
Chat* Store::mutableChat(Id id) {
    auto it = chats_.find(id);
    return it == chats_.end() ? nullptr : &it->second;
}

// Does nothing while quiet. The set drops duplicates, so a user listed twice is raised and
// reported once.
void Store::changed(const std::vector<Id>& users, std::int64_t now) {
    if (quiet_) return;
    std::set<Id> unique(users.begin(), users.end());
    for (Id u : unique) {
        auto& m = marks_[u];
        // Adding one keeps marks rising when several changes fall into the same second: from mark
        // 100 at time 100 they go to 101 and 102, then at time 105 to 105.
        m = std::max(now, m + 1);
        if (listener_) listener_(u, m);
    }
}

// A user without any change yet has mark 0.
std::int64_t Store::mark(Id user) const {
    auto it = marks_.find(user);
    return it == marks_.end() ? 0 : it->second;
}

void Store::seenOnline(Id user, std::int64_t now) {
    if (auto* u = mutableUser(user)) u->lastOnline = now;
}

// Users ------------------------------------------------------------------

Id Store::addUser(User user) {
    user.id = nextUser_++;
    Id id = user.id;
    users_[id] = std::move(user);
    return id;
}

const User* Store::user(Id id) const {
    auto it = users_.find(id);
    return it == users_.end() ? nullptr : &it->second;
}

User* Store::mutableUser(Id id) {
    auto it = users_.find(id);
    return it == users_.end() ? nullptr : &it->second;
}

// Folds both sides, so "Anna" finds "anna". Deleted users are found too; callers have to look at
// the flag.
const User* Store::userByLogin(const std::string& login) const {
    std::string wanted = folded(login);
    for (const auto& [id, u] : users_)
        if (folded(u.login) == wanted) return &u;
    return nullptr;
}

// Matches the search text anywhere in the display name or login; an empty search matches everyone
// but deleted users and `exclude`.
std::vector<const User*> Store::searchUsers(const std::string& search, Id exclude, std::size_t limit) const {
    std::string needle = folded(search);
    std::vector<const User*> found;
    for (const auto& [id, u] : users_) {
        if (u.deleted || id == exclude) continue;
        if (needle.empty() || folded(u.displayName).find(needle) != std::string::npos ||
            folded(u.login).find(needle) != std::string::npos)
            found.push_back(&u);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const User* a, const User* b) { return folded(a->displayName) < folded(b->displayName); });
    // Cutting after the sort keeps the first names in order: C, A, B with limit 2 gives A, B.
    if (found.size() > limit) found.resize(limit);
    return found;
}

std::string Store::displayName(Id id) const {
    const User* u = user(id);
    return u ? u->displayName : std::string();
}

// Sessions ---------------------------------------------------------------

std::string Store::createSession(Id user, std::int64_t now) {
    // Bounded: the oldest idle sessions make room.
    constexpr std::size_t maxSessions = 10000;
    // Each call adds one session, so removing the one unused for longest is enough to hold the
    // bound.
    if (sessions_.size() >= maxSessions) {
        auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
            return a.second.lastUsed < b.second.lastUsed;
        });
        sessions_.erase(oldest);
    }
    Session s{randomHex(16), user, now};
    std::string id = s.id;
    sessions_[id] = std::move(s);
    return id;
}

// Checks and renews a session in one step. With an idle limit of 600 and last use at 1000, it
// still holds at 1600 and is gone at 1601. A session that has run out, or whose user is missing or
// deleted, is erased on this lookup.
std::optional<Id> Store::sessionUser(const std::string& sid, std::int64_t now) {
    auto it = sessions_.find(sid);
    if (it == sessions_.end()) return std::nullopt;
    const User* u = user(it->second.userId);
    if (now - it->second.lastUsed > sessionIdle_ || !u || u->deleted) {
        sessions_.erase(it);
        return std::nullopt;
    }
    it->second.lastUsed = now;
    return it->second.userId;
}

void Store::endSession(const std::string& sid) {
    sessions_.erase(sid);
}

// Without a user it ends all sessions; returns how many were ended. Going on from erase's result
// keeps the iterator valid.
std::size_t Store::expireSessions(std::optional<Id> user) {
    std::size_t n = 0;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (!user || it->second.userId == *user) {
            it = sessions_.erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    return n;
}

// Files ------------------------------------------------------------------

std::string Store::addFile(StoredFile file) {
    // The key is random, not computed from the content, so storing the same data twice gives two
    // entries.
    file.hash = randomHex(16);
    std::string hash = file.hash;
    files_[hash] = std::move(file);
    return hash;
}

const StoredFile* Store::file(const std::string& hash) const {
    auto it = files_.find(hash);
    return it == files_.end() ? nullptr : &it->second;
}

// Chats ------------------------------------------------------------------

const Chat* Store::chat(Id id) const {
    auto it = chats_.find(id);
    // A deleted chat stays stored but looks missing to callers here.
    return it == chats_.end() || it->second.deleted ? nullptr : &it->second;
}

std::vector<const Chat*> Store::chatsOf(Id user) const {
    std::vector<const Chat*> out;
    for (const auto& [id, c] : chats_)
        if (!c.deleted && c.isMember(user)) out.push_back(&c);
    return out;
}

// The order of the two users doesn't matter.
const Chat* Store::findDirectChat(Id a, Id b) const {
    for (const auto& [id, c] : chats_)
        if (!c.deleted && !c.group && c.members.size() == 2 && c.isMember(a) && c.isMember(b)) return &c;
    return nullptr;
}

// Direct chats drop the given name and image. The creator becomes a member only if listed in
// `members`.
Id Store::createChat(Id creator, bool group, std::vector<Id> members, std::string name, std::string imageHash,
                     std::int64_t now) {
    Chat c;
    c.id = nextChat_++;
    c.group = group;
    c.name = group ? std::move(name) : std::string();
    c.imageHash = group ? std::move(imageHash) : std::string();
    c.creatorId = creator;
    // Drops repeated members but keeps their order: {5, 7, 5} becomes {5, 7}.
    for (Id m : members)
        if (!c.isMember(m)) c.members.push_back(m);
    for (Id m : c.members) c.state[m].changedAt = now;
    c.createdAt = c.changedAt = c.sortAt = now;
    Id id = c.id;
    // Copied because the chat is moved into the map before changed() needs the members.
    std::vector<Id> affected = c.members;
    chats_[id] = std::move(c);
    changed(affected, now);
    return id;
}

// An absent value leaves the field as it is, while an empty string clears it.
void Store::updateChat(Id chatId, std::optional<std::string> name, std::optional<std::string> imageHash,
                       std::int64_t now) {
    auto it = chats_.find(chatId);
    if (it == chats_.end()) return;
    Chat& c = it->second;
    if (name) c.name = std::move(*name);
    if (imageHash) c.imageHash = std::move(*imageHash);
    c.changedAt = now;
    changed(c.members, now);
}

// Appends a membership notice as an ordinary message, so it counts as unread for others. It
// doesn't call changed(); the caller does so once for the whole batch.
Id Store::addNotice(Chat& c, Id actor, MemberAction action, Id subject, std::int64_t now) {
    Message m;
    m.id = nextMessage_++;
    m.chatId = c.id;
    m.senderId = actor;
    m.sentAt = m.changedAt = now;
    m.action = action;
    // The name is stored as it is now, so a later rename doesn't alter old notices.
    m.actionName = displayName(subject);
    Id id = m.id;
    messages_[id] = std::move(m);
    c.messageIds.push_back(id);
    c.sortAt = std::max(c.sortAt, now);
    return id;
}

void Store::addMembers(Id chatId, Id actor, const std::vector<Id>& users, std::int64_t now) {
    auto it = chats_.find(chatId);
    if (it == chats_.end()) return;
    Chat& c = it->second;
    for (Id u : users) {
        if (c.isMember(u)) continue;
        c.members.push_back(u);
        // A new member starts with everything so far read.
        c.state[u] = MemberState{false, c.messageIds.empty() ? 0 : c.messageIds.back(), now};
        Id notice = addNotice(c, actor, MemberAction::added, u, now);
        // Covers the member's own notice as well. If 5 and 6 are added by someone else with
        // notices 1011 and 1012, user 5 has one unread message and user 6 none.
        c.state[u].lastReadId = notice;
    }
    c.changedAt = now;
    changed(c.members, now);
}

void Store::removeMembers(Id chatId, Id actor, const std::vector<Id>& users, std::int64_t now) {
    auto it = chats_.find(chatId);
    if (it == chats_.end()) return;
    Chat& c = it->second;
    // Taken before the removal, so that those removed also get a higher mark and learn of it.
    std::vector<Id> affected = c.members;
    for (Id u : users) {
        if (!c.isMember(u)) continue;
        c.members.erase(std::find(c.members.begin(), c.members.end(), u));
        c.state.erase(u);
        addNotice(c, actor, MemberAction::removed, u, now);
        addHidden(u, chatRemoved, chatId, 0, now);
    }
    c.changedAt = now;
    changed(affected, now);
}

// Flags the chat instead of erasing it, and keeps its members so they can be told. A repeated call
// returns early and adds no second chatRemoved entry.
void Store::deleteChat(Id chatId, std::int64_t now) {
    auto it = chats_.find(chatId);
    if (it == chats_.end() || it->second.deleted) return;
    Chat& c = it->second;
    c.deleted = true;
    c.changedAt = now;
    for (Id u : c.members) addHidden(u, chatRemoved, chatId, 0, now);
    changed(c.members, now);
}

// Muting is personal, so just this user's mark rises.
void Store::setMuted(Id chatId, Id user, bool muted, std::int64_t now) {
    auto it = chats_.find(chatId);
    if (it == chats_.end() || !it->second.isMember(user)) return;
    auto& s = it->second.state[user];
    s.muted = muted;
    s.changedAt = now;
    changed({user}, now);
}

void Store::markRead(Id chatId, Id user, std::int64_t now) {
    auto it = chats_.find(chatId);
    if (it == chats_.end() || !it->second.isMember(user)) return;
    auto& s = it->second.state[user];
    Id newest = it->second.messageIds.empty() ? 0 : it->second.messageIds.back();
    // Nothing new to read means no change, so repeated calls don't wake held listen calls.
    if (s.lastReadId == newest) return;
    s.lastReadId = newest;
    s.changedAt = now;
    changed({user}, now);
}

// Walks back from the newest message to the last read id, skipping deleted and own messages. With
// ids 1001 to 1004, 1001 read, 1003 own and 1004 deleted, the count is 1.
int Store::unreadCount(const Chat& c, Id user) const {
    auto st = c.state.find(user);
    Id lastRead = st == c.state.end() ? 0 : st->second.lastReadId;
    int n = 0;
    for (auto it = c.messageIds.rbegin(); it != c.messageIds.rend() && *it > lastRead; ++it) {
        const Message& m = messages_.at(*it);
        if (!m.deleted && m.senderId != user) ++n;
    }
    return n;
}

// Returns null when the chat has no message left that isn't deleted.
const Message* Store::lastMessage(const Chat& c) const {
    for (auto it = c.messageIds.rbegin(); it != c.messageIds.rend(); ++it) {
        const Message& m = messages_.at(*it);
        if (!m.deleted) return &m;
    }
    return nullptr;
}

const Message* Store::lastReaction(const Chat& c) const {
    // Reactions hang off messages; the newest live one of the recent messages wins.
    const Message* best = nullptr;
    // Counts messages, not reactions: a reaction to a message further back than the latest 200
    // isn't seen.
    std::size_t scanned = 0;
    for (auto it = c.messageIds.rbegin(); it != c.messageIds.rend() && scanned < 200; ++it, ++scanned) {
        for (Id r : messages_.at(*it).reactions) {
            const Message& m = messages_.at(r);
            // Compares reaction ids, not message positions: reaction 1010 on message 1005 beats
            // reaction 1009 on message 1008.
            if (!m.deleted && (!best || m.id > best->id)) best = &m;
        }
    }
    return best;
}

}  // namespace korvel::sandbox

namespace korvel::sandbox {

// Puts the latest sent message at the back, where markRead and lastMessage look for the newest.
// Equal times keep their order, and an id without a message sorts as time 0.
void Store::sortMessagesBySentTime(Id chat) {
    auto it = chats_.find(chat);
    if (it == chats_.end()) return;
    auto& ids = it->second.messageIds;
    std::stable_sort(ids.begin(), ids.end(), [this](Id a, Id b) {
        const Message* x = message(a);
        const Message* y = message(b);
        return (x ? x->sentAt : 0) < (y ? y->sentAt : 0);
    });
}

}  // namespace korvel::sandbox
