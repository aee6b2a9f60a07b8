// The keyboard focus ring: drawn in the theme's colours on every control that
// can take the focus, over the flat looks that hide the toolkit's own ring.
#include "Themes/ThemeCss.h"

namespace korvel {

std::string focusCss(const ATheme& theme) {
    const Palette& p = theme.palette();
    ThemeData d = theme.themeData();
    const bool dark = d.colorScheme == Brightness::dark;
    auto s = [&](double v) { return cssPx(theme.scaledSize(v)); };
    const std::string width = s(2);
    auto ring = [&](Argb color, const std::string& offset) {
        return " { outline-style: solid; outline-width: " + width + "; outline-offset: " + offset +
               "; outline-color: " + cssColor(color) + "; }\n";
    };
    // On the page: the accent (light) or the primary colour (dark); on the bars their foreground.
    const Argb onPage = dark ? d.primary : p.accentColor;
    const std::string inset = "-" + width;

    std::string css;
    css +=
        "*:focus, button:focus, .list-row:focus, .settings-action:focus, .alert-button:focus, "
        ".image-pick:focus, .image-remove:focus, .chip-delete:focus, .login-button:focus, "
        "switch:focus, scale:focus, checkbutton:focus check, radiobutton:focus radio, .message-row:focus" +
        ring(onPage, inset);
    css += ".appbar-button:focus, .appbar .list-row:focus" + ring(d.appBarForeground, inset);
    css += ".tab:focus, .tab:checked:focus" + ring(d.primary, inset);
    css += ".fab:focus" + ring(p.onAccentColor, inset);
    css += ".login-button:focus" + ring(0xFF000000, inset);
    return css;
}

}  // namespace korvel
