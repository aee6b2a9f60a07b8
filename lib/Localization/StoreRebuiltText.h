#pragma once

#include <cstddef>
#include <string>

#include "Localization/AppLocalizations.h"

namespace korvel {

// What the user is told once after the account's store file was replaced:
// "The local copy of your messages was rebuilt. 2 unsent messages and 1
// draft were kept.", the counts in the table's language and by its plural
// rules; only the first sentence when nothing was kept.
std::string storeRebuiltText(const AppLocalizations& texts, std::size_t messages, std::size_t drafts);

// Whether `count` takes the singular form in the table's language (CLDR's
// plural category "one").
bool takesSingular(const AppLocalizations& texts, std::size_t count);

}  // namespace korvel
