#include "ViewControllers/MessageSearchViewController.h"

#include <gdk/gdkkeysyms.h>
#include <glib.h>
#include <glibmm/main.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/window.h>

#include <set>
#include <utility>

#include "Core/Clock.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/UserManager.h"
#include "Localization/AppLocalizations.h"
#include "Localization/DateFormatter.h"
#include "Localization/SystemLocale.h"
#include "Session/HistoryFiller.h"
#include "Store/AccountStore.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/Navigation.h"
#include "Views/Accessibility.h"
#include "Views/PageStack.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {

// Typing pauses this long before a search: one search per word, not per key.
constexpr int kDebounceMs = 150;
// Given to each pass separately, so the list can grow past it: 50 word hits and 20 new ones from
// the second pass make 70 rows.
constexpr int kHitLimit = 50;

// Compares the whole name, so anything but exactly "de" gets the English texts.
bool german() {
    return uiTexts().localeName() == "de";
}

std::string say(const char* english, const char* germanText) {
    return german() ? germanText : english;
}

}  // namespace

// An empty sender or date is left out together with its comma. Chat "Team", sender "Ana", no date
// and a snippet with "plan" marked give "Team, Ana: see plan"; the mark bytes 1 and 2 are dropped,
// as they are not text to be read aloud.
std::string MessageSearchViewController::sentence(const std::string& chat, const std::string& sender,
                                                  const std::string& date, const std::string& snippet) {
    std::string plain;
    for (char c : snippet)
        if (c != '\x01' && c != '\x02') plain.push_back(c);
    std::string out = chat;
    if (!sender.empty()) out += ", " + sender;
    if (!date.empty()) out += ", " + date;
    return out + ": " + plain;
}

// Byte 1 starts a found word and byte 2 ends it. The text between marks is escaped run by run, so
// the bold tags added here are not escaped themselves while an ampersand or angle bracket in a
// message stays plain text.
std::string MessageSearchViewController::snippetMarkup(const std::string& snippet) {
    std::string markup;
    bool bold = false;
    std::size_t start = 0;
    auto flush = [&](std::size_t end) {
        if (end <= start) return;
        // The length is passed because a run does not end in a null byte. GLib allocates the
        // result, hence the g_free.
        gchar* escaped = g_markup_escape_text(snippet.data() + start, static_cast<gssize>(end - start));
        markup += escaped;
        g_free(escaped);
    };
    // Goes one step past the last character so that the end of the text flushes the final run like
    // a mark does: for "ab" without marks, i = 2 writes both letters and then leaves the loop
    // before snippet[2] is examined.
    for (std::size_t i = 0; i <= snippet.size(); ++i) {
        if (i < snippet.size() && snippet[i] != '\x01' && snippet[i] != '\x02') continue;
        flush(i);
        start = i + 1;
        if (i == snippet.size()) break;
        // Marks that do not pair up never make unbalanced markup.
        if (snippet[i] == '\x01' && !bold) {
            markup += "<b>";
            bold = true;
        } else if (snippet[i] == '\x02' && bold) {
            markup += "</b>";
            bold = false;
        }
    }
    // Closes a word whose end mark is absent, since Pango rejects markup with an open tag.
    if (bold) markup += "</b>";
    return markup;
}

std::string MessageSearchViewController::reachText(std::int64_t since, const std::string& language,
                                                   const std::string& dateLocale) {
    SearchReach every;
    every.since = since;
    every.allKnown = true;
    return reachText(every, language, dateLocale);
}

std::string MessageSearchViewController::reachText(const SearchReach& reach, const std::string& language,
                                                   const std::string& dateLocale) {
    if (!reach.since) return "";
    std::unique_ptr<AppLocalizations> texts;
    try {
        texts = lookupAppLocalizations(language);
    } catch (const UnsupportedLocaleError&) {
        texts = std::make_unique<AppLocalizationsEn>();
    }
    DateTime date = DateTime::fromSeconds(*reach.since);
    const std::string thisYear = DateFormatter::formatSkeleton(DateTime{Clock::nowMicros() / 1000}, "y", dateLocale);
    const bool sameYear = DateFormatter::formatSkeleton(date, "y", dateLocale) == thisYear;
    std::string text = (*texts)(Txt::searchedSincePrefix) +
                       DateFormatter::formatSkeleton(date, sameYear ? "MMMMd" : "yMMMMd", dateLocale);
    // Until it is every chat's, the reach says in how many of them.
    if (!reach.everyChat())
        text += (*texts)(Txt::searchedChatsPrefix) + std::to_string(reach.chats) + (*texts)(Txt::searchedChatsOf) +
                (reach.allKnown ? "" : (*texts)(Txt::searchedChatsAtLeast)) + std::to_string(reach.allChats) +
                (*texts)(Txt::searchedChatsSuffix);
    return text + (*texts)(Txt::searchedSinceSuffix);
}

MessageSearchViewController::MessageSearchViewController(std::optional<std::int64_t> chatId, const std::string& typed)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      chatId_(chatId),
      appBar_(chatId ? say("Search in this chat", "In diesem Chat suchen")
                     : say("Search messages", "Nachrichten durchsuchen")) {
    const ATheme& theme = currentTheme();
    addClass(*this, "page");
    if (LocalStore* store = accountStore()) {
        index_ = std::make_unique<SearchIndex>(store->path());
        worker_ = std::make_unique<SearchWorker>(store->path());
    }
    pack_start(appBar_, Gtk::PACK_SHRINK);

    const int pad = px(theme.scaledSize(16));
    entry_.set_placeholder_text(say("Words, from:name, in:chat", "Wörter, from:Name, in:Chat"));
    setAccessibleName(entry_, appBar_.title());
    entry_.set_margin_top(px(theme.scaledSize(8)));
    entry_.set_margin_start(pad);
    entry_.set_margin_end(pad);
    entry_.set_text(typed);
    entry_.signal_changed().connect([this] { schedule(); });
    entry_.signal_key_press_event().connect(sigc::mem_fun(*this, &MessageSearchViewController::onEntryKey), false);
    entry_.signal_activate().connect([this] {
        // The hits shown are the text's own: the first at once.
        if (!debounce_.connected() && !wordRunning_ && !hits_.empty()) {
            openHit(0);
            return;
        }
        if (debounce_.connected()) searchNow();
        openWhenFound_ = searching();
    });
    pack_start(entry_, Gtk::PACK_SHRINK);

    cut_.set_text(uiText(Txt::searchQueryCut));
    cut_.set_xalign(0);
    cut_.set_line_wrap(true);
    cut_.set_margin_start(pad);
    cut_.set_margin_end(pad);
    cut_.set_margin_top(px(theme.scaledSize(6)));
    setTextStyle(cut_, TextStyles::listSub);
    cut_.set_no_show_all(true);
    pack_start(cut_, Gtk::PACK_SHRINK);

    reach_.set_xalign(0);
    reach_.set_line_wrap(true);
    reach_.set_margin_start(pad);
    reach_.set_margin_end(pad);
    reach_.set_margin_top(px(theme.scaledSize(6)));
    reach_.set_margin_bottom(px(theme.scaledSize(6)));
    setTextStyle(reach_, TextStyles::listSub);
    reach_.set_no_show_all(true);
    pack_start(reach_, Gtk::PACK_SHRINK);

    // While the filler has older messages to read, the search may reach further.
    further_.set_label(say("Keep looking further back", "Weiter zurück suchen"));
    further_.set_relief(Gtk::RELIEF_NONE);
    further_.set_halign(Gtk::ALIGN_START);
    further_.set_margin_start(pad - px(theme.scaledSize(8)));
    further_.set_no_show_all(true);
    further_.signal_clicked().connect([this] {
        lookingFurther_ = true;
        HistoryFiller::instance().hurry();
        showReach();
    });
    pack_start(further_, Gtk::PACK_SHRINK);
    progress_ = HistoryFiller::instance().progressed().connect([this] { onHistoryProgress(); });

    results_.set_selection_mode(Gtk::SELECTION_BROWSE);
    setAccessibleName(results_, say("Messages found", "Gefundene Nachrichten"));
    results_.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        if (row && row->get_index() >= 0) openHit(static_cast<std::size_t>(row->get_index()));
    });
    // Up from the first hit goes back to the field.
    results_.signal_key_press_event().connect(
        [this](GdkEventKey* event) {
            if ((event->state & gtk_accelerator_get_default_mod_mask()) != 0) return false;
            if (event->keyval != GDK_KEY_Up && event->keyval != GDK_KEY_KP_Up) return false;
            Gtk::ListBoxRow* first = results_.get_row_at_index(0);
            if (!first || !first->is_focus()) return false;
            entry_.grab_focus_without_selecting();
            return true;
        },
        false);
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.add(results_);
    pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);

    empty_.set_text(say("No messages found", "Keine Nachrichten gefunden"));
    setTextStyle(empty_, TextStyles::listSub);
    empty_.set_margin_top(pad);
    empty_.set_valign(Gtk::ALIGN_START);
    empty_.set_no_show_all(true);
    pack_start(empty_, Gtk::PACK_SHRINK);
    show_all();

    signal_map().connect([this] {
        // Back from a hit the focus returns to it; else to the field, to type on.
        Gtk::ListBoxRow* row = openedHit_ ? results_.get_row_at_index(static_cast<int>(*openedHit_)) : nullptr;
        openedHit_.reset();
        if (row && row->get_mapped()) {
            row->grab_focus();
        } else {
            entry_.grab_focus_without_selecting();
            entry_.set_position(-1);
        }
    });
    if (!typed.empty()) searchNow();
}

// The timer and the progress signal capture `this` and must be cut here. The second pass cannot be
// disconnected, so its callback checks the token instead.
MessageSearchViewController::~MessageSearchViewController() {
    *alive_ = false;
    debounce_.disconnect();
    progress_.disconnect();
}

void MessageSearchViewController::open(PageStack& stack, std::optional<std::int64_t> chatId, const std::string& typed) {
    stack.closeModal();
    // The page puts the focus in its field, after what was typed, as it maps.
    // With the focus still on the page below, the stack would move it on to
    // the first hit and give it back by a grab that selects the typed text,
    // which the next key would replace.
    if (auto* window = dynamic_cast<Gtk::Window*>(stack.get_toplevel())) window->unset_focus();
    stack.push(std::make_unique<MessageSearchViewController>(chatId, typed), PageStack::Side::list);
}

void MessageSearchViewController::schedule() {
    debounce_.disconnect();
    openWhenFound_ = focusWhenFound_ = false;
    // Said as the text grows past the bounds, before the pause in typing.
    showCut(search::parse(entry_.get_text().raw()).cut);
    debounce_ = Glib::signal_timeout().connect(
        [this] {
            searchNow();
            return false;
        },
        kDebounceMs);
}

void MessageSearchViewController::searchNow() {
    debounce_.disconnect();
    search::Query query = search::parse(entry_.get_text().raw());
    showCut(query.cut);
    if (!worker_ || query.empty()) {
        ++generation_;
        if (worker_) worker_->cancel();
        wordRunning_ = compoundRunning_ = false;
        hits_.clear();
        wordHitCount_ = 0;
        showHits();
        actOnFound();
        return;
    }
    startSearch(std::move(query), false);
}

void MessageSearchViewController::startSearch(search::Query query, bool more) {
    const unsigned generation = ++generation_;
    // The hits shown stay until the new ones come.
    wordRunning_ = true;
    compoundRunning_ = !more && SearchIndex::hasCompoundPass(query);
    std::weak_ptr<bool> alive = alive_;
    worker_->search(std::move(query), scope(), kHitLimit, !more,
                    [this, alive, generation, more](SearchWorker::Found found) {
                        auto token = alive.lock();
                        if (!token || !*token || generation != generation_) return;
                        if (!found.insideWords) {
                            wordRunning_ = false;
                            compoundRunning_ = !found.last;
                            if (more) {
                                const std::size_t first = appendNew(std::move(found.hits));
                                if (hits_.size() > first)
                                    showHits(first);
                                else
                                    showReach();
                            } else {
                                hits_ = std::move(found.hits);
                                wordHitCount_ = hits_.size();
                                showHits();
                            }
                        } else {
                            compoundRunning_ = false;
                            showHits(appendNew(std::move(found.hits)));
                        }
                        actOnFound();
                    });
}

void MessageSearchViewController::actOnFound() {
    if (!openWhenFound_ && !focusWhenFound_) return;
    // Nothing yet, but the pass inside longer words may find some.
    if (hits_.empty() && searching()) return;
    const bool open = openWhenFound_;
    openWhenFound_ = focusWhenFound_ = false;
    if (hits_.empty()) return;
    if (open) {
        openHit(0);
    } else if (Gtk::ListBoxRow* first = results_.get_row_at_index(0); first && entry_.is_focus()) {
        results_.select_row(*first);
        first->grab_focus();
    }
}

void MessageSearchViewController::showCut(bool cut) {
    if (cut == cutShown_) return;
    cutShown_ = cut;
    cut_.set_visible(cut);
    // The field itself says so to a screen reader, which hears it once as it comes.
    entry_.get_accessible()->set_description(cut ? cut_.get_text() : "");
    if (cut) announce(entry_, cut_.get_text());
}

std::unique_ptr<Gtk::Widget> MessageSearchViewController::rowFor(const SearchHit& hit) {
    const ATheme& theme = currentTheme();
    // A chat the list screen has not loaded is named as the store keeps it.
    ChatPtr chat = ChatManager::instance().storedChat(hit.chatId);
    const std::string chatName = chat ? chat->mainText() : "";
    UserPtr user = UserManager::instance().getById(hit.senderId);
    const std::string sender = user && !user->displayName.empty() ? user->displayName : hit.sender;
    const std::string date =
        DateFormatter::formatDate(uiTexts(), DateTime::fromSeconds(hit.sent)).value_or(std::string());

    auto row = std::make_unique<Gtk::ListBoxRow>();
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    // Plain text: names come from other users.
    auto* where = Gtk::make_managed<Gtk::Label>(chatId_ ? sender : chatName + " · " + sender);
    where->set_xalign(0);
    where->set_ellipsize(Pango::ELLIPSIZE_END);
    setTextStyle(*where, TextStyles::listMain);
    auto* when = Gtk::make_managed<Gtk::Label>(date);
    setTextStyle(*when, TextStyles::listSub);
    top->pack_start(*where, Gtk::PACK_EXPAND_WIDGET);
    top->pack_end(*when, Gtk::PACK_SHRINK);
    auto* text = Gtk::make_managed<Gtk::Label>();
    text->set_markup(snippetMarkup(hit.snippet));
    text->set_xalign(0);
    text->set_line_wrap(true);
    text->set_lines(2);
    text->set_ellipsize(Pango::ELLIPSIZE_END);
    setTextStyle(*text, TextStyles::listSub);
    column->pack_start(*top, Gtk::PACK_SHRINK);
    column->pack_start(*text, Gtk::PACK_SHRINK);
    const int pad = px(theme.scaledSize(16));
    column->set_margin_start(pad);
    column->set_margin_end(pad);
    column->set_margin_top(px(theme.scaledSize(8)));
    column->set_margin_bottom(px(theme.scaledSize(8)));
    row->add(*column);
    // The row is read as one sentence; its labels would only repeat it.
    setAccessibleName(*row, sentence(chatName, sender, date, hit.snippet));
    for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{where, when, text}) hideFromScreenReader(*part);
    row->show_all();
    return row;
}

// With `first` above 0, the rows before it must already be in the list: 12 rows shown and 15 hits
// with first = 12 append rows 12 to 14.
void MessageSearchViewController::showHits(std::size_t first) {
    // The rows shown stay (and the focus on one of them): later hits are added below.
    if (first == 0) {
        // The rows were released from rowFor's unique_ptr and are not managed, so removing one
        // does not free it.
        for (Gtk::Widget* row : results_.get_children()) {
            results_.remove(*row);
            delete row;
        }
    }
    for (std::size_t i = first; i < hits_.size(); ++i) results_.append(*rowFor(hits_[i]).release());
    const bool typed = !search::parse(entry_.get_text().raw()).empty();
    empty_.set_visible(typed && hits_.empty() && !compoundRunning_);
    scroller_.set_visible(!hits_.empty());
    showReach();
}

void MessageSearchViewController::showReach() {
    std::string text;
    if (index_) text = reachText(index_->reach(), std::string(uiTexts().localeName()), systemLocale());
    if (compoundRunning_)
        text += (text.empty() ? "" : " · ") + say("looking inside longer words…", "suche auch in längeren Wörtern…");
    reach_.set_text(text);
    reach_.set_visible(!text.empty());
    // Offered once something was searched, until every chat is read to its start.
    const bool typed = !search::parse(entry_.get_text().raw()).empty();
    const bool more = index_ && !HistoryFiller::instance().finished();
    further_.set_visible(typed && more);
    further_.set_sensitive(!lookingFurther_);
    further_.set_label(lookingFurther_ ? say("Looking further back…", "Suche weiter zurück…")
                                       : say("Keep looking further back", "Weiter zurück suchen"));
}

void MessageSearchViewController::onHistoryProgress() {
    if (HistoryFiller::instance().finished()) lookingFurther_ = false;
    showReach();
    search::Query query = search::parse(entry_.get_text().raw());
    // A search still to come or running shows the new messages anyway.
    if (!worker_ || query.empty() || searching()) return;
    // The word pass again; hits not shown yet go below, the focus stays.
    startSearch(std::move(query), true);
}

SearchScope MessageSearchViewController::scope() const {
    SearchScope scope;
    if (chatId_) scope.chatIds.push_back(*chatId_);
    return scope;
}

// Chat and message id together identify a hit. With 3 hits listed and `more` holding one of them
// and two others, hits_ grows to 5 and 3 is returned, the value showHits needs to add just the new
// rows.
std::size_t MessageSearchViewController::appendNew(std::vector<SearchHit> more) {
    std::set<std::pair<std::int64_t, std::int64_t>> shown;
    for (const auto& hit : hits_) shown.insert({hit.chatId, hit.messageId});
    const std::size_t first = hits_.size();
    for (auto& hit : more)
        if (!shown.count({hit.chatId, hit.messageId})) hits_.push_back(std::move(hit));
    return first;
}

bool MessageSearchViewController::onEntryKey(GdkEventKey* event) {
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != 0) return false;
    if (event->keyval != GDK_KEY_Down && event->keyval != GDK_KEY_KP_Down) return false;
    if (debounce_.connected()) searchNow();
    // The hits of the text typed are still to come: the first row when they do.
    if (wordRunning_ || (hits_.empty() && searching())) {
        focusWhenFound_ = true;
        return true;
    }
    Gtk::ListBoxRow* first = results_.get_row_at_index(0);
    if (!first) return false;
    results_.select_row(*first);
    first->grab_focus();
    return true;
}

void MessageSearchViewController::openHit(std::size_t index) {
    if (index >= hits_.size()) return;
    const SearchHit hit = hits_[index];
    auto& openChat = screenFactories().chat;
    PageStack* stack = PageStack::of(*this);
    if (!openChat || !stack) return;
    if (Gtk::ListBoxRow* row = results_.get_row_at_index(static_cast<int>(index))) results_.select_row(*row);
    openedHit_ = index;
    // The messages around the hit from the store, however far back it is;
    // older ones come from the service as the reader scrolls.
    if (index_)
        MessageManager::instance().addStoredMessages(hit.chatId, index_->messagesThrough(hit.chatId, hit.messageId));
    auto page = openChat(hit.chatId, ChatManager::instance().storedChat(hit.chatId));
    if (auto* chat = dynamic_cast<ChatViewController*>(page.get())) chat->showMessage(hit.messageId);
    // In place of the hit opened before, beside the results.
    stack->open(std::move(page));
}

}  // namespace korvel
