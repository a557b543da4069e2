// The song library at scale, on a generated tree: the first scan against `find` listing the
// same tree plus libzip reading every zip's central directory, the rescan with nothing
// changed, search typed a letter at a time, and the scan's peak resident memory.
//   library_bench [--tracks N] [--keep DIR]
// N defaults to 10 000 (the proportions: 60 % .cdg with audio, 30 % zips, 10 %
// .cdg alone, 50 tracks a folder); --tracks 100000 is the full size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include "library/LibraryDb.h"
#include "library/LibraryFolders.h"
#include "library/LibraryScanner.h"
#include "library/LibrarySearch.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Folder n holds tracks 50n to 50n+49. main prints the folder count rounded up, so 10 000 tracks
// give 200 folders and 10 001 give 201.
constexpr int kTracksPerFolder = 50;
// 24 × 300 × 180 = 1 296 000 bytes. Sparse gives each .cdg this length with ftruncate, so no
// packet data is ever written.
constexpr off_t kCdgBytes = 24 * 300 * 180;  // three minutes of packets, sparse
// This is the number of track names TypedQueries draws. Each name yields many queries, one for
// each whole character typed.
constexpr int kQueries = 300;

// Several entries hold UTF-8 letters of two bytes. The tree's names and the typed queries
// therefore contain multi-byte characters, which TypedQueries must never cut in half.
const char* const kWords[] = {
    "Beyonc\xC3\xA9",
    "Halo",
    "Queen",
    "Love",
    "Night",
    "Dancing",
    "Mot\xC3\xB6rhead",
    "Sweet",
    "Dream",
    "Heart",
    "Fire",
    "Rain",
    "Summer",
    "Blue",
    "Caf\xC3\xA9",
    "Angel",
    "River",
    "Star",
    "Moon",
    "Rock",
    "Road",
    "Home",
    "Time",
    "Girl",
    "Boy",
    "Gold",
    "Wild",
    "Light",
    "Shadow",
    "Ocean",
    "Silver",
    "Crazy",
    "Happy",
    "Lonely",
    "Electric",
    "Midnight",
    "Paradise",
    "Thunder",
    "Velvet",
    "Crystal",
    "Jolene",
    "Waterloo",
    "Zo\xC3\xAB",
    "Na\xC3\xAFve",
    "Se\xC3\xB1or",
    "Bj\xC3\xB6rk",
    "Sigur",
    "Ros",
};

// Converts a steady_clock duration to seconds as a double, e.g. 1500 ms becomes 1.5.
double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Takes the generator's next value modulo the pool size, so a given seed always yields the same
// word sequence.
std::string Word(std::mt19937& random) {
    return kWords[random() % std::size(kWords)];
}

// The word count falls in [nMin, nMax] inclusive: with nMin 1 and nMax 3 it is random() % 3 + 1.
// The words are joined with single spaces.
std::string Phrase(std::mt19937& random, int nMin, int nMax) {
    const int nCount = nMin + static_cast<int>(random() % static_cast<unsigned>(nMax - nMin + 1));
    std::string strPhrase;
    for (int i = 0; i < nCount; ++i) {
        strPhrase += (i == 0 ? "" : " ") + Word(random);
    }
    return strPhrase;
}

// Creates or truncates the file, then extends it to nSize with ftruncate without writing data. A
// size of 0 leaves an empty file, as the audio companions use.
void Sparse(const std::string& strPath, off_t nSize) {
    const int nFd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (nFd >= 0) {
        if (nSize > 0 && ::ftruncate(nFd, nSize) != 0) {
            std::perror("ftruncate");
        }
        ::close(nFd);
    }
}

// One zip's bytes, copied for every zip of the tree: a track and its audio.
std::vector<char> TemplateZip(const fs::path& work) {
    // The zip is built once in the work directory, outside the scanned tree. It is then read back
    // whole, so MakeTree copies identical bytes for every zip without calling libzip again.
    const std::string strPath = (work / "template.zip").string();
    int nError = 0;
    zip_t* pZip = zip_open(strPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &nError);
    static const char kData[] = "packets and audio";
    // Adds two entries with the same small payload. TimeZipDirectories relies on this and expects
    // exactly two names per zip.
    for (const char* pszName : {"Song.cdg", "Song.mp3"}) {
        zip_source_t* pSource = zip_source_buffer(pZip, kData, sizeof kData, 0);
        zip_file_add(pZip, pszName, pSource, ZIP_FL_ENC_UTF_8);
    }
    // zip_close is what writes the archive to disk, so the file is read back only after this call.
    zip_close(pZip);
    std::ifstream in(strPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Holds what MakeTree made: the zip paths feed TimeZipDirectories, and the names feed
// TypedQueries.
struct Tree {
    std::vector<std::string> zips;
    std::vector<std::string> names;  // "Artist - Title" of every track
};

// The file kind follows i % 10. Residues 0–2 make a zip, 3 a .cdg alone, and 4–9 a .cdg with an
// empty audio file, which gives 30 %, 10 % and 60 %.
Tree MakeTree(const fs::path& root, int nTracks) {
    Tree tree;
    // With a fixed seed, the same N always builds the same names.
    std::mt19937 random(20261213);
    const std::vector<char> zipBytes = TemplateZip(root.parent_path());
    for (int i = 0; i < nTracks; ++i) {
        // Folder index is i / 50, so i = 123 lands in "Disc 2".
        const fs::path folder = root / ("Disc " + std::to_string(i / kTracksPerFolder));
        // The folder is created only on its first track, once per 50 tracks.
        if (i % kTracksPerFolder == 0) {
            fs::create_directories(folder);
        }
        // Names follow the pattern "SC<10000+i> - <1–2 words> - <1–3 words> <i>". The trailing i
        // keeps every name distinct even when the random words repeat.
        const std::string strName = "SC" + std::to_string(10000 + i) + " - " +
                                    Phrase(random, 1, 2) + " - " + Phrase(random, 1, 3) + " " +
                                    std::to_string(i);
        tree.names.push_back(strName);
        const std::string strBase = (folder / strName).string();
        switch (i % 10) {
            case 0:
            case 1:
            case 2: {
                tree.zips.push_back(strBase + ".zip");
                std::ofstream out(tree.zips.back(), std::ios::binary);
                out.write(zipBytes.data(), static_cast<std::streamsize>(zipBytes.size()));
                break;
            }
            case 3:
                Sparse(strBase + ".cdg", kCdgBytes);
                break;
            default:
                Sparse(strBase + ".cdg", kCdgBytes);
                // Even i gets .mp3 and odd i gets .ogg, e.g. i = 4 → .mp3 and i = 5 → .ogg.
                Sparse(strBase + (i % 2 == 0 ? ".mp3" : ".ogg"), 0);
                break;
        }
    }
    return tree;
}

struct Timing {
    double dWall = 0;
    double dCpu = 0;  // user and system time: the machine may be shared
};

// Seconds and microseconds are summed separately. For example, 1 s 600 000 µs user plus 0 s 500
// 000 µs system gives 1 + 1.1 = 2.1 s.
double CpuSeconds(const struct rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Returns the CPU time of the whole process so far. Callers take differences around the measured
// work.
double ProcessCpuSeconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Returns only the calling thread's CPU time, so a query's cost excludes the process's other
// threads.
double ThreadCpuSeconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs find in a child process whose output goes to /dev/null. Wall time spans fork to reap, and
// CPU time is the child's own, taken from wait4's rusage.
Timing TimeFind(const fs::path& root) {
    const auto tStart = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int nNull = ::open("/dev/null", O_WRONLY);
        ::dup2(nNull, STDOUT_FILENO);
        ::execlp("find", "find", root.c_str(), "-type", "f", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int nStatus = 0;
    struct rusage usage {};
    ::wait4(pid, &nStatus, 0, &usage);
    // A failed find is only reported; its timing is still returned and used in the ratios.
    if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
        std::fprintf(stderr, "library_bench: find failed\n");
    }
    return {Seconds(Clock::now() - tStart), CpuSeconds(usage)};
}

// Opens each zip read-only and reads every entry name, which is the central-directory work the
// scan is compared with. Zips that fail to open are skipped. CPU time comes from the process clock
// because this runs in-process.
Timing TimeZipDirectories(const std::vector<std::string>& zips) {
    const auto tStart = Clock::now();
    const double dCpuStart = ProcessCpuSeconds();
    size_t nEntries = 0;
    for (const std::string& strZip : zips) {
        int nError = 0;
        zip_t* pZip = zip_open(strZip.c_str(), ZIP_RDONLY, &nError);
        if (pZip == nullptr) {
            continue;
        }
        const zip_int64_t nCount = zip_get_num_entries(pZip, 0);
        for (zip_int64_t i = 0; i < nCount; ++i) {
            nEntries += zip_get_name(pZip, static_cast<zip_uint64_t>(i), 0) != nullptr ? 1 : 0;
        }
        zip_discard(pZip);
    }
    const Timing timing{Seconds(Clock::now() - tStart), ProcessCpuSeconds() - dCpuStart};
    // Two entries per template zip means 3 000 zips should yield 6 000 names.
    if (nEntries != zips.size() * 2) {
        std::fprintf(stderr, "library_bench: %zu zip entries read, %zu expected\n", nEntries,
                     zips.size() * 2);
    }
    return timing;
}

// nTracks is -1 when the child could not open the database or report its count.
struct ScanRun {
    double dSeconds = 0;
    double dCpu = 0;
    long nPeakKb = 0;
    long long nTracks = 0;
};

// The scan in a child process of its own, so that its peak memory is the scan's alone.
ScanRun TimeScan(const std::string& strDb) {
    // The pipe carries the child's track count back as one raw long long.
    int fds[2];
    if (::pipe(fds) != 0) {
        // If the pipe cannot be made, an all-zero run is returned without scanning.
        return {};
    }
    const auto tStart = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Stays -1 when the database cannot be opened in the child.
        long long nTracks = -1;
        library::OpenResult opened = library::CLibraryDb::Open(strDb);
        if (opened.pLibrary) {
            nTracks = library::CLibraryScanner(*opened.pLibrary).ScanAll().nTracksFound;
        }
        // _exit ends the child without running the copied parent's destructors or atexit handlers.
        // A short write exits with status 2.
        if (::write(fds[1], &nTracks, sizeof nTracks) != sizeof nTracks) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    ScanRun run;
    // The read blocks until the child writes or closes its end. A child that dies first makes the
    // read return 0, which gives -1.
    if (::read(fds[0], &run.nTracks, sizeof run.nTracks) != sizeof run.nTracks) {
        run.nTracks = -1;
    }
    ::close(fds[0]);
    int nStatus = 0;
    struct rusage usage {};
    ::wait4(pid, &nStatus, 0, &usage);
    run.dSeconds = Seconds(Clock::now() - tStart);
    // ru_maxrss is the child's own peak, in kilobytes as main reads it. This is why the scan runs
    // in a separate process.
    run.nPeakKb = usage.ru_maxrss;
    run.dCpu = CpuSeconds(usage);
    return run;
}

// Every prefix of one to three words of a track's name, as typed.
std::vector<std::string> TypedQueries(const std::vector<std::string>& names) {
    // The fixed seed 7 repeats the same query list on every run.
    std::mt19937 random(7);
    std::vector<std::string> queries;
    for (int q = 0; q < kQueries; ++q) {
        const std::string& strName = names[random() % names.size()];
        std::vector<std::string> words;
        size_t nStart = 0;
        // The loop runs to size inclusive, so the last word is flushed when i reaches size.
        for (size_t i = 0; i <= strName.size(); ++i) {
            if (i == strName.size() || strName[i] == ' ') {
                const std::string strWord = strName.substr(nStart, i - nStart);
                // One-character pieces such as the "-" separators are dropped.
                if (strWord.size() > 1) {
                    words.push_back(strWord);
                }
                nStart = i + 1;
            }
        }
        std::shuffle(words.begin(), words.end(), random);
        // Keeps one to three words, or fewer when the name has fewer.
        words.resize(std::min<size_t>(words.size(), 1 + random() % 3));
        std::string strTyped;
        for (const std::string& strWord : words) {
            strTyped += strTyped.empty() ? "" : " ";
            for (const char c : strWord) {
                strTyped += c;
                // Only whole characters: a query never ends inside one.
                if ((static_cast<unsigned char>(c) & 0xC0) != 0xC0) {
                    // UTF-8 lead bytes have the top two bits set, so the query is pushed after the
                    // continuation byte instead. "Café" gives "C", "Ca", "Caf", "Café". A later
                    // word's first push already includes its leading space.
                    queries.push_back(strTyped);
                }
            }
        }
    }
    return queries;
}

}  // namespace

int main(int argc, char** argv) {
    int nTracks = 10000;
    std::string strKeep;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        if (strArg == "--tracks" && i + 1 < argc) {
            // Values below 100 become 100, and so do non-numbers, which atoi turns into 0.
            nTracks = std::max(100, std::atoi(argv[++i]));
        } else if (strArg == "--keep" && i + 1 < argc) {
            strKeep = argv[++i];
        } else if (strArg.starts_with("--benchmark")) {
            // The run of every benchmark passes Google Benchmark's flags to all.
        } else {
            std::fprintf(stderr, "usage: library_bench [--tracks N] [--keep DIR]\n");
            return 2;
        }
    }
    // mkdtemp replaces the trailing XXXXXX in place, so the string must be mutable.
    std::string strTemplate = (fs::temp_directory_path() / "library-bench-XXXXXX").string();
    // With --keep, the given directory is used and left in place at the end.
    const fs::path work =
        strKeep.empty() ? fs::path(::mkdtemp(strTemplate.data())) : fs::path(strKeep);
    fs::create_directories(work);
    const fs::path root = work / "tree";
    const std::string strDb = (work / "library.db").string();
    // Deletes the old tree, the database and its -wal and -shm side files. This makes the first
    // scan start from nothing even in a kept directory.
    fs::remove_all(root);
    fs::remove(strDb);
    fs::remove(strDb + "-wal");
    fs::remove(strDb + "-shm");

    auto tStart = Clock::now();
    const Tree tree = MakeTree(root, nTracks);
    std::printf("tree: %d tracks (%zu zips) in %d folders, made in %.1f s\n", nTracks,
                tree.zips.size(), (nTracks + kTracksPerFolder - 1) / kTracksPerFolder,
                Seconds(Clock::now() - tStart));
    TimeFind(root);  // the same warm cache for all three
    const Timing find = TimeFind(root);
    const Timing zips = TimeZipDirectories(tree.zips);
    {
        // This is scoped so the OpenResult is gone before the scan's child opens the same database
        // file.
        library::OpenResult opened = library::CLibraryDb::Open(strDb);
        std::string strError;
        if (!opened.pLibrary || !library::AddFolder(*opened.pLibrary, root.string(), strError)) {
            std::fprintf(stderr, "library_bench: %s%s\n", opened.strMessage.c_str(),
                         strError.c_str());
            return 1;
        }
    }
    const ScanRun first = TimeScan(strDb);
    // For example, a 6 s scan against find 0.5 s plus zips 1.5 s gives 3.0, which just meets the
    // target.
    const double dWallRatio = first.dSeconds / (find.dWall + zips.dWall);
    const double dCpuRatio = first.dCpu / (find.dCpu + zips.dCpu);
    std::printf("find: %.3f s (cpu %.3f s); libzip central directories: %.3f s (cpu %.3f s)\n",
                find.dWall, find.dCpu, zips.dWall, zips.dCpu);
    std::printf(
        "first scan: %.3f s (cpu %.3f s), %lld tracks: %.2f times find + libzip by the "
        "clock, %.2f by cpu time (target 3) %s\n",
        first.dSeconds, first.dCpu, first.nTracks, dWallRatio, dCpuRatio,
        dWallRatio <= 3.0 ? "ok" : (dCpuRatio <= 3.0 ? "ok by cpu time" : "MISSED"));
    std::printf("scan peak resident memory: %.1f MB (target 150) %s\n", first.nPeakKb / 1024.0,
                first.nPeakKb <= 150 * 1024 ? "ok" : "MISSED");
    // Runs a second scan of the unchanged tree into the same database.
    const ScanRun again = TimeScan(strDb);
    std::printf("rescan, nothing changed: %.3f s (target 5) %s; peak %.1f MB\n", again.dSeconds,
                again.dSeconds < 5.0 ? "ok" : "MISSED", again.nPeakKb / 1024.0);

    library::OpenResult opened = library::CLibraryDb::Open(strDb);
    const std::vector<std::string> queries = TypedQueries(tree.names);
    // The clock and the thread's cpu time of each query: on a shared machine the clock
    // also counts the time others had the processor.
    std::vector<double> latencies;
    std::vector<double> cpuLatencies;
    std::vector<std::pair<double, std::string>> slowest;
    size_t nFound = 0;
    // Each query is capped at 200 results, and nFound sums what came back.
    for (const std::string& strQuery : queries) {
        const auto tQuery = Clock::now();
        const double dCpuStart = ThreadCpuSeconds();
        nFound += library::SearchTracks(*opened.pLibrary, strQuery, 200).size();
        cpuLatencies.push_back((ThreadCpuSeconds() - dCpuStart) * 1000.0);
        latencies.push_back(Seconds(Clock::now() - tQuery) * 1000.0);
        slowest.emplace_back(cpuLatencies.back(), strQuery);
    }
    std::sort(latencies.begin(), latencies.end());
    std::sort(cpuLatencies.begin(), cpuLatencies.end());
    // Sorting through reverse iterators gives descending CPU milliseconds, so the first five kept
    // are the slowest.
    std::sort(slowest.rbegin(), slowest.rend());
    slowest.resize(std::min<size_t>(slowest.size(), 5));
    // The index is fraction × size, clamped to the last element. 1 000 values at 0.99 give index
    // 990; 4 values at 0.99 give index 3.
    auto at = [](const std::vector<double>& sorted, double dFraction) {
        return sorted[std::min(sorted.size() - 1, static_cast<size_t>(dFraction * sorted.size()))];
    };
    std::printf(
        "search: %zu queries typed a letter at a time (1-3 words), %zu matches shown\n"
        "  clock: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n"
        "  cpu:   p50 %.2f ms, p99 %.2f ms, max %.2f ms (target p99 10) %s\n",
        latencies.size(), nFound, at(latencies, 0.5), at(latencies, 0.99), latencies.back(),
        at(cpuLatencies, 0.5), at(cpuLatencies, 0.99), cpuLatencies.back(),
        at(latencies, 0.99) < 10.0      ? "ok"
        : at(cpuLatencies, 0.99) < 10.0 ? "ok by cpu time"
                                        : "MISSED");
    for (const auto& [dMs, strQuery] : slowest) {
        std::printf("  slowest by cpu: %.2f ms \"%s\"\n", dMs, strQuery.c_str());
    }
    if (strKeep.empty()) {
        // The work directory is removed only when mkdtemp made it.
        fs::remove_all(work);
    }
    return 0;
}
