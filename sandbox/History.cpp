// A long German history in the demo user's chats, to try the message search
// by hand: everyday dispatch talk with umlauts, ß, compounds and plurals,
// spread over the past months before the seeded messages.
#include <algorithm>
#include <map>
#include <random>

#include "Seed.h"

namespace korvel::sandbox {

namespace {

// The empty entry stands for a message without an opening.
const char* const kOpenings[] = {
    "Kurze Info:", "Hallo zusammen,",      "Moin!", "Achtung:", "Zur Erinnerung:", "Update:", "Frage:",
    "Danke,",      "Grüße aus dem Lager,", ""};
// Each subject can meet any entry of kPredicates, whose verbs are singular, so a new subject must
// be singular too and bring its article.
const char* const kSubjects[] = {"Die Projektbesprechung",
                                 "Der Tourenplan",
                                 "Die Übergabe",
                                 "Die Lieferung",
                                 "Der Kundentermin",
                                 "Die Fahrzeugübergabe",
                                 "Die Wochenplanung",
                                 "Der Schichtplan",
                                 "Die Lagerübergabe",
                                 "Die Inventur",
                                 "Die Straßensperrung",
                                 "Das Sommerfest",
                                 "Die Besprechung",
                                 "Die Rückfrage von Müller",
                                 "Die Änderung am Angebot",
                                 "Die Rechnung für Größenordnung B"};
// Without a full stop, which is added when the sentence is put together.
const char* const kPredicates[] = {"ist auf Montag verschoben",
                                   "fällt leider aus",
                                   "ist erledigt",
                                   "braucht noch eine Freigabe",
                                   "steht im Besprechungsraum an",
                                   "klappt wie besprochen",
                                   "ist jetzt im Ordner Tourenplanung",
                                   "hat sich um eine Stunde verschoben",
                                   "muss bis Freitag fertig sein",
                                   "geht an die Zentrale",
                                   "läuft über die Hauptstraße",
                                   "ist mit den Paletten durch"};
const char* const kTails[] = {"Bitte kurz bestätigen.",
                              "Danke euch!",
                              "Bei Fragen einfach melden.",
                              "Schöne Grüße",
                              "Treffpunkt ist die Laderampe.",
                              "Ich melde mich später.",
                              "Die Unterlagen liegen im Büro.",
                              "Wer übernimmt die Frühschicht?",
                              "👍",
                              ""};

}  // namespace

// Spreads count messages over the demo user's chats that have more than one member. It throws if
// the demo account isn't in the store, and does nothing if there is no such chat or count is not
// positive.
void generateHistory(Service& service, int count, const std::string& seedDir, std::int64_t now) {
    Store& store = service.store;
    const User* me = store.userByLogin(readDemoAccount(seedDir).username);
    if (!me) throw std::runtime_error("the demo account is not among the people");
    std::vector<Id> chats;
    for (const Chat* chat : store.chatsOf(me->id))
        if (chat->members.size() > 1) chats.push_back(chat->id);
    if (chats.empty() || count <= 0) return;

    // The fixed seed makes the picks repeat from run to run for the same build, fixture and count.
    // An extra call of any() shifts the picks after it.
    std::mt19937 random(27);
    // Gives an index from 0 to n - 1. n must not be 0, or n - 1 would wrap around to the largest
    // std::size_t; the chats are checked above, and each has at least two members.
    auto any = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    // From about 14 months ago up to each chat's first seeded message, oldest first.
    const std::int64_t day = 86400;
    const std::int64_t first = now - 420 * day;
    std::map<Id, std::int64_t> seededFrom;
    for (Id chatId : chats) {
        // Where the generated history of a chat ends. If its oldest seeded message is 30 days old,
        // that is one minute before that message; if all are younger than 14 days, or there are
        // none, it is 14 days before now.
        std::int64_t earliest = now - 14 * day;
        for (Id id : store.chat(chatId)->messageIds)
            if (const Message* m = store.message(id)) earliest = std::min(earliest, m->sentAt - 60);
        seededFrom[chatId] = earliest;
    }
    for (int i = 0; i < count; ++i) {
        Id chatId = chats[any(chats.size())];
        // Keeps the span positive even if a chat has a seeded message older than the 420 days.
        const std::int64_t last = std::max(first + 1, seededFrom[chatId]);
        // Multiplies before dividing, since i / count alone would be 0 in whole numbers. With a
        // span of 406 days, message 500 of 1000 lands 203 days after first. i stays below count,
        // so last itself is never reached. Within one chat the times never go back; between chats
        // with different ends they may.
        std::int64_t at = first + (last - first) * i / count;
        const Chat* chat = store.chat(chatId);
        Id sender = chat->members[any(chat->members.size())];
        // Opening, subject, predicate and tail make up the text, for example "Moin! Der Tourenplan
        // ist erledigt. Danke euch!" An empty opening or tail brings no stray space with it.
        std::string text = kOpenings[any(std::size(kOpenings))];
        if (!text.empty()) text += ' ';
        text +=
            std::string(kSubjects[any(std::size(kSubjects))]) + ' ' + kPredicates[any(std::size(kPredicates))] + '.';
        if (std::string tail = kTails[any(std::size(kTails))]; !tail.empty()) text += ' ' + tail;
        store.postMessage(chatId, sender, text, 0, 0, {}, at, at);
    }
    // The service answers pages in sent-time order, as if they had come in order.
    for (Id chatId : chats) store.sortMessagesBySentTime(chatId);
}

}  // namespace korvel::sandbox
