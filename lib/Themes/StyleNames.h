/*
 * Defines the enums whose numeric values serve as indexes into the tables of ATheme.cpp, together
 * with the counts that set the length of those tables.
 */
#pragma once

#include <cstddef>
#include <string>

namespace korvel {

// The names by which screens ask the theme for paddings, text styles and element sizes.

enum class Sizes { tiny, small, medium, large, huge, titleBar };
// Kept by hand: a new enumerator needs this count raised and a row at the same position in the
// name and padding tables.
inline constexpr std::size_t sizesCount = 6;

// Values must run from 0 without gaps, because themeCss() loops over the numbers up to
// textStylesCount and casts each one back.
enum class TextStyles {
    listMain,
    listSub,
    listSubSpecialAction,
    listDate,
    listImage,
    listImageMedium,
    listImageSmall,
    listBadge,
    listSetting,
    loginLabel,
    loginButton,
    loginError,
    chatNewMessage,
    chatMessage,
    chatDate,
    chatMessageSpecialAction,
    chatMessageLink,
    chatAttachmentText,
    chatAttachmentQuote,
    chatAttachmentQuoteAuthor,
    chatDateSeparator,
    chatQuote,
    chatQuoteAuthor,
    imageAppBar,
    appBar,
    appBarSmall,
    appBarLarge,
    alertButton,
    chip,
};
inline constexpr std::size_t textStylesCount = 29;

enum class Elements {
    chatBoxBorder,
    chatNewMessageMin,
    chatNewMessageMax,
    chatSendButton,
    groupChatMessageAvatar,
    listBadge,
    listBadgeUnimportant,
    listItemRow,
    settingsRow,
    largeSettingsRow,
    chatIcons,
    fileAttachmentIcons,
    removeImageIcon,
    fileAttachmentsRow,
    quoteRow,
    floatingActionButton,
};
inline constexpr std::size_t elementsCount = 16;

// "Sizes.tiny", "TextStyles.listMain", "Elements.chatBoxBorder" and so on.
std::string toString(Sizes size);
std::string toString(TextStyles style);
std::string toString(Elements element);

}  // namespace korvel
