// Sockets for the tests' HTTP client.
#include "tests/requests/HttpProbe.h"

#include <algorithm>
#include <cctype>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace requests {

namespace {

int Connect(int nPort, const std::string& strFrom) {
    const int nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (nFd < 0) {
        return -1;
    }
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, strFrom.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(nPort));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(nFd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
        ::connect(nFd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        ::close(nFd);
        return -1;
    }
    return nFd;
}

// Splits a raw reply into status, headers and body. Anything that does not start with "HTTP/1.1 ",
// or lacks the blank line that ends the head, gives the default reply with nStatus 0.
ProbeReply Parse(const std::string& strRaw) {
    ProbeReply reply;
    const size_t nHeadEnd = strRaw.find("\r\n\r\n");
    if (strRaw.rfind("HTTP/1.1 ", 0) != 0 || nHeadEnd == std::string::npos) {
        return reply;
    }
    // The three status digits sit right after "HTTP/1.1 ", at offsets 9 to 11, so "HTTP/1.1 404
    // Not Found" gives 404.
    reply.nStatus = std::stoi(strRaw.substr(9, 3));
    // Header lines start after the status line and are read up to the blank line; a line without a
    // colon is skipped.
    size_t nLine = strRaw.find("\r\n") + 2;
    while (nLine < nHeadEnd) {
        const size_t nEnd = strRaw.find("\r\n", nLine);
        const std::string strLine = strRaw.substr(nLine, nEnd - nLine);
        const size_t nColon = strLine.find(':');
        if (nColon != std::string::npos) {
            std::string strName = strLine.substr(0, nColon);
            std::transform(strName.begin(), strName.end(), strName.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // Names are lowered so that a lookup such as "content-length" matches any spelling the
            // server used. Leading spaces of the value are dropped, and a repeated name keeps its
            // last value.
            reply.headers[strName] = strLine.substr(strLine.find_first_not_of(' ', nColon + 1));
        }
        nLine = nEnd + 2;
    }
    reply.strBody = strRaw.substr(nHeadEnd + 4);
    return reply;
}

// True once the head and as many bytes as its Content-Length says have arrived.
bool Complete(const std::string& strRaw) {
    const size_t nHeadEnd = strRaw.find("\r\n\r\n");
    if (nHeadEnd == std::string::npos) {
        return false;
    }
    // Only the head is parsed, so bytes of the body are never taken for headers.
    const ProbeReply head = Parse(strRaw.substr(0, nHeadEnd + 4));
    const auto it = head.headers.find("content-length");
    // A reply without a Content-Length header never counts as complete, so reading goes on until
    // the server closes or a wait times out.
    return it != head.headers.end() && strRaw.size() - (nHeadEnd + 4) >= std::stoul(it->second);
}

}  // namespace

ProbeReply ProbeRaw(int nPort, const std::string& strRaw, const std::string& strFrom,
                    int nTimeoutMs) {
    const int nFd = Connect(nPort, strFrom);
    if (nFd < 0) {
        return {};
    }
    size_t nSent = 0;
    while (nSent < strRaw.size()) {
        // MSG_NOSIGNAL makes a write to a connection the server already closed return an error
        // rather than raise SIGPIPE.
        const ssize_t n = ::send(nFd, strRaw.data() + nSent, strRaw.size() - nSent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;  // the server may close early (a body too large): read what it said
        }
        nSent += static_cast<size_t>(n);
    }
    std::string strReply;
    char buffer[16384];
    pollfd wait{nFd, POLLIN, 0};
    // The timeout applies to each wait for data, not to the whole reply, so a server that sends
    // slowly can keep the read going past nTimeoutMs in all.
    while (::poll(&wait, 1, nTimeoutMs) > 0) {
        const ssize_t n = ::recv(nFd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            break;
        }
        strReply.append(buffer, static_cast<size_t>(n));
        if (Complete(strReply)) {
            break;  // some servers keep the connection open after all
        }
    }
    ::close(nFd);
    // A connection that could not be made has already returned {}; an empty or cut-off reply
    // parses to nStatus 0 here.
    return Parse(strReply);
}

// Builds the request text and sends it through ProbeRaw, so a Probe and a raw send share one read
// and parse path.
ProbeReply Probe(int nPort, const ProbeRequest& request, int nTimeoutMs) {
    std::string strRaw = request.strMethod + " " + request.strTarget + " HTTP/1.1\r\n";
    // Every request names the loopback host and asks for the connection to close. The caller's
    // headers follow in the map's sorted order.
    strRaw += "Host: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& [strName, strValue] : request.headers) {
        strRaw += strName + ": " + strValue + "\r\n";
    }
    // A POST always gets a Content-Length, even of 0, and any body is labelled as JSON.
    if (!request.strBody.empty() || request.strMethod == "POST") {
        strRaw += "Content-Type: application/json\r\n";
        strRaw += "Content-Length: " + std::to_string(request.strBody.size()) + "\r\n";
    }
    strRaw += "\r\n" + request.strBody;
    return ProbeRaw(nPort, strRaw, request.strFrom, nTimeoutMs);
}

int OpenIdle(int nPort, const std::string& strFrom) {
    return Connect(nPort, strFrom);
}

// Counts the connection as closed only when data is readable within nTimeoutMs and recv then gives
// end of stream or an error; a byte of reply, or silence, gives false. The descriptor is closed
// either way, so a caller that wants to keep using it passes a copy.
bool ClosedByServer(int nFd, int nTimeoutMs) {
    pollfd wait{nFd, POLLIN, 0};
    char c = 0;
    const bool bClosed = ::poll(&wait, 1, nTimeoutMs) > 0 && ::recv(nFd, &c, 1, 0) <= 0;
    ::close(nFd);
    return bClosed;
}

}  // namespace requests
