/*
 * Simulates other users by running one random action per timer tick against the demo account's
 * data. Each tick acts, logs what happened and then arms the next one-shot timer with a new random
 * delay. An action picks a chat message, reaction, post, task or event by a single dice roll and
 * carries it out through Control. It needs a running GLib main loop, and the Bot must not outlive
 * its Sandbox.
 */
#include "Bot.h"

#include <glib.h>

#include "Core/Clock.h"
#include "Core/Log.h"
#include "Sandbox.h"
#include "Seed.h"

namespace korvel::sandbox {

namespace {

struct Lines {
    std::vector<std::string> messages, reactions;
    std::vector<std::pair<std::string, std::string>> posts, events;  // subject/title and text/location
};

// Parsing runs without exceptions, so a missing or broken bot.json leaves the lists empty. The
// defaults below then fill each empty list, which pick() relies on.
Lines readLines(const std::string& seedDir) {
    Lines l;
    gchar* text = nullptr;
    gsize len = 0;
    if (g_file_get_contents((seedDir + "/bot.json").c_str(), &text, &len, nullptr)) {
        Json j = Json::parse(text, text + len, nullptr, false);
        g_free(text);
        if (j.is_object()) {
            for (const auto& m : j.value("messages", Json::array()))
                if (m.is_string()) l.messages.push_back(m);
            for (const auto& r : j.value("reactions", Json::array()))
                if (r.is_string()) l.reactions.push_back(r);
            for (const auto& p : j.value("posts", Json::array()))
                if (p.is_object()) l.posts.emplace_back(p.value("subject", ""), p.value("text", ""));
            for (const auto& e : j.value("events", Json::array()))
                if (e.is_object()) l.events.emplace_back(e.value("title", ""), e.value("location", ""));
        }
    }
    if (l.messages.empty()) l.messages = {"Hallo!", "Any news?"};
    if (l.reactions.empty()) l.reactions = {"👍"};
    if (l.posts.empty()) l.posts = {{"Update", "Kurzes Update aus dem Team."}};
    if (l.events.empty()) l.events = {{"Abstimmung", "Raum 2.14"}};
    return l;
}

// The vector must not be empty: size() - 1 would wrap around and the index would lie outside it.
template <class T>
const T& pick(std::mt19937& r, const std::vector<T>& v) {
    return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(r)];
}

}  // namespace

Bot::Bot(Sandbox& sandbox, unsigned everySeconds)
    : sandbox_(sandbox), every_(everySeconds), random_(std::random_device{}()) {
    schedule();
}

Bot::~Bot() {
    // The pending callback holds a raw pointer to this object, so it must not fire after
    // destruction.
    if (timer_) g_source_remove(timer_);
}

void Bot::schedule() {
    // Somewhere between half and one and a half times the period.
    unsigned ms = every_ * 1000u;
    // For a period of 10 seconds the delay lies between 5000 and 15000 ms. The floor of 200 ms
    // below keeps a period of 0 from spinning the main loop.
    unsigned delay = std::uniform_int_distribution<unsigned>(ms / 2, ms + ms / 2)(random_);
    timer_ = g_timeout_add(
        std::max(200u, delay),
        +[](gpointer data) -> gboolean {
            auto* bot = static_cast<Bot*>(data);
            // This source ends when the callback returns, so its id is dropped now; schedule()
            // then stores the id of the new one.
            bot->timer_ = 0;
            std::string what = bot->act();
            if (!what.empty()) g_message("bot: %s", what.c_str());
            bot->schedule();
            return G_SOURCE_REMOVE;
        },
        this);
}

std::string Bot::act() {
    // Read once, at the first action, and kept for the life of the process; the demo account is
    // read again each time.
    static const Lines lines = readLines(sandbox_.seedDir());
    Store& store = sandbox_.service().store;
    DemoAccount demo = readDemoAccount(sandbox_.seedDir());
    const User* me = store.userByLogin(demo.username);
    if (!me) return {};
    Id meId = me->id;
    std::vector<Id> others;
    for (const auto& [id, u] : store.users())
        if (id != meId && !u.deleted) others.push_back(id);
    if (others.empty()) return {};
    Control& control = sandbox_.control();
    // 0 to 59 writes a message, 60 to 79 reacts, 80 to 86 posts, 87 to 89 assigns a task and 90 to
    // 99 invites to an event.
    int roll = std::uniform_int_distribution<int>(0, 99)(random_);
    std::int64_t now = Clock::nowSeconds();

    if (roll < 80) {
        // Only chats with at least one other member who is not deleted qualify, so the senders
        // list built below cannot be empty.
        std::vector<const Chat*> chats;
        for (const Chat* c : store.chatsOf(meId))
            for (Id m : c->members)
                if (m != meId && !store.user(m)->deleted) {
                    chats.push_back(c);
                    break;
                }
        if (chats.empty()) return {};
        const Chat* c = pick(random_, chats);
        std::vector<Id> senders;
        for (Id m : c->members)
            if (m != meId && !store.user(m)->deleted) senders.push_back(m);
        Id sender = pick(random_, senders);
        const Message* last = store.lastMessage(*c);
        // A reaction is an emoji sent as a reply to the last message. If there is none, or it is
        // the sender's own or records a member action, the roll falls through to an ordinary
        // message.
        if (roll >= 60 && last && last->senderId != sender && last->action == MemberAction::none) {
            std::string emoji = pick(random_, lines.reactions);
            control.postMessage(sender, c->id, emoji, 0, last->id);
            return store.displayName(sender) + " reacted " + emoji + " in chat " + std::to_string(c->id);
        }
        control.postMessage(sender, c->id, pick(random_, lines.messages));
        return store.displayName(sender) + " wrote in chat " + std::to_string(c->id);
    }
    Id from = pick(random_, others);
    if (roll < 90) {
        const auto& [subject, text] = pick(random_, lines.posts);
        bool task = roll >= 87;
        control.createPost(from, {meId}, subject, text, task);
        return store.displayName(from) + (task ? " assigned a task" : " posted") + " \"" + subject + "\"";
    }
    const auto& [title, location] = pick(random_, lines.events);
    // Starts on a full quarter hour (900 s), 8 to 672 quarters after the current one began, so
    // roughly two hours to seven days ahead. With now = 1000 and a draw of 8: (1 + 8) * 900 =
    // 8100.
    std::int64_t start = (now / 900 + std::uniform_int_distribution<int>(8, 7 * 96)(random_)) * 900;
    control.createEvent(from, {meId, from}, title, start, start + 3600, location);
    return store.displayName(from) + " invited to \"" + title + "\"";
}

}  // namespace korvel::sandbox
