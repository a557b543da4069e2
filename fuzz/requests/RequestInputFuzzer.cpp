// Any bytes as a phone's input: the first byte picks a song request's body or a request's
// path. Besides memory errors it checks what the server relies on: a kept request has a
// usable name, a track ID of 1 or more and a key within an octave, and a refusal says
// why; a path names a route only when it is that route's path exactly (or with one ID of
// digits), so no spelling with dots, slashes or escapes reaches anything else.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QByteArray>

#include "host/RotationTypes.h"
#include "requests/PhoneInput.h"
#include "requests/RouteTable.h"

namespace {

void Require(bool bHolds, const char* what) {
    if (!bHolds) {
        std::fprintf(stderr, "request_input_fuzzer: %s\n", what);
        std::abort();
    }
}

void CheckBody(const QByteArray& body) {
    const requests::ParsedRequest parsed = requests::ParseRequestBody(body);
    if (!parsed.bOk) {
        Require(!parsed.strError.isEmpty(), "refused without a reason");
        return;
    }
    Require(body.size() <= requests::kMaxBodyBytes, "an oversized body kept");
    Require(parsed.strError.isEmpty(), "kept with an error");
    Require(requests::NameProblem(parsed.request.strSinger).isEmpty(), "a bad name kept");
    Require(parsed.request.nTrack >= 1, "a track ID below 1 kept");
    Require(parsed.request.nKey >= -host::kMaxKey && parsed.request.nKey <= host::kMaxKey,
            "a key out of range kept");
}

void CheckPath(const QByteArray& path, requests::EMethod method) {
    const requests::RouteMatch match = requests::MatchRoute(method, path);
    if (!match.pRoute) {
        return;
    }
    Require(match.pRoute->method == method, "matched another method");
    const QByteArray routePath(match.pRoute->pszPath);
    if (!match.pRoute->bTakesId) {
        Require(path == routePath, "a path other than the route's own");
        return;
    }
    Require(match.nId >= 1, "an ID below 1");
    Require(path == routePath + '/' + QByteArray::number(static_cast<qint64>(match.nId)),
            "an ID spelled otherwise than in digits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize == 0) {
        return 0;
    }
    const QByteArray rest(reinterpret_cast<const char*>(pData + 1),
                          static_cast<qsizetype>(nSize - 1));
    switch (pData[0] % 4) {
        case 0:
            CheckBody(rest);
            break;
        case 1:
            CheckPath(rest, requests::EMethod::Get);
            break;
        case 2:
            CheckPath(rest, requests::EMethod::Delete);
            break;
        default:
            CheckPath(rest, requests::EMethod::Post);
            break;
    }
    return 0;
}
