// Every address the phones' server answers, with who may use it. What is not in the table
// does not exist (404); a route declares its access, and one that does not is denied.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <QByteArray>
#include <QByteArrayView>

namespace requests {

enum class EMethod { Get, Post, Delete, Other };

enum class EAccess {
    Denied,  // never answered to a phone (the default of a route that declares nothing)
    Public,  // the page's own files: no data in them, served without the join code
    Guest,   // the JSON API: only with the night's join code
};

enum class ERoute { Page, Script, Style, Search, Rotation, Events, AddRequest, RemoveRequest };

struct Route {
    EMethod method = EMethod::Get;
    const char* pszPath = "";  // exact, as sent (percent-encoding is not decoded)
    bool bTakesId = false;     // the path is pszPath followed by "/<digits>"
    ERoute route = ERoute::Page;
    EAccess access = EAccess::Denied;
    bool bWrites = false;  // counted against the per-phone limit on song requests
};

struct RouteMatch {
    const Route* pRoute = nullptr;  // null: no such address (404)
    bool bOtherMethod = false;      // the address exists with another method (405)
    int64_t nId = 0;
};

std::span<const Route> Routes();

// The route for a request line's method and raw path (without the query).
RouteMatch MatchRoute(EMethod method, QByteArrayView path);

}  // namespace requests
