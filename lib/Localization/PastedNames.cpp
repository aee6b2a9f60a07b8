/*
 * Joins the localized screenshot word, a local time stamp and ".png"; the stamp stays empty if
 * GLib cannot format it.
 */
#include "Localization/PastedNames.h"

#include <memory>

namespace korvel {

std::string pastedPictureName(const AppLocalizations& texts, GDateTime* localTime) {
    std::unique_ptr<gchar, decltype(&g_free)> stamp(g_date_time_format(localTime, "%Y-%m-%d %H.%M.%S"), g_free);
    return texts(Txt::screenshotName) + " " + (stamp ? stamp.get() : "") + ".png";
}

}  // namespace korvel
