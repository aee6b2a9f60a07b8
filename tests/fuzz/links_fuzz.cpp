// Message texts through the link detection and the quote helpers. The pieces
// must give back the text they came from (for valid UTF-8), and a link piece
// must never be empty.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzTarget.h"
#include "Platform/UrlOpener.h"
#include "Views/DisplayText.h"
#include "Views/MessageText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string joined;
    for (const auto& piece : korvel::splitLinks(text)) {
        if (piece.isLink) {
            if (piece.text.empty()) std::abort();
            // Whatever is drawn as a link opens.
            if (!korvel::isOpenableUrl(korvel::linkTarget(piece.text))) std::abort();
        }
        joined += piece.text;
    }
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) && joined != text) std::abort();
    (void)korvel::runeSubstring(text, size / 2);
    if (auto cut = korvel::collapseCut(text)) {
        if (*cut > text.size()) std::abort();
        (void)korvel::collapsedPieces(text, *cut);
    }
    (void)korvel::withBreakOpportunities(text);
    if (korvel::quoteCollapses(text)) (void)korvel::collapsedQuote(text);
    return 0;
}
