#pragma once

// What a downloaded file may be called and whether it may be started: names
// and contents come from other users.

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The longest name given to a downloaded file, in bytes, with room left for
// a " (99)" suffix and a partial file's marks below the system's 255.
constexpr std::size_t kMaxDownloadNameBytes = 200;

// An attachment's name as a file name: the last path part, without control and
// bidi characters, leading dots, dashes and spaces or trailing dots and spaces,
// at most kMaxDownloadNameBytes (the extension kept); "download" when nothing
// is left.
std::string safeDownloadName(std::string_view name);

// "name (n).ext"; ".tar.gz" and the like stay together.
std::string numberedName(const std::string& name, int n);

// Moves `from` into `dir` as `name`, or "name (2)", "name (3)"... when taken;
// never replaces a file. The path it got, or none.
std::optional<std::string> placeWithoutReplacing(const std::string& from, const std::string& dir,
                                                 const std::string& name);

// Whether a content type is a program or starts one: executables, scripts,
// launchers (.desktop), Java archives, installable packages.
bool isProgramType(const std::string& contentType);

// The content type that keeps the file at `path` from being opened, guessed
// from its beginning with and without its name; none when it may open.
std::optional<std::string> programTypeOf(const std::string& path);

}  // namespace korvel
