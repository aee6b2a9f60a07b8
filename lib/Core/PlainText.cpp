/*
 * Removes bidi controls from names and shortens previews, walking the UTF-8 text character by
 * character so that none is split.
 */
#include "Core/PlainText.h"

#include <glib.h>

namespace korvel {

namespace {
bool isBidiControl(gunichar c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
}  // namespace

std::string withoutBidiControls(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    const char* p = name.c_str();
    const char* end = p + name.size();
    while (p < end) {
        const char* next = g_utf8_find_next_char(p, end);
        // GLib returns null at the last character; using end keeps that character and stops the
        // loop.
        if (!next) next = end;
        // Malformed bytes yield values outside both control ranges, so they are copied unchanged.
        if (!isBidiControl(g_utf8_get_char_validated(p, next - p))) out.append(p, next);
        p = next;
    }
    return out;
}

std::string previewCut(const std::string& text, std::size_t maxChars) {
    // Bytes bound code points from above: most texts end here.
    if (text.size() <= maxChars) return text;
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    const char* p = begin;
    // With maxChars 2, the four bytes of "aéb" give "aé".
    for (std::size_t chars = 0; p < end && chars < maxChars; ++chars) {
        const char* next = g_utf8_find_next_char(p, end);
        p = next ? next : end;
    }
    return std::string(begin, p);
}

}  // namespace korvel
