// A plain blocking HTTP/1.1 client for the tests: one request per connection, sent byte
// for byte as given (so malformed and hostile requests can be sent), from a chosen
// loopback address (each address is another phone to the server).
#pragma once

#include <map>
#include <string>

namespace requests {

struct ProbeReply {
    int nStatus = 0;                             // 0: no reply (closed, refused or timed out)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string strBody;
};

struct ProbeRequest {
    std::string strMethod = "GET";
    std::string strTarget = "/";
    std::map<std::string, std::string> headers;
    std::string strBody;
    std::string strFrom = "127.0.0.1";
};

ProbeReply Probe(int nPort, const ProbeRequest& request, int nTimeoutMs = 5000);
// Sends raw bytes as they are and reads the reply.
ProbeReply ProbeRaw(int nPort, const std::string& strRaw, const std::string& strFrom = "127.0.0.1",
                    int nTimeoutMs = 5000);

// An open connection that sends nothing (a half-open or stalled phone); -1 on failure.
int OpenIdle(int nPort, const std::string& strFrom);
// True when the server closed the connection within nTimeoutMs.
bool ClosedByServer(int nFd, int nTimeoutMs);

}  // namespace requests
