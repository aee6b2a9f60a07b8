#include "Views/DisplayText.h"

#include <glib.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace korvel {

namespace {

constexpr char kZeroWidthSpace[] = "\u200B";

// Grapheme cluster boundaries of a UTF-8 text, in byte offsets.
class Clusters {
public:
    explicit Clusters(const std::string& text) {
        UErrorCode status = U_ZERO_ERROR;
        text_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !iterator_) {
            iterator_.reset();
            return;
        }
        iterator_->setText(text_, status);
        if (U_FAILURE(status)) iterator_.reset();
    }
    ~Clusters() {
        if (text_) utext_close(text_);
    }
    Clusters(const Clusters&) = delete;
    Clusters& operator=(const Clusters&) = delete;

    // The boundary at or before `offset`.
    std::size_t atOrBefore(std::size_t offset) {
        if (!iterator_ || iterator_->isBoundary(static_cast<int32_t>(offset))) return offset;
        int32_t before = iterator_->preceding(static_cast<int32_t>(offset));
        return before == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(before);
    }
    // The boundary after `offset`, or npos at the end.
    std::size_t after(std::size_t offset) {
        if (!iterator_) return std::string::npos;
        int32_t next = iterator_->following(static_cast<int32_t>(offset));
        return next == icu::BreakIterator::DONE ? std::string::npos : static_cast<std::size_t>(next);
    }

private:
    UText* text_ = nullptr;
    std::unique_ptr<icu::BreakIterator> iterator_;
};

}  // namespace

std::optional<std::size_t> collapseCut(const std::string& text) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    std::size_t chars = 0, lines = 1;
    std::size_t cut = std::string::npos;
    bool longText = false;
    for (const char* p = begin; p < end;) {
        if (chars == kShownChars && cut == std::string::npos) cut = p - begin;
        if (*p == '\n') {
            if (lines == kShownLines && cut == std::string::npos) cut = p - begin;
            ++lines;
        }
        ++chars;
        if (chars > kCollapseChars || lines > kCollapseLines) {
            longText = true;
            break;
        }
        const char* next = g_utf8_find_next_char(p, end);
        p = next ? next : end;
    }
    if (!longText) return std::nullopt;
    if (cut == std::string::npos) cut = text.size();  // cannot happen: the limits lie above the shown part
    cut = Clusters(text).atOrBefore(cut);
    std::size_t start = 0;
    for (const TextPiece& piece : splitLinks(text)) {
        const std::size_t stop = start + piece.text.size();
        if (stop >= cut) {
            if (piece.isLink && start < cut && start > 0) cut = start;
            break;
        }
        start = stop;
    }
    return cut;
}

std::vector<TextPiece> collapsedPieces(const std::string& text, std::size_t cut) {
    std::vector<TextPiece> shown;
    std::size_t start = 0;
    for (TextPiece& piece : splitLinks(text)) {
        if (start >= cut) break;
        if (start + piece.text.size() > cut) {
            shown.push_back({piece.text.substr(0, cut - start), false});
            break;
        }
        start += piece.text.size();
        shown.push_back(std::move(piece));
    }
    return shown;
}

namespace {

bool isSpaceAt(const std::string& text, std::size_t at) {
    return at < text.size() && g_ascii_isspace(text[at]);
}

// How far the link search looks around a cut: a longer link is cut as plain text.
constexpr std::size_t kLinkReach = 4096;

}  // namespace

std::optional<std::size_t> moreCut(const std::string& text, std::size_t from) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    std::size_t chars = 0, lines = 1;
    std::size_t cut = std::string::npos;
    bool more = false;
    for (const char* p = begin + from; p < end;) {
        if (chars == kMoreChars && cut == std::string::npos) cut = p - begin;
        if (*p == '\n') {
            if (lines == kMoreLines && cut == std::string::npos) cut = p - begin;
            ++lines;
        }
        ++chars;
        if (chars > kMoreChars + kMoreChars / 5 || lines > kMoreLines + kMoreLines / 5) {
            more = true;
            break;
        }
        const char* next = g_utf8_find_next_char(p, end);
        p = next ? next : end;
    }
    if (!more || cut == std::string::npos) return std::nullopt;
    cut = std::max(Clusters(text).atOrBefore(cut), from + 1);
    if (isSpaceAt(text, cut) || isSpaceAt(text, cut - 1)) return cut;
    // Inside a word: a link there starts the next step instead.
    std::size_t wordStart = cut;
    const std::size_t lowest = std::max(from, cut > kLinkReach ? cut - kLinkReach : 0);
    while (wordStart > lowest && !isSpaceAt(text, wordStart - 1)) --wordStart;
    std::size_t wordEnd = cut;
    while (wordEnd < text.size() && wordEnd < cut + kLinkReach && !isSpaceAt(text, wordEnd)) ++wordEnd;
    std::size_t at = wordStart;
    for (const TextPiece& piece : splitLinks(text.substr(wordStart, wordEnd - wordStart))) {
        const std::size_t stop = at + piece.text.size();
        if (piece.isLink && at < cut && stop > cut && at > from) return at;
        at = stop;
    }
    return cut;
}

std::vector<TextPiece> piecesBetween(const std::string& text, std::size_t from, std::size_t to) {
    to = std::min(to, text.size());
    if (from >= to) return {};
    // A word cut at either end is a part of one: no link can be told in it.
    std::size_t lead = from;
    if (from > 0 && !isSpaceAt(text, from - 1))
        while (lead < to && !isSpaceAt(text, lead)) ++lead;
    std::size_t tail = to;
    if (to < text.size() && !isSpaceAt(text, to) && !isSpaceAt(text, to - 1))
        while (tail > lead && !isSpaceAt(text, tail - 1)) --tail;
    std::vector<TextPiece> pieces;
    if (lead > from) pieces.push_back({text.substr(from, lead - from), false});
    if (tail > lead)
        for (TextPiece& piece : splitLinks(text.substr(lead, tail - lead))) pieces.push_back(std::move(piece));
    if (to > tail) pieces.push_back({text.substr(tail, to - tail), false});
    return pieces;
}

std::string withBreakOpportunities(const std::string& text) {
    // Short texts cannot hold a run long enough to matter.
    if (text.size() <= kRunBreak) return text;
    Clusters clusters(text);
    std::string out;
    out.reserve(text.size() + text.size() / kRunBreak * 3);
    std::size_t run = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = clusters.after(at);
        if (next == std::string::npos || next > text.size()) next = text.size();
        const gunichar first = g_utf8_get_char_validated(text.c_str() + at, static_cast<gssize>(next - at));
        if (g_unichar_isspace(first) || first == 0x200B) {
            run = 0;
        } else if (++run > kRunBreak) {
            out += kZeroWidthSpace;
            run = 1;
        }
        out.append(text, at, next - at);
        at = next;
    }
    return out;
}

std::string withoutBreakOpportunities(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t found = text.find(kZeroWidthSpace, at);
        if (found == std::string::npos) found = text.size();
        out.append(text, at, found - at);
        at = found == text.size() ? found : found + sizeof(kZeroWidthSpace) - 1;
    }
    return out;
}

}  // namespace korvel
