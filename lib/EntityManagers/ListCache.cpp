#include "EntityManagers/ListCache.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "Store/AccountStore.h"

namespace korvel::listcache {

namespace {

struct KindChanges {
    // One entry per id, so the last change in a batch wins: a put followed by a remove leaves just
    // the removal.
    std::map<std::int64_t, std::optional<StoredRow>> rows;  // none: removed
    std::vector<std::pair<std::int64_t, std::int64_t>> covered;
};

struct Pending {
    int depth = 0;
    std::map<StoreKind, KindChanges> kinds;
    std::map<std::string, std::optional<std::string>> marks;
};

Pending& pending() {
    static Pending state;
    return state;
}

void flush() {
    auto kinds = std::exchange(pending().kinds, {});
    auto marks = std::exchange(pending().marks, {});
    LocalStore* store = accountStore();
    if (!store || (kinds.empty() && marks.empty())) return;
    std::vector<ListChanges> changes;
    for (auto& [kind, held] : kinds) {
        ListChanges change{kind, {}, {}, std::move(held.covered)};
        for (auto& [id, row] : held.rows) {
            if (row)
                change.put.push_back(std::move(*row));
            else
                change.removed.push_back(id);
        }
        changes.push_back(std::move(change));
    }
    store->applyChanges(changes, marks);
}

}  // namespace

Batch::Batch() {
    ++pending().depth;
}

Batch::~Batch() {
    if (--pending().depth == 0) flush();
}

void put(StoreKind kind, std::int64_t id, std::int64_t sortKey, std::string json) {
    if (!accountStore()) return;
    Batch batch;
    pending().kinds[kind].rows[id] = StoredRow{id, sortKey, std::move(json)};
}

void remove(StoreKind kind, std::int64_t id) {
    if (!accountStore()) return;
    Batch batch;
    pending().kinds[kind].rows[id] = std::nullopt;
}

void cover(StoreKind kind, Span span) {
    if (!accountStore() || span.after >= span.before) return;
    Batch batch;
    pending().kinds[kind].covered.emplace_back(span.after, span.before);
}

void mark(const std::string& name, std::optional<std::string> value) {
    if (!accountStore()) return;
    Batch batch;
    pending().marks[name] = std::move(value);
}

// Later times give smaller keys: 200 becomes -200 and sorts ahead of -100. Without a time, id 7
// gives the maximum less 7, ahead of id 3. Counting ids below 1 as 1 keeps the key off the
// maximum, which a Span excludes.
std::int64_t newestFirstKey(std::optional<std::int64_t> timestamp, std::int64_t id) {
    // Without a timestamp: after all others, the newest id first.
    return timestamp ? -*timestamp : std::numeric_limits<std::int64_t>::max() - std::max<std::int64_t>(id, 1);
}

std::int64_t soonestFirstKey(std::optional<std::int64_t> timestamp, std::int64_t id) {
    // Without a start: before all others, the smallest id first.
    return timestamp ? *timestamp : std::numeric_limits<std::int64_t>::min() + std::max<std::int64_t>(id, 1);
}

}  // namespace korvel::listcache
