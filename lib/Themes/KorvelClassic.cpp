/*
 * Supplies the light look through ATheme's virtual methods: role colours from one constant
 * palette, text colours from the classic column of the shared style table, and toolkit settings
 * built anew on each call.
 */
#include "Themes/KorvelClassic.h"

namespace korvel {

namespace {
constexpr Palette classicPalette = {
    .textColor = 0xFF000000,
    .iconColor = 0xFF777777,
    .backgroundColor = 0xFFFFFFFF,
    .separatorColor = 0xFFEEEEEE,
    .barColor = 0xFFFFFFFF,
    .accentColor = 0xFF048EE9,
    .onAccentColor = 0xFFFFFFFF,
    .ownBubbleColor = 0xFFE8F3F9,
    .otherBubbleColor = 0xFFF5F5F5,
    .badgeColor = 0xFF09AEB2,
    .unimportantBadgeColor = 0xFF999999,
    .dateSeparatorColor = 0xCC606060,
    .dialogButtonColor = 0xFF048EE9,
    .loginBackgroundColor = 0xFF193B52,
    .imageBackgroundColor = 0xFFF4F4F4,
};
}  // namespace

const Palette& KorvelClassic::palette() const {
    return classicPalette;
}

Argb KorvelClassic::getTextColor(TextStyles style) const {
    return textStyleRow(style).classicColor;
}

// The slider and switch colours stay unset, so themeCss() derives the slider's from primary and
// writes no rule for the switch thumb.
ThemeData KorvelClassic::themeData() const {
    ThemeData data;
    data.colorScheme = Brightness::light;
    data.primary = brandColor;
    data.pageBackground = 0xFFFFFFFF;
    data.appBarBackground = brandColor;
    data.appBarForeground = 0xFFFFFFFF;
    return data;
}

}  // namespace korvel
