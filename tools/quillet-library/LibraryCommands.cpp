// The commands: each checks its arguments first, then works on the library, and says in
// one line what it did.
#include "tools/quillet-library/LibraryCommands.h"

#include <chrono>
#include <cstdio>

#include <unistd.h>

#include "library/LibraryDb.h"
#include "library/LibraryFolders.h"
#include "library/LibraryScanner.h"
#include "library/LibrarySearch.h"
#include "library/NamePattern.h"
#include "tools/cli/CommandLine.h"
#include "tools/quillet-library/ScanProgressLine.h"

namespace qlib {

namespace {

// One entry of the name table; CommandNamed matches names exactly and in table order, so the names
// must be distinct.
struct CommandName {
    const char* pszName;
    ECommand command;
};
constexpr CommandName kCommands[] = {
    {"add", ECommand::Add},       {"remove", ECommand::Remove}, {"scan", ECommand::Scan},
    {"search", ECommand::Search}, {"stats", ECommand::Stats},   {"pattern", ECommand::Pattern},
};

// Tabs and line ends inside a field would break the one-match-a-line output.
std::string Field(std::string text) {
    // Each tab, newline or carriage return becomes one space, so the field keeps its length:
    // "a\tb" becomes "a b".
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

// Every folder is tried even after one fails, so the good ones are still added and printed by
// their FolderKey while the exit code reports the failure.
int Add(CommandContext& context) {
    int nExit = cli::kExitOk;
    for (const std::string& strFolder : context.arguments) {
        std::string strError;
        if (library::AddFolder(context.library, strFolder, strError)) {
            std::printf("added %s\n", library::FolderKey(strFolder).c_str());
        } else {
            nExit = context.cl.Failure(strError);
        }
    }
    return nExit;
}

// Indexes arguments[0] without a check because CheckArguments has already required exactly one
// folder.
int Remove(CommandContext& context) {
    std::string strError;
    if (!library::RemoveFolder(context.library, context.arguments[0], strError)) {
        return context.cl.Failure(strError);
    }
    std::printf("removed %s and its tracks\n", context.arguments[0].c_str());
    return cli::kExitOk;
}

int Scan(CommandContext& context) {
    library::CLibraryScanner scanner(context.library);
    // The progress line draws only when stderr is a terminal, so redirected output gets the
    // summary alone.
    CScanProgressLine line(::isatty(STDERR_FILENO) != 0);
    scanner.SetProgress([&](const library::ScanProgress& progress) { line.Show(progress); });
    // The scanner is handed bStop, which the signal handler sets, as its flag to stop early.
    scanner.SetCancel(&context.bStop);
    const library::ScanReport report = scanner.ScanAll();
    // Finish clears the progress line before the skip messages below, so they do not land on the
    // same terminal line.
    line.Finish();
    for (const library::ScanSkip& skip : report.firstSkips) {
        std::fprintf(stderr, "quillet-library: skipped %s: %s\n", skip.strPath.c_str(),
                     skip.strWhy.c_str());
    }
    // firstSkips names only some of the skips and the rest are counted: e.g. 25 skipped with 10
    // named prints "and 15 more skipped".
    if (report.nSkipped > static_cast<int64_t>(report.firstSkips.size())) {
        std::fprintf(stderr, "quillet-library: and %lld more skipped\n",
                     static_cast<long long>(report.nSkipped) -
                         static_cast<long long>(report.firstSkips.size()));
    }
    for (const std::string& strFolder : report.missingFolders) {
        std::fprintf(stderr,
                     "quillet-library: %s is not there; its tracks are kept, marked missing\n",
                     strFolder.c_str());
    }
    std::printf(
        "%lld files seen, %lld tracks: %lld new or changed, %lld unchanged, %lld now "
        "missing, %lld skipped\n",
        static_cast<long long>(report.nFilesSeen), static_cast<long long>(report.nTracksFound),
        static_cast<long long>(report.nAdded), static_cast<long long>(report.nUnchanged),
        static_cast<long long>(report.nNowMissing), static_cast<long long>(report.nSkipped));
    // A stopped scan has still printed its counts above; the exit code is 128 plus the signal
    // number, as for a process ended by that signal (130 for SIGINT), and Failure's own return is
    // used only for its message.
    if (report.bCancelled) {
        context.cl.Failure("the scan was stopped; the tracks found so far are kept");
        return 128 + context.nSignal.load();
    }
    return cli::kExitOk;
}

int Search(CommandContext& context) {
    std::string strWords;
    // Words are joined with single spaces, e.g. ["love", "me"] gives "love me"; CheckArguments
    // guarantees at least one word.
    for (const std::string& strWord : context.arguments) {
        strWords += (strWords.empty() ? "" : " ") + strWord;
    }
    for (const library::FoundTrack& track :
         library::SearchTracks(context.library, strWords, context.nLimit)) {
        // One match a line with four tab-separated fields, each passed through Field so a tab in a
        // title cannot shift the columns.
        std::printf("%s\t%s\t%s\t%s\n", Field(track.strArtist).c_str(),
                    Field(track.strTitle).c_str(), Field(track.strKind).c_str(),
                    Field(track.strPath).c_str());
    }
    return cli::kExitOk;
}

int Stats(CommandContext& context) {
    const library::LibraryStats stats = library::CountLibrary(context.library);
    std::printf("tracks\t%lld\nmissing\t%lld\nfolders\t%lld\nmissing folders\t%lld\n",
                static_cast<long long>(stats.nTracks), static_cast<long long>(stats.nMissing),
                static_cast<long long>(stats.nFolders),
                static_cast<long long>(stats.nMissingFolders));
    return cli::kExitOk;
}

int Pattern(CommandContext& context) {
    // Without an argument the stored pattern is printed, or the default when none was ever set.
    if (context.arguments.empty()) {
        std::printf(
            "%s\n",
            context.library.Setting(library::kNamePatternSetting, library::CNamePatterns::kDefault)
                .c_str());
        return cli::kExitOk;
    }
    std::string strError;
    // The pattern is parsed only to check it; nothing is stored when parsing fails.
    if (!library::CNamePatterns::Parse(context.arguments[0], strError)) {
        return context.cl.Failure("not a name pattern: " + strError);
    }
    context.library.SetSetting(library::kNamePatternSetting, context.arguments[0]);
    // Tracks already in the library keep the names they were given until the next scan reads them
    // again.
    std::printf("names are read by \"%s\" from the next scan on\n", context.arguments[0].c_str());
    return cli::kExitOk;
}

}  // namespace

// Linear search of kCommands; an unknown name yields nullopt.
std::optional<ECommand> CommandNamed(const std::string& strName) {
    for (const CommandName& entry : kCommands) {
        if (strName == entry.pszName) {
            return entry.command;
        }
    }
    return std::nullopt;
}

// Returns the problem as a message, or an empty string when the count fits: add and search take
// one or more, remove exactly one, scan and stats none, pattern none or one.
std::string CheckArguments(ECommand command, const std::vector<std::string>& arguments) {
    switch (command) {
        case ECommand::Add:
            return arguments.empty() ? "add needs at least one folder" : "";
        case ECommand::Remove:
            return arguments.size() != 1 ? "remove needs one folder" : "";
        case ECommand::Scan:
        case ECommand::Stats:
            return arguments.empty() ? "" : "too many arguments: " + arguments[0];
        case ECommand::Search:
            return arguments.empty() ? "search needs words to look for" : "";
        case ECommand::Pattern:
            return arguments.size() > 1 ? "too many arguments: " + arguments[1] : "";
    }
    // Reached only for a value outside the enumeration.
    return {};
}

// Dispatches to the command and turns a SqliteError thrown by any of them into a failure message
// naming the library's path; other exceptions are not caught here.
int RunCommand(ECommand command, CommandContext& context) {
    try {
        switch (command) {
            case ECommand::Add:
                return Add(context);
            case ECommand::Remove:
                return Remove(context);
            case ECommand::Scan:
                return Scan(context);
            case ECommand::Search:
                return Search(context);
            case ECommand::Stats:
                return Stats(context);
            case ECommand::Pattern:
                return Pattern(context);
        }
    } catch (const library::SqliteError& error) {
        return context.cl.Failure("the song library " + context.library.Path() +
                                  " cannot be used: " + error.what());
    }
    // Reached only when command is outside the enumeration.
    return cli::kExitFailure;
}

}  // namespace qlib
