#include "Faults.h"

#include <glib.h>

namespace korvel::sandbox {

namespace {
struct Named {
    FaultKind kind;
    const char* name;
};
constexpr Named names[] = {
    {FaultKind::headDelay, "headDelay"},           {FaultKind::closeMidBody, "closeMidBody"},
    {FaultKind::stallMidBody, "stallMidBody"},     {FaultKind::http500, "http500"},
    {FaultKind::malformedJson, "malformedJson"},   {FaultKind::emptyBody, "emptyBody"},
    {FaultKind::nonIntegerCode, "nonIntegerCode"}, {FaultKind::dropConnection, "dropConnection"},
    {FaultKind::dropUnread, "dropUnread"},
};
}  // namespace

std::optional<FaultKind> faultKindFromName(const std::string& name) {
    for (const auto& n : names)
        if (name == n.name) return n.kind;
    return std::nullopt;
}

const char* faultKindName(FaultKind kind) {
    for (const auto& n : names)
        if (kind == n.kind) return n.name;
    // Reached only by a kind without a row in names, so a new FaultKind needs a row there.
    return "?";
}

void Faults::add(FaultSpec spec) {
    // Specs without a hit left are dropped here, so whatever take finds in the list is still due.
    if (spec.count > 0) specs_.push_back(std::move(spec));
}

std::optional<FaultSpec> Faults::take(const std::string& method, const std::string& path) {
    for (auto it = specs_.begin(); it != specs_.end(); ++it) {
        if (!it->method.empty() && g_ascii_strcasecmp(it->method.c_str(), method.c_str()) != 0) continue;
        if (!g_pattern_match_simple(it->path.c_str(), path.c_str())) continue;
        // Copied before the countdown, because erase destroys the element.
        FaultSpec hit = *it;
        if (--it->count <= 0) specs_.erase(it);
        return hit;
    }
    return std::nullopt;
}

std::optional<FaultSpec> Faults::takeExact(const std::string& method, const std::string& path) {
    for (auto it = specs_.begin(); it != specs_.end(); ++it) {
        if (it->path != path) continue;
        if (!it->method.empty() && g_ascii_strcasecmp(it->method.c_str(), method.c_str()) != 0) continue;
        FaultSpec hit = *it;
        if (--it->count <= 0) specs_.erase(it);
        return hit;
    }
    return std::nullopt;
}

}  // namespace korvel::sandbox
