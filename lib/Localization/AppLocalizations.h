#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvel {

// The names of the interface texts (see Texts.def).
enum class Txt {
#define KORVEL_TEXT(name, en, de) name,
#include "Localization/Texts.def"
#undef KORVEL_TEXT
};

// The text table of one language.
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;
    virtual std::string_view localeName() const = 0;  // "en" or "de"
    virtual std::string_view text(Txt name) const = 0;
    std::string operator()(Txt name) const { return std::string(text(name)); }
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

}  // namespace korvel
