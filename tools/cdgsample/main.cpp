// cdgsample: writes a generated CD+G track (.cdg, or .bin with silent audio): a karaoke-like
// track, or a benchmark stream that mixes instructions at random places.
#include <cstdio>
#include <optional>
#include <string>

#include "tools/cdgauthor/MixedStream.h"
#include "tools/cdgauthor/SyntheticTrack.h"
#include "tools/cli/CommandLine.h"
#include "tools/output/PartFile.h"
#include "tools/output/PartSignals.h"

namespace {

const char kUsage[] =
    "usage: cdgsample [--] OUTPUT.cdg|OUTPUT.bin [SECONDS]\n"
    "       cdgsample --mix NAME [--seed N] [--] OUTPUT.cdg|OUTPUT.bin\n"
    "Writes a generated karaoke-like CD+G track: a .cdg packet file, or a .bin CD image\n"
    "with silent audio when the name ends in .bin. With --mix, a four-minute stream of\n"
    "instructions at random places, the same for the same seed:\n"
    "  colour-heavy  658 colour loads, 242 border presets, 128 memory presets, 106 scrolls,\n"
    "                12 700 tile blocks and 7 700 XOR tile blocks in 72 000 packets\n"
    "  tiles         72 000 tile blocks, normal and XOR half and half\n"
    "  SECONDS       the track's length, above 0 and at most 3600 (default 60)\n"
    "  --seed N      seed of the random choices (default 1)\n"
    "  -h, --help    show this help\n"
    "  --version     show the version\n";

constexpr double kMaxSeconds = 3600;
// The largest uint32_t; the seed is parsed as a double and checked against it before the cast.
constexpr double kMaxSeed = 4294967295.0;

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine cl("cdgsample", kUsage);
    std::optional<cdgauthor::StreamMix> mix;
    double seed = 1;
    cl.Add({{"--mix"}, "colour-heavy or tiles", [&](const char* value) {
                mix = cdgauthor::StreamMix::Named(value);
                return mix.has_value();
            }});
    cl.Add({{"--seed"}, "an integer from 0 to 4294967295", [&](const char* value) {
                // The range is checked before the cast, which is undefined for out-of-range
                // doubles; the round trip then refuses fractions: 1.5 casts to 1, which differs
                // from 1.5.
                return cli::ParseNumber(value, seed) && seed >= 0 && seed <= kMaxSeed &&
                       seed == static_cast<double>(static_cast<uint32_t>(seed));
            }});
    if (const auto done = cl.Parse(argc, argv))
        return *done;
    const auto& operands = cl.Operands();
    if (operands.empty())
        return cl.UsageError("no output file given");
    if (operands.size() > 2)
        return cl.UsageError("too many arguments: " + operands[2]);
    const std::string& path = operands[0];
    double seconds = 60;
    if (operands.size() == 2) {
        // A --mix stream has its own fixed length.
        if (mix)
            return cl.UsageError("SECONDS does not apply to --mix streams");
        // !(seconds > 0) refuses zero and negative lengths; kMaxSeconds bounds it above.
        if (!cli::ParseNumber(operands[1].c_str(), seconds) || !(seconds > 0) ||
            seconds > kMaxSeconds) {
            return cl.UsageError("SECONDS must be a number above 0 and at most 3600, not \"" +
                                 operands[1] + "\"");
        }
    }
    // The track is made before the output file is created, so option errors never leave a file
    // behind.
    const cdgauthor::CdgTrackWriter track =
        mix ? cdgauthor::MakeMixedStream(*mix, static_cast<uint32_t>(seed))
            : cdgauthor::MakeSyntheticTrack(seconds);
    // The suffix test is case-sensitive: "song.bin" gives a CD image, while "song.BIN" gives a
    // packet file.
    const bool bBin = path.size() >= 4 && path.compare(path.size() - 4, 4, ".bin") == 0;
    output::RemovePartsOnSignals();
    output::CPartFile part;
    std::string error;
    if (!part.Create(path, error))
        return cl.Failure(error);
    // The track is written under the part file's path and reaches path only when Commit succeeds.
    if (!(bBin ? track.WriteBin(part.GetPath(), {}) : track.WriteCdg(part.GetPath())))
        return cl.Failure("cannot write " + path + ": " + output::ErrnoText());
    if (!part.Commit(error))
        return cl.Failure(error);
    // At 300 packets a second, 18 000 packets print as 60.0 s.
    std::printf("%s: %lld packets (%.1f s)\n", path.c_str(),
                static_cast<long long>(track.GetPacketCount()), track.GetPacketCount() / 300.0);
    return cli::kExitOk;
}
