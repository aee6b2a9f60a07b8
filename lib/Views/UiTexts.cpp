/*
 * Keeps one text table for the whole process, English at first, and swaps it when the chosen
 * language changes. A pinned language takes precedence over the desktop's list. A reference from
 * uiTexts() must not be held across a swap, which destroys the old table.
 */
#include "Views/UiTexts.h"

#include <glib.h>
#include <unicode/uloc.h>

#include <memory>

namespace korvel {

namespace {
std::unique_ptr<AppLocalizations>& table() {
    static std::unique_ptr<AppLocalizations> current = lookupAppLocalizations("en");
    return current;
}
std::string& pinned() {
    static std::string language;
    return language;
}

// The language part of a locale name, with deprecated codes replaced ("iw" → "he").
std::string languageOf(const std::string& locale) {
    // Cuts off encoding and modifier: "de_DE.UTF-8@euro" becomes "de_DE", and "C.UTF-8" becomes
    // "C", which counts as no language.
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return "";
    UErrorCode status = U_ZERO_ERROR;
    char canonical[ULOC_FULLNAME_CAPACITY] = {};
    uloc_canonicalize(name.c_str(), canonical, sizeof canonical, &status);
    char language[ULOC_LANG_CAPACITY] = {};
    if (U_SUCCESS(status)) uloc_getLanguage(canonical, language, sizeof language, &status);
    // An ICU failure gives an empty text, so the caller moves on to the next locale.
    return U_SUCCESS(status) ? std::string(language) : std::string();
}
}  // namespace

const AppLocalizations& uiTexts() {
    return *table();
}

std::string uiText(Txt name) {
    return std::string(table()->text(name));
}

std::string chooseInterfaceLanguage(const std::vector<std::string>& preferredLocales) {
    for (const std::string& locale : preferredLocales) {
        std::string language = languageOf(locale);
        // For "fr_FR", "de_AT", "en" the result is "de": French is skipped and the order decides
        // between the other two.
        if (language == "en" || language == "de") return language;
    }
    return "en";
}

std::string updateInterfaceLanguage() {
    std::string language = pinned();
    if (language.empty()) {
        std::vector<std::string> names;
        for (const char* const* n = g_get_language_names(); n && *n; ++n) names.emplace_back(*n);
        language = chooseInterfaceLanguage(names);
    }
    if (table()->localeName() != language) table() = lookupAppLocalizations(language);
    return language;
}

void setInterfaceLanguageForTesting(const std::string& language) {
    pinned() = language;
    updateInterfaceLanguage();
}

}  // namespace korvel
