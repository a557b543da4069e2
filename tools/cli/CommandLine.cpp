// CommandLine: options, operands, help and usage errors of a command-line tool.
#include "tools/cli/CommandLine.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "version/Version.h"

namespace cli {

namespace {

// A lone "-" counts as an option too, so Parse reports it as unknown unless it follows "--" or is
// taken as a value.
bool LooksLikeOption(const std::string& arg) {
    return !arg.empty() && arg[0] == '-';
}

}  // namespace

CommandLine::CommandLine(std::string tool, std::string usage)
    : m_tool(std::move(tool)), m_usage(std::move(usage)) {}

void CommandLine::Add(Option option) {
    m_options.push_back(std::move(option));
}

void CommandLine::AddFlag(std::vector<std::string> names, bool& bFlag) {
    // The empty value string marks the option as a flag, and the assignment makes apply return
    // true.
    Add({std::move(names), {}, [&bFlag](const char*) { return bFlag = true; }});
}

// Linear search; if a name was added twice, the first option with it wins.
const Option* CommandLine::Find(const std::string& name) const {
    for (const Option& option : m_options) {
        for (const std::string& known : option.names) {
            if (known == name)
                return &option;
        }
    }
    return nullptr;
}

std::optional<int> CommandLine::Parse(int argc, const char* const* argv) {
    m_operands.clear();
    bool bOptionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Operands and options may be interleaved; after "--" everything, even "-x", is an
        // operand.
        if (bOptionsEnded || !LooksLikeOption(arg)) {
            m_operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            bOptionsEnded = true;
            continue;
        }
        // Help and version stop parsing at once with kExitOk, even when later arguments are wrong;
        // errors in earlier arguments are reported first.
        if (arg == "-h" || arg == "--help") {
            std::fputs(m_usage.c_str(), stdout);
            return kExitOk;
        }
        if (arg == "--version") {
            std::printf("%s (Quillet) %s\n", m_tool.c_str(), quillet::kVersion);
            return kExitOk;
        }
        // --name=VALUE for the long names.
        const size_t nEquals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, nEquals);
        const Option* option = Find(name);
        if (option == nullptr)
            return UsageError("unknown option " + name);
        if (option->value.empty()) {
            if (nEquals != std::string::npos)
                return UsageError(name + " takes no value");
            option->apply(nullptr);
            continue;
        }
        std::string value;
        if (nEquals != std::string::npos) {
            value = arg.substr(nEquals + 1);
        } else if (i + 1 < argc) {
            // The next argument is taken as the value even when it starts with '-', which lets "-o
            // -" name standard output.
            value = argv[++i];
        } else {
            return UsageError(name + " needs " + option->value);
        }
        if (!option->apply(value.c_str()))
            return UsageError(name + " needs " + option->value + ", not \"" + value + "\"");
    }
    return std::nullopt;
}

int CommandLine::UsageError(const std::string& problem) const {
    std::fprintf(stderr, "%s: %s (try '%s --help')\n", m_tool.c_str(), problem.c_str(),
                 m_tool.c_str());
    return kExitUsage;
}

int CommandLine::Failure(const std::string& message) const {
    std::fprintf(stderr, "%s: %s\n", m_tool.c_str(), message.c_str());
    return kExitFailure;
}

bool ParseNumber(const char* text, double& value) {
    // strtod would skip leading blanks, so they are refused here. Trailing text fails the *end
    // test, overflow sets errno, and "inf" or "nan" parse but fail isfinite.
    if (std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

bool ParseCount(const char* text, int64_t& value) {
    // Requiring a leading digit excludes signs and blanks; a value beyond long long sets errno and
    // is refused.
    if (!std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    value = v;
    return errno == 0 && end != text && *end == '\0';
}

bool IsFileName(const char* text) {
    return text[0] != '\0' && text[0] != '-';
}

}  // namespace cli
