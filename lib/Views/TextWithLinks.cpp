#include "Views/TextWithLinks.h"

#include <glib.h>
#include <unicode/regex.h>

#include <memory>

#include "Core/Log.h"
#include "EntityManagers/EntityManager.h"
#include "Views/Style.h"

namespace korvel {

namespace {

// Shared by all instances; compiled on first use.
const icu::RegexPattern* urlRegex() {
    static std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        // As in splitLinks: "\S*://" only where a word starts, or one long
        // word takes time quadratic in its length.
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(R"((?:(?<!\S)\S*://|www\.)[^\s/$.?#].\S*[^.,!?\s])"),
                                       UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL, parseError, status));
        if (U_FAILURE(status)) {
            debugLog(std::string("link pattern failed: ") + u_errorName(status));
            p.reset();
        }
        return p;
    }();
    return pattern.get();
}

std::string utf8(const icu::UnicodeString& s, int32_t start, int32_t end) {
    std::string out;
    s.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

std::string escaped(const std::string& text) {
    gchar* e = g_markup_escape_text(text.c_str(), -1);
    std::string out(e);
    g_free(e);
    return out;
}

}  // namespace

std::vector<TextWithLinks::Piece> TextWithLinks::_createSpans(const std::string& text) {
    std::vector<Piece> pieces;
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    const icu::RegexPattern* pattern = urlRegex();
    int32_t plainStart = 0;
    if (pattern) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(source, status));
        while (U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status)) {
            int32_t start = matcher->start(status), end = matcher->end(status);
            if (U_FAILURE(status)) break;
            if (start > plainStart) pieces.push_back({utf8(source, plainStart, start), false});
            pieces.push_back({utf8(source, start, end), true});
            plainStart = end;
        }
    }
    if (plainStart < source.length()) pieces.push_back({utf8(source, plainStart, source.length()), false});
    return pieces;
}

std::string TextWithLinks::linkTarget(const std::string& link) {
    // A link without a scheme could not be opened at all.
    if (g_ascii_strncasecmp(link.c_str(), "www.", 4) == 0) return "https://" + link;
    return link;
}

TextWithLinks::TextWithLinks(const std::string& text, TextStyles style, TextStyles linkStyle) {
    setTextStyle(*this, style);
    std::string linkClass = "lk-" + toString(linkStyle).substr(sizeof("TextStyles.") - 1);
    get_style_context()->add_class(linkClass);
    set_line_wrap(true);
    set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    set_selectable(true);
    set_xalign(0);
    set_track_visited_links(false);
    signal_activate_link().connect(sigc::mem_fun(*this, &TextWithLinks::onActivateLink), false);
    setText(text);
}

void TextWithLinks::setText(const std::string& text) {
    std::string markup;
    for (const Piece& piece : _createSpans(text)) {
        if (piece.link)
            markup += "<a href=\"" + escaped(linkTarget(piece.text)) + "\">" + escaped(piece.text) + "</a>";
        else
            markup += escaped(piece.text);
    }
    set_markup(markup);
}

bool TextWithLinks::onActivateLink(const Glib::ustring& uri) {
    EntityManager::instance().openExternalUrl(uri);
    return true;
}

}  // namespace korvel
