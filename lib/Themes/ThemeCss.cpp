#include "Themes/ThemeCss.h"

#include <cstdio>

namespace korvel {

namespace {

// The same colour at another opacity (0..1).
Argb withAlpha(Argb color, double alpha) {
    // Adding 0.5 rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, or 0x80. The colour's
    // former opacity is replaced, not multiplied, and alpha must stay within 0..1 to fit the top
    // byte.
    auto a = static_cast<Argb>(alpha * 255.0 + 0.5);
    return (color & 0x00FFFFFF) | (a << 24);
}

std::string textRule(const ATheme& theme, TextStyles style) {
    TextStyle s = theme.getStyle(style);
    std::string body = "font-size: " + cssPx(s.fontSize) + "; font-weight: " + std::to_string(s.fontWeight) +
                       "; font-style: " + (s.italic ? "italic" : "normal") + "; color: " + cssColor(s.color) + ";";
    // The name begins with the three characters "ts-", which substr(3) drops below, so
    // "ts-listMain" yields "lk-listMain". A prefix of another length in styleClass() would break
    // that.
    std::string name = styleClass(style);
    std::string rule = "." + name + " { " + body + " }\n";
    // The same style for the links inside a label ("lk-" classes): colour only, never underlined.
    std::string lk = ".lk-" + name.substr(3);
    rule += lk + " link, " + lk + " link:visited, " + lk + " link:hover, " + lk +
            " link:active { color: " + cssColor(s.color) + "; text-decoration-line: none; }\n";
    return rule;
}

}  // namespace

// %g drops trailing zeros, so 16.0 is written as "16px".
std::string cssPx(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%gpx", value);
    return buf;
}

// CSS wants the opacity last and as a fraction, while Argb holds it in the top byte: 0xFF048EE9
// becomes "rgba(4,142,233,1)".
std::string cssColor(Argb color) {
    char buf[64];
    unsigned a = (color >> 24) & 0xFF, r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    std::snprintf(buf, sizeof buf, "rgba(%u,%u,%u,%.3g)", r, g, b, a / 255.0);
    return buf;
}

std::string styleClass(TextStyles style) {
    std::string name = toString(style);  // "TextStyles.listMain"
    return "ts-" + name.substr(name.find('.') + 1);
}

std::string themeCss(const ATheme& theme) {
    const Palette& p = theme.palette();
    ThemeData d = theme.themeData();
    const bool dark = d.colorScheme == Brightness::dark;
    auto s = [&](double v) { return cssPx(theme.scaledSize(v)); };

    std::string css;
    css.reserve(16384);
    for (std::size_t i = 0; i < textStylesCount; ++i) css += textRule(theme, static_cast<TextStyles>(i));

    // Pages and bars.
    css += ".page { background-color: " + cssColor(d.pageBackground) + "; }\n";
    css += ".appbar { background-color: " + cssColor(d.appBarBackground) + "; color: " + cssColor(d.appBarForeground) +
           "; min-height: " + s(56) + "; }\n";
    css += ".tabbar { background-color: " + cssColor(p.barColor) + "; border-top: 1px solid " +
           cssColor(p.separatorColor) + "; min-height: " + s(50) + "; }\n";
    Argb unselected = dark ? 0xB3FFFFFF : 0x8A000000;
    css +=
        ".tab, .tab:hover, .tab:active, .tab:checked { background: none; border: none; box-shadow: none; "
        "outline-color: transparent; padding: 0; margin: 0; border-radius: 0; color: " +
        cssColor(unselected) + "; }\n";
    css += ".tab:checked { color: " + cssColor(d.primary) + "; }\n";
    css += ".tab label { font-size: " + s(12) + "; color: inherit; }\n";
    css += ".tab:checked label { font-size: " + s(14) + "; }\n";

    // List rows: a flat tile with a hairline below.
    css += ".list-row { background: " + cssColor(p.backgroundColor) + "; border: none; border-bottom: 1px solid " +
           cssColor(p.separatorColor) +
           "; border-radius: 0; box-shadow: none; padding: 0; margin: 0; "
           "outline-color: transparent; min-height: 0; min-width: 0; }\n";
    css += ".list-row:hover { background-color: mix(" + cssColor(p.backgroundColor) + ", " +
           cssColor(dark ? 0xFFFFFFFF : 0xFF000000) + ", 0.04); }\n";
    css += ".list-row:active { background-color: mix(" + cssColor(p.backgroundColor) + ", " +
           cssColor(dark ? 0xFFFFFFFF : 0xFF000000) + ", 0.10); }\n";
    css += ".list-row label { min-height: 0; }\n";
    // The chat open beside the list.
    css += ".list-row.selected, .list-row.selected:hover { background-color: mix(" + cssColor(p.backgroundColor) +
           ", " + cssColor(d.primary) + ", " + (dark ? "0.28" : "0.12") + "); }\n";

    // Floating action button.
    css += ".fab, .fab:hover, .fab:active { background: " + cssColor(p.accentColor) +
           "; color: " + cssColor(p.onAccentColor) +
           "; border: none; border-radius: 9999px; padding: 0; min-width: 0; "
           "min-height: 0; box-shadow: 0 2px 4px rgba(0,0,0,0.3); }\n";
    css += ".fab:hover { background-color: mix(" + cssColor(p.accentColor) + ", " + cssColor(p.onAccentColor) +
           ", 0.08); }\n";

    // Settings rows.
    css += ".settings-row { background-color: " + cssColor(d.pageBackground) + "; border-bottom: 1px solid " +
           cssColor(p.separatorColor) + "; }\n";
    css += ".settings-action, .settings-action:hover, .settings-action:active { background: " +
           cssColor(d.pageBackground) + "; border: none; border-bottom: 1px solid " + cssColor(p.separatorColor) +
           "; border-radius: 0; box-shadow: none; padding: 0; margin: 0; outline-color: transparent; }\n";
    css += ".settings-action:hover { background-color: mix(" + cssColor(d.pageBackground) + ", " +
           cssColor(dark ? 0xFFFFFFFF : 0xFF000000) + ", 0.04); }\n";
    css += "switch:checked { background-color: " + cssColor(dark ? withAlpha(d.primary, 0.5) : d.primary) +
           "; border-color: " + cssColor(dark ? withAlpha(d.primary, 0.5) : d.primary) + "; }\n";
    css += "scale trough { background-image: none; background-color: " +
           cssColor(d.sliderInactiveTrack.value_or(withAlpha(d.primary, 0.24))) + "; border-color: transparent; }\n";
    css += "scale highlight { background-image: none; background-color: " +
           cssColor(d.sliderActiveTrack.value_or(d.primary)) + "; border-color: transparent; }\n";
    css += "scale slider { background-image: none; background-color: " + cssColor(d.sliderThumb.value_or(d.primary)) +
           "; border-color: " + cssColor(d.sliderThumb.value_or(d.primary)) + "; }\n";
    if (d.switchThumbOn)
        css +=
            "switch:checked slider { background-image: none; background-color: " + cssColor(*d.switchThumbOn) + "; }\n";
    if (d.switchThumbOff)
        css += "switch slider { background-image: none; background-color: " + cssColor(*d.switchThumbOff) + "; }\n";

    // Login screen.
    css += ".login { background-color: " + cssColor(p.loginBackgroundColor) + "; }\n";
    Argb loginText = theme.getTextColor(TextStyles::loginLabel);
    css +=
        ".login entry { background: transparent; border: none; border-radius: 0; box-shadow: none; "
        "border-bottom: 1px solid " +
        cssColor(withAlpha(loginText, 0.7)) + "; padding: " + s(4) +
        " 0; "
        "caret-color: " +
        cssColor(loginText) + "; }\n";
    css += ".login entry:focus { border-bottom: 2px solid " + cssColor(loginText) + "; }\n";
    css += ".login entry.error { border-bottom: 2px solid " + cssColor(theme.getTextColor(TextStyles::loginError)) +
           "; }\n";
    css += ".login entry selection { background-color: " + cssColor(withAlpha(loginText, 0.35)) + "; }\n";
    css += ".login-button, .login-button:hover, .login-button:active { background: " + cssColor(0xFFF4F4F4) +
           "; border: none; border-radius: " + s(4) + "; box-shadow: 0 1px 3px rgba(0,0,0,0.4); min-height: " + s(36) +
           "; padding: 0 " + s(16) + "; }\n";
    css += ".login-button:hover { background-color: " + cssColor(0xFFFFFFFF) + "; }\n";
    css += ".login-button:active { background-color: " + cssColor(0xFFDDDDDD) + "; }\n";

    // Confirmation dialog over a dimmed window.
    css += ".dialog-barrier { background-color: rgba(0,0,0,0.54); }\n";
    css += ".alert-dialog { background-color: " + cssColor(dark ? p.barColor : 0xFFFFFFFF) +
           "; border-radius: " + s(4) + "; box-shadow: 0 " + s(8) + " " + s(24) + " rgba(0,0,0,0.45); }\n";
    css +=
        ".alert-button, .alert-button:hover, .alert-button:active { background: none; border: none; "
        "box-shadow: none; padding: " +
        s(8) + "; min-width: " + s(64) + "; }\n";
    css += ".alert-button label { color: " + cssColor(p.dialogButtonColor) + "; }\n";
    css += ".alert-button:hover { background-color: " + cssColor(withAlpha(p.dialogButtonColor, 0.08)) + "; }\n";
    // A message opened from the search, for a moment.
    css += ".search-hit { background-color: " + cssColor(withAlpha(d.primary, 0.22)) + "; }\n";
    css += pageCss(theme);
    css += focusCss(theme);
    return css;
}

}  // namespace korvel
