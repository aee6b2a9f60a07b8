#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Themes/DesktopAppearance.h"
#include "Themes/StyleNames.h"

namespace korvel {

// A colour as 0xAARRGGBB.
using Argb = std::uint32_t;

inline constexpr Argb brandColor = 0xFF193B52;

// The colours screens use by role.
struct Palette {
    Argb textColor;
    Argb iconColor;
    Argb backgroundColor;
    Argb separatorColor;
    Argb barColor;
    Argb accentColor;
    Argb onAccentColor;
    Argb ownBubbleColor;
    Argb otherBubbleColor;
    Argb badgeColor;
    Argb unimportantBadgeColor;
    Argb dateSeparatorColor;
    Argb dialogButtonColor;
    Argb loginBackgroundColor;
    Argb imageBackgroundColor;
};

// A text style as screens apply it; the font family is the toolkit's default.
struct TextStyle {
    double fontSize = 0;  // scaled
    int fontWeight = 400;
    bool italic = false;
    double lineHeight = 1.0;  // multiplier of the font size
    Argb color = 0;
};

// The window-wide toolkit settings of a theme. Unset colours keep the toolkit's own.
struct ThemeData {
    Brightness colorScheme = Brightness::light;
    Argb primary = 0;
    Argb pageBackground = 0;
    Argb appBarBackground = 0;
    Argb appBarForeground = 0;
    std::optional<Argb> sliderActiveTrack;
    std::optional<Argb> sliderInactiveTrack;
    std::optional<Argb> sliderThumb;
    std::optional<Argb> switchThumbOn;
    std::optional<Argb> switchThumbOff;
};

// The look of the interface. Every size passes through the one UI scaling factor all
// themes share (the settings set it), so a theme object never goes stale on a scaling change.
class ATheme {
public:
    virtual ~ATheme() = default;

    virtual const Palette& palette() const = 0;
    virtual Argb getTextColor(TextStyles style) const = 0;
    virtual ThemeData themeData() const = 0;

    static void setUiScalingFactor(double factor);
    static double uiScalingFactor();

    // value × the UI scaling factor, rounded to whole pixels, halves away from zero.
    double scaledSize(double value) const;
    double getTextPadding(Sizes size) const;
    double getBoxPadding(Sizes size) const;
    double getElementSize(Elements element) const;
    // A new record on every call.
    TextStyle getStyle(TextStyles style) const;
    // Background of a round placeholder avatar, picked by the length of its text.
    Argb getListImageColor(std::string_view text) const;

protected:
    // One row of the text style table; each theme takes its own colour column.
    struct TextStyleRow {
        double size;
        int weight;
        bool italic;
        double lineHeight;
        Argb classicColor;
        Argb darkColor;
    };
    static const TextStyleRow& textStyleRow(TextStyles style);
};

}  // namespace korvel
