#include <glib.h>
#include <gtest/gtest.h>

#include <initializer_list>

#include "Views/DisplayText.h"

using namespace korvel;

namespace {

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Joined pieces (GCC 12 misreads chains of temporaries as overflows).
std::string cat(std::initializer_list<std::string> pieces) {
    std::string out;
    for (const auto& p : pieces) out += p;
    return out;
}

std::size_t codePoints(const std::string& text) {
    return g_utf8_strlen(text.c_str(), (gssize)text.size());
}

TEST(DisplayText, NamesLoseDirectionControls) {
    struct Case {
        const char* name;
        const char* shown;
    } cases[] = {
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},
        {"\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee", "abcde"},
        {"\u2066x\u2067y\u2068z\u2069", "xyz"},
        {"Grüße 😀 \u05E9\u05DC\u05D5\u05DD", "Grüße 😀 \u05E9\u05DC\u05D5\u05DD"},  // letters of any direction stay
        {"\u200E\u200F", "\u200E\u200F"},                                          // marks do not reorder text
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(withoutBidiControls(c.name), c.shown) << c.name;
}

// Where long texts are cut, and what stays whole.
TEST(DisplayText, CollapseCutsBetweenClustersAndBeforeLinks) {
    const std::string family = "👨\u200D👩\u200D👧\u200D👦";  // one cluster of seven code points
    const std::string link = cat({"https://example.org/", std::string(40, 'p')});
    struct Case {
        std::string text;
        std::optional<std::size_t> cut;
    } cases[] = {
        // Short texts are untouched, however close to the limits.
        {std::string(kCollapseChars, 'a'), std::nullopt},
        {cat({repeat("line\n", kCollapseLines - 1), "last"}), std::nullopt},
        {repeat("😀", kCollapseChars), std::nullopt},
        {"", std::nullopt},
        // Long ones: by code points, or at the end of the last shown line.
        {std::string(kCollapseChars + 1, 'a'), kShownChars},
        {repeat("😀", kCollapseChars + 1), kShownChars * 4},
        {cat({repeat("line\n", kCollapseLines), "x"}), 5 * kShownLines - 1},
        // Never inside a cluster: back to the start of the family it would split.
        {repeat(family, 100), (kShownChars / 7) * family.size()},
        {cat({"e", repeat("e\u0301", 400)}), 1 + (kShownChars - 1) / 2 * 3},
        // Never inside a link: before it.
        {cat({std::string(kShownChars - 10, 'w'), " ", link, " ", std::string(kCollapseChars, 'x')}), kShownChars - 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collapseCut(c.text), c.cut) << c.text.substr(0, 60);
        if (!c.cut) continue;
        // Whatever is shown is whole code points.
        EXPECT_TRUE(g_utf8_validate(c.text.data(), (gssize)*c.cut, nullptr));
    }
}

TEST(DisplayText, CollapsedPiecesKeepOnlyWholeLinks) {
    const std::string link = cat({"https://example.org/", std::string(kCollapseChars, 'p')});
    // A text that starts with a long link shows its start as text, not as a link to a wrong address.
    const std::string text = cat({link, " tail"});
    auto cut = collapseCut(text);
    ASSERT_TRUE(cut);
    auto pieces = collapsedPieces(text, *cut);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_FALSE(pieces[0].isLink);
    EXPECT_EQ(codePoints(pieces[0].text), kShownChars);
    // Links before the cut stay links.
    const std::string early = cat({"see www.example.org ", std::string(kCollapseChars, 'z')});
    auto earlyPieces = collapsedPieces(early, *collapseCut(early));
    ASSERT_EQ(earlyPieces.size(), 3u);
    EXPECT_TRUE(earlyPieces[1].isLink);
    EXPECT_EQ(earlyPieces[1].text, "www.example.org");
    EXPECT_EQ(earlyPieces[0].text + earlyPieces[1].text + earlyPieces[2].text, early.substr(0, *collapseCut(early)));
}

// "Show more" steps: bounded, cut between clusters, never through a link
// (it starts the next step), and the pieces of each step find only whole links.
TEST(DisplayText, ShowMoreStepsAreBoundedAndKeepLinksWhole) {
    const std::string family = "👨\u200D👩\u200D👧\u200D👦";
    const std::string link = cat({"https://example.org/", std::string(40, 'p')});
    const std::string words = repeat("Tour 14 ist heute fertig. ", 400);
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"one long word", std::string(20000, 'x')},
        {"words", words},
        {"family emoji", repeat(family, 2800)},
        {"a link across a step's end", cat({std::string(kShownChars + kMoreChars - 10, 'w'), " ", link, " ", words})},
        {"lines", repeat("line\n", 500)},
        {"stacked marks", repeat(cat({"e", repeat("\u0301", 30)}), 300)},
        {"one letter under 20,000 marks", cat({"e", repeat("\u0301", 20000)})},
        {"a link that ends where a step would",
         cat({std::string(kShownChars + kMoreChars - 1 - link.size(), 'w'), " ", link, ". ", words})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t from = *collapseCut(c.text);
        std::string joined = c.text.substr(0, from);
        int links = 0;
        for (int step = 0; step < 100; ++step) {
            auto cut = moreCut(c.text, from);
            const std::size_t to = cut.value_or(c.text.size());
            ASSERT_GT(to, from);
            const std::string piece = c.text.substr(from, to - from);
            EXPECT_TRUE(g_utf8_validate(piece.data(), gssize(piece.size()), nullptr));
            EXPECT_LE(codePoints(piece), kMoreChars + kMoreChars / 5);
            EXPECT_LE(piece.size(), kMoreBytes + kMoreBytes / 5);
            std::string fromPieces;
            for (const TextPiece& p : piecesBetween(c.text, from, to)) {
                fromPieces += p.text;
                if (p.isLink) {
                    EXPECT_EQ(p.text, link);
                    ++links;
                }
            }
            EXPECT_EQ(fromPieces, piece);
            joined += piece;
            from = to;
            if (!cut) break;
        }
        EXPECT_EQ(joined, c.text);
        // A link is shown as one, whole, in one step.
        EXPECT_EQ(links, c.text.find(link) == std::string::npos ? 0 : 1);
    }
    // The step that meets the link starts with it, as a link.
    const std::string text = cases[3].text;
    const std::size_t second = *moreCut(text, *collapseCut(text));
    EXPECT_EQ(text.compare(second, link.size(), link), 0);
    auto pieces = piecesBetween(text, second, *moreCut(text, second));
    ASSERT_FALSE(pieces.empty());
    EXPECT_TRUE(pieces[0].isLink);
    // Cluster boundaries: no family or stacked letter is split; bytes bound a
    // step of long clusters (80 families of 25 bytes).
    struct Clustered {
        std::string cluster;
        std::size_t perStep;
    } clustered[] = {{family, kMoreBytes / family.size()}, {cat({"e", repeat("\u0301", 30)}), kMoreBytes / 61}};
    for (const Clustered& c : clustered) {
        const std::string run = repeat(c.cluster, 2800);
        std::size_t at = *collapseCut(run);
        EXPECT_EQ(at % c.cluster.size(), 0u);
        for (int step = 0; step < 100; ++step) {
            const std::optional<std::size_t> cut = moreCut(run, at);
            if (!cut) break;
            EXPECT_EQ(*cut % c.cluster.size(), 0u);
            EXPECT_EQ(*cut - at, c.perStep * c.cluster.size());
            at = *cut;
        }
    }
}

TEST(DisplayText, LongRunsGetBreakOpportunitiesBetweenClusters) {
    const std::string zwsp = "\u200B";
    const std::string family = "👨\u200D👩\u200D👧\u200D👦";
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"short words stay as they are", "short words stay as they are"},
        {cat({std::string(kRunBreak, 'a'), " ", std::string(kRunBreak, 'b')}),
         cat({std::string(kRunBreak, 'a'), " ", std::string(kRunBreak, 'b')})},
        {std::string(2 * kRunBreak + 1, 'a'),
         cat({std::string(kRunBreak, 'a'), zwsp, std::string(kRunBreak, 'a'), zwsp, "a"})},
        {repeat(family, kRunBreak + 1), cat({repeat(family, kRunBreak), zwsp, family})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withBreakOpportunities(c.text), c.shown) << c.text;
        EXPECT_EQ(withoutBreakOpportunities(withBreakOpportunities(c.text)), c.text);
    }
}

}  // namespace
