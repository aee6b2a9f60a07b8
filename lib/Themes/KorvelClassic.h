/*
 * Fills in ATheme's pure virtual methods with light colours; sizes are inherited unchanged.
 */
#pragma once

#include "Themes/ATheme.h"

namespace korvel {

// The light theme.
class KorvelClassic : public ATheme {
public:
    const Palette& palette() const override;
    Argb getTextColor(TextStyles style) const override;
    ThemeData themeData() const override;
};

}  // namespace korvel
