#pragma once

#include <gtkmm/textview.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

typedef struct _GspellChecker GspellChecker;

namespace korvel {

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
    void markUnchecked();
    // Switches gspell off on the field, which must happen before the field is
    // torn down: a text view being destroyed gets a fresh buffer, and gspell,
    // still checking, would set itself up on it against a dead layout.
    void detach();
    static void onLanguageNotify(GObject*, GParamSpec*, gpointer self);
    static void onFieldDestroyed(GtkWidget*, gpointer self);

    Gtk::TextView& field_;
    GspellChecker* checker_ = nullptr;
    Glib::RefPtr<Gtk::TextTag> unchecked_;
    sigc::connection changed_;
    sigc::connection popup_;
    gulong languageHandler_ = 0;
    gulong destroyHandler_ = 0;
    bool attached_ = true;
    bool settingLanguage_ = false;
};

}  // namespace korvel
