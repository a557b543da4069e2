// musicgen: renders the demo song to a WAV file and writes its timed lyrics (LRC).
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/cli/CommandLine.h"
#include "tools/musicgen/DemoSong.h"
#include "tools/musicgen/Synth.h"
#include "tools/output/PartFile.h"
#include "tools/output/PartSignals.h"

namespace {

const char kUsage[] =
    "usage: musicgen [--] OUTPUT.wav OUTPUT.lrc\n"
    "Renders the demo song to a 16-bit stereo WAV file and writes its timed lyrics.\n"
    "  -h, --help  show this help\n"
    "  --version   show the version\n";

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine cl("musicgen", kUsage);
    if (const auto done = cl.Parse(argc, argv))
        return *done;
    const auto& operands = cl.Operands();
    if (operands.size() < 2)
        return cl.UsageError(operands.empty() ? "no output files given" : "no OUTPUT.lrc given");
    if (operands.size() > 2)
        return cl.UsageError("too many arguments: " + operands[2]);
    const std::string& wav = operands[0];
    const std::string& lrcPath = operands[1];
    // The whole song is rendered and normalised in memory before any part file is created.
    const musicgen::DemoSong song;
    musicgen::Synth synth(song.GetLength());
    song.Render(synth);
    // A peak of 0.89 leaves headroom below full scale, 1.0, before 16-bit conversion.
    synth.Normalise(0.89);
    // This is installed before the parts are created, so an interrupt from here on removes them.
    output::RemovePartsOnSignals();
    std::string error;
    output::CPartFile wavPart;
    output::CPartFile lrcPart;
    // If the second Create fails, the first part is removed by its destructor when main returns.
    if (!wavPart.Create(wav, error) || !lrcPart.Create(lrcPath, error))
        return cl.Failure(error);
    if (!synth.WriteWav(wavPart.GetPath(), error))
        return cl.Failure("cannot write " + wav + ": " + error);
    // Opened in binary mode, the lyrics are written without any line-end translation.
    std::ofstream lrc(lrcPart.GetPath(), std::ios::binary);
    lrc << song.ToLrc();
    // Closing flushes the stream, and checking the stream afterwards catches a write error that
    // only shows on that flush.
    lrc.close();
    if (!lrc)
        return cl.Failure("cannot write " + lrcPath);
    // The two renames are separate. If the lyrics commit fails, the new WAV has already replaced
    // the old one.
    if (!wavPart.Commit(error) || !lrcPart.Commit(error))
        return cl.Failure(error);
    std::printf("%s: %.1f s; %s: %zu lines\n", wav.c_str(), song.GetLength(), lrcPath.c_str(),
                song.GetLines().size());
    return cli::kExitOk;
}
