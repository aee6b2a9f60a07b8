#pragma once

#include <string>

namespace korvel {

// The canonical system locale recorded at start ("de_DE", or "en_US").
const std::string& systemLocale();
// Records the first of the platform's language names, canonicalised.
void recordSystemLocale();
// Pins the recorded system locale (tests that depend on it).
void setSystemLocaleForTesting(const std::string& locale);
// Canonicalises a platform locale name ("de_DE.UTF-8" -> "de_DE"); "en_US" when
// it cannot be read or means nothing ("C", "und").
std::string canonicalLocale(const std::string& platformName);

}  // namespace korvel
