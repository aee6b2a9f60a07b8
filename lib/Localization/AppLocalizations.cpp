#include "Localization/AppLocalizations.h"

#include <array>

namespace korvel {

namespace {
struct Pair {
    std::string_view en, de;
};
constexpr Pair texts[] = {
#define KORVEL_TEXT(name, en, de) {en, de},
#include "Localization/Texts.def"
#undef KORVEL_TEXT
};
}  // namespace

std::string_view AppLocalizationsEn::text(Txt name) const { return texts[static_cast<std::size_t>(name)].en; }

std::string_view AppLocalizationsDe::text(Txt name) const { return texts[static_cast<std::size_t>(name)].de; }

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const std::string& locale) {
    std::string language = locale.substr(0, locale.find_first_of("_-"));
    if (language == "de") return std::make_unique<AppLocalizationsDe>();
    if (language == "en") return std::make_unique<AppLocalizationsEn>();
    throw UnsupportedLocaleError("AppLocalizations: no text table for the unsupported locale \"" + locale + "\"");
}

}  // namespace korvel
