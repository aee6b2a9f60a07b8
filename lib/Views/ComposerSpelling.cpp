#include "Views/ComposerSpelling.h"

#include <glibmm/main.h>
#include <gspell/gspell.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "Core/Utf8.h"
#include "Views/MessageText.h"
#include "Views/PersonalDictionary.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {

// gspell skips text under the tag of this name (the convention of
// GtkSourceView).
constexpr const char* uncheckedTagName = "gtksourceview:context-classes:no-spell-check";

// Besides pictographs this takes the characters that glue them together: the zero-width joiner
// 0x200D, the keycap mark 0x20E3, variation selectors and tag characters. Without them a composed
// emoji would break into several ranges with checked gaps between.
bool isEmoji(gunichar c) {
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2300 && c <= 0x23FF) ||
           (c >= 0x2B00 && c <= 0x2BFF) || c == 0x200D || c == 0x20E3 || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xE0020 && c <= 0xE007F) || c == 0x00A9 || c == 0x00AE || c == 0x2122;
}

// Compiled on the first call and kept for the life of the process, so callers must not unref it.
// (*UCP) has to stay at the very start; it lets \w match letters beyond ASCII. The lookbehind
// stops an @ inside a word from starting a name, and the final \w leaves closing punctuation out:
// "@anna." matches as "@anna".
GRegex* wordsNotChecked() {
    // Besides the links a bubble shows as links: "mailto:" ones, e-mail
    // addresses and @names.
    static GRegex* regex = g_regex_new(
        "(*UCP)mailto:\\S+"
        "|[\\w.+-]+@[\\w-]+(?:\\.[\\w-]+)+"
        "|(?<![\\w@])@[\\w.-]*\\w",
        GRegexCompileFlags(G_REGEX_OPTIMIZE), GRegexMatchFlags(0), nullptr);
    return regex;
}

// True when `item` is gspell's language submenu: one of its entries is named
// after a dictionary.
bool isLanguageItem(GtkWidget* item) {
    if (!GTK_IS_MENU_ITEM(item)) return false;
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    if (!submenu) return false;
    GList* entries = gtk_container_get_children(GTK_CONTAINER(submenu));
    bool found = false;
    for (GList* e = entries; e && !found; e = e->next) {
        const gchar* label = GTK_IS_MENU_ITEM(e->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(e->data)) : nullptr;
        if (!label) continue;
        // This list belongs to gspell and must not be freed, unlike `entries`.
        for (const GList* l = gspell_language_get_available(); l && !found; l = l->next)
            found = g_strcmp0(label, gspell_language_get_name(static_cast<const GspellLanguage*>(l->data))) == 0;
    }
    // Frees only the list cells; the menu items still belong to the submenu.
    g_list_free(entries);
    return found;
}

// Loading a dictionary takes some 15 ms, and every conversation opened makes
// a checker (switching chats makes one and drops the one before): the last
// one dropped is kept a while, with its dictionary, for the next composer.
constexpr unsigned spareSeconds = 120;
struct SpareChecker {
    GspellChecker* checker = nullptr;
    sigc::connection expiry;
};
SpareChecker& spare() {
    static SpareChecker kept;
    return kept;
}

GspellChecker* takeChecker() {
    SpareChecker& kept = spare();
    kept.expiry.disconnect();
    if (GspellChecker* checker = std::exchange(kept.checker, nullptr)) return checker;
    return gspell_checker_new(nullptr);
}

void giveBack(GspellChecker* checker) {
    SpareChecker& kept = spare();
    // Words ignored in one chat are not ignored in the next.
    gspell_checker_clear_session(checker);
    if (kept.checker) g_object_unref(kept.checker);
    kept.checker = checker;
    kept.expiry.disconnect();
    kept.expiry = Glib::signal_timeout().connect_seconds(
        [] {
            SpareChecker& unused = spare();
            if (unused.checker) g_object_unref(std::exchange(unused.checker, nullptr));
            return false;
        },
        spareSeconds);
}

// Ranges in order, those that touch or overlap as one: as a tag covers them.
std::vector<std::pair<int, int>> joined(const std::vector<std::pair<std::size_t, std::size_t>>& ranges, int base) {
    std::vector<std::pair<int, int>> spans;  // (from, to)
    for (const auto& [offset, length] : ranges) {
        const int from = base + int(offset), to = from + int(length);
        if (!spans.empty() && from <= spans.back().second)
            spans.back().second = std::max(spans.back().second, to);
        else
            spans.emplace_back(from, to);
    }
    return spans;
}

bool isBlank(gunichar c) {
    return g_unichar_isspace(c);
}

}  // namespace

ComposerSpelling::ComposerSpelling(Gtk::TextView& field) : field_(field) {
    auto buffer = field_.get_buffer();
    // The tag must exist before gspell looks at the buffer.
    unchecked_ = buffer->get_tag_table()->lookup(uncheckedTagName);
    if (!unchecked_) unchecked_ = buffer->create_tag(uncheckedTagName);
    checker_ = takeChecker();
    // Before gspell's own handlers (its inline checker connects once checking
    // is switched on): a fresh dictionary gets the personal words before
    // gspell checks the text against it.
    checkerHandlers_ = {
        g_signal_connect(checker_, "notify::language", G_CALLBACK(&onLanguageNotify), this),
        g_signal_connect(checker_, "session-cleared", G_CALLBACK(&onSessionCleared), this),
        g_signal_connect(checker_, "word-added-to-personal", G_CALLBACK(&onAddedToPersonal), this),
        g_signal_connect(checker_, "word-added-to-session", G_CALLBACK(&onAddedToSession), this),
    };
    useDictionaryOf(language());
    gspell_text_buffer_set_spell_checker(gspell_text_buffer_get_from_gtk_text_buffer(buffer->gobj()), checker_);
    GspellTextView* view = gspell_text_view_get_from_gtk_text_view(field_.gobj());
    gspell_text_view_set_enable_language_menu(view, TRUE);
    // Where the text changes, before the change; the tags are put right once it is done.
    auto include = [this](int from, int to) {
        changedFrom_ = changedFrom_ < 0 ? from : std::min(changedFrom_, from);
        changedTo_ = std::max(changedTo_, to);
    };
    inserting_ = buffer->signal_insert().connect(
        [include](const Gtk::TextIter& at, const Glib::ustring& text, int bytes) {
            include(at.get_offset(), at.get_offset() + int(g_utf8_strlen(text.data(), bytes)));
        },
        false);
    erasing_ = buffer->signal_erase().connect(
        [include](const Gtk::TextIter& from, const Gtk::TextIter&) { include(from.get_offset(), from.get_offset()); },
        false);
    changed_ = buffer->signal_changed().connect([this] {
        const int from = std::exchange(changedFrom_, -1), to = std::exchange(changedTo_, -1);
        if (from >= 0 && enabled()) markUnchecked(from, to);
    });
    // gspell names its language submenu in the desktop's language; the app's own text instead.
    popup_ = field_.signal_populate_popup().connect(
        [](Gtk::Widget* popup) {
            if (!GTK_IS_MENU(popup->gobj())) return;
            GList* items = gtk_container_get_children(GTK_CONTAINER(popup->gobj()));
            for (GList* i = items; i; i = i->next)
                if (isLanguageItem(GTK_WIDGET(i->data)))
                    gtk_menu_item_set_label(GTK_MENU_ITEM(i->data), uiText(Txt::spellCheckLanguages).c_str());
            g_list_free(items);
        },
        true);
    // Plain GObject: runs before the view's own teardown, also when the field goes first.
    destroyHandler_ = g_signal_connect(field_.gobj(), "destroy", G_CALLBACK(&onFieldDestroyed), this);
}

ComposerSpelling::~ComposerSpelling() {
    detach();
    dictionaryChanged_.disconnect();
    for (gulong handler : checkerHandlers_) g_signal_handler_disconnect(checker_, handler);
    giveBack(checker_);
}

void ComposerSpelling::detach() {
    if (!attached_) return;
    attached_ = false;
    changed_.disconnect();
    inserting_.disconnect();
    erasing_.disconnect();
    popup_.disconnect();
    g_signal_handler_disconnect(field_.gobj(), destroyHandler_);
    GspellTextView* view = gspell_text_view_get_from_gtk_text_view(field_.gobj());
    gspell_text_view_set_inline_spell_checking(view, FALSE);
    gspell_text_view_set_enable_language_menu(view, FALSE);
    // The checker goes on to another composer: this buffer no longer follows it.
    if (GtkTextBuffer* buffer = gtk_text_view_get_buffer(field_.gobj()))
        gspell_text_buffer_set_spell_checker(gspell_text_buffer_get_from_gtk_text_buffer(buffer), nullptr);
}

void ComposerSpelling::onFieldDestroyed(GtkWidget*, gpointer self) {
    static_cast<ComposerSpelling*>(self)->detach();
}

void ComposerSpelling::setEnabled(bool enabled) {
    if (!attached_) return;
    gspell_text_view_set_inline_spell_checking(gspell_text_view_get_from_gtk_text_view(field_.gobj()), enabled);
    gspell_text_view_set_enable_language_menu(gspell_text_view_get_from_gtk_text_view(field_.gobj()), enabled);
    if (enabled) markAllUnchecked();
}

// gspell holds the state itself; there is no second flag to keep in step.
bool ComposerSpelling::enabled() const {
    return gspell_text_view_get_inline_spell_checking(gspell_text_view_get_from_gtk_text_view(field_.gobj()));
}

bool ComposerSpelling::setLanguage(const std::string& code) {
    const GspellLanguage* language = gspell_language_lookup(code.c_str());
    if (!language) return false;
    // Setting the language emits notify::language before the call returns. The flag makes
    // onLanguageNotify() ignore that one, so onLanguageChosen reports only changes made elsewhere,
    // such as in the menu.
    settingLanguage_ = true;
    gspell_checker_set_language(checker_, language);
    settingLanguage_ = false;
    return true;
}

std::string ComposerSpelling::language() const {
    const GspellLanguage* language = gspell_checker_get_language(checker_);
    return language ? gspell_language_get_code(language) : "";
}

void ComposerSpelling::onLanguageNotify(GObject*, GParamSpec*, gpointer self) {
    auto* spelling = static_cast<ComposerSpelling*>(self);
    spelling->useDictionaryOf(spelling->language());
    if (spelling->settingLanguage_ || !spelling->onLanguageChosen) return;
    spelling->onLanguageChosen(spelling->language());
}

// "de" asks for de_DE and any other value for en_US. Without that dictionary gspell's default is
// taken, and with none at all the result is empty.
std::string ComposerSpelling::languageFor(const std::string& interfaceLanguage) {
    const char* code = interfaceLanguage == "de" ? "de_DE" : "en_US";
    if (gspell_language_lookup(code)) return code;
    const GspellLanguage* fallback = gspell_language_get_default();
    return fallback ? gspell_language_get_code(fallback) : "";
}

std::vector<std::pair<std::size_t, std::size_t>> ComposerSpelling::uncheckedRanges(const std::string& text) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (!g_utf8_validate(text.c_str(), gssize(text.size()), nullptr)) return ranges;
    auto offsetOf = [&](std::size_t bytes) {
        return std::size_t(g_utf8_pointer_to_offset(text.c_str(), text.c_str() + bytes));
    };
    // The links a bubble would show, as it finds them.
    std::size_t at = 0;
    for (const TextPiece& piece : splitLinks(text)) {
        const std::size_t length = std::size_t(g_utf8_strlen(piece.text.c_str(), gssize(piece.text.size())));
        if (piece.isLink) ranges.emplace_back(at, length);
        at += length;
    }
    auto inLink = [&](std::size_t offset) {
        for (const auto& [from, length] : ranges)
            if (offset >= from && offset < from + length) return true;
        return false;
    };
    GMatchInfo* match = nullptr;
    g_regex_match(wordsNotChecked(), text.c_str(), GRegexMatchFlags(0), &match);
    while (g_match_info_matches(match)) {
        gint start = 0, end = 0;
        g_match_info_fetch_pos(match, 0, &start, &end);
        const std::size_t from = offsetOf(std::size_t(start));
        if (!inLink(from)) ranges.emplace_back(from, offsetOf(std::size_t(end)) - from);
        g_match_info_next(match, nullptr);
    }
    g_match_info_free(match);
    std::sort(ranges.begin(), ranges.end());
    std::size_t offset = 0;
    for (const char* p = text.c_str(); *p; p = utf8Next(p), ++offset) {
        if (!isEmoji(g_utf8_get_char(p))) continue;
        if (!ranges.empty() && ranges.back().first + ranges.back().second == offset)
            ++ranges.back().second;
        else
            ranges.emplace_back(offset, 1);
    }
    return ranges;
}

void ComposerSpelling::onSessionCleared(GspellChecker*, gpointer self) {
    static_cast<ComposerSpelling*>(self)->feedSession();
}

void ComposerSpelling::onAddedToPersonal(GspellChecker*, const char* word, gpointer self) {
    auto* spelling = static_cast<ComposerSpelling*>(self);
    if (spelling->dictionary_ && word) spelling->dictionary_->add(word);
}

void ComposerSpelling::onAddedToSession(GspellChecker*, const char* word, gpointer self) {
    if (word) static_cast<ComposerSpelling*>(self)->ignored_.insert(word);
}

void ComposerSpelling::useDictionaryOf(const std::string& code) {
    dictionaryChanged_.disconnect();
    dictionary_ = code.empty() ? nullptr : PersonalDictionary::forLanguage(code);
    if (dictionary_)
        // A fresh session: gspell checks the whole text again once it is fed.
        dictionaryChanged_ = dictionary_->signalChanged().connect([this] { gspell_checker_clear_session(checker_); });
    feedSession();
}

void ComposerSpelling::feedSession() {
    EnchantDict* dict = gspell_checker_get_enchant_dict(checker_);
    if (!dict) return;
    if (dictionary_) {
        for (const std::string& word : dictionary_->words()) enchant_dict_add_to_session(dict, word.c_str(), -1);
        for (const std::string& word : dictionary_->excluded())
            enchant_dict_remove_from_session(dict, word.c_str(), -1);
    }
    for (const std::string& word : ignored_) enchant_dict_add_to_session(dict, word.c_str(), -1);
}

void ComposerSpelling::markAllUnchecked() {
    markUnchecked(0, field_.get_buffer()->get_char_count());
}

void ComposerSpelling::markUnchecked(int from, int to) {
    auto buffer = field_.get_buffer();
    const int count = buffer->get_char_count();
    Gtk::TextIter start = buffer->get_iter_at_offset(std::clamp(from, 0, count));
    Gtk::TextIter end = buffer->get_iter_at_offset(std::clamp(to, 0, count));
    if (!start.is_start() && !start.backward_find_char(&isBlank)) start = buffer->begin();
    if (!start.is_start()) start.forward_char();
    if (!end.is_end() && !isBlank(end.get_char())) end.forward_find_char(&isBlank);
    const int base = start.get_offset();
    const auto wanted = joined(uncheckedRanges(buffer->get_text(start, end, true).raw()), base);
    std::vector<std::pair<int, int>> tagged;
    for (Gtk::TextIter at = start; at < end;) {
        if (!at.has_tag(unchecked_)) {
            if (!at.forward_to_tag_toggle(unchecked_)) break;
            continue;
        }
        Gtk::TextIter stop = at;
        stop.forward_to_tag_toggle(unchecked_);
        if (stop > end) stop = end;
        tagged.emplace_back(at.get_offset(), stop.get_offset());
        at = stop;
    }
    if (tagged == wanted) return;
    buffer->remove_tag(unchecked_, start, end);
    for (const auto& [spanFrom, spanTo] : wanted)
        buffer->apply_tag(unchecked_, buffer->get_iter_at_offset(spanFrom), buffer->get_iter_at_offset(spanTo));
}

std::vector<std::string> ComposerSpelling::misspelledWords() const {
    std::vector<std::string> words;
    auto buffer = field_.get_buffer();
    Glib::RefPtr<Gtk::TextTag> tag;
    // gspell underlines with a tag of its own, the only one that underlines.
    buffer->get_tag_table()->foreach ([&](const Glib::RefPtr<Gtk::TextTag>& candidate) {
        if (candidate->property_underline_set() && candidate->property_underline() != Pango::UNDERLINE_NONE)
            tag = candidate;
    });
    if (!tag) return words;
    Gtk::TextIter it = buffer->begin();
    while (!it.is_end()) {
        // Walks from toggle to toggle. With "helo wrld" both underlined, 0 to 4 gives the first
        // word, the next toggle is at 5, and 5 to 9 gives the second. No further toggle ends the
        // search.
        if (!it.starts_tag(tag)) {
            if (!it.forward_to_tag_toggle(tag)) break;
            continue;
        }
        Gtk::TextIter end = it;
        end.forward_to_tag_toggle(tag);
        words.push_back(buffer->get_text(it, end, true).raw());
        it = end;
    }
    return words;
}

}  // namespace korvel
