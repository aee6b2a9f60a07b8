#pragma once

// A file fetched from the service into a file on disk: streamed piece by
// piece through the shared client, the service's redirects followed.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Core/Task.h"

namespace korvel {

enum class DownloadFailure {
    none,
    cancelled,    // given up by the user
    unreachable,  // no network, no answer, the connection broke
    refused,      // the service answered, but not with the file
    diskFull,     // no room for it
    notWritten,   // the file could not be written otherwise
};

struct DownloadOutcome {
    DownloadFailure failure = DownloadFailure::none;
    unsigned httpStatus = 0;
    std::string error;   // for the log
    std::string sha256;  // of what was written, lower-case hex
    std::uint64_t bytes = 0;
};

// Received bytes so far and the announced total (0 when not announced).
using DownloadProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// Fetches `url` into `path`, an existing empty file of the caller's, following
// up to five redirects to https addresses. The body is written as it comes and
// hashed on the way; on failure the file is left empty for the caller to remove.
// `cancel` (may be null) ends it with DownloadFailure::cancelled.
Task<DownloadOutcome> downloadToFile(std::string url, std::string path, DownloadProgress progress,
                                     GCancellable* cancel);

// The SHA-256 of a file, read in pieces without blocking the loop; none when
// it cannot be read.
Task<std::optional<std::string>> sha256OfFile(std::string path);

}  // namespace korvel
