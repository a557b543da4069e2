// The phones' server under load on the loopback address: N clients (each from its own
// 127.0.x.y address, so each is a phone to the server) search as a singer types, read the
// rotation and ask for songs, for a bounded time and count. Prints requests per second and
// latency percentiles per kind; the target is a search p99 under 50 ms.
//   requests_load_bench [--clients N] [--seconds S] [--tracks T] [--think-ms M]
// Defaults: 50 clients, 60 s, 5 000 tracks, 200 ms between a client's requests (a quick
// typist's pace between letters); --think-ms 0 measures the server saturated, where the
// latency is mostly the queue of the other clients. Every client stops after
// kMaxPerClient requests.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "library/LibraryDb.h"
#include "library/LibraryFolders.h"
#include "library/LibraryScanner.h"
#include "requests/RequestServer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Number of generated .cdg files per subfolder: f0 holds tracks 0 to 49, f1 holds 50 to 99, and so
// on.
constexpr int kTracksPerFolder = 50;
constexpr int kMaxPerClient = 200000;
// The longest wait for more reply data. The read loop also ends once the server closes the
// connection.
constexpr int kReplyTimeoutMs = 5000;
const char* const kArtists[] = {"Queen",   "ABBA",    "Toto",  "Adele",   "Prince",
                                "Madonna", "Nirvana", "Oasis", "Blondie", "Eurythmics"};
const char* const kWords[] = {"love",  "night", "dance", "heart", "fire", "rain",
                              "dream", "queen", "road",  "light", "baby", "time"};

// One request on a fresh connection from strFrom; the status, 0 on failure.
int Request(int nPort, const std::string& strFrom, const std::string& strRaw) {
    // Binding to strFrom before connecting makes the server see this client's own 127.0.x.y
    // address. A failed socket, bind or connect, or a short send, gives 0 without reading.
    const int nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, strFrom.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(nPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (nFd < 0 || ::bind(nFd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
        ::connect(nFd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0 ||
        ::send(nFd, strRaw.data(), strRaw.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(strRaw.size())) {
        if (nFd >= 0) {
            ::close(nFd);
        }
        return 0;
    }
    std::string strReply;
    char buffer[8192];
    pollfd wait{nFd, POLLIN, 0};
    // Reads until recv returns 0 (the server closes, as the request asks with Connection: close),
    // an error, or 5 s of silence.
    while (::poll(&wait, 1, kReplyTimeoutMs) > 0) {
        const ssize_t n = ::recv(nFd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            break;
        }
        strReply.append(buffer, static_cast<size_t>(n));
    }
    ::close(nFd);
    // The status is the number after "HTTP/1.1 ": "HTTP/1.1 200 OK" gives 200. A reply without
    // that start, or no reply at all, gives 0.
    return strReply.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(strReply.c_str() + 9) : 0;
}

// Shared by all client threads. Each thread adds its own counts once, under lock, when it
// finishes.
struct Samples {
    std::mutex lock;
    std::map<std::string, std::vector<double>> latencyMs;  // per kind
    std::map<int, int64_t> statuses;
};

// Sorts values in place and picks index p times size, clamped to the last element. With 100
// values, p 0.99 gives index 99, and p 1.0 gives 100, clamped to 99, which is the maximum.
double Percentile(std::vector<double>& values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

void Client(int nIndex, int nPort, const std::string& strCode, Clock::time_point deadline,
            int nThinkMs, Samples& samples) {
    const std::string strFrom =
        "127.0." + std::to_string(10 + nIndex / 200) + "." + std::to_string(1 + nIndex % 200);
    const std::string strHead =
        " HTTP/1.1\r\nHost: bench\r\nConnection: close\r\nX-Join-Code: " + strCode + "\r\n";
    std::map<std::string, std::vector<double>> latency;
    std::map<int, int64_t> statuses;
    // A per-client seed stepped by a linear congruential formula, so each client's sequence
    // differs and repeats from run to run.
    unsigned nSeed = static_cast<unsigned>(nIndex) * 7919U + 1U;
    for (int i = 0; i < kMaxPerClient && Clock::now() < deadline; ++i) {
        nSeed = nSeed * 1103515245U + 12345U;
        std::string strKind = "search";
        std::string strRaw;
        // Every 25th request is a song request. Otherwise every 10th is a rotation read, and the
        // rest are searches. In i = 0..49 that is 2 requests (24, 49), 4 rotations (9, 19, 29, 39)
        // and 44 searches.
        if (i % 25 == 24) {
            strKind = "request";
            const std::string strBody = R"({"singer":"Phone )" + std::to_string(nIndex) +
                                        R"(","track":)" + std::to_string(1 + nSeed % 1000) + "}";
            strRaw = "POST /api/requests" + strHead +
                     "Content-Type: application/json\r\nContent-Length: " +
                     std::to_string(strBody.size()) + "\r\n\r\n" + strBody;
        } else if (i % 10 == 9) {
            strKind = "rotation";
            strRaw = "GET /api/rotation" + strHead + "\r\n";
        } else {
            // A word typed letter by letter, then an artist.
            const std::string strWord = kWords[(nSeed >> 8) % std::size(kWords)];
            // Typed length is 1 + i modulo the word's length. For "love", i = 0 types "l" and i =
            // 2 types "lov".
            const std::string strTyped = strWord.substr(0, 1 + i % strWord.size());
            strRaw = "GET /api/search?q=" + strTyped + "+" +
                     kArtists[(nSeed >> 4) % std::size(kArtists)] + strHead + "\r\n";
        }
        const auto start = Clock::now();
        const int nStatus = Request(nPort, strFrom, strRaw);
        // The time covers connecting, sending and reading the whole reply. Failed requests are
        // timed too and counted under status 0.
        latency[strKind].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ++statuses[nStatus];
        if (nThinkMs > 0) {
            // Spread out, so the clients do not move in step.
            std::this_thread::sleep_for(std::chrono::milliseconds(nThinkMs / 2 + nSeed % nThinkMs));
        }
    }
    // Merges local samples once per client, so the shared lock is not taken per request.
    std::lock_guard guard(samples.lock);
    for (auto& [strKind, values] : latency) {
        auto& all = samples.latencyMs[strKind];
        all.insert(all.end(), values.begin(), values.end());
    }
    for (const auto& [nStatus, nCount] : statuses) {
        samples.statuses[nStatus] += nCount;
    }
}

// Writes one-byte placeholder .cdg files whose names mix an artist and words. For example, i = 123
// gives "Adele 1 - heart rain 123.cdg" in f2. The database is then built by adding the songs
// folder and scanning it. Any failure ends the process.
std::string MakeLibrary(const fs::path& dir, int nTracks) {
    for (int i = 0; i < nTracks; ++i) {
        const fs::path folder = dir / "songs" / ("f" + std::to_string(i / kTracksPerFolder));
        fs::create_directories(folder);
        const std::string strName =
            std::string(kArtists[i % std::size(kArtists)]) + " " + std::to_string(i / 100) + " - " +
            kWords[i % std::size(kWords)] + " " + kWords[(i / 7) % std::size(kWords)] + " " +
            std::to_string(i) + ".cdg";
        std::ofstream(folder / strName) << "x";
    }
    const std::string strDb = (dir / "library.db").string();
    library::OpenResult opened = library::CLibraryDb::Open(strDb);
    std::string strError;
    if (!opened.pLibrary ||
        !library::AddFolder(*opened.pLibrary, (dir / "songs").string(), strError)) {
        std::fprintf(stderr, "cannot make the library: %s%s\n", opened.strMessage.c_str(),
                     strError.c_str());
        std::exit(1);
    }
    library::CLibraryScanner(*opened.pLibrary).ScanAll();
    return strDb;
}

// Takes the value after the first matching flag, raised to at least nLeast. A non-number reads as
// 0 and so becomes nLeast. A flag in the last position has no value and is ignored.
int Option(int argc, char** argv, const char* pszName, int nDefault, int nLeast = 1) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == pszName) {
            return std::max(nLeast, std::atoi(argv[i + 1]));
        }
    }
    return nDefault;
}

}  // namespace

int main(int argc, char** argv) {
    const int nClients = std::min(Option(argc, argv, "--clients", 50), 2000);
    const int nSeconds = std::min(Option(argc, argv, "--seconds", 60), 3600);
    const int nTracks = std::min(Option(argc, argv, "--tracks", 5000), 200000);
    // Think time alone may be 0, for the saturated run.
    const int nThinkMs = std::min(Option(argc, argv, "--think-ms", 200, 0), 10000);
    QCoreApplication app(argc, argv);

    std::string strTemplate = (fs::temp_directory_path() / "requests-bench-XXXXXX").string();
    const fs::path dir = ::mkdtemp(strTemplate.data());
    const std::string strDb = MakeLibrary(dir, nTracks);

    requests::RequestSettings settings;
    settings.address = QHostAddress(QHostAddress::LocalHost);
    // Port 0 lets the system choose a free port, which is read back from Port() once the server
    // has started.
    settings.nPort = 0;
    settings.strLibraryPath = QString::fromStdString(strDb);
    settings.nReadsPerMinute = 1 << 30;  // the per-phone read limit would cap the load itself
    settings.rules.nPerSinger = 1000;
    requests::CRequestServer server;
    QEventLoop loop;
    QObject::connect(&server, &requests::CRequestServer::started, &loop, &QEventLoop::quit);
    QObject::connect(&server, &requests::CRequestServer::failed, &loop, &QEventLoop::quit);
    // The loop ends on started, on failed, or after 10 s. Port() still being 0 afterwards means
    // the server did not start.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    server.Start(settings);
    loop.exec();
    if (server.Port() == 0) {
        std::fprintf(stderr, "the server did not start\n");
        fs::remove_all(dir);
        return 1;
    }

    Samples samples;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(nSeconds);
    std::vector<std::thread> clients;
    // All clients share one deadline. Each thread gets its own copy of the port and join code, and
    // a reference to samples.
    for (int i = 0; i < nClients; ++i) {
        clients.emplace_back(Client, i, server.Port(), server.JoinCode().toStdString(), deadline,
                             nThinkMs, std::ref(samples));
    }
    for (std::thread& client : clients) {
        client.join();
    }
    // Elapsed time is measured after every thread joined, so it includes the last requests that
    // ran past the deadline.
    const double dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    server.Stop();
    fs::remove_all(dir);

    // The total counts every attempt, failed ones included.
    int64_t nTotal = 0;
    for (const auto& [nStatus, nCount] : samples.statuses) {
        nTotal += nCount;
    }
    std::printf("%d clients (%d ms apart), %.1f s, %d tracks: %lld requests, %.0f requests/s\n",
                nClients, nThinkMs, dSeconds, nTracks, static_cast<long long>(nTotal),
                static_cast<double>(nTotal) / dSeconds);
    for (auto& [strKind, values] : samples.latencyMs) {
        const size_t nCount = values.size();
        std::printf("  %-9s %7zu  p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms\n", strKind.c_str(),
                    nCount, Percentile(values, 0.50), Percentile(values, 0.99),
                    Percentile(values, 1.0));
    }
    std::printf("  statuses:");
    for (const auto& [nStatus, nCount] : samples.statuses) {
        std::printf(" %d x %lld", nStatus, static_cast<long long>(nCount));
    }
    // If no search ran, `operator[]` adds an empty list, whose percentile is 0 and reads as within
    // target.
    const double dSearchP99 = Percentile(samples.latencyMs["search"], 0.99);
    std::printf("\n  search p99 %.2f ms: %s the 50 ms target\n", dSearchP99,
                dSearchP99 < 50 ? "within" : "OVER");
    return 0;
}
