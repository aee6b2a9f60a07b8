#pragma once

struct sqlite3;

namespace korvel::store {

// The SQL functions the store's triggers call: search_fold(text), the text
// as the search compares it. Every connection that writes messages needs them.
void addSearchFunctions(sqlite3* db);

}  // namespace korvel::store
