#pragma once

struct sqlite3;

namespace korvel::store {

// The SQL functions the store's triggers call: search_fold(text), the text
// as the search compares it. Every connection that writes messages needs them.
void addSearchFunctions(sqlite3* db);

// The full-text index merges its segments only when asked (no commit does
// it on the side, the main loop's neither): up to `steps` small steps of
// merge work, each its own transaction, so another connection waits for the
// lock no longer than one step. Returns the steps that did work; none
// where the file has no index or is busy.
int mergeSearchIndex(sqlite3* db, int steps);

}  // namespace korvel::store
