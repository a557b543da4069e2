// lrc2cdg: turns timed lyrics (LRC, with word timings) into a CD+G karaoke track.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/cdgauthor/CdgTrackWriter.h"
#include "tools/cli/CommandLine.h"
#include "tools/lrc2cdg/LrcParser.h"
#include "tools/lrc2cdg/LyricsTrackBuilder.h"
#include "tools/output/PartFile.h"
#include "tools/output/PartSignals.h"

namespace {

// CD+G is read at 300 packets a second, so the summary divides the packet count by this to get
// seconds: for example, 54000 packets print as 180.0 s.
constexpr double kPacketsPerSecond = 300.0;
// --length is capped at the builder's own limit, so any value accepted here is one Build can take.
constexpr double kMaxLength = lrc2cdg::LyricsTrackBuilder::kMaxSeconds;

const char kUsage[] =
    "usage: lrc2cdg [--length SECONDS] [--] INPUT.lrc OUTPUT.cdg\n"
    "Turns timed lyrics (LRC, with optional <mm:ss.xx> word times) into a CD+G track.\n"
    "  --length SECONDS  the track's length, at most 7200 (default: the file's [length:]\n"
    "                    tag, else the last line's end plus a few seconds)\n"
    "  -h, --help        show this help\n"
    "  --version         show the version\n";

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine cl("lrc2cdg", kUsage);
    // This stays 0.0 unless --length is given, and Build receives 0.0 in that case. The usage text
    // says the length then comes from the [length:] tag or from the last line's end.
    double dLength = 0.0;
    cl.Add({{"--length"}, "a time in seconds above 0 and at most 7200", [&](const char* v) {
                return cli::ParseNumber(v, dLength) && dLength > 0.0 && dLength <= kMaxLength;
            }});
    // When Parse returns a value (help, version or a bad option), main exits with it at once. An
    // empty result lets the run go on.
    if (const auto done = cl.Parse(argc, argv))
        return *done;
    const auto& operands = cl.Operands();
    if (operands.size() < 2)
        return cl.UsageError(operands.empty() ? "no input file given" : "no output file given");
    if (operands.size() > 2)
        return cl.UsageError("too many arguments: " + operands[2]);
    const std::string& input = operands[0];
    const std::string& output = operands[1];
    // The output is committed by renaming over its target, so naming the lyrics file as output
    // would replace the input. The check is made before anything is created.
    if (output::IsSameFile(input, output))
        return cl.Failure("the output " + output + " is the lyrics file itself; name another");
    // This is installed before any part exists, so an interrupt from here on removes the part made
    // below instead of leaving it.
    output::RemovePartsOnSignals();

    lrc2cdg::LrcSong song;
    std::string error;
    if (!lrc2cdg::LrcParser::ParseFile(input, song, error))
        return cl.Failure(error);
    cdgauthor::CdgTrackWriter writer;
    lrc2cdg::LyricsTrackBuilder builder;
    std::vector<std::string> errors;
    // Build can report several problems at once. Each is printed with the input's name before the
    // run fails.
    if (!builder.Build(song, dLength, writer, errors)) {
        for (const std::string& problem : errors)
            cl.Failure(input + ": " + problem);
        return cli::kExitFailure;
    }
    // Warnings are printed but never stop the run.
    for (const std::string& warning : builder.GetWarnings())
        std::fprintf(stderr, "lrc2cdg: %s: %s\n", input.c_str(), warning.c_str());
    // The track goes into a part file beside the output and is renamed over it only by Commit. A
    // failed write leaves any earlier output as it was.
    output::CPartFile part;
    if (!part.Create(output, error))
        return cl.Failure(error);
    if (!writer.WriteCdg(part.GetPath()))
        return cl.Failure("cannot write " + output + ": " + output::ErrnoText());
    if (!part.Commit(error))
        return cl.Failure(error);
    std::printf("%s: %zu lines, %lld packets (%.1f s)\n", output.c_str(), song.lines.size(),
                static_cast<long long>(writer.GetPacketCount()),
                static_cast<double>(writer.GetPacketCount()) / kPacketsPerSecond);
    return cli::kExitOk;
}
