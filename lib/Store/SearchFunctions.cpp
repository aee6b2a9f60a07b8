/*
 * Bridges the store's text folding into SQL and runs merge work on the full-text index in bounded
 * steps, both on a connection the caller supplies.
 */
#include "Store/SearchFunctions.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "Store/SearchText.h"

namespace korvel::store {

namespace {

void searchFold(sqlite3_context* context, int, sqlite3_value** arguments) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    // SQL NULL folds to an empty string, so the result is not NULL.
    if (!text) {
        sqlite3_result_text(context, "", 0, SQLITE_STATIC);
        return;
    }
    // The length is read after the text: sqlite3_value_text may convert the value to UTF-8, and
    // the byte count must match that form.
    const std::string folded =
        search::fold(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(arguments[0]))));
    // SQLite copies the bytes here, since folded is destroyed on return.
    sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

}  // namespace

void addSearchFunctions(sqlite3* db) {
    // Innocuous: the schema's triggers may call it whatever the connection trusts.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    if (sqlite3_create_function_v2(db, "search_fold", 1, flags, nullptr, &searchFold, nullptr, nullptr, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error(std::string("search_fold not added: ") + sqlite3_errmsg(db));
}

int mergeSearchIndex(sqlite3* db, int steps) {
    // Pages of merge work per step: a few milliseconds.
    constexpr int kPagesPerStep = 16;
    const std::string merge =
        "INSERT INTO search_index (search_index, rank) VALUES ('merge', " + std::to_string(kPagesPerStep) + ")";
    int worked = 0;
    for (int step = 0; step < steps; ++step) {
        // The counter runs for the connection's whole life, so each step compares against its own
        // start: 100 to 101 ends the loop, 100 to 102 counts as work.
        const auto before = sqlite3_total_changes64(db);
        if (sqlite3_exec(db, merge.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) break;
        // Fewer than two changes: nothing was left to merge.
        if (sqlite3_total_changes64(db) - before < 2) break;
        ++worked;
    }
    return worked;
}

}  // namespace korvel::store
