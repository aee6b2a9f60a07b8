#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The names of the interface texts (see Texts.def).
enum class Txt {
#define KORVEL_TEXT(name, en, de) name,
#include "Localization/Texts.def"
#undef KORVEL_TEXT
};

class AppLocalizationsDelegate;

// The text table of one language.
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;
    virtual std::string_view localeName() const = 0;  // "en" or "de"
    virtual std::string_view text(Txt name) const = 0;
    std::string operator()(Txt name) const { return std::string(text(name)); }

    // The loader a window is configured with.
    static const AppLocalizationsDelegate& delegate();
    // The supported interface languages, in order of preference: "en", "de".
    static const std::vector<std::string>& supportedLocales();
    // The table of a window for the desktop's preferred locales (most wanted
    // first): the first one whose language has a table, else English.
    static std::unique_ptr<AppLocalizations> forPreferredLocales(const std::vector<std::string>& preferred);
    // The table for code without a window: the language of the system locale
    // recorded at start ("de" from "de_DE"). Throws UnsupportedLocaleError for a
    // language without a table; callers log that and carry on without texts.
    static std::unique_ptr<AppLocalizations> forSystemLocale();
};

class AppLocalizationsEn : public AppLocalizations {
public:
    std::string_view localeName() const override { return "en"; }
    std::string_view text(Txt name) const override;
};

class AppLocalizationsDe : public AppLocalizations {
public:
    std::string_view localeName() const override { return "de"; }
    std::string_view text(Txt name) const override;
};

class UnsupportedLocaleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The table for a locale's language ("de_AT" → German); throws
// UnsupportedLocaleError for a language without a table.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const std::string& locale);

// The language code of a locale name ("de_AT", "de-AT" → "de") after the
// replacement of deprecated subtags ("iw" → "he", "in" → "id", "mo" → "ro").
std::string normalizedLanguage(const std::string& locale);

// Loads text tables for a window. Stateless; the tables never change at run time.
class AppLocalizationsDelegate {
public:
    // The locale's normalised language is "en" or "de"; country and script
    // parts do not matter.
    bool isSupported(const std::string& locale) const;
    // lookupAppLocalizations(locale), at once.
    std::unique_ptr<AppLocalizations> load(const std::string& locale) const;
    bool shouldReload(const AppLocalizationsDelegate& old) const;
};

}  // namespace korvel
