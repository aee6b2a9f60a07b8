#pragma once

// The service's calls below "/v3", grouped by subject in the Endpoints*.cpp files.

#include <vector>

#include "Api.h"
#include "Service.h"

namespace korvel::sandbox {

using Handler = Answer (*)(Service&, const Call&);

struct Endpoint {
    const char* method;
    const char* pattern;  // "{me}": the signed-in user's id; "{id}": any id
    bool needsSession;
    Handler handler;
};

const std::vector<Endpoint>& endpoints();

// Finds the endpoint for a method and path; `pathKnown` tells whether the path
// exists for another method.
const Endpoint* findEndpoint(const std::string& method, const std::vector<std::string>& segments, bool& pathKnown);

// Throws unless "{me}" in the path (segment `index`) is the caller.
void requireSelf(const Call& call, std::size_t index);
// A limit parameter within 1..max, or the default.
std::size_t limitParam(const Call& call, std::size_t fallback, std::size_t max = 500);
// A chat the caller is a member of, else ApiError.
const Chat& memberChat(Service& s, const Call& call, Id chatId);
// Decodes standard base64 strictly.
std::string decodeBase64(const std::string& text, const std::string& what);

Answer login(Service&, const Call&);
Answer logout(Service&, const Call&);
Answer latestVersion(Service&, const Call&);
Answer listen(Service&, const Call&);
Answer searchUsers(Service&, const Call&);

Answer listChats(Service&, const Call&);
Answer createChat(Service&, const Call&);
Answer checkChat(Service&, const Call&);
Answer updateChat(Service&, const Call&);
Answer deleteChat(Service&, const Call&);
Answer addMembers(Service&, const Call&);
Answer removeMembers(Service&, const Call&);
Answer muteChat(Service&, const Call&);
Answer markChatRead(Service&, const Call&);

Answer listMessages(Service&, const Call&);
Answer postMessage(Service&, const Call&);

Answer listNotifications(Service&, const Call&);
Answer countNotifications(Service&, const Call&);
Answer listEvents(Service&, const Call&);

}  // namespace korvel::sandbox
