// regsvr: registers or unregisters an in-process COM server by calling its exports.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <dlfcn.h>

#include "platform/com/ComTypes.h"
#include "platform/com/RegistryStore.h"
#include "tools/cli/CommandLine.h"

namespace {

using com::HRESULT;
using ServerFn = HRESULT (*)();
using VersionStringFn = const char* (*)(const char*);

// Built at run time rather than as a constant because it names the store's path, which
// CRegistryStore::DefaultPath works out when called.
std::string UsageText() {
    return "usage: regsvr [--] register|unregister|info SERVER\n"
           "  register    calls the server's DllRegisterServer\n"
           "  unregister  calls the server's DllUnregisterServer\n"
           "  info        prints the server's version information\n"
           "  -h, --help  show this help\n"
           "  --version   show the version\n"
           "The registry store is " +
           com::CRegistryStore::DefaultPath() +
           " (set QUILLET_REGISTRY to use another);\n"
           "the file beside it with .lock added is its lock, shared by every reader and\n"
           "writer, and stays.\n";
}

// What went wrong, in words: the server's registration fails only through the store.
std::string DescribeFailure(HRESULT hr, const std::string& store) {
    // An HRESULT whose top 16 bits are 0x8007 is a failure from the Win32 facility; its low 16
    // bits are then handed to strerror as an errno value, e.g. 0x8007001C gives strerror(28).
    constexpr uint32_t kFacilityMask = 0xFFFF0000u;
    constexpr uint32_t kWin32Facility = 0x80070000u;
    const auto code = static_cast<uint32_t>(hr);
    std::string reason;
    // The store errors known by name are tested before the facility check, so their specific
    // wording wins.
    if (hr == com::VFW_E_INVALID_FILE_FORMAT) {
        reason = "is not a well-formed store; it was left as it is";
    } else if (hr == com::STG_E_READFAULT) {
        reason = "cannot be read";
    } else if (hr == com::E_STORE_TOO_LARGE) {
        // kMaxBytes >> 10 converts bytes to KiB, rounding down: 1048576 bytes reads as 1024 KiB.
        reason = "is larger than " + std::to_string(com::CRegistryStore::kMaxBytes >> 10) +
                 " KiB, too large for a store; it was left as it is";
    } else if ((code & kFacilityMask) == kWin32Facility) {
        reason =
            std::string("cannot be written: ") + std::strerror(static_cast<int>(code & 0xFFFFu));
    } else {
        // Any other failure gets no words, and main then shows only the hexadecimal code.
        return "";
    }
    return "the registry store " + store + " " + reason;
}

}  // namespace

// Checks the command and the single server argument before loading anything, then loads the server
// and calls one export: DllGetVersionString for info, otherwise the register or unregister entry.
int main(int argc, char** argv) {
    cli::CommandLine cl("regsvr", UsageText());
    if (const auto done = cl.Parse(argc, argv))
        return *done;
    const auto& operands = cl.Operands();
    if (operands.empty())
        return cl.UsageError("no command given");
    const std::string& command = operands[0];
    if (command != "register" && command != "unregister" && command != "info")
        return cl.UsageError("unknown command " + command);
    if (operands.size() < 2)
        return cl.UsageError("no server given");
    if (operands.size() > 2)
        return cl.UsageError("too many arguments: " + operands[2]);
    const std::string& server = operands[1];
    std::error_code ec;
    // dlopen searches the library path for a name without a slash, so the file is made absolute to
    // load exactly the one named; the regular-file check turns a missing path into a plain message
    // before dlopen.
    const auto path = std::filesystem::absolute(server, ec);
    if (ec || !std::filesystem::is_regular_file(path, ec))
        return cl.Failure(server + ": no such file");
    // RTLD_NOW resolves every symbol at load time, so a server with unresolved symbols fails here
    // with dlerror's message rather than on a later call.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return cl.Failure("cannot load " + path.string() + ": " + ::dlerror());
    if (command == "info") {
        auto version = reinterpret_cast<VersionStringFn>(::dlsym(module, "DllGetVersionString"));
        if (version == nullptr)
            return cl.Failure(path.string() + " has no version information");
        // Each key is asked for in turn; a null answer is printed as an empty value, so every key
        // gets its line.
        for (const char* name : {"FileDescription", "FileVersion", "ProductVersion", "InternalName",
                                 "OriginalFilename", "OLESelfRegister"}) {
            const char* value = version(name);
            std::printf("%s: %s\n", name, value != nullptr ? value : "");
        }
        return cli::kExitOk;
    }
    const char* exportName = command == "register" ? "DllRegisterServer" : "DllUnregisterServer";
    auto entry = reinterpret_cast<ServerFn>(::dlsym(module, exportName));
    if (entry == nullptr) {
        return cl.Failure(path.string() + " has no " + exportName +
                          "; it is not a self-registering server");
    }
    // The export runs inside this process; its HRESULT is the only result seen here.
    const HRESULT hr = entry();
    if (com::FAILED(hr)) {
        char code[16];
        // "0x", eight hex digits and the terminator need 11 bytes, within the 16 given.
        std::snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(hr));
        const std::string reason = DescribeFailure(hr, com::CRegistryStore::DefaultPath());
        return cl.Failure(std::string(exportName) + " failed (" + code + ")" +
                          (reason.empty() ? "" : ": " + reason));
    }
    std::printf("%s succeeded in %s\n", exportName, path.c_str());
    return cli::kExitOk;
}
