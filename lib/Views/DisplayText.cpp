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

namespace {

bool isSpaceAt(const std::string& text, std::size_t at) {
    return at < text.size() && g_ascii_isspace(text[at]);
}

// How far the link search looks around a cut: a longer link is cut as plain text.
constexpr std::size_t kLinkReach = 4096;

struct Bounds {
    std::size_t chars, lines, bytes;
};

// Where a part of `text` that starts at `from` ends: after `shown` code
// points, lines or bytes, whichever comes first; nothing when the rest stays
// within a fifth more of each. Reads no further than that.
std::optional<std::size_t> boundedEnd(const std::string& text, std::size_t from, Bounds shown) {
    const Bounds most{shown.chars + shown.chars / 5, shown.lines + shown.lines / 5, shown.bytes + shown.bytes / 5};
    const char* begin = text.c_str();
    const char* start = begin + from;
    const char* end = begin + text.size();
    std::size_t chars = 0, lines = 1;
    std::size_t cut = std::string::npos;
    for (const char* p = start; p < end;) {
        const char* next = g_utf8_find_next_char(p, end);
        next = next ? next : end;
        const auto bytes = static_cast<std::size_t>(next - start);
        if (cut == std::string::npos && (chars == shown.chars || bytes > shown.bytes)) cut = p - begin;
        if (*p == '\n') {
            if (lines == shown.lines && cut == std::string::npos) cut = p - begin;
            ++lines;
        }
        ++chars;
        if (chars > most.chars || lines > most.lines || bytes > most.bytes) {
            // The limits lie above the shown part, so the cut is set by now.
            return cut == std::string::npos ? p - begin : cut;
        }
        p = next;
    }
    return std::nullopt;
}

// `cut` moved back to the start of a link it would run through, unless the
// link starts at `from`. Only the word around the cut is looked at: a word
// reaching further than kLinkReach before it holds no link that could be kept.
std::size_t beforeLinkAcross(const std::string& text, std::size_t from, std::size_t cut) {
    if (cut <= from || cut >= text.size() || isSpaceAt(text, cut) || isSpaceAt(text, cut - 1)) return cut;
    std::size_t wordStart = cut;
    const std::size_t lowest = std::max(from, cut > kLinkReach ? cut - kLinkReach : 0);
    while (wordStart > lowest && !isSpaceAt(text, wordStart - 1)) --wordStart;
    if (wordStart > from && !isSpaceAt(text, wordStart - 1)) return cut;
    std::size_t wordEnd = cut;
    while (wordEnd < text.size() && wordEnd < cut + kLinkReach && !isSpaceAt(text, wordEnd)) ++wordEnd;
    std::size_t at = wordStart;
    for (const TextPiece& piece : splitLinks(text.substr(wordStart, wordEnd - wordStart))) {
        const std::size_t stop = at + piece.text.size();
        if (piece.isLink && at < cut && stop >= cut && at > from) return at;
        at = stop;
    }
    return cut;
}

// The cut of a part that starts at `from`: between grapheme clusters, and
// before a link it would run through. A "cluster" longer than the whole part
// (a letter under thousands of marks) is cut between code points instead.
std::optional<std::size_t> partEnd(const std::string& text, std::size_t from, Bounds shown) {
    std::optional<std::size_t> cut = boundedEnd(text, from, shown);
    if (!cut) return std::nullopt;
    std::size_t at = Clusters(text).atOrBefore(*cut);
    if (at <= from) at = *cut;
    return beforeLinkAcross(text, from, at);
}

}  // namespace

std::optional<std::size_t> collapseCut(const std::string& text) {
    return partEnd(text, 0, {kShownChars, kShownLines, kShownBytes});
}

std::vector<TextPiece> collapsedPieces(const std::string& text, std::size_t cut) {
    return piecesBetween(text, 0, cut);
}

std::optional<std::size_t> moreCut(const std::string& text, std::size_t from) {
    return partEnd(text, from, {kMoreChars, kMoreLines, kMoreBytes});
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
    auto add = [&pieces](TextPiece piece) {
        if (!piece.isLink && !pieces.empty() && !pieces.back().isLink)
            pieces.back().text += piece.text;
        else
            pieces.push_back(std::move(piece));
    };
    if (lead > from) add({text.substr(from, lead - from), false});
    if (tail > lead)
        for (TextPiece& piece : splitLinks(text.substr(lead, tail - lead))) add(std::move(piece));
    if (to > tail) add({text.substr(tail, to - tail), false});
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
