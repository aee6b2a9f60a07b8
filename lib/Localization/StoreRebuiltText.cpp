#include "Localization/StoreRebuiltText.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace korvel {

bool takesSingular(const AppLocalizations& texts, std::size_t count) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string locale(texts.localeName());
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status) || !rules) return count == 1;
    return rules->select(static_cast<double>(count)) == icu::UnicodeString(u"one");
}

std::string storeRebuiltText(const AppLocalizations& texts, std::size_t messages, std::size_t drafts) {
    std::string text = texts(Txt::storeRebuilt);
    struct Part {
        std::size_t count;
        Txt one, many;
    };
    std::vector<Part> kept;
    if (messages > 0) kept.push_back({messages, Txt::keptMessageSuffix, Txt::keptMessagesSuffix});
    if (drafts > 0) kept.push_back({drafts, Txt::keptDraftSuffix, Txt::keptDraftsSuffix});
    if (kept.empty()) return text;
    text += " ";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) text += texts(Txt::keptAnd);
        text += std::to_string(kept[i].count) + texts(takesSingular(texts, kept[i].count) ? kept[i].one : kept[i].many);
    }
    // Two things kept are a plural subject, whatever their counts.
    const bool singular = kept.size() == 1 && takesSingular(texts, kept[0].count);
    return text + texts(singular ? Txt::keptOneSuffix : Txt::keptManySuffix);
}

}  // namespace korvel
