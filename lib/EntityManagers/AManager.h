#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvel {

// Display order of list entities: by sortTimestamp, newest first when
// `descending`, soonest first otherwise; those without one go to the end
// (descending: newest id first) or to the top (ascending: smallest id first).
// Returns true when a comes before b.
template <class E>
bool listOrderBefore(const E& a, const E& b, bool descending) {
    if (a.id() == b.id()) return false;
    auto ta = a.sortTimestamp();
    auto tb = b.sortTimestamp();
    if (!ta && !tb) return descending ? a.id() > b.id() : a.id() < b.id();
    if (!ta) return !descending;
    if (!tb) return descending;
    return descending ? *ta > *tb : *ta < *tb;
}

// The base of the list stores: entities by id in insertion order, plus the
// display order computed on demand.
template <class E>
class AManager {
public:
    using Ptr = std::shared_ptr<E>;

    explicit AManager(bool descending) : descending_(descending) {}
    virtual ~AManager() = default;

    Ptr getById(std::int64_t id) const {
        auto it = index_.find(id);
        return it == index_.end() ? nullptr : *it->second;
    }
    // Stores an entity; an id already present keeps its place.
    void put(Ptr entity) {
        auto it = index_.find(entity->id());
        if (it != index_.end()) {
            *it->second = std::move(entity);
            return;
        }
        std::int64_t id = entity->id();
        entities_.push_back(std::move(entity));
        index_[id] = std::prev(entities_.end());
    }
    void removeById(std::int64_t id) {
        auto it = index_.find(id);
        if (it == index_.end()) return;
        entities_.erase(it->second);
        index_.erase(it);
    }
    std::size_t getItemCount() const { return entities_.size(); }
    void clearAll() {
        entities_.clear();
        index_.clear();
    }
    // All entities in display order, computed afresh.
    std::vector<Ptr> updateOrderedEntities() const {
        std::vector<Ptr> out(entities_.begin(), entities_.end());
        std::stable_sort(out.begin(), out.end(),
                         [this](const Ptr& a, const Ptr& b) { return listOrderBefore(*a, *b, descending_); });
        return out;
    }
    // Entities in insertion order.
    const std::list<Ptr>& entities() const { return entities_; }

    std::optional<std::string> lastFetchedTimestamp;

protected:
    bool descending_;

private:
    std::list<Ptr> entities_;
    std::unordered_map<std::int64_t, typename std::list<Ptr>::iterator> index_;
};

}  // namespace korvel
