// Chat messages: pages, newer messages with reactions and deletions, sending
// with quotes, reactions and files.
#include <glib.h>

#include <algorithm>
#include <limits>

#include "Endpoints.h"
#include "Media.h"

namespace korvel::sandbox {

namespace {

constexpr std::size_t maxFiles = 20;
constexpr long maxTextChars = 20000;

// Strict order by time, then id: (100, 5) comes before (100, 6) but not before itself.
bool before(std::int64_t ts, Id id, std::int64_t refTs, Id refId) {
    return ts < refTs || (ts == refTs && id < refId);
}

// A file name as a user would see it: no directories, no control characters.
std::string cleanFilename(const std::string& name) {
    // Both slash styles count, so "a\b/c.txt" becomes "c.txt". A name ending in a slash leaves
    // nothing and turns into "file" below.
    std::string base = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
    std::string out;
    for (unsigned char c : base)
        if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
    if (out.empty() || out == "." || out == "..") out = "file";
    // Keeps the end of the name, where the extension is. The cut counts bytes and can split a
    // character, so the UTF-8 check has to come after it.
    if (out.size() > 200) out = out.substr(out.size() - 200);
    if (!g_utf8_validate(out.c_str(), -1, nullptr)) out = "file";
    return out;
}

// Reads files numbered from 0 without gaps. The first index with neither field ends the list, so
// an entry 2 without an entry 1 is not looked at. Returns the store's hashes in the order sent.
std::vector<std::string> storeAttachments(Service& s, const Call& call) {
    std::vector<std::string> hashes;
    for (std::size_t i = 0;; ++i) {
        std::string prefix = "attachments[" + std::to_string(i) + "]";
        auto name = call.params.get(prefix + "[filename]");
        auto data = call.params.get(prefix + "[data]");
        if (!name && !data) break;
        if (!name || !data || name->empty()) throw badRequest(prefix + " needs a filename and data");
        if (i >= maxFiles) throw badRequest("at most " + std::to_string(maxFiles) + " files per message");
        std::string bytes = decodeBase64(*data, prefix + "[data]");
        StoredFile f;
        f.filename = cleanFilename(*name);
        // Inspection and type guessing both read `bytes`, so they must come before it is moved
        // into the file.
        ImageInfo info = inspectImage(bytes);
        f.image = info.image;
        f.contentType = info.image ? info.contentType : guessContentType(f.filename, bytes);
        if (info.image) f.thumbnail = std::make_shared<const std::string>(std::move(info.thumbnailPng));
        f.data = std::make_shared<const std::string>(std::move(bytes));
        hashes.push_back(s.store.addFile(std::move(f)));
    }
    return hashes;
}

}  // namespace

// Works in two modes. With "newerThanTimestamp" it returns everything new or changed since that
// point, without a limit; otherwise one page of messages that are not deleted. Both answer oldest
// first.
Answer listMessages(Service& s, const Call& call) {
    const Chat& c = memberChat(s, call, call.segmentId(1));
    const Params& p = call.params;
    Views::MessageOptions withReplies{true, true, false};
    Json list = Json::array();
    if (auto newerTs = p.integer("newerThanTimestamp")) {
        Id newerId = p.integer("newerThanID").value_or(0);
        bool replies = p.flag("includeReplies");
        bool deleted = p.flag("includeDeleted");
        withReplies.deletedReplies = deleted;
        // True for messages after the anchor and for older ones changed since. With anchor (100,
        // 5): (100, 6) is new; (90, 3) changed at 120 counts as changed; (100, 4) never changed
        // after sending is left out, because its change time equals its sending time. Deleted
        // messages need no later change time, but only appear on request.
        auto changedSince = [&](const Message& m) {
            if (m.deleted && !deleted) return false;
            if (!before(m.sentAt, m.id, *newerTs, newerId) && !(m.sentAt == *newerTs && m.id == newerId)) return true;
            return m.changedAt >= *newerTs && (m.deleted || m.changedAt > m.sentAt);
        };
        std::vector<const Message*> found;
        for (Id id : c.messageIds) {
            // Dereferenced without a check: ids listed in a chat or as reactions must resolve in
            // the store, including those of deleted messages.
            const Message& m = *s.store.message(id);
            if (changedSince(m)) found.push_back(&m);
            // Reactions are tested on their own, so a new reaction to an old, unchanged message is
            // still found and listed as a separate entry.
            if (!replies) continue;
            for (Id r : m.reactions)
                if (const Message* reaction = s.store.message(r); changedSince(*reaction)) found.push_back(reaction);
        }
        std::sort(found.begin(), found.end(), [](const Message* a, const Message* b) { return a->id < b->id; });
        for (const Message* m : found) list.push_back(s.views.message(*m, withReplies));
    } else {
        auto olderTs = p.integer("olderThanTimestamp");
        Id olderId = p.integer("olderThanID").value_or(std::numeric_limits<Id>::max());
        std::size_t limit = limitParam(call, 20);
        std::vector<const Message*> page;
        // Newest first until the page is full, then answered oldest first.
        for (auto it = c.messageIds.rbegin(); it != c.messageIds.rend() && page.size() < limit; ++it) {
            const Message& m = *s.store.message(*it);
            // Skipped before it counts, so deleted messages do not shorten a page.
            if (m.deleted) continue;
            if (olderTs && !before(m.sentAt, m.id, *olderTs, olderId)) continue;
            page.push_back(&m);
        }
        for (auto it = page.rbegin(); it != page.rend(); ++it) list.push_back(s.views.message(**it, withReplies));
    }
    Answer a;
    a.payload["messages"] = std::move(list);
    if (p.flag("includeUsersLastOnline")) {
        Json online = Json::object();
        for (Id m : c.members) {
            const User* u = s.store.user(m);
            // Each member gets an entry; null stands for an unknown user or one with no recorded
            // time.
            online[std::to_string(m)] = u && u->lastOnline > 0 ? Json(u->lastOnline) : Json();
        }
        a.payload["usersLastOnline"] = std::move(online);
    }
    return a;
}

Answer postMessage(Service& s, const Call& call) {
    const Chat& c = memberChat(s, call, call.segmentId(1));
    if (!c.group) {
        for (Id m : c.members)
            if (const User* u = s.store.user(m); m != call.user && (!u || u->deleted))
                throw forbidden("the other user is gone");
    }
    const Params& p = call.params;
    std::string text = p.get("text").value_or("");
    if (g_utf8_strlen(text.c_str(), -1) > maxTextChars) throw badRequest("text too long");
    Id quoteId = p.integer("quoteID").value_or(0);
    Id replyTo = p.integer("replyToID").value_or(0);
    // Accepts an undeleted message of this chat, whoever sent it. Reactions, which have `replyTo`
    // set, are refused, so they can be neither quoted nor reacted to.
    auto ownMessage = [&](Id id, const char* what) {
        const Message* m = s.store.message(id);
        if (!m || m->chatId != c.id || m->deleted || m->replyTo)
            throw notFound(std::string(what) + " " + std::to_string(id) + " is not a message of this chat");
    };
    // Zero and negative ids count as not given; the std::max calls below store both as 0.
    if (quoteId > 0) ownMessage(quoteId, "quoteID");
    if (replyTo > 0) {
        ownMessage(replyTo, "replyToID");
        // The limit of 64 is in bytes, unlike the one for the text above: an emoji of 4 bytes fits
        // 16 times.
        if (text.empty() || text.size() > 64) throw badRequest("a reaction is a short text");
        // Looking at index 0 is enough, since storeAttachments stops there when both fields are
        // missing.
        if (p.has("attachments[0][filename]") || p.has("attachments[0][data]"))
            throw badRequest("a reaction carries no files");
    }
    // Runs after the checks of text and ids, so a request they refuse adds no files to the store.
    std::vector<std::string> files = storeAttachments(s, call);
    // The trimmed copy only serves the blank test; the text is posted with its outer spaces.
    gchar* trimmed = g_strstrip(g_strdup(text.c_str()));
    bool blank = *trimmed == '\0';
    g_free(trimmed);
    if (blank && files.empty()) throw badRequest("a message needs a text or files");
    Id id = s.store.postMessage(c.id, call.user, text, std::max<Id>(quoteId, 0), std::max<Id>(replyTo, 0),
                                std::move(files), call.now);
    Answer a;
    if (const Message* m = s.store.message(id)) a.payload["message"] = s.views.message(*m, {true, true, false});
    return a;
}

}  // namespace korvel::sandbox
