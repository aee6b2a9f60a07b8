/*
 * Keeps one process-wide locale name, taken from GLib's language list and reduced by ICU to
 * language and country. Until a name is recorded, readers get "en_US". They receive a reference to
 * the stored string, so a later recording also changes what a kept reference shows.
 */
#include "Localization/SystemLocale.h"

#include <glib.h>
#include <unicode/uloc.h>

namespace korvel {

namespace {
std::string& recordedLocale() {
    static std::string locale = "en_US";
    return locale;
}
}  // namespace

const std::string& systemLocale() {
    return recordedLocale();
}

void recordSystemLocale() {
    const char* const* names = g_get_language_names();
    recordedLocale() = canonicalLocale(names && names[0] ? names[0] : "");
}

void setSystemLocaleForTesting(const std::string& locale) {
    recordedLocale() = locale;
}

std::string canonicalLocale(const std::string& platformName) {
    std::string name = platformName;
    // Codeset and modifier are not part of a locale's identity here.
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return "en_US";
    UErrorCode status = U_ZERO_ERROR;
    char canonical[ULOC_FULLNAME_CAPACITY];
    uloc_canonicalize(name.c_str(), canonical, sizeof canonical, &status);
    char language[ULOC_LANG_CAPACITY] = {};
    char country[ULOC_COUNTRY_CAPACITY] = {};
    if (U_SUCCESS(status)) uloc_getLanguage(canonical, language, sizeof language, &status);
    if (U_SUCCESS(status)) uloc_getCountry(canonical, country, sizeof country, &status);
    // An ICU error, an empty language and "und" share one fallback, so the result names a language
    // in each case.
    if (U_FAILURE(status) || language[0] == '\0' || std::string(language) == "und") return "en_US";
    std::string result = language;
    // Script and variant are left out: "zh_Hans_CN" becomes "zh_CN". Without a country the
    // language stands alone.
    if (country[0] != '\0') result += std::string("_") + country;
    return result;
}

}  // namespace korvel
