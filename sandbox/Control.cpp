#include "Control.h"

#include "Core/Clock.h"
#include "Dispatch.h"
#include "Sandbox.h"
#include "Seed.h"
#include "Server.h"

namespace korvel::sandbox {

Id Control::userId(const std::string& login) const {
    const User* u = sandbox_.service().store.userByLogin(login);
    return u ? u->id : 0;
}

Json Control::act(Id user, const std::string& method, const std::string& path,
                  std::vector<std::pair<std::string, std::string>> params) {
    Service& s = sandbox_.service();
    // Checked first, since dispatch is then told to act as this user without a login.
    if (!s.store.user(user)) return envelope(Code::notFound, Clock::nowSeconds(), Json::object(), "no such user");
    Params p(std::move(params));
    // Set after the caller's parameters, so it replaces any markupMode they contain.
    p.set("markupMode", "none");
    std::int64_t now = Clock::nowSeconds();
    Outcome out = dispatch(s, method, path, std::move(p), "", user, now);
    // A call that would be held open is answered at once with the user's current mark, because
    // nobody waits here for a later change.
    if (out.holdAfter)
        out.body = envelope(Code::ok, now, Json{{"lastNotificationChangeTimestamp", s.store.mark(user)}});
    return out.body;
}

// Quote and reply ids of 0 are left out of the parameters altogether. The new id is read from the
// answer, and an answer without a message object gives 0.
Id Control::postMessage(Id as, Id chat, const std::string& text, Id quoteId, Id replyTo) {
    std::vector<std::pair<std::string, std::string>> params{{"text", text}};
    if (quoteId) params.emplace_back("quoteID", std::to_string(quoteId));
    if (replyTo) params.emplace_back("replyToID", std::to_string(replyTo));
    Json answer = act(as, "POST", "/conversations/" + std::to_string(chat) + "/messages", std::move(params));
    auto m = answer.find("message");
    return m != answer.end() && m->is_object() ? m->value("id", Id(0)) : 0;
}

std::string Control::postFile(Id as, Id chat, const std::string& filename, std::size_t bytes,
                              std::optional<std::string> contents) {
    Store& store = sandbox_.service().store;
    const Chat* c = store.chat(chat);
    if (!store.user(as) || !c || !c->isMember(as) || filename.empty()) return {};
    StoredFile f;
    f.filename = filename;
    f.contentType = "application/octet-stream";
    f.chatId = chat;
    std::string data = contents.value_or(std::string(bytes, '\0'));
    // Not all zeros, so nothing on the way can shrink it.
    if (!contents)
        for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
    f.data = std::make_shared<const std::string>(std::move(data));
    std::string hash = store.addFile(std::move(f));
    store.postMessage(chat, as, "", 0, 0, {hash}, Clock::nowSeconds());
    return hash;
}

Id Control::createPost(Id as, const std::vector<Id>& to, const std::string& subject, const std::string& text, bool task,
                       Id parent) {
    Store& store = sandbox_.service().store;
    // Users and parent are checked before the store is touched, so a refused post leaves no trace.
    if (!store.user(as) || (parent && !store.post(parent))) return 0;
    for (Id u : to)
        if (!store.user(u)) return 0;
    // A reply takes its parent's audience and ignores "to", although the users in "to" must still
    // exist.
    return store.createPost(as, parent ? store.post(parent)->audience : to, subject, text, task, parent,
                            Clock::nowSeconds());
}

Id Control::createEvent(Id as, const std::vector<Id>& invite, const std::string& title, std::int64_t start,
                        std::int64_t end, const std::string& location) {
    Store& store = sandbox_.service().store;
    // An end of 0 skips the order check: start 1000 with end 900 is refused, start 1000 with end 0
    // is not.
    if (!store.user(as) || (end && end < start)) return 0;
    Event e;
    e.creatorId = as;
    e.title = title;
    e.location = location;
    e.start = start;
    e.end = end;
    // The creator counts as having accepted if listed, the others as invited. One unknown user
    // drops the whole event, as nothing is stored before the loop is done.
    for (Id u : invite) {
        if (!store.user(u)) return 0;
        e.invitees[u] = Invite{u == as ? accepted : invited, 0};
    }
    return store.createEvent(std::move(e), Clock::nowSeconds());
}

bool Control::respondToEvent(Id as, Id event, int status) {
    return sandbox_.service().store.respondToEvent(event, as, status, Clock::nowSeconds());
}

bool Control::deleteMessage(Id id) {
    return sandbox_.service().store.deleteMessage(id, Clock::nowSeconds());
}

bool Control::cancelEvent(Id event) {
    return sandbox_.service().store.cancelEvent(event, Clock::nowSeconds());
}

std::size_t Control::expireSessions(std::optional<Id> user) {
    return sandbox_.service().store.expireSessions(user);
}

bool Control::reset(std::string& error) {
    // Faults go first, so they are cleared even when loading the seed fails.
    sandbox_.faults().clear();
    return loadSeed(sandbox_.service(), sandbox_.seedDir(), Clock::nowSeconds(), error);
}

void Control::injectFault(FaultSpec spec) {
    sandbox_.faults().add(std::move(spec));
}

void Control::clearFaults() {
    sandbox_.faults().clear();
}

// Accepts a numeric id or a login name. A number is looked up too, so an id that does not exist
// gives 0 just like an unknown login or another JSON type.
Id Control::resolveUser(const Json& value) const {
    if (value.is_number_integer()) {
        Id id = value.get<Id>();
        return sandbox_.service().store.user(id) ? id : 0;
    }
    return value.is_string() ? userId(value.get<std::string>()) : 0;
}

std::pair<unsigned, Json> Control::handle(const std::string& op, const Json& r) {
    auto fail = [](const std::string& why) { return std::pair<unsigned, Json>{400, {{"ok", false}, {"error", why}}}; };
    auto ok = [](Json extra = Json::object()) {
        extra["ok"] = true;
        return std::pair<unsigned, Json>{200, std::move(extra)};
    };
    auto id = [&](const char* key) -> Id {
        auto it = r.find(key);
        return it != r.end() && it->is_number_integer() ? it->get<Id>() : 0;
    };
    auto users = [&](const char* key) {
        std::vector<Id> ids;
        for (const auto& v : r.value(key, Json::array())) ids.push_back(resolveUser(v));
        return ids;
    };
    try {
        Id as = r.contains("as") ? resolveUser(r["as"]) : 0;
        if (r.contains("as") && !as) return fail("unknown user in \"as\"");
        if (op == "act") {
            std::vector<std::pair<std::string, std::string>> params;
            const Json given = r.value("params", Json::object());
            for (const auto& [k, v] : given.items())
                params.emplace_back(k, v.is_string() ? v.get<std::string>() : v.dump());
            return ok({{"answer", act(as, r.value("method", "GET"), r.value("path", ""), std::move(params))}});
        }
        if (op == "postMessage") {
            Id m = postMessage(as, id("chat"), r.value("text", ""), id("quote"), id("replyTo"));
            return m ? ok({{"id", m}}) : fail("message not posted");
        }
        if (op == "postFile") {
            std::string hash = postFile(as, id("chat"), r.value("filename", ""), r.value("bytes", std::size_t(0)));
            return !hash.empty() ? ok({{"hash", hash}}) : fail("file not posted");
        }
        if (op == "createPost") {
            Id p = createPost(as, users("to"), r.value("subject", ""), r.value("text", ""), r.value("task", false),
                              id("parent"));
            return p ? ok({{"id", p}}) : fail("post not created");
        }
        if (op == "createEvent") {
            Id e =
                createEvent(as, users("invite"), r.value("title", ""), id("start"), id("end"), r.value("location", ""));
            return e ? ok({{"id", e}}) : fail("event not created");
        }
        if (op == "respondToEvent")
            return respondToEvent(as, id("event"), r.value("status", 2)) ? ok() : fail("no such invitation");
        if (op == "deleteMessage") return deleteMessage(id("id")) ? ok() : fail("no such message");
        if (op == "cancelEvent") return cancelEvent(id("id")) ? ok() : fail("no such event");
        if (op == "expireSessions") {
            std::optional<Id> user;
            if (r.contains("user")) {
                user = resolveUser(r["user"]);
                if (!*user) return fail("unknown user");
            }
            return ok({{"expired", expireSessions(user)}});
        }
        if (op == "reset") {
            std::string error;
            return reset(error) ? ok() : fail(error);
        }
        if (op == "fault") {
            FaultSpec f;
            auto kind = faultKindFromName(r.value("kind", ""));
            if (!kind) return fail("unknown fault kind");
            f.kind = *kind;
            f.method = r.value("method", "");
            f.path = r.value("path", "*");
            f.count = r.value("count", 1);
            f.delayMs = r.value("delayMs", 0u);
            injectFault(std::move(f));
            return ok();
        }
        if (op == "clearFaults") {
            clearFaults();
            return ok();
        }
        if (op == "state") {
            const Store& store = sandbox_.service().store;
            Json people = Json::array();
            for (const auto& [uid, u] : store.users()) people.push_back({{"id", uid}, {"login", u.login}});
            return ok({{"users", people},
                       {"messages", store.messageCount()},
                       {"heldListenCalls", sandbox_.server().heldListeners()},
                       {"pendingFaults", sandbox_.faults().pending()}});
        }
        return std::pair<unsigned, Json>{404, {{"ok", false}, {"error", "unknown control operation"}}};
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace korvel::sandbox
