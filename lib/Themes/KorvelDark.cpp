/*
 * Supplies the dark look: constant role colours, the dark column of the shared text style table,
 * and toolkit settings that also fill in the optional slider and switch colours.
 */
#include "Themes/KorvelDark.h"

namespace korvel {

namespace {
constexpr Palette darkPalette = {
    .textColor = 0xFFF8F8F8,
    .iconColor = 0xDDBBBEC0,
    .backgroundColor = 0xFF0E2028,
    .separatorColor = 0xFF1E3038,
    .barColor = 0xFF182C38,
    .accentColor = 0xFFF8F8F8,
    .onAccentColor = 0xFF193B52,
    .ownBubbleColor = 0xFF444055,
    .otherBubbleColor = 0xFF555555,
    .badgeColor = 0xFFFFA456,
    .unimportantBadgeColor = 0xFFAAAAAA,
    .dateSeparatorColor = 0xDDEEEEEE,
    .dialogButtonColor = 0xFFE7C4A2,
    .loginBackgroundColor = 0xFF182C38,
    .imageBackgroundColor = 0xFF182C38,
};
}  // namespace

const Palette& KorvelDark::palette() const {
    return darkPalette;
}

Argb KorvelDark::getTextColor(TextStyles style) const {
    return textStyleRow(style).darkColor;
}

ThemeData KorvelDark::themeData() const {
    ThemeData data;
    data.colorScheme = Brightness::dark;
    data.primary = 0xFFE7C4A2;
    // Repeats the palette's background colour by value, as the next line does its bar colour;
    // change both places together or pages and list rows drift apart.
    data.pageBackground = 0xFF0E2028;
    data.appBarBackground = 0xFF182C38;
    data.appBarForeground = 0xFFF8F8F8;
    // Without a value here the slider parts would fall back to shades of primary.
    data.sliderActiveTrack = 0xEECCCCCC;
    data.sliderInactiveTrack = 0xCC666666;
    data.sliderThumb = 0xFFFCFCFC;
    data.switchThumbOn = 0xFFFCFCFC;
    data.switchThumbOff = 0xFFAAAAAA;
    return data;
}

}  // namespace korvel
