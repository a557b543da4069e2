// Every route of the table, walked over the network: the page's files without the join
// code, the API only with it (403 and nothing else without); no other address answers,
// whatever its spelling, and no host control exists for a phone.
#include <string>

#include <gtest/gtest.h>

#include "requests/RouteTable.h"
#include "tests/requests/ServerFixture.h"

namespace requests {
namespace {

// EMethod::Other has no text of its own, so it is sent as PUT.
const char* MethodText(EMethod method) {
    switch (method) {
        case EMethod::Get:
            return "GET";
        case EMethod::Post:
            return "POST";
        case EMethod::Delete:
            return "DELETE";
        case EMethod::Other:
            break;
    }
    return "PUT";
}

// Routes that take an id get "/1" appended, so "/api/requests" becomes "/api/requests/1".
std::string SamplePath(const Route& route) {
    return std::string(route.pszPath) + (route.bTakesId ? "/1" : "");
}

class RouteWalkTest : public ServerFixture {
protected:
    // The server starts before every test here, and a failed start aborts that test.
    void SetUp() override { ASSERT_TRUE(StartServer()); }
    // Each probe from another loopback address, so no per-phone limit is reached.
    std::string NextPhone() { return "127.0.1." + std::to_string(++m_nPhone); }
    int m_nPhone = 0;
};

// Each route is probed three times, each time from a new address: bare, with the wrong code
// WRONG1, and with the fixture's code. A POST carries a minimal song request so that it arrives
// with a body.
TEST_F(RouteWalkTest, EveryRouteDeclaresItsAccessAndKeepsToIt) {
    ASSERT_FALSE(Routes().empty());
    for (const Route& route : Routes()) {
        SCOPED_TRACE(std::string(MethodText(route.method)) + " " + SamplePath(route));
        ASSERT_NE(route.access, EAccess::Denied) << "a route nobody may use";
        ProbeRequest request;
        request.strMethod = MethodText(route.method);
        request.strTarget = SamplePath(route);
        request.strBody = route.method == EMethod::Post ? R"({"singer":"A","track":1})" : "";

        request.strFrom = NextPhone();
        const ProbeReply bare = Probe(m_nPort, request);
        request.strTarget = SamplePath(route) + "?code=WRONG1";
        request.strFrom = NextPhone();
        const ProbeReply wrong = Probe(m_nPort, request);
        request.strTarget = SamplePath(route) + "?code=" + Code();
        request.strFrom = NextPhone();
        const ProbeReply right =
            route.route == ERoute::Events ? ProbeReply{} : Probe(m_nPort, request);

        // Public routes must answer the bare request with content and a Content-Security-Policy
        // header. Every other route must give 403 with an empty body to both the bare probe and
        // the wrong-code probe.
        if (route.access == EAccess::Public) {
            EXPECT_EQ(bare.nStatus, 200);
            EXPECT_FALSE(bare.strBody.empty());
            EXPECT_NE(bare.headers.count("content-security-policy"), 0U);
        } else {
            EXPECT_EQ(bare.nStatus, 403);
            EXPECT_EQ(bare.strBody, "") << "403 and nothing else";
            EXPECT_EQ(wrong.nStatus, 403);
            EXPECT_EQ(wrong.strBody, "");
            if (route.route != ERoute::Events) {
                // Past the code check: the desk answers, in JSON (taking back another
                // phone's request is refused there, with a word).
                EXPECT_FALSE(right.strBody.empty()) << right.nStatus;
                // Parse lowered the header names, so "content-type" finds the header. at() throws
                // if the header is missing, and that fails the test.
                EXPECT_EQ(right.headers.at("content-type"), "application/json");
            }
        }
    }
}

// The code sent as an X-Join-Code header, with no query, must be accepted, and so must the code in
// lower case in the query.
TEST_F(RouteWalkTest, TheCodeAlsoComesAsAHeaderAndInAnyLetterCase) {
    ProbeRequest request;
    request.strTarget = "/api/rotation";
    request.headers["X-Join-Code"] = Code();
    EXPECT_EQ(Probe(m_nPort, request).nStatus, 200);
    std::string strLower = Code();
    for (char& c : strLower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    request.headers.clear();
    request.strTarget = "/api/rotation?code=" + strLower;
    EXPECT_EQ(Probe(m_nPort, request).nStatus, 200);
}

// Every target gets the right code appended as a query and a new address, so only the path and
// method decide the answer, which must be the status alone with an empty body. 405 marks a path
// that exists under another method. Dot segments, encoded dots or slashes, doubled slashes, a NUL
// byte, folder-like paths and ids like 01, -1 or 1/2 must all get 404.
TEST_F(RouteWalkTest, NoHostControlAndNoOtherPathExists) {
    const std::string strCode = "?code=" + Code();
    const struct {
        const char* pszMethod;
        const char* pszTarget;
        int nStatus;
    } kCases[] = {
        {"POST", "/api/skip", 404},
        {"POST", "/api/next", 404},
        {"POST", "/api/settings", 404},
        {"GET", "/api/player", 404},
        {"POST", "/api/rotation", 405},
        {"PUT", "/api/requests/1", 405},
        {"DELETE", "/api/requests", 405},
        {"GET", "/../app.js", 404},
        {"GET", "/%2e%2e/app.js", 404},
        {"GET", "/%2E%2E/%2E%2E/etc/passwd", 404},
        {"GET", "/..%2fapp.js", 404},
        {"GET", "/app.js/..", 404},
        {"GET", "//app.js", 404},
        {"GET", "/./app.js", 404},
        {"GET", "/app.js%00", 404},
        {"GET", "/page/index.html", 404},
        {"GET", "/requests/page/app.js", 404},
        {"GET", "/:/requests/page/app.js", 404},
        {"DELETE", "/api/requests/01", 404},
        {"DELETE", "/api/requests/-1", 404},
        {"DELETE", "/api/requests/1/2", 404},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(std::string(row.pszMethod) + " " + row.pszTarget);
        ProbeRequest request;
        request.strMethod = row.pszMethod;
        request.strTarget = std::string(row.pszTarget) + strCode;
        request.strFrom = NextPhone();
        const ProbeReply reply = Probe(m_nPort, request);
        EXPECT_EQ(reply.nStatus, row.nStatus);
        EXPECT_EQ(reply.strBody, "");
    }
}

// These probes carry no code, so /api/rotation is refused and /nothing matches no route, yet the
// policy and nosniff headers must be there all the same. The policy must deny by default, allow
// scripts only from the page's own origin and name no "unsafe" source.
TEST_F(RouteWalkTest, EveryReplyCarriesTheContentSecurityPolicy) {
    for (const char* pszTarget : {"/", "/app.js", "/nothing", "/api/rotation"}) {
        ProbeRequest request;
        request.strTarget = pszTarget;
        const ProbeReply reply = Probe(m_nPort, request);
        SCOPED_TRACE(pszTarget);
        ASSERT_NE(reply.headers.count("content-security-policy"), 0U);
        const std::string& strPolicy = reply.headers.at("content-security-policy");
        EXPECT_NE(strPolicy.find("default-src 'none'"), std::string::npos);
        EXPECT_NE(strPolicy.find("script-src 'self'"), std::string::npos);
        EXPECT_EQ(strPolicy.find("unsafe"), std::string::npos);
        EXPECT_EQ(reply.headers.at("x-content-type-options"), "nosniff");
    }
}

TEST_F(RouteWalkTest, WrongCodesFromOnePhoneAreSlowedDown) {
    int n403 = 0;
    int n429 = 0;
    for (int i = 0; i < 30; ++i) {
        ProbeRequest request;
        request.strTarget = "/api/rotation?code=AAAAA" + std::to_string(i % 10);
        request.strFrom = "127.0.2.1";
        const int nStatus = Probe(m_nPort, request).nStatus;
        n403 += nStatus == 403;
        n429 += nStatus == 429;
    }
    EXPECT_EQ(n403, 20);
    EXPECT_EQ(n429, 10);
}

}  // namespace
}  // namespace requests
