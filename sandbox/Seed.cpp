#include "Seed.h"

#include <glib.h>

#include <map>
#include <stdexcept>

#include "Core/Utf8.h"
#include "Crypto.h"
#include "Media.h"

#ifndef KORVEL_SANDBOX_SEED_DIR
#define KORVEL_SANDBOX_SEED_DIR ""
#endif

namespace korvel::sandbox {

namespace {

Json readJson(const std::string& dir, const char* name) {
    std::string path = dir + "/" + name;
    gchar* text = nullptr;
    gsize len = 0;
    if (!g_file_get_contents(path.c_str(), &text, &len, nullptr)) throw std::runtime_error("cannot read " + path);
    // Parsing without exceptions gives a discarded value on bad input, so the buffer is freed on
    // both outcomes and the error can name the file.
    Json j = Json::parse(text, text + len, nullptr, false);
    g_free(text);
    if (j.is_discarded()) throw std::runtime_error(path + " is not valid JSON");
    return j;
}

// An absent key gives the fallback, but a value of another type, null included, is an error, so
// mistakes in the fixture show up.
std::string text(const Json& j, const char* key, const std::string& fallback = {}) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_string()) throw std::runtime_error(std::string("\"") + key + "\" must be a text");
    return it->get<std::string>();
}

// "3d2h15m", "45m", "now" or a number of minutes → seconds.
std::int64_t duration(const Json& j) {
    // A bare integer counts minutes: 90 gives 5400 seconds.
    if (j.is_number_integer()) return j.get<std::int64_t>() * 60;
    if (!j.is_string()) throw std::runtime_error("a duration must be a text like \"2d3h\" or minutes");
    std::string s = j.get<std::string>();
    if (s == "now") return 0;
    std::int64_t total = 0, n = 0;
    bool digits = false;
    // n gathers digits until a unit letter adds them to the total: "2d3h" gives 2 * 86400 + 3 *
    // 3600 = 183600. A unit without digits before it, as in "3dh", is refused.
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            n = n * 10 + (c - '0');
            digits = true;
        } else if (digits && (c == 'd' || c == 'h' || c == 'm')) {
            total += n * (c == 'd' ? 86400 : c == 'h' ? 3600 : 60);
            n = 0;
            digits = false;
        } else {
            throw std::runtime_error("bad duration \"" + s + "\"");
        }
    }
    // Digits left over had no unit. The text "45" is refused although the integer 45 is accepted.
    if (digits) throw std::runtime_error("bad duration \"" + s + "\"");
    return total;
}

unsigned colour(const std::string& hex) {
    // A text that is not # plus six characters gets the fallback colour; "#87b5e0" gives 0x87b5e0.
    if (hex.size() != 7 || hex[0] != '#') return 0x607d8b;
    return static_cast<unsigned>(std::stoul(hex.substr(1), nullptr, 16));
}

std::string initials(const std::string& a, const std::string& b) {
    auto first = [](const std::string& s) {
        if (s.empty()) return std::string();
        const char* next = utf8Next(s.c_str());
        gchar* up = g_utf8_strup(s.c_str(), next - s.c_str());
        std::string out(up);
        g_free(up);
        return out;
    };
    return first(a) + first(b);
}

// Local time of day on a day relative to today.
std::int64_t dayAt(std::int64_t now, int dayOffset, const std::string& hhmm) {
    int h = 9, m = 0;
    if (sscanf(hhmm.c_str(), "%d:%d", &h, &m) != 2 || h < 0 || h > 23 || m < 0 || m > 59)
        throw std::runtime_error("bad time \"" + hhmm + "\"");
    GDateTime* today = g_date_time_new_from_unix_local(now);
    // Days are added on the local calendar, not as 86400 seconds each, so 09:00 stays 09:00 across
    // a change to or from summer time.
    GDateTime* day = g_date_time_add_days(today, dayOffset);
    GDateTime* at = g_date_time_new_local(g_date_time_get_year(day), g_date_time_get_month(day),
                                          g_date_time_get_day_of_month(day), h, m, 0);
    std::int64_t ts = g_date_time_to_unix(at);
    g_date_time_unref(at);
    g_date_time_unref(day);
    g_date_time_unref(today);
    return ts;
}

std::string addGenerated(Store& store, std::string filename, std::string bytes, Id chat = 0) {
    StoredFile f;
    f.filename = std::move(filename);
    // Must run before bytes is moved into the stored file below.
    ImageInfo info = inspectImage(bytes);
    f.image = info.image;
    f.contentType = info.image ? info.contentType : guessContentType(f.filename, bytes);
    if (info.image) f.thumbnail = std::make_shared<const std::string>(std::move(info.thumbnailPng));
    f.data = std::make_shared<const std::string>(std::move(bytes));
    f.chatId = chat;
    return store.addFile(std::move(f));
}

// Keeps the login-to-id map for one load. The member functions rely on person() having run for
// everybody they name.
class Loader {
public:
    Loader(Service& s, std::string dir, std::int64_t now) : s_(s), store_(s.store), dir_(std::move(dir)), now_(now) {}

    void run() {
        Json company = readJson(dir_, "company.json");
        std::string hash = text(company, "passwordHash");
        // A ready hash in company.json is preferred; otherwise the demo password is hashed once.
        // Either way all people share the one hash, and so the same password.
        if (hash.empty()) hash = hashPassword(text(company.value("demoAccount", Json::object()), "password"));
        for (const auto& p : readJson(dir_, "people.json")) person(p, hash);
        for (const auto& c : readJson(dir_, "chats.json")) chat(c);
        for (const auto& p : readJson(dir_, "posts.json")) post(p, 0);
        for (const auto& e : readJson(dir_, "events.json")) event(e);
    }

private:
    Id userOf(const Json& login) {
        if (!login.is_string()) throw std::runtime_error("a person must be named by login");
        auto it = logins_.find(login.get<std::string>());
        if (it == logins_.end()) throw std::runtime_error("unknown person \"" + login.get<std::string>() + "\"");
        return it->second;
    }
    std::vector<Id> usersOf(const Json& list) {
        std::vector<Id> ids;
        if (list.is_string() && list.get<std::string>() == "all") {
            // "all" leaves out deleted people, while a list may still name them. The ids come in
            // order of login, as the map is sorted.
            for (const auto& [login, id] : logins_)
                if (!store_.user(id)->deleted) ids.push_back(id);
            return ids;
        }
        if (!list.is_array()) throw std::runtime_error("expected a list of logins or \"all\"");
        for (const auto& l : list) ids.push_back(userOf(l));
        return ids;
    }

    void person(const Json& p, const std::string& hash) {
        User u;
        u.login = text(p, "login");
        u.firstName = text(p, "firstName");
        u.lastName = text(p, "lastName");
        u.displayName = u.firstName + (u.lastName.empty() ? "" : " " + u.lastName);
        u.passwordHash = hash;
        u.deleted = p.value("deleted", false);
        if (p.contains("onlineAgo")) u.lastOnline = now_ - duration(p["onlineAgo"]);
        u.avatarHash = addGenerated(store_, "avatar.png",
                                    renderAvatar(initials(u.firstName, u.lastName), colour(text(p, "color"))));
        if (u.login.empty()) throw std::runtime_error("a person without login");
        // The login is copied because u is moved from in the next statement.
        std::string login = u.login;
        logins_[login] = store_.addUser(std::move(u));
    }

    void chat(const Json& c) {
        bool group = c.value("group", false);
        std::vector<Id> members = usersOf(c.at("members"));
        // The first member is the default creator; for "all" that is the first login in sorted
        // order. An empty member list throws here.
        Id creator = c.contains("creator") ? userOf(c["creator"]) : members.at(0);
        std::string image;
        if (c.contains("image"))
            image = addGenerated(store_, "group.png",
                                 renderAvatar(text(c["image"], "initials"), colour(text(c["image"], "color"))));
        std::int64_t created = now_ - duration(c.value("createdAgo", Json("60d")));
        Id id = store_.createChat(creator, group, members, text(c, "name"), image, created);
        std::vector<Id> ids;
        // ids grows with each message, so a message can quote only those listed above it in the
        // same chat.
        for (const auto& m : c.value("messages", Json::array())) ids.push_back(message(id, m, ids));
        Chat* chat = store_.mutableChat(id);
        // Everybody starts with the whole chat read. The members are looked up after the messages,
        // since joins and leaves among them can change the list.
        for (Id m : chat->members) chat->state[m].lastReadId = chat->messageIds.empty() ? 0 : chat->messageIds.back();
        // Kept in a named variable because items() refers to the object, and a temporary would be
        // gone before the loop runs.
        const Json unread = c.value("unread", Json::object());
        for (const auto& [login, n] : unread.items()) {
            Id u = userOf(Json(login));
            int left = n.get<int>();
            Id lastRead = chat->messageIds.back();
            // Walks back from the newest message until enough messages by others are passed; the
            // person's own do not count. With ids 10, 11 and 12, where 11 is the person's own, an
            // unread count of 2 sets the last read id to 9, and a count of 1 sets it to 11.
            for (auto it = chat->messageIds.rbegin(); it != chat->messageIds.rend() && left > 0; ++it) {
                lastRead = *it - 1;
                if (store_.message(*it)->senderId != u) --left;
            }
            chat->state[u].lastReadId = lastRead;
        }
        for (Id u : usersOf(c.value("muted", Json::array()))) chat->state[u].muted = true;
    }

    Id message(Id chat, const Json& m, const std::vector<Id>& earlier) {
        Id from = userOf(m.at("from"));
        std::int64_t at = now_ - duration(m.at("ago"));
        if (m.contains("joined") || m.contains("left")) {
            bool joined = m.contains("joined");
            Id who = userOf(m[joined ? "joined" : "left"]);
            if (joined)
                store_.addMembers(chat, from, {who}, at);
            else
                store_.removeMembers(chat, from, {who}, at);
            const Chat* c = store_.chat(chat);
            // Returning the chat's newest id gives a join or leave its own place in ids, so the
            // quote positions of later messages do not shift.
            return c->messageIds.back();
        }
        Id quote = 0;
        // The quote is a position counted from 0: the third message may quote 0 or 1. at() throws
        // for a message that has not come yet.
        if (m.contains("quote")) quote = earlier.at(m["quote"].get<std::size_t>());
        std::vector<std::string> files;
        if (m.contains("image")) {
            const Json& i = m["image"];
            files.push_back(addGenerated(
                store_, text(i, "name", "foto.png"),
                renderPicture(text(i, "caption"), colour(text(i, "top", "#87b5e0")),
                              colour(text(i, "bottom", "#f4d9a6")), i.value("width", 960), i.value("height", 640))));
        }
        if (m.contains("pdf")) {
            const Json& p = m["pdf"];
            std::vector<std::string> lines;
            for (const auto& l : p.value("lines", Json::array())) lines.push_back(l.get<std::string>());
            files.push_back(addGenerated(store_, text(p, "name"), renderPdf(text(p, "title"), lines)));
        }
        if (m.contains("file")) files.push_back(addGenerated(store_, text(m["file"], "name"), text(m["file"], "text")));
        Id id = store_.postMessage(chat, from, text(m, "text"), quote, 0, files, at, at);
        std::int64_t later = at;
        for (const auto& r : m.value("reactions", Json::array())) {
            // Reactions are posted as messages tied to id, one minute apart: two of them land 60
            // and 120 seconds after the message. Their ids are not returned, so they take no quote
            // position.
            later += 60;
            store_.postMessage(chat, userOf(r.at(0)), r.at(1).get<std::string>(), 0, id, {}, later, later);
        }
        return id;
    }

    void post(const Json& p, Id parent) {
        Id from = userOf(p.at("from"));
        // A comment goes to the audience of its parent, so its own "to" is not read. Top-level
        // posts pass parent 0.
        std::vector<Id> to = parent ? store_.post(parent)->audience : usersOf(p.at("to"));
        std::int64_t at = now_ - duration(p.at("ago"));
        Id id =
            store_.createPost(from, to, text(p, "subject"), text(p, "text"), p.value("task", false), parent, at, at);
        // The notification is found by post id in each reader's list; a reader who has none for
        // this post is passed over.
        for (Id u : usersOf(p.value("readBy", Json::array())))
            for (const Notification* n : store_.notificationsOf(u))
                if (n->postId == id) store_.setNotificationUnread(n->id, false, at);
        // Comments take the same path with this post as parent, so they can carry their own
        // comments and readers.
        for (const auto& c : p.value("comments", Json::array())) post(c, id);
    }

    void event(const Json& e) {
        Event ev;
        ev.creatorId = userOf(e.at("from"));
        ev.title = text(e, "title");
        ev.description = text(e, "description");
        ev.location = text(e, "location");
        ev.allDay = e.value("allDay", false);
        ev.start = dayAt(now_, e.value("day", 0), ev.allDay ? "00:00" : text(e, "time", "09:00"));
        // An all-day event runs from midnight for 86400 seconds; otherwise 90 minutes gives 5400
        // seconds.
        ev.end = ev.allDay ? ev.start + 86400 : ev.start + e.value("minutes", 60) * 60;
        for (Id u : usersOf(e.at("invite"))) ev.invitees[u] = Invite{invited, now_};
        // Later lists overwrite earlier ones: a person both accepted and declined ends up
        // declined. Somebody missing from "invite" is added here.
        for (Id u : usersOf(e.value("accepted", Json::array()))) ev.invitees[u] = Invite{accepted, now_};
        for (Id u : usersOf(e.value("declined", Json::array()))) ev.invitees[u] = Invite{declined, now_};
        store_.createEvent(std::move(ev), now_);
    }

    Service& s_;
    Store& store_;
    std::string dir_;
    std::int64_t now_;
    std::map<std::string, Id> logins_;
};

}  // namespace

std::string resolveSeedDir(const std::string& given) {
    if (!given.empty()) return given;
    gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
    if (exe) {
        gchar* dir = g_path_get_dirname(exe);
        std::string beside = std::string(dir) + "/../share/korvel/sandbox/seed";
        g_free(dir);
        g_free(exe);
        // company.json serves as the probe, so a directory without it is passed over. A given
        // directory is not probed; a wrong one fails later in loadSeed().
        if (g_file_test((beside + "/company.json").c_str(), G_FILE_TEST_EXISTS)) return beside;
    }
    return KORVEL_SANDBOX_SEED_DIR;
}

DemoAccount readDemoAccount(const std::string& seedDir) {
    try {
        Json d = readJson(seedDir, "company.json").value("demoAccount", Json::object());
        return {text(d, "username"), text(d, "password")};
    } catch (const std::exception&) {
        // A caller that needs the account has to cope with empty names: generateScale() then looks
        // up an empty login and throws if there is no such user.
        return {};
    }
}

bool loadSeed(Service& service, const std::string& seedDir, std::int64_t now, std::string& error) {
    Store& store = service.store;
    store.clear();
    store.setQuiet(true, now);
    bool ok = true;
    try {
        Loader(service, seedDir, now).run();
        // Runs after the fixture, because it looks up the demo account among the loaded people.
        if (service.options.scale.any()) generateScale(service, service.options.scale, seedDir, now);
    } catch (const std::exception& e) {
        error = "seed data in " + seedDir + " unusable: " + e.what();
        // Drops whatever was loaded before the failure, so no partial fixture remains.
        store.clear();
        ok = false;
    }
    // Reached on success and failure alike, so the store never stays quiet after loading.
    store.setQuiet(false, now);
    return ok;
}

}  // namespace korvel::sandbox
