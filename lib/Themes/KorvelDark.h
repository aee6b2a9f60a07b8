/*
 * Overrides only the colour side of ATheme; sizes, paddings and font metrics stay shared.
 */
#pragma once

#include "Themes/ATheme.h"

namespace korvel {

// The dark theme.
class KorvelDark : public ATheme {
public:
    const Palette& palette() const override;
    Argb getTextColor(TextStyles style) const override;
    ThemeData themeData() const override;
};

}  // namespace korvel
