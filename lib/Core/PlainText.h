#pragma once

// Text from other users, made safe to hand on as it is: to a desktop
// notification, a list row, a screen reader. GLib only, so every layer may use it.

#include <cstddef>
#include <string>

namespace korvel {

// A name (of a person, chat or file) without the bidi embedding, override and
// isolate controls (U+202A–U+202E, U+2066–U+2069), which could make
// "invoice\u202Efdp.exe" read as "invoiceexe.pdf".
std::string withoutBidiControls(const std::string& name);

// What a one-line preview (a chat row, a notification) needs of a text: its
// start, up to `maxChars` code points, cut on a character boundary. A longer
// text would only cost the layout time and memory it never shows.
inline constexpr std::size_t kPreviewChars = 300;
std::string previewCut(const std::string& text, std::size_t maxChars = kPreviewChars);

}  // namespace korvel
