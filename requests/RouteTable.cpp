// The route table. Paths are compared as sent: "/../", "%2e%2e" or a doubled slash are no
// address of ours, so nothing outside the page's own files can be named.
#include "requests/RouteTable.h"

#include <array>
#include <cstring>

namespace requests {

namespace {

constexpr std::array kRoutes = {
    Route{EMethod::Get, "/", false, ERoute::Page, EAccess::Public, false},
    Route{EMethod::Get, "/index.html", false, ERoute::Page, EAccess::Public, false},
    Route{EMethod::Get, "/app.js", false, ERoute::Script, EAccess::Public, false},
    Route{EMethod::Get, "/app.css", false, ERoute::Style, EAccess::Public, false},
    Route{EMethod::Get, "/api/search", false, ERoute::Search, EAccess::Guest, false},
    Route{EMethod::Get, "/api/rotation", false, ERoute::Rotation, EAccess::Guest, false},
    Route{EMethod::Get, "/api/events", false, ERoute::Events, EAccess::Guest, false},
    Route{EMethod::Post, "/api/requests", false, ERoute::AddRequest, EAccess::Guest, true},
    Route{EMethod::Delete, "/api/requests", true, ERoute::RemoveRequest, EAccess::Guest, true},
};

// Digits only, no sign, no leading zero, at most 15 of them (exact in a JSON number).
std::optional<int64_t> ParseId(QByteArrayView text) {
    if (text.empty() || text.size() > 15 || text.front() == '0') {
        return std::nullopt;
    }
    int64_t nId = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        nId = nId * 10 + (c - '0');
    }
    return nId;
}

}  // namespace

std::span<const Route> Routes() {
    return kRoutes;
}

RouteMatch MatchRoute(EMethod method, QByteArrayView path) {
    RouteMatch match;
    for (const Route& route : kRoutes) {
        const QByteArrayView routePath(route.pszPath, std::strlen(route.pszPath));
        std::optional<int64_t> nId;
        if (route.bTakesId) {
            if (!path.startsWith(routePath) || path.size() <= routePath.size() + 1 ||
                path[routePath.size()] != '/') {
                continue;
            }
            nId = ParseId(path.sliced(routePath.size() + 1));
            if (!nId) {
                continue;
            }
        } else if (path != routePath) {
            continue;
        }
        if (route.method != method) {
            match.bOtherMethod = true;
            continue;
        }
        match.pRoute = &route;
        match.bOtherMethod = false;
        match.nId = nId.value_or(0);
        return match;
    }
    return match;
}

}  // namespace requests
