// Fills the local store of an account that has signed in once with COUNT chats,
// as if the user had paged through them all, for the cached-start benchmark.
//   bench_tool_fill_store USER COUNT [LONG]
// With LONG, the newest chat's last message is one word of LONG characters.
// The store is the one korvel opens: service.ini's host, the user's data dir.
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "EntityManagers/ListCache.h"
#include "Net/ServiceConfig.h"
#include "Store/LocalStore.h"

int main(int argc, char** argv) {
    using korvel::StoreKind;
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s USER COUNT [LONG]\n", argv[0]);
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const long longText = argc == 4 ? std::atol(argv[3]) : 0;
    korvel::LocalStore store(korvel::ServiceConfig::current().host, argv[1]);
    auto own = store.rows(StoreKind::users, 0, 1);
    if (!store.isOpen() || own.empty()) {
        std::fprintf(stderr, "no local store of %s with its signed-in user: sign in once first\n", argv[1]);
        return 1;
    }
    const nlohmann::json me = nlohmann::json::parse(own[0]);
    const std::int64_t now = 1760000000;
    std::vector<korvel::StoredRow> rows;
    rows.reserve(count);
    // No image addresses: the benchmark talks to nobody but the local sandbox.
    for (int i = 1; i <= count; ++i) {
        const bool group = i % 3 == 0;
        nlohmann::json members = nlohmann::json::array({{{"user", me}}});
        for (int u = 0; u < (group ? 2 : 1); ++u) {
            int id = 100000 + (i * 7 + u) % 5000;
            members.push_back({{"user", {{"id", id}, {"displayName", "Person " + std::to_string(id)}}}});
        }
        const std::int64_t sort = now - i * 60;
        nlohmann::json chat = {
            {"id", 500000 + i},
            {"type", group ? 1 : 2},
            {"name", group ? "Group " + std::to_string(i) : ""},
            {"unreadNotificationsCount", i % 5 == 0 ? 2 : 0},
            {"members", members},
            {"chatSortTimestamp", sort},
            {"lastMessageTimestamp", sort},
            {"lastMessage",
             {{"id", 9000000 + i},
              {"text", i == 1 && longText > 0 ? std::string(std::size_t(longText), 'x')
                                              : "Message number " + std::to_string(i) + ", about the next delivery"},
              {"senderID", members.back()["user"]["id"]},
              {"sentTimestamp", sort},
              {"status", "old"}}}};
        rows.push_back({500000 + i, korvel::listcache::newestFirstKey(sort, 500000 + i), chat.dump()});
    }
    if (!store.replaceList(StoreKind::chats, rows)) return 1;
    std::printf("%lld chats in %s\n", static_cast<long long>(store.count(StoreKind::chats)), store.path().c_str());
    return 0;
}
