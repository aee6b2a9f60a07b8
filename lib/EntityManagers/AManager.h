#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "EntityManagers/ListCache.h"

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
// display order computed on demand. With a kind, what it files from the
// service and what it removes also go to the account's local store.
template <class E>
class AManager {
public:
    using Ptr = std::shared_ptr<E>;

    explicit AManager(bool descending, std::optional<StoreKind> kind = std::nullopt)
        : descending_(descending), kind_(kind) {}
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
        if (kind_) listcache::remove(*kind_, id);
        fromCache_.erase(id);
        auto it = index_.find(id);
        if (it == index_.end()) return;
        entities_.erase(it->second);
        index_.erase(it);
    }
    std::size_t getItemCount() const { return entities_.size(); }
    // Empties the memory only: the local store is the account's, not the session's.
    void clearAll() {
        entities_.clear();
        index_.clear();
        fromCache_.clear();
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

    // The key that reads the local store's rows back in display order.
    std::int64_t cacheKey(const E& entity) const {
        return descending_ ? listcache::newestFirstKey(entity.sortTimestamp(), entity.id())
                           : listcache::soonestFirstKey(entity.sortTimestamp(), entity.id());
    }
    // Keeps the element the service sent for a stored entity.
    void cacheRow(const E& entity, const nlohmann::json& element) const {
        if (kind_) listcache::put(*kind_, entity.id(), cacheKey(entity), element.dump());
    }
    // An entity filed from the local store, not yet confirmed by the service.
    void markFromCache(std::int64_t id) { fromCache_.insert(id); }
    bool isFromCache(std::int64_t id) const { return fromCache_.count(id) > 0; }
    // After an answer: its entities are confirmed; the unconfirmed ones that
    // sort inside the span it speaks for in full are gone on the service, from
    // memory and from the local store.
    void settleCached(const std::unordered_set<std::int64_t>& answered, std::optional<listcache::Span> span) {
        for (auto id : answered) fromCache_.erase(id);
        if (!span) return;
        std::vector<std::int64_t> gone;
        for (auto id : fromCache_) {
            auto entity = getById(id);
            if (!entity || span->holds(cacheKey(*entity))) gone.push_back(id);
        }
        for (auto id : gone) removeById(id);
        if (kind_) listcache::cover(*kind_, *span);
    }

    // Where a page after `anchorId` starts so that it also confirms the cached
    // rows above the anchor that no answer has confirmed yet: after the
    // nearest confirmed row above them (none: from the top), asking for
    // `skipped` rows more than a page.
    struct Resume {
        Ptr after;
        std::size_t skipped = 0;
    };
    std::optional<Resume> resumeBefore(std::int64_t anchorId) const {
        if (!fromCache_.count(anchorId)) return std::nullopt;
        auto ordered = updateOrderedEntities();
        auto it = std::find_if(ordered.begin(), ordered.end(), [&](const Ptr& e) { return e->id() == anchorId; });
        if (it == ordered.end()) return std::nullopt;
        Resume resume;
        for (;; --it) {
            if (!fromCache_.count((*it)->id())) {
                resume.after = *it;
                break;
            }
            ++resume.skipped;
            if (it == ordered.begin()) break;
        }
        return resume;
    }

    // The page that confirms or removes every cached row no answer has
    // confirmed yet, in time order: it starts after the confirmed row just
    // above the first of them (none: from the top) and reaches the last.
    struct ConfirmPage {
        Ptr after;
        std::size_t rows = 0;
    };
    std::optional<ConfirmPage> unconfirmedPage() const {
        if (fromCache_.empty()) return std::nullopt;
        auto ordered = AManager::updateOrderedEntities();
        std::optional<std::size_t> first, last;
        for (std::size_t i = 0; i < ordered.size(); ++i)
            if (fromCache_.count(ordered[i]->id())) {
                if (!first) first = i;
                last = i;
            }
        if (!first) return std::nullopt;
        ConfirmPage page;
        if (*first > 0) page.after = ordered[*first - 1];
        page.rows = *last + 1 - *first;
        return page;
    }
    bool hasUnconfirmed() const { return !fromCache_.empty(); }

    std::optional<std::string> lastFetchedTimestamp;

protected:
    bool descending_;
    std::optional<StoreKind> kind_;

private:
    std::list<Ptr> entities_;
    std::unordered_map<std::int64_t, typename std::list<Ptr>::iterator> index_;
    std::unordered_set<std::int64_t> fromCache_;
};

}  // namespace korvel
