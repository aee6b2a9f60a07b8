#pragma once

#include <gtkmm/textview.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

typedef struct _GspellChecker GspellChecker;

namespace korvel {

class PersonalDictionary;

// Spell checking of a composer's text field: misspelled words underlined,
// suggestions and a choice of language in the field's context menu. Links,
// @names and emoji are never checked.
class ComposerSpelling {
public:
    explicit ComposerSpelling(Gtk::TextView& field);
    ~ComposerSpelling();
    ComposerSpelling(const ComposerSpelling&) = delete;
    ComposerSpelling& operator=(const ComposerSpelling&) = delete;

    void setEnabled(bool enabled);
    bool enabled() const;
    // A dictionary code such as "de_DE"; false when there is no such dictionary.
    bool setLanguage(const std::string& code);
    std::string language() const;
    // The user chose another language in the context menu.
    std::function<void(const std::string& code)> onLanguageChosen;

    // The dictionary for an interface language ("en", "de") when one is installed.
    static std::string languageFor(const std::string& interfaceLanguage);
    // Character ranges (offset, length) never checked: links, e-mail
    // addresses, @names and emoji.
    static std::vector<std::pair<std::size_t, std::size_t>> uncheckedRanges(const std::string& text);
    // The words currently marked as misspelled (after the checker has run).
    std::vector<std::string> misspelledWords() const;

private:
    // Tags what is not to be checked in the words around [from, to) (character
    // offsets): links, addresses and names hold no blanks, so what lies
    // between the blanks around a change is all it can alter. The tag changes
    // only where it differs, since gspell checks again whatever loses it.
    void markUnchecked(int from, int to);
    void markAllUnchecked();
    // The personal words of the checker's language into its session (gspell's
    // dictionary keeps no file of its own; see PersonalDictionary).
    void useDictionaryOf(const std::string& code);
    void feedSession();
    // Switches gspell off on the field, which must happen before the field is
    // torn down: a text view being destroyed gets a fresh buffer, and gspell,
    // still checking, would set itself up on it against a dead layout.
    void detach();
    static void onLanguageNotify(GObject*, GParamSpec*, gpointer self);
    static void onSessionCleared(GspellChecker*, gpointer self);
    static void onAddedToPersonal(GspellChecker*, const char* word, gpointer self);
    static void onAddedToSession(GspellChecker*, const char* word, gpointer self);
    static void onFieldDestroyed(GtkWidget*, gpointer self);

    Gtk::TextView& field_;
    GspellChecker* checker_ = nullptr;
    Glib::RefPtr<Gtk::TextTag> unchecked_;
    sigc::connection changed_;
    sigc::connection inserting_;
    sigc::connection erasing_;
    sigc::connection popup_;
    // What changed since the tags were last put right (offsets after the change).
    int changedFrom_ = -1;
    int changedTo_ = -1;
    std::shared_ptr<PersonalDictionary> dictionary_;
    sigc::connection dictionaryChanged_;
    // "Ignore all" in this field, kept across a fresh session.
    std::set<std::string> ignored_;
    std::vector<gulong> checkerHandlers_;
    gulong destroyHandler_ = 0;
    bool attached_ = true;
    bool settingLanguage_ = false;
};

}  // namespace korvel
