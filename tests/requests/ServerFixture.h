// A song library with a few tracks, and the phones' server on it on the loopback address.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "requests/RequestServer.h"
#include "tests/host/RotationFixture.h"
#include "tests/requests/HttpProbe.h"

namespace requests {

class ServerFixture : public host::RotationFixture {
protected:
    ServerFixture();
    ~ServerFixture() override;

    // Starts the server (false with the failure in the test's output).
    bool StartServer(RequestSettings settings = {});
    // Returns once every call made to the server so far has been carried out and every
    // signal it sent meanwhile has been delivered here (a round trip through its queue).
    void Sync();

    int64_t TrackId(const std::string& strTitle);
    std::string Code() const { return m_pServer->JoinCode().toStdString(); }
    // An API request with the right join code.
    ProbeReply Api(const std::string& strMethod, const std::string& strTarget,
                   const std::string& strBody = {}, const std::string& strToken = {},
                   const std::string& strFrom = "127.0.0.1");
    // POST /api/requests; the reply's token and id land in the outputs when given.
    ProbeReply Ask(const std::string& strSinger, int64_t nTrack, const std::string& strFrom,
                   std::string* pToken = nullptr, int64_t* pId = nullptr);

    std::unique_ptr<CRequestServer> m_pServer;
    int m_nPort = 0;
};

// A field of a flat JSON reply (a number or a string), as text; empty when absent.
std::string JsonField(const std::string& strJson, const std::string& strKey);

}  // namespace requests
