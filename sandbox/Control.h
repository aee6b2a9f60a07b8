#pragma once

// Control of a running sandbox for tests and demos: act as any user, change
// what users cannot change through the API, expire sessions, reset, and
// inject faults. Used in-process directly and over HTTPS through "/control/".

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Api.h"
#include "Faults.h"

namespace korvel::sandbox {

class Sandbox;

class Control {
public:
    explicit Control(Sandbox& sandbox) : sandbox_(sandbox) {}

    // The id of a login, 0 when unknown.
    Id userId(const std::string& login) const;

    // Runs one API call as the user, as the client would send it (path below
    // "/v3", parameters as sent), and returns the whole answer object. The
    // listen call answers at once.
    Json act(Id user, const std::string& method, const std::string& path,
             std::vector<std::pair<std::string, std::string>> params = {});

    // Shortcuts over `act` and the store. Each returns the new id, 0 on failure.
    Id postMessage(Id as, Id chat, const std::string& text, Id quoteId = 0, Id replyTo = 0);
    Id createPost(Id as, const std::vector<Id>& to, const std::string& subject, const std::string& text,
                  bool task = false, Id parent = 0);
    Id createEvent(Id as, const std::vector<Id>& invite, const std::string& title, std::int64_t start, std::int64_t end,
                   const std::string& location = {});
    bool respondToEvent(Id as, Id event, int status);
    // A message with one file: `contents`, or without them `bytes` generated
    // bytes (for downloads of any size); returns the file's hash, empty on failure.
    std::string postFile(Id as, Id chat, const std::string& filename, std::size_t bytes,
                         std::optional<std::string> contents = std::nullopt);
    // Takes back a chat message (it turns "deleted") or a post (hidden type 1002 follows).
    bool deleteMessage(Id id);
    // Removes an event (hidden type 1003 follows).
    bool cancelEvent(Id event);

    // Ends the sessions of one user, or of everybody; returns how many.
    std::size_t expireSessions(std::optional<Id> user = std::nullopt);
    // Reloads the fixture; sessions, faults and held listen calls end.
    bool reset(std::string& error);

    void injectFault(FaultSpec spec);
    void clearFaults();

    // The HTTP form: POST /control/<op> with a JSON object; see README.
    std::pair<unsigned, Json> handle(const std::string& op, const Json& request);

private:
    Id resolveUser(const Json& value) const;
    Sandbox& sandbox_;
};

}  // namespace korvel::sandbox
