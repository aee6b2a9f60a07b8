#pragma once

#include <glib.h>

#include <string>

#include "Localization/AppLocalizations.h"

namespace korvel {

// The file name a pasted picture is sent under, from the local time it was
// pasted: "Screenshot 2026-12-15 14.09.03.png" ("Bildschirmfoto …" in German).
std::string pastedPictureName(const AppLocalizations& texts, GDateTime* localTime);

}  // namespace korvel
