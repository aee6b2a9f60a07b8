#pragma once

#include <string>
#include <vector>

#include "Localization/AppLocalizations.h"

namespace korvel {

// The text table of the main window. Chosen from the desktop's preferred
// locales when the window is built; English until then.
const AppLocalizations& uiTexts();
std::string uiText(Txt name);

// Picks "en" or "de": the first preferred locale whose language is one of them
// (after replacing deprecated language codes), else "en".
std::string chooseInterfaceLanguage(const std::vector<std::string>& preferredLocales);
// Chooses again from g_get_language_names(); returns the language now in use.
std::string updateInterfaceLanguage();
// Pins the language (tests); an empty text chooses from the desktop again.
void setInterfaceLanguageForTesting(const std::string& language);

}  // namespace korvel
