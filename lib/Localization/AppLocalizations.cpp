/*
 * Resolves a locale name to the English or German interface texts. A name is first reduced to its
 * language code, from which the loader builds a table object or throws UnsupportedLocaleError. The
 * table objects hold no texts of their own and read one shared array. A window's preferred locales
 * are tested before loading and end in English, while the system locale is loaded directly, so
 * there the exception reaches the caller.
 */
#include "Localization/AppLocalizations.h"

#include <unicode/locid.h>

#include <algorithm>

#include "Localization/SystemLocale.h"

namespace korvel {

namespace {
struct Pair {
    std::string_view en, de;
};
// Expanded from the same Texts.def as the Txt enumerators, so an enumerator's value is its index
// here.
constexpr Pair texts[] = {
#define KORVEL_TEXT(name, en, de) {en, de},
#include "Localization/Texts.def"
#undef KORVEL_TEXT
};

// Keep in step with lookupAppLocalizations(): a language accepted here but missing there makes
// load() throw after isSupported() said yes.
bool hasTable(const std::string& language) {
    return language == "en" || language == "de";
}
}  // namespace

std::string_view AppLocalizationsEn::text(Txt name) const {
    return texts[static_cast<std::size_t>(name)].en;
}

std::string_view AppLocalizationsDe::text(Txt name) const {
    return texts[static_cast<std::size_t>(name)].de;
}

std::string normalizedLanguage(const std::string& locale) {
    // Without a codeset or modifier the search gives npos and the whole name stays. "de-AT.UTF-8"
    // becomes "de-AT", then "de_AT" below.
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    std::replace(name.begin(), name.end(), '-', '_');
    // ICU's full canonicalisation applies the alias data (uloc_canonicalize
    // keeps "iw" as it is).
    icu::Locale parsed(name.c_str());
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale canonical = parsed;
    canonical.canonicalize(status);
    const icu::Locale& chosen = U_SUCCESS(status) && !canonical.isBogus() ? canonical : parsed;
    std::string language = chosen.getLanguage();
    if (language.empty()) language = name.substr(0, name.find('_'));
    return language;
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const std::string& locale) {
    std::string language = normalizedLanguage(locale);
    if (language == "de") return std::make_unique<AppLocalizationsDe>();
    if (language == "en") return std::make_unique<AppLocalizationsEn>();
    throw UnsupportedLocaleError("AppLocalizations: no text table for the unsupported locale \"" + locale + "\"");
}

bool AppLocalizationsDelegate::isSupported(const std::string& locale) const {
    return hasTable(normalizedLanguage(locale));
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(const std::string& locale) const {
    return lookupAppLocalizations(locale);
}

bool AppLocalizationsDelegate::shouldReload(const AppLocalizationsDelegate&) const {
    return false;
}

const AppLocalizationsDelegate& AppLocalizations::delegate() {
    static const AppLocalizationsDelegate instance;
    return instance;
}

const std::vector<std::string>& AppLocalizations::supportedLocales() {
    static const std::vector<std::string> locales{"en", "de"};
    return locales;
}

std::unique_ptr<AppLocalizations> AppLocalizations::forPreferredLocales(const std::vector<std::string>& preferred) {
    for (const auto& locale : preferred)
        if (delegate().isSupported(locale)) return delegate().load(locale);
    // An empty list ends here too. The front entry is "en", which has a table.
    return delegate().load(supportedLocales().front());
}

std::unique_ptr<AppLocalizations> AppLocalizations::forSystemLocale() {
    const std::string& system = systemLocale();
    return delegate().load(system.substr(0, system.find('_')));
}

}  // namespace korvel
