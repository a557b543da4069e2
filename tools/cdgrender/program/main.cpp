// cdgrender: renders a CD+G track without audio to PNG frames or text dumps of its state.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/cdgrender/TrackRenderer.h"
#include "tools/cli/CommandLine.h"
#include "tools/output/PartFile.h"
#include "tools/output/PartSignals.h"

namespace {

const char kUsage[] =
    "usage: cdgrender [options] TRACK\n"
    "Renders a .cdg or .bin track without audio.\n"
    "  --at SECONDS      frame at this time, within the track (repeatable)\n"
    "  --every SECONDS   a frame every SECONDS until the track ends (needs --out-dir);\n"
    "                    at least one packet, 1/300 s\n"
    "  -o, --output FILE output for a single checkpoint (a dump goes to stdout without it,\n"
    "                    or with -o -)\n"
    "  --out-dir DIR     one file per checkpoint: DIR/<SECONDS>s.png, or DIR/<N>.txt\n"
    "  --dump            write the state as text (palette line, 216 rows of 300 hex\n"
    "                    digits) instead of a PNG\n"
    "  --packets N       state after exactly N packets (repeatable; implies --dump)\n"
    "  --dump-dir DIR    like --out-dir, implies --dump\n"
    "  -h, --help        show this help\n"
    "  --version         show the version\n";

// Completes the usage error "--at needs ...", as CommandLine::Parse builds it.
constexpr const char* kSecondsValue = "a time in seconds (a number >= 0)";
// A step a typed 0.00333 still counts as one packet; less would repeat frames endlessly.
constexpr double kShortestStepInPackets = 0.999;

// One --at or --packets request; nPackets is used only when dSeconds is empty.
struct Checkpoint {
    std::optional<double> dSeconds;  // a time, else a packet count
    int64_t nPackets = 0;
};

struct Options {
    std::string track;
    std::vector<Checkpoint> checkpoints;
    // Zero means no --every; the parser accepts only steps of about one packet or more.
    double dEvery = 0;
    std::string output;
    std::string outDir;
    bool bDump = false;
};

// Each --at and --packets is appended in command-line order, and main sorts them by packet count
// before rendering. --out-dir and --dump-dir share outDir, so the last one given wins, while
// --dump-dir also leaves bDump set.
void AddOptions(cli::CommandLine& cl, Options& o) {
    cl.AddFlag({"--dump"}, o.bDump);
    cl.Add({{"--at"}, kSecondsValue, [&o](const char* v) {
                double seconds = 0;
                if (!cli::ParseNumber(v, seconds) || seconds < 0)
                    return false;
                o.checkpoints.push_back({seconds, 0});
                return true;
            }});
    cl.Add({{"--every"}, "a time in seconds of at least one packet (1/300 s)", [&o](const char* v) {
                // A negative or zero step fails the comparison, so dEvery stays 0 only when
                // --every was not given.
                return cli::ParseNumber(v, o.dEvery) &&
                       o.dEvery * kCdgPacketsPerSecond >= kShortestStepInPackets;
            }});
    cl.Add({{"--packets"}, "a packet count (an integer >= 0)", [&o](const char* v) {
                int64_t n = 0;
                if (!cli::ParseCount(v, n))
                    return false;
                o.checkpoints.push_back({std::nullopt, n});
                // The assignment yields true, so a valid count also switches to text dumps.
                return o.bDump = true;
            }});
    cl.Add({{"-o", "--output"}, "a file name (or - for standard output)", [&o](const char* v) {
                o.output = v;
                // IsFileName refuses names starting with '-', so the lone "-" is let through here
                // separately.
                return cli::IsFileName(v) || o.output == "-";
            }});
    cl.Add({{"--out-dir"}, "a folder name", [&o](const char* v) {
                o.outDir = v;
                return cli::IsFileName(v);
            }});
    cl.Add({{"--dump-dir"}, "a folder name", [&o](const char* v) {
                o.outDir = v;
                o.bDump = true;
                return cli::IsFileName(v);
            }});
}

// nullopt to go on; otherwise the exit code, the help or the problem already printed.
std::optional<int> Parse(cli::CommandLine& cl, int argc, char** argv, Options& o) {
    AddOptions(cl, o);
    if (const auto done = cl.Parse(argc, argv))
        return done;
    if (cl.Operands().empty())
        return cl.UsageError("no track given");
    if (cl.Operands().size() > 1)
        return cl.UsageError("more than one track given");
    o.track = cl.Operands().front();
    if (o.checkpoints.empty() && o.dEvery == 0)
        return cl.UsageError("nothing to render: give --at, --every or --packets");
    // --every counts as several checkpoints even if it ends up producing a single frame.
    const bool bMany = o.checkpoints.size() > 1 || o.dEvery > 0;
    if (bMany && o.outDir.empty())
        return cl.UsageError("several checkpoints need --out-dir (or --dump-dir)");
    // A single PNG with neither -o FILE nor --out-dir has nowhere to go and is not sent to
    // standard output; a dump in that case goes to standard output.
    if (!bMany && o.outDir.empty() && (o.output.empty() || o.output == "-") && !o.bDump)
        return cl.UsageError("give -o FILE or --out-dir DIR for the PNG");
    return std::nullopt;
}

std::string FormatSeconds(double dSeconds) {
    char text[32];
    // %g keeps short times short: 1.5 prints as "1.5" and 2 as "2".
    std::snprintf(text, sizeof(text), "%g", dSeconds);
    return text;
}

// The packets in the track, counted by a reader of its own so the renderer starts fresh.
int64_t CountPackets(const std::string& path) {
    CCdgFile file;
    // Zero also covers a file that cannot be opened; main then reports it as having no packets.
    if (!file.Open(path))
        return 0;
    CCdgPacket packet;
    int64_t nCount = 0;
    while (file.ReadPacket(packet))
        ++nCount;
    return nCount;
}

int64_t Due(const Checkpoint& c) {
    // A time becomes the number of packets due at it; a --packets count is used as it stands.
    return c.dSeconds ? CdgPacketsDueAt(*c.dSeconds) : c.nPackets;
}

// A PNG is named after its time, a dump after its packet count.
std::string FileNameFor(const Options& o, const Checkpoint& c, int64_t nExecuted) {
    char name[64];
    if (o.bDump) {
        std::snprintf(name, sizeof(name), "%lld.txt", static_cast<long long>(nExecuted));
    } else {
        // Three decimals: 1.5 gives "1.500s.png", and 1.0001 and 1.0004 both give "1.000s.png".
        // The packet-based fallback applies only to a checkpoint without a time.
        std::snprintf(name, sizeof(name), "%.3fs.png",
                      c.dSeconds.value_or(static_cast<double>(nExecuted) / kCdgPacketsPerSecond));
    }
    return name;
}

std::string NameFor(const Options& o, const Checkpoint& c, int64_t nExecuted) {
    if (o.outDir.empty()) {
        // Without a folder, every checkpoint goes to -o, or to standard output when -o is absent.
        return o.output.empty() ? "-" : o.output;
    }
    return (std::filesystem::path(o.outDir) / FileNameFor(o, c, nExecuted)).string();
}

// Two times less than a millisecond apart share a PNG's name; refused when their pictures
// differ, so that no frame is written over another. (Dumps are named after the packets
// executed: one name, one picture.) The --every steps are checked only next to a --at.
std::optional<std::string> FindNameClash(const Options& o) {
    if (o.bDump || o.outDir.empty()) {
        return std::nullopt;
    }
    std::vector<Checkpoint> times;
    for (const Checkpoint& c : o.checkpoints) {
        times.push_back(c);
        // Adds the two --every steps around each --at time: with --every 0.5 and --at 1.2, floor
        // gives 2, so the steps at 1.0 and 1.5 are checked. Step 0 is skipped because the render
        // loop starts at step 1.
        if (o.dEvery > 0 && c.dSeconds) {
            const double dStep = std::floor(*c.dSeconds / o.dEvery);
            for (double k : {dStep, dStep + 1}) {
                if (k >= 1)
                    times.push_back({o.dEvery * k, 0});
            }
        }
    }
    for (size_t i = 0; i < times.size(); ++i) {
        for (size_t j = i + 1; j < times.size(); ++j) {
            const std::string name = FileNameFor(o, times[i], Due(times[i]));
            // Equal due counts mean the same picture, so a shared name is harmless then; every
            // pair is compared.
            if (Due(times[i]) != Due(times[j]) && name == FileNameFor(o, times[j], Due(times[j]))) {
                return "the frames at " + FormatSeconds(*times[i].dSeconds) + " s and " +
                       FormatSeconds(*times[j].dSeconds) +
                       " s differ but would both be written as " + name;
            }
        }
    }
    return std::nullopt;
}

bool WriteCheckpoint(TrackRenderer& renderer, const Options& o, const std::string& path,
                     std::string& error) {
    // Standard output is reached only for a dump, since Parse refuses a PNG that has no file or
    // folder to go to.
    if (path == "-") {
        if (!renderer.WriteDump(path, error)) {
            error = "cannot write the standard output: " + error;
            return false;
        }
        return true;
    }
    if (output::IsSameFile(path, o.track)) {
        error = path + ": that is the track itself";
        return false;
    }
    output::CPartFile part;
    // The result is written under part.GetPath() and committed to path only after the whole write
    // succeeded.
    if (!part.Create(path, error)) {
        return false;
    }
    const bool bOk = o.bDump ? renderer.WriteDump(part.GetPath(), error)
                             : renderer.WritePng(part.GetPath(), error);
    if (!bOk) {
        error = "cannot write " + path + ": " + error;
        return false;
    }
    return part.Commit(error);
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine cl("cdgrender", kUsage);
    Options o;
    if (const auto done = Parse(cl, argc, argv, o))
        return *done;
    TrackRenderer renderer;
    std::string error;
    // Opened before counting, so an unreadable track is reported as such rather than as an empty
    // one.
    if (!renderer.Open(o.track, error))
        return cl.Failure("cannot open the track " + error);
    // Every checkpoint is checked against the track before anything is written.
    const int64_t nPackets = CountPackets(o.track);
    if (nPackets == 0)
        return cl.Failure(o.track + ": the track has no packets");
    // The first --every frame needs dEvery seconds of packets; a step longer than the whole track
    // would write nothing.
    if (o.dEvery * kCdgPacketsPerSecond > static_cast<double>(nPackets)) {
        return cl.Failure("the track ends after " + std::to_string(nPackets) +
                          " packets, before the first frame of --every " + FormatSeconds(o.dEvery));
    }
    for (const Checkpoint& c : o.checkpoints) {
        // A time is compared before it becomes a packet count, which a huge time overflows.
        const bool bPastEnd =
            c.dSeconds ? *c.dSeconds * kCdgPacketsPerSecond > static_cast<double>(nPackets)
                       : c.nPackets > nPackets;
        if (bPastEnd) {
            char message[160];
            std::snprintf(message, sizeof(message),
                          "the track ends after %lld packets (%.3f s), before %s %s",
                          static_cast<long long>(nPackets), CdgPacketTime(nPackets),
                          c.dSeconds ? "--at" : "--packets",
                          c.dSeconds ? FormatSeconds(*c.dSeconds).c_str()
                                     : std::to_string(c.nPackets).c_str());
            return cl.Failure(message);
        }
    }
    if (const auto clash = FindNameClash(o))
        return cl.Failure(*clash);
    // Checked before anything is created; WriteCheckpoint repeats the check per file, which also
    // covers names inside --out-dir.
    if (!o.output.empty() && o.output != "-" && output::IsSameFile(o.output, o.track))
        return cl.Failure("the output " + o.output + " is the track itself; name another");
    // Set up before the first part file is created.
    output::RemovePartsOnSignals();
    if (!o.outDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.outDir, ec);
        if (ec)
            return cl.Failure("cannot create " + o.outDir + ": " + ec.message());
    }

    // Checkpoints in playing order; --every adds times until the track has ended.
    const auto due = Due;
    // stable_sort keeps checkpoints due at the same packet in their command-line order.
    std::stable_sort(o.checkpoints.begin(), o.checkpoints.end(),
                     [&](const Checkpoint& a, const Checkpoint& b) { return due(a) < due(b); });
    std::vector<Checkpoint> pending = o.checkpoints;
    size_t next = 0;
    int64_t nEveryStep = 1;
    int64_t nWritten = 0;
    std::string lastPath;
    while (true) {
        Checkpoint c;
        bool bFromEvery = false;
        // A pending checkpoint goes first when it is due no later than the next --every step. With
        // --at 1 and --every 0.5, the --at frame is written, then step 2 at 1.0 gets the same name
        // and is skipped below. Steps stop once the renderer has reached the end.
        if (next < pending.size() &&
            (o.dEvery == 0 || due(pending[next]) <= CdgPacketsDueAt(o.dEvery * nEveryStep))) {
            c = pending[next++];
        } else if (o.dEvery > 0 && !renderer.AtEnd()) {
            c = {o.dEvery * static_cast<double>(nEveryStep++), 0};
            bFromEvery = true;
        } else {
            break;
        }
        const int64_t nWanted = due(c);
        const int64_t nBefore = renderer.Executed();
        const int64_t nExecuted = renderer.AdvanceTo(nWanted);
        // The nWritten > 0 test guarantees that at least one file is written even when the first
        // step adds nothing.
        if (bFromEvery && renderer.AtEnd() && nExecuted == nBefore && nWritten > 0) {
            break;  // the track ended before this step: nothing new to show
        }
        // Explicit checkpoints were checked against the counted length earlier, so falling short
        // here means this read found fewer packets than the count did.
        if (!bFromEvery && nExecuted < nWanted) {
            return cl.Failure("the track ended after " + std::to_string(nExecuted) +
                              " packets while it was read");  // shortened meanwhile
        }
        const std::string path = NameFor(o, c, nExecuted);
        // Consecutive checkpoints that land on the same file name are written once.
        if (path == lastPath && path != "-") {
            continue;  // the same picture under the same name, written just now
        }
        if (!WriteCheckpoint(renderer, o, path, error))
            return cl.Failure(error);
        lastPath = path;
        ++nWritten;
    }
    // Printed to stderr, so standard output stays free of it.
    if (!o.outDir.empty()) {
        std::fprintf(stderr, "cdgrender: wrote %lld file(s) to %s\n",
                     static_cast<long long>(nWritten), o.outDir.c_str());
    }
    return cli::kExitOk;
}
