#pragma once

namespace SQLite {
class Database;
}

namespace korvel::store {

// The schema this program writes; PRAGMA user_version holds a file's own.
constexpr int kSchemaVersion = 7;

// Brings the schema from the file's version up to `target`, one step per
// version, each in its own transaction with its new version number, so an
// interrupted upgrade resumes where it stopped. Throws SQLite::Exception.
void migrateSchema(SQLite::Database& db, int target = kSchemaVersion);

int schemaVersion(SQLite::Database& db);

}  // namespace korvel::store
