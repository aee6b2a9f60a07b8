#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The files of the local store: where they live, who may read them, and how a
// file that cannot be used is set aside.
namespace korvel::store {

// The database with its write-ahead log and shared-memory index.
constexpr std::string_view kFileSuffixes[] = {"", "-wal", "-shm"};

// "account-" and a hex SHA-256 of host and user name: no raw name in a path.
// The service takes user names in any case and Unicode form ("Anna" signs in
// as "anna"), so the name is hashed folded: one account, one file.
std::string accountFileName(std::string_view host, std::string_view userName);
// The name the file had before names were folded; "" when it is the same.
std::string unfoldedAccountFileName(std::string_view host, std::string_view userName);

// Makes the directory if needed and limits it to its owner (0700).
bool prepareDirectory(const std::string& directory);
// Makes the file if needed and limits it to its owner (0600), before SQLite
// opens it: the -wal and -shm files take the database file's mode.
bool prepareFile(const std::string& path);

// Renames the database and its companions to "<name>.<reason>-<UTC time>",
// adding "-2", "-3"... when that name is taken: never overwrites anything.
// Returns the new name of the database, or "" when it could not be moved.
std::string moveAside(const std::string& path, std::string_view reason);

// Deletes the database and its companions, and the copies moveAside made of
// them; true when none is left.
bool removeFiles(const std::string& path);

// Renames the files of `from` (with companions) to `to`, unless `to` exists.
void adoptFiles(const std::string& from, const std::string& to);

// Deletes the account files in `directory` (with companions and set-aside
// copies) other than `keep`'s; how many it deleted. Nothing else is touched.
std::size_t removeOtherAccounts(const std::string& directory, const std::string& keep);

}  // namespace korvel::store
