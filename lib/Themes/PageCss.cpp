// The look of the pages above the main screen: their bars, input fields,
// member chips and the group image picker.
#include "Themes/ThemeCss.h"

namespace korvel {

std::string pageCss(const ATheme& theme) {
    const Palette& p = theme.palette();
    ThemeData d = theme.themeData();
    auto s = [&](double v) { return cssPx(theme.scaledSize(v)); };
    const std::string flat =
        "background: none; border: none; border-radius: 0; box-shadow: none; padding: 0; margin: 0; "
        "min-width: 0; min-height: 0; outline-color: transparent;";

    std::string css;
    css += ".appbar-button, .appbar-button:hover, .appbar-button:active { " + flat +
           " color: " + cssColor(d.appBarForeground) + "; }\n";
    css += ".appbar-button:hover { background-color: rgba(255,255,255,0.08); }\n";

    // One-line fields with an underline that thickens while the field has focus.
    Argb underline = (p.textColor & 0x00FFFFFF) | 0x6B000000;
    css += ".text-field { border-bottom: 1px solid " + cssColor(underline) + "; padding: " + s(4) + " 0 " + s(4) +
           " 0; }\n";
    css +=
        ".text-field.focused { border-bottom: 2px solid " + cssColor(d.primary) + "; padding-bottom: " + s(3) + "; }\n";
    css += ".text-field entry { background: none; border: none; box-shadow: none; padding: 0; min-height: " + s(24) +
           "; caret-color: " + cssColor(p.textColor) + "; }\n";

    // The chosen members.
    css += ".chip-area.with-chips { border-bottom: 1px solid " + cssColor(p.separatorColor) + "; }\n";
    css += ".chip-area flowboxchild { padding: 0; }\n";
    css += ".chip { background-color: " + cssColor(p.otherBubbleColor) + "; border-radius: 9999px; padding: " + s(4) +
           "; }\n";
    css += ".chip-delete, .chip-delete:hover, .chip-delete:active { " + flat + " color: " + cssColor(p.iconColor) +
           "; }\n";

    // The group image picker.
    css += ".image-pick, .image-pick:hover, .image-pick:active { " + flat + " }\n";
    css += ".image-remove, .image-remove:hover, .image-remove:active { " + flat +
           " background-color: " + cssColor(p.backgroundColor) +
           "; border-radius: 9999px; color: " + cssColor(p.iconColor) + "; }\n";
    css += ".submit-progress { color: " + cssColor(p.accentColor) + "; }\n";
    return css;
}

}  // namespace korvel
