// Bulk data for benchmarks: many chats, messages, notifications and events for
// the demo user, made deterministically from the bot's lines.
#include <glib.h>

#include <random>

#include "Seed.h"

namespace korvel::sandbox {

// Fills the store with bulk data around the demo user, who must already be in it together with at
// least one other person who is not deleted. Chats with their messages come first, then the older
// history, then posts and tasks that notify the demo user, then events. One random generator with
// a fixed seed feeds the picks in sequence, so adding or reordering a pick changes the data that
// follows. Failures are thrown as exceptions for the caller to handle.
void generateScale(Service& service, const ScaleOptions& scale, const std::string& seedDir, std::int64_t now) {
    Store& store = service.store;
    const User* me = store.userByLogin(readDemoAccount(seedDir).username);
    if (!me) throw std::runtime_error("the demo account is not among the people");
    Id meId = me->id;
    std::vector<Id> others;
    for (const auto& [id, u] : store.users())
        if (id != meId && !u.deleted) others.push_back(id);
    // any() computes n - 1, which would wrap around for an empty list; the fallback lines further
    // down prevent the same.
    if (others.empty()) throw std::runtime_error("no other people to fill chats with");

    std::vector<std::string> lines;
    gchar* text = nullptr;
    gsize len = 0;
    if (g_file_get_contents((seedDir + "/bot.json").c_str(), &text, &len, nullptr)) {
        Json j = Json::parse(text, text + len, nullptr, false);
        g_free(text);
        if (j.is_object())
            for (const auto& m : j.value("messages", Json::array()))
                if (m.is_string()) lines.push_back(m);
    }
    if (lines.empty()) lines = {"Hallo!", "Any news?"};

    std::mt19937 random(42);
    auto any = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const std::int64_t day = 86400;

    for (int i = 0; i < scale.chats; ++i) {
        std::vector<Id> members{meId};
        std::size_t extra = 2 + any(3);
        for (std::size_t k = 0; k < extra; ++k) members.push_back(others[any(others.size())]);
        std::int64_t created = now - 60 * day;
        Id chat = store.createChat(members[1], true, members, "Bench group " + std::to_string(i + 1), "", created);
        const Chat* c = store.chat(chat);
        // Spread the messages up to a moment that differs per chat, so the list has an order.
        std::int64_t last = now - 60 - i * 37;
        for (int k = 0; k < scale.messages; ++k) {
            // Spaces the messages evenly, the final one landing exactly on last: 60 seconds ago in
            // the first chat, 97 in the second.
            std::int64_t at = created + 3600 + (last - created - 3600) * (k + 1) / std::max(1, scale.messages);
            Id sender = c->members[any(c->members.size())];
            store.postMessage(chat, sender, lines[any(lines.size())], 0, 0, {}, at, at);
        }
    }
    generateHistory(service, scale.history, seedDir, now);
    for (int i = 0; i < scale.notifications; ++i) {
        Id from = others[any(others.size())];
        std::int64_t at = now - 90 * day + (90 * day) * (i + 1) / std::max(1, scale.notifications);
        // Every third item is a task: i = 2, 5, 8 and so on.
        bool task = i % 3 == 2;
        Id post = store.createPost(from, {meId}, (task ? "Aufgabe " : "Beitrag ") + std::to_string(i + 1),
                                   lines[any(lines.size())], task, 0, at, at);
        // Items with an odd i are marked read, so about half stay unread.
        if (i % 2)
            for (const Notification* n : store.notificationsOf(meId))
                if (n->postId == post) store.setNotificationUnread(n->id, false, at);
    }
    for (int i = 0; i < scale.events; ++i) {
        Event e;
        e.creatorId = others[any(others.size())];
        e.title = "Termin " + std::to_string(i + 1);
        e.location = "Raum " + std::to_string(1 + any(20));
        // Counts in quarter hours, 96 to a day, so starts fall on :00, :15, :30 or :45. With 4
        // events the steps are 4320 quarters, or 45 days.
        e.start = (now / 900 + 8 + (180 * 96) * (i + 1) / std::max(1, scale.events)) * 900;
        e.end = e.start + 3600;
        e.invitees[meId] = Invite{i % 5 == 0 ? invited : accepted, now};
        store.createEvent(std::move(e), now);
    }
}

}  // namespace korvel::sandbox
