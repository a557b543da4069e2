// quillet-library: the song library from the command line: folders added and removed,
// scans, searches and counts.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "library/LibraryDb.h"
#include "library/LibraryPath.h"
#include "tools/cli/CommandLine.h"
#include "tools/output/PartSignals.h"
#include "tools/quillet-library/LibraryCommands.h"

namespace {

const char kUsage[] =
    "usage: quillet-library [--db FILE] [--start-over] COMMAND [ARGUMENTS]\n"
    "The song library: every karaoke track in the folders it is given.\n"
    "  add DIR...          add folders (scanned by the next scan)\n"
    "  remove DIR          take a folder and its tracks out of the library\n"
    "  scan                scan every folder: new and changed files are read, files that\n"
    "                      are gone are marked missing (nothing is deleted)\n"
    "  search WORDS...     tracks matching every word (prefixes; case and accents are\n"
    "                      ignored), best first: artist, title, kind, path, tab-separated\n"
    "  stats               tracks, missing tracks, folders\n"
    "  pattern [PATTERNS]  show or set how names give artist, title and disc ID: a preset\n"
    "                      (auto, artist-title, disc-artist-title, disc-nn-artist-title,\n"
    "                      title-artist, disc-title-artist) or patterns such as\n"
    "                      \"{disc} - {artist} - {title}\", one a line, the first that fits\n"
    "                      wins\n"
    "  --db FILE           the library file (default $XDG_DATA_HOME/Quillet/library.db)\n"
    "  --limit N           at most N matches for search (default 50)\n"
    "  --start-over        when the library is damaged, keep it aside under another name\n"
    "                      and start a new one\n"
    "  -h, --help          show this help\n"
    "  --version           show the version\n";

// Written only by OnSignal and read by the commands through CommandContext; the scanner gets
// g_bStop as its cancel flag.
std::atomic<int> g_nSignal{0};
std::atomic<bool> g_bStop{false};
// A signal handler may only touch lock-free atomics, so the build fails on a platform where these
// would need a lock.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The number is stored before the stop flag, so a command that sees g_bStop set also finds the
// signal in g_nSignal for its 128 + number exit code.
void OnSignal(int nSignal) {
    g_nSignal.store(nSignal);
    g_bStop.store(true);
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine cl("quillet-library", kUsage);
    std::string strDb;
    // Held as int64_t for ParseCount; the 1 to 100000 check keeps the later cast to int exact.
    int64_t nLimit = 50;
    bool bStartOver = false;
    // IsFileName decides whether the value is accepted as the library file.
    cl.Add({{"--db"}, "a file name", [&](const char* value) {
                strDb = value;
                return cli::IsFileName(value);
            }});
    cl.Add({{"--limit"}, "a whole number from 1 to 100000", [&](const char* value) {
                return cli::ParseCount(value, nLimit) && nLimit >= 1 && nLimit <= 100000;
            }});
    cl.AddFlag({"--start-over"}, bStartOver);
    // When Parse yields an exit code, main returns it at once, before the signal handlers are
    // installed or the library is touched.
    if (const auto done = cl.Parse(argc, argv))
        return *done;
    // Ctrl+C stops a scan between two folders; what was found so far is kept. A second
    // one ends the program at once, which the library's journal also survives.
    output::RemovePartsOnSignals(OnSignal);
    const auto& operands = cl.Operands();
    // Operands are the command name followed by its arguments; the name must be one that
    // CommandNamed knows.
    if (operands.empty())
        return cl.UsageError("no command given");
    const std::optional<qlib::ECommand> command = qlib::CommandNamed(operands[0]);
    if (!command)
        return cl.UsageError("unknown command: " + operands[0]);
    const std::vector<std::string> arguments(operands.begin() + 1, operands.end());
    // Argument counts are checked before the library is opened, so a usage mistake is reported
    // before any library file is opened.
    if (const std::string strProblem = qlib::CheckArguments(*command, arguments);
        !strProblem.empty())
        return cl.UsageError(strProblem);
    // Without --db the default comes from XDG_DATA_HOME or HOME; an empty result means neither
    // gave one.
    if (strDb.empty()) {
        strDb = library::DefaultLibraryPath();
        if (strDb.empty())
            return cl.Failure(
                "neither XDG_DATA_HOME nor HOME says where the library is; "
                "give --db FILE");
    }

    library::OpenOptions options;
    // Open may move a damaged library aside and start anew only when --start-over was given.
    options.bStartOverIfDamaged = bStartOver;
    library::OpenResult opened = library::CLibraryDb::Open(strDb, options);
    if (!opened.pLibrary) {
        std::string strMessage = opened.strMessage;
        // The hint is added only when the library is damaged and --start-over was not given, since
        // with it Open has already tried that.
        if (opened.problem == library::EOpenProblem::Damaged && !bStartOver)
            strMessage += "; run again with --start-over to do so";
        return cl.Failure(strMessage);
    }
    // A non-empty strKeptAside means Open started over; the user is told where the old file went.
    if (!opened.strKeptAside.empty())
        std::fprintf(stderr,
                     "quillet-library: the damaged library was kept as %s; a new one "
                     "was started\n",
                     opened.strKeptAside.c_str());
    // The cast to int is exact since --limit was held to 1..100000; the context refers to the
    // globals, so a signal during the command reaches it.
    qlib::CommandContext context{cl,        *opened.pLibrary, arguments, static_cast<int>(nLimit),
                                 g_nSignal, g_bStop};
    return qlib::RunCommand(*command, context);
}
