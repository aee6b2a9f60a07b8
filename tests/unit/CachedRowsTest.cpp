// Rows filed from the local store until the service confirms them: which ones
// an answer removes, and where a page after them has to start.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

#include "Entities/Chat.h"
#include "EntityManagers/AManager.h"
#include "EntityManagers/ListCache.h"

namespace korvel {
namespace {

using Ids = std::set<std::int64_t>;

// Chats 1..10, chat i last active at 1000 - 10 i (so 1 is the newest); the
// ones in `cached` came from the local store.
struct CachedList {
    AManager<Chat> store{/*descending=*/true};
    explicit CachedList(const Ids& cached) {
        for (int i = 1; i <= 10; ++i) {
            store.put(std::make_shared<Chat>(nlohmann::json{{"id", i}, {"chatSortTimestamp", 1000 - 10 * i}}));
            if (cached.count(i)) store.markFromCache(i);
        }
    }
    std::int64_t key(std::int64_t id) const { return store.cacheKey(*store.getById(id)); }
    Ids ids() const {
        Ids out;
        for (const auto& c : store.entities()) out.insert(c->id());
        return out;
    }
};

TEST(CachedRowsTest, AnAnswerRemovesTheCachedRowsItsSpanLacks) {
    const Ids all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Case {
        const char* what;
        Ids answered;
        // The span: after the first id's key, before the second's; 0 is an open end.
        std::int64_t after, before;
        bool noSpan;
        Ids left;
    } cases[] = {
        {"a full first page to chat 4: 2 and 3 went", {1, 4}, 0, 4, false, {1, 4, 5, 6, 7, 8, 9, 10}},
        {"a short first page: the whole list", {1, 4}, 0, 0, false, {1, 4}},
        {"a page after 5 up to 8: 6 and 7 went", {8}, 5, 8, false, {1, 2, 3, 4, 5, 8, 9, 10}},
        {"changes only: nothing goes", {2}, 0, 0, true, all},
        {"an empty short page after 8", {}, 8, 0, false, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        CachedList list(all);
        std::optional<listcache::Span> span;
        if (!c.noSpan) {
            span.emplace();
            if (c.after) span->after = list.key(c.after);
            if (c.before) span->before = list.key(c.before);
        }
        list.store.settleCached({c.answered.begin(), c.answered.end()}, span);
        EXPECT_EQ(list.ids(), c.left) << c.what;
        for (auto id : c.answered) EXPECT_FALSE(list.store.isFromCache(id)) << c.what;
    }

    // Rows that did not come from the store are the service's own: no span removes them.
    CachedList mixed({5, 6});
    listcache::Span whole;
    mixed.store.settleCached({1}, whole);
    EXPECT_EQ(mixed.ids(), (Ids{1, 2, 3, 4, 7, 8, 9, 10}));
}

TEST(CachedRowsTest, APageAfterUnconfirmedRowsStartsAboveThem) {
    struct Case {
        const char* what;
        Ids cached;
        std::int64_t anchor;
        std::optional<std::int64_t> resumeAfter;  // none: no change of anchor
        std::int64_t after;                       // 0: from the top
        std::size_t skipped;
    } cases[] = {
        {"confirmed anchor: the page is as asked", {7, 8}, 6, std::nullopt, 0, 0},
        {"cached 5..10 after confirmed 1..4", {5, 6, 7, 8, 9, 10}, 10, 10, 4, 6},
        {"all cached: from the top", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10, 10, 0, 10},
        {"only the anchor is cached", {9}, 9, 9, 8, 1},
    };
    for (const Case& c : cases) {
        CachedList list(c.cached);
        auto resume = list.store.resumeBefore(c.anchor);
        ASSERT_EQ(resume.has_value(), c.resumeAfter.has_value()) << c.what;
        if (!resume) continue;
        EXPECT_EQ(resume->after ? resume->after->id() : 0, c.after) << c.what;
        EXPECT_EQ(resume->skipped, c.skipped) << c.what;
    }
}

// The one page that confirms every unconfirmed cached row: after the
// confirmed row above the first of them, reaching the last.
TEST(CachedRowsTest, TheConfirmingPageReachesTheLastUnconfirmedRow) {
    struct Case {
        const char* what;
        Ids cached;
        std::int64_t after;  // 0: from the top
        std::size_t rows;
    } cases[] = {
        {"all cached: from the top, all of them", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 10},
        {"below a confirmed first page", {6, 7, 8, 9, 10}, 5, 5},
        {"scattered: from the first to the last", {3, 5, 9}, 2, 7},
        {"only the top row", {1}, 0, 1},
    };
    for (const Case& c : cases) {
        CachedList list(c.cached);
        auto page = list.store.unconfirmedPage();
        ASSERT_TRUE(page) << c.what;
        EXPECT_EQ(page->after ? page->after->id() : 0, c.after) << c.what;
        EXPECT_EQ(page->rows, c.rows) << c.what;
    }
    EXPECT_FALSE(CachedList({}).store.unconfirmedPage());
}

}  // namespace
}  // namespace korvel
