// The commands of quillet-library, each run on an open library.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace cli {
class CommandLine;
}
namespace library {
class CLibraryDb;
}

namespace qlib {

enum class ECommand { Add, Remove, Scan, Search, Stats, Pattern };

std::optional<ECommand> CommandNamed(const std::string& strName);
// A usage problem with the command's arguments, or empty.
std::string CheckArguments(ECommand command, const std::vector<std::string>& arguments);

struct CommandContext {
    const cli::CommandLine& cl;
    library::CLibraryDb& library;
    const std::vector<std::string>& arguments;
    int nLimit;
    const std::atomic<int>& nSignal;  // the signal that asked to stop, 0 for none
    const std::atomic<bool>& bStop;   // set with it
};

// The exit code.
int RunCommand(ECommand command, CommandContext& context);

}  // namespace qlib
