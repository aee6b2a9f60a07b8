#pragma once

#include <glib.h>

namespace korvel {

// g_utf8_next_char for a const string: the macro casts the const away.
inline const char* utf8Next(const char* p) {
    return p + g_utf8_skip[static_cast<unsigned char>(*p)];
}

}  // namespace korvel
