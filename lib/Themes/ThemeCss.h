#pragma once

#include <string>

#include "Themes/ATheme.h"

namespace korvel {

// "12.5px" for 12.5.
std::string cssPx(double value);

// "rgba(25,59,82,1)" for 0xFF193B52.
std::string cssColor(Argb color);

// The CSS class that carries a text style: "ts-listMain" for TextStyles::listMain.
std::string styleClass(TextStyles style);

// The whole window's look as one style sheet: the palette, every text style
// and the scaled sizes of the recurring elements, read from the theme now (the
// scaling factor included). Screens only attach class names.
std::string themeCss(const ATheme& theme);
// The part of it for the pages above the main screen (PageCss.cpp).
std::string pageCss(const ATheme& theme);
// The keyboard focus ring, last so that it wins over the flat looks (FocusCss.cpp).
std::string focusCss(const ATheme& theme);

}  // namespace korvel
