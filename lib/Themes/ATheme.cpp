/*
 * Answers a theme's size, text style and avatar colour questions from constant tables indexed by
 * enum value. Each size is stored unscaled and multiplied by one file-level factor when it is
 * read, so a change of factor shows in the next call on any theme object. Colours take the other
 * route: getStyle() asks the virtual getTextColor(), and the concrete theme picks its column from
 * the row that textStyleRow() returns. The order of every table has to follow its enum, since
 * nothing but the position links a row to its name.
 */
#include "Themes/ATheme.h"

#include <array>
#include <cmath>

namespace korvel {

namespace {

// The array length comes from sizesCount, so an extra name does not compile, but a forgotten one
// leaves a null pointer at the end that toString() would then read.
constexpr std::array<const char*, sizesCount> sizeNames = {"tiny", "small", "medium", "large", "huge", "titleBar"};

// These strings also become CSS class names through styleClass(), so changing one changes the
// class its widgets must carry.
constexpr std::array<const char*, textStylesCount> textStyleNames = {
    "listMain",
    "listSub",
    "listSubSpecialAction",
    "listDate",
    "listImage",
    "listImageMedium",
    "listImageSmall",
    "listBadge",
    "listSetting",
    "loginLabel",
    "loginButton",
    "loginError",
    "chatNewMessage",
    "chatMessage",
    "chatDate",
    "chatMessageSpecialAction",
    "chatMessageLink",
    "chatAttachmentText",
    "chatAttachmentQuote",
    "chatAttachmentQuoteAuthor",
    "chatDateSeparator",
    "chatQuote",
    "chatQuoteAuthor",
    "imageAppBar",
    "appBar",
    "appBarSmall",
    "appBarLarge",
    "alertButton",
    "chip",
};

constexpr std::array<const char*, elementsCount> elementNames = {
    "chatBoxBorder",
    "chatNewMessageMin",
    "chatNewMessageMax",
    "chatSendButton",
    "groupChatMessageAvatar",
    "listBadge",
    "listBadgeUnimportant",
    "listItemRow",
    "settingsRow",
    "largeSettingsRow",
    "chatIcons",
    "fileAttachmentIcons",
    "removeImageIcon",
    "fileAttachmentsRow",
    "quoteRow",
    "floatingActionButton",
};

// Pixels at factor 1.0; the getters scale them, so scaled values don't belong in the table.
struct Padding {
    double text;
    double box;
};

// Indexed by Sizes.
constexpr std::array<Padding, sizesCount> paddings = {{
    {2, 2},    // tiny
    {8, 4},    // small
    {16, 8},   // medium
    {32, 12},  // large
    {48, 32},  // huge
    {16, 10},  // titleBar
}};

// Indexed by Elements.
constexpr std::array<double, elementsCount> elementSizes = {
    8,   // chatBoxBorder
    32,  // chatNewMessageMin
    96,  // chatNewMessageMax
    40,  // chatSendButton
    28,  // groupChatMessageAvatar
    20,  // listBadge
    20,  // listBadgeUnimportant
    69,  // listItemRow
    49,  // settingsRow
    59,  // largeSettingsRow
    24,  // chatIcons
    18,  // fileAttachmentIcons
    32,  // removeImageIcon
    32,  // fileAttachmentsRow
    48,  // quoteRow
    48,  // floatingActionButton
};

// Placeholder avatar colours, the same in every theme.
constexpr std::array<Argb, 5> listImageColors = {0xFF218C74, 0xFFB33939, 0xFF84817A, 0xFF474787, 0xFFCD6133};

// Does no range check: a value cast from outside the enum would index past the end of a table.
template <class E>
constexpr std::size_t index(E e) {
    return static_cast<std::size_t>(e);
}

// Length in UTF-16 code units: characters beyond the Basic Multilingual Plane take two.
std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    // The bytes must be unsigned: as a negative signed char, a lead byte of 0xF0 would fail the
    // comparison below and count as one unit. For "aé" followed by an emoji the sum is 1 + 1 + 2 =
    // 4.
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += (c >= 0xF0) ? 2 : 1;
    }
    return units;
}

}  // namespace

std::string toString(Sizes size) {
    return std::string("Sizes.") + sizeNames[index(size)];
}
// The dot is more than decoration: styleClass() cuts the name there to get its class suffix.
std::string toString(TextStyles style) {
    return std::string("TextStyles.") + textStyleNames[index(style)];
}
std::string toString(Elements element) {
    return std::string("Elements.") + elementNames[index(element)];
}

namespace {
// Shared by all theme objects. CSS text built earlier keeps the sizes of its time, so themeCss()
// has to run again after a change.
double scalingFactor = 1.0;
}  // namespace

void ATheme::setUiScalingFactor(double factor) {
    scalingFactor = factor;
}

double ATheme::uiScalingFactor() {
    return scalingFactor;
}

// At factor 1.1, 14 gives 15.4 and ends as 15, while 15 gives 16.5 and ends as 17. A small value
// can round down to 0, as 2 does at factor 0.2.
double ATheme::scaledSize(double value) const {
    double product = value * scalingFactor;
    // The factor is a whole percentage; snapping off binary noise first keeps a true
    // half (16.5) from landing a hair below it before the rounding.
    double snapped = std::round(product * 1e6) / 1e6;
    return std::round(snapped);
}

double ATheme::getTextPadding(Sizes size) const {
    return scaledSize(paddings[index(size)].text);
}

// For titleBar at factor 1.25, 10 becomes 12.5 and is returned as 13.
double ATheme::getBoxPadding(Sizes size) const {
    return scaledSize(paddings[index(size)].box);
}

double ATheme::getElementSize(Elements element) const {
    return scaledSize(elementSizes[index(element)]);
}

// Only the font size is scaled here; the line height is a multiplier of it and would grow twice if
// it were scaled too.
TextStyle ATheme::getStyle(TextStyles style) const {
    const TextStyleRow& row = textStyleRow(style);
    TextStyle result;
    result.fontSize = scaledSize(row.size);
    result.fontWeight = row.weight;
    result.italic = row.italic;
    result.lineHeight = row.lineHeight;
    result.color = getTextColor(style);
    return result;
}

// The remainder keeps any length inside the table: two letters pick entry 2, five wrap round to
// entry 0, and empty text also gets entry 0. Equal texts therefore get equal colours, and so do
// different texts of the same length.
Argb ATheme::getListImageColor(std::string_view text) const {
    return listImageColors[utf16Length(text) % listImageColors.size()];
}

// The table has static storage, so the returned reference stays valid after the call and callers
// need no copy.
const ATheme::TextStyleRow& ATheme::textStyleRow(TextStyles style) {
    constexpr int normal = 400, bold = 700;
    constexpr bool upright = false, italic = true;
    // Indexed by TextStyles: size, weight, slant, line height, classic colour, dark colour.
    static constexpr std::array<TextStyleRow, textStylesCount> rows = {{
        {15, bold, upright, 1.2, 0xFF000000, 0xFFF0F0F8},     // listMain
        {14, normal, upright, 1.2, 0xFF444444, 0xFFB9BEC4},   // listSub
        {14, normal, italic, 1.2, 0xFF777777, 0xC8B9BEC4},    // listSubSpecialAction
        {13, normal, upright, 1.1, 0xFF777777, 0xFFB9BEC4},   // listDate
        {18, normal, upright, 1.05, 0xFFFFFFFF, 0xFFFFFFFF},  // listImage
        {15, normal, upright, 1.05, 0xFFFFFFFF, 0xFFFFFFFF},  // listImageMedium
        {12, normal, upright, 1.05, 0xFFFFFFFF, 0xFFFFFFFF},  // listImageSmall
        {10, normal, upright, 1.05, 0xFFFFFFFF, 0xFF000000},  // listBadge
        {15, normal, upright, 1.2, 0xFF000000, 0xFFF0F0F8},   // listSetting
        {15, normal, upright, 1.2, 0xFFF4F4F4, 0xFFF4F4F4},   // loginLabel
        {15, normal, upright, 1.2, 0xFF192B32, 0xFF192B32},   // loginButton
        {15, bold, upright, 1.2, 0xFFFFA456, 0xFFFFA456},     // loginError
        {15, normal, upright, 1.2, 0xFF000000, 0xFFF8F8F8},   // chatNewMessage
        {14, normal, upright, 1.2, 0xFF000000, 0xFFF8F8F8},   // chatMessage
        {12, normal, upright, 1.1, 0xFF777777, 0xDDBBBEC0},   // chatDate
        {14, normal, upright, 1.2, 0xFF777777, 0xDDBBBEC0},   // chatMessageSpecialAction
        {14, normal, upright, 1.2, 0xFF048EE9, 0xFFE7C4A2},   // chatMessageLink
        {12, bold, upright, 1.2, 0xFF000000, 0xFFF8F8F8},     // chatAttachmentText
        {12, normal, upright, 1.2, 0xFF000000, 0xFFF8F8F8},   // chatAttachmentQuote
        {11, normal, upright, 1.1, 0xFF000000, 0xFFF8F8F8},   // chatAttachmentQuoteAuthor
        {13, normal, upright, 1.2, 0xFFFFFFFF, 0xFF000000},   // chatDateSeparator
        {13, normal, upright, 1.2, 0xFF777777, 0xDDBBBEC0},   // chatQuote
        {13, bold, upright, 1.2, 0xFF777777, 0xDDBBBEC0},     // chatQuoteAuthor
        {16, normal, upright, 1.4, 0xFFFFFFFF, 0xFFF8F8F8},   // imageAppBar
        {18, normal, upright, 1.2, 0xFFFFFFFF, 0xFFF8F8F8},   // appBar
        {12, normal, upright, 1.2, 0xFFD4D4D4, 0xFFB9BEC4},   // appBarSmall
        {20, normal, upright, 1.2, 0xFFFFFFFF, 0xFFF8F8F8},   // appBarLarge
        {14, bold, upright, 1.2, 0xFF048EE9, 0xFFE7C4A2},     // alertButton
        {12, normal, upright, 1.1, 0xFF000000, 0xFFF8F8F8},   // chip
    }};
    return rows[index(style)];
}

}  // namespace korvel
