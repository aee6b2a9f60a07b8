#pragma once

#include <string>
#include <vector>

#include "Core/Task.h"

namespace korvel {

// Start-up sequence of a main-window process: system locale, TLS trust,
// connection timeout, settings. Always true.
Task<bool> initHelper();

// The canonical system locale recorded by initHelper ("de_DE", or "en_US").
const std::string& systemLocale();
// Canonicalises a platform locale name ("de_DE.UTF-8" -> "de_DE"); "en_US" when
// it cannot be read or means nothing ("C", "und").
std::string canonicalLocale(const std::string& platformName);

}  // namespace korvel
