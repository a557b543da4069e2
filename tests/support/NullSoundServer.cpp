// CNullSoundServer: pulseaudio, or pipewire + wireplumber + pipewire-pulse, as child
// processes with a null sink made the default.
#include "tests/support/NullSoundServer.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/support/ChildProcess.h"

// The process's own environment, which ServerEnvironment filters for each child.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bounds each wait for a socket, each wait for the default output, and each pactl run.
constexpr auto kStartLimit = 10s;
// How long Kill waits for each process before EndChild sends SIGKILL.
constexpr auto kEndLimit = 5s;
// A folder name is this prefix, the owner's pid and mkdtemp's suffix; RemoveStaleFolders reads the
// pid back from it.
constexpr const char* kFolderPrefix = "quillet-sound.";

// Whether something accepts connections on the socket yet.
bool Listening(const std::string& strSocket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A longer path is cut to fit sun_path, leaving room for its terminating null.
    std::strncpy(address.sun_path, strSocket.c_str(), sizeof(address.sun_path) - 1);
    const bool bOk = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bOk;
}

// Folders left by test programs that were killed (their servers went with them).
void RemoveStaleFolders() {
    // The error_code overloads end the loop quietly on an unreadable temporary folder instead of
    // throwing.
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::temp_directory_path(), error)) {
        const std::string strName = entry.path().filename().string();
        if (strName.rfind(kFolderPrefix, 0) != 0) {
            continue;
        }
        // strtol stops at the first non-digit, so "quillet-sound.4242.XXXXXX" gives 4242.
        const long nOwner = std::strtol(strName.c_str() + std::strlen(kFolderPrefix), nullptr, 10);
        // A folder is removed only when its owner no longer exists (ESRCH). A live owner, or one
        // this process may not signal (EPERM), keeps its folder.
        if (nOwner > 0 && ::kill(static_cast<pid_t>(nOwner), 0) != 0 && errno == ESRCH) {
            fs::remove_all(entry.path(), error);
        }
    }
}

// WirePlumber without a session bus or devices: its D-Bus parts would stop it, and the
// null output is to be the only one, as with the PulseAudio server.
constexpr const char* kWirePlumberMain = R"(alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
default_access.properties["enable-flatpak-portal"] = false
)";
constexpr const char* kWirePlumberBluetooth = "bluez_monitor.enabled = false\n";

void WriteText(const fs::path& path, const char* pszText) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << pszText;
}

}  // namespace

const char* SoundServerName(SoundServerKind kind) {
    return kind == SoundServerKind::PipeWire ? "PipeWire" : "PulseAudio";
}

void PrintTo(SoundServerKind kind, std::ostream* pOut) {
    *pOut << SoundServerName(kind);
}

// Stale folders are cleared before this program's own folder is made.
CNullSoundServer::CNullSoundServer(SoundServerKind kind) : m_kind(kind) {
    RemoveStaleFolders();
    std::string strTemplate =
        (fs::temp_directory_path() / (kFolderPrefix + std::to_string(::getpid()) + ".XXXXXX"))
            .string();
    // With no folder, m_strFolder stays empty: Start then returns false, and the destructor has
    // nothing to remove.
    if (::mkdtemp(strTemplate.data()) == nullptr) {
        m_strError = "cannot make a folder for the sound server";
        return;
    }
    m_strFolder = strTemplate;
    // PULSE_SERVER is set only after a successful start, so this process's own clients reach the
    // private server.
    if (Start()) {
        ::setenv("PULSE_SERVER", Address().c_str(), 1);
    }
}

CNullSoundServer::~CNullSoundServer() {
    Kill(SIGTERM);
    if (!m_strFolder.empty()) {
        std::error_code error;
        fs::remove_all(m_strFolder, error);
    }
}

std::string CNullSoundServer::Address() const {
    // pipewire-pulse listens where a desktop's does, in the runtime folder's "pulse".
    return "unix:" + m_strFolder + (m_kind == SoundServerKind::PipeWire ? "/pulse" : "") +
           "/native";
}

void CNullSoundServer::Kill(int nSignal) {
    // All at once, as when the stack goes down together; then each is waited for.
    for (pid_t pid : m_pids) {
        ::kill(pid, nSignal);
    }
    // Waited for newest first. EndChild sends the signal again and moves to SIGKILL after
    // kEndLimit.
    for (auto it = m_pids.rbegin(); it != m_pids.rend(); ++it) {
        EndChild(*it, nSignal, kEndLimit);
    }
    m_pids.clear();
    // The module indices belong to the server that ended, so the names are dropped too.
    m_outputModules.clear();  // they went with the server
}

bool CNullSoundServer::Start() {
    if (m_strFolder.empty()) {
        return false;
    }
    if (IsRunning()) {
        return true;
    }
    m_strError.clear();
    std::error_code error;
    // Old logs are removed, so the log text that WaitListening quotes comes from this start.
    for (const fs::directory_entry& entry : fs::directory_iterator(m_strFolder, error)) {
        if (entry.path().extension() == ".log") {
            fs::remove(entry.path(), error);
        }
    }
    const bool bOk = m_kind == SoundServerKind::PipeWire ? StartPipeWire() : StartPulseAudio();
    // A partly started stack is killed, so IsRunning turns false, and the reason stays in
    // m_strError.
    if (!bOk) {
        const std::string strWhy = m_strError;
        Kill(SIGKILL);
        m_strError = strWhy;
    }
    return bOk;
}

bool CNullSoundServer::Restart(int nSignal) {
    Kill(nSignal);
    return Start();
}

bool CNullSoundServer::AddOutput(const std::string& strName) {
    std::string strIndex;
    // A name already added is refused before pactl runs.
    if (m_outputModules.count(strName) != 0 ||
        !Pactl({"load-module", "module-null-sink", "sink_name=" + strName}, &strIndex)) {
        return false;
    }
    // pactl prints the new module's index; only its first line is kept, so "27\n" is stored as
    // "27".
    m_outputModules[strName] = strIndex.substr(0, strIndex.find('\n'));
    return true;
}

bool CNullSoundServer::RemoveOutput(const std::string& strName) {
    const auto it = m_outputModules.find(strName);
    // Only names that AddOutput made can be removed, because RemoveOutput needs their module
    // index.
    if (it == m_outputModules.end() || !Pactl({"unload-module", it->second})) {
        return false;
    }
    m_outputModules.erase(it);
    return true;
}

bool CNullSoundServer::SetDefaultOutput(const std::string& strName) {
    // WirePlumber takes the choice in after pactl returns: wait until it shows.
    const auto until = std::chrono::steady_clock::now() + kStartLimit;
    // A failing pactl ends the loop with false at once. Otherwise the sink is set again until the
    // server reports it or kStartLimit passes.
    while (Pactl({"set-default-sink", strName})) {
        if (DefaultOutput() == strName) {
            return true;
        }
        if (std::chrono::steady_clock::now() > until) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::string CNullSoundServer::DefaultOutput() {
    std::string strName;
    if (!Pactl({"get-default-sink"}, &strName)) {
        return {};
    }
    // Only the first line of pactl's output is the name.
    return strName.substr(0, strName.find('\n'));
}

void CNullSoundServer::UseNoServer() {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/quillet-no-sound-server", 1);
}

bool CNullSoundServer::StartPulseAudio() {
    const std::string strSocket = m_strFolder + "/native";
    // Runs in the foreground so the spawned pid is the server itself. -n skips the default startup
    // script, so the only modules are the null sink and an anonymous socket in the folder.
    if (!Spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                "--disallow-exit", "-n", "--load=module-null-sink sink_name=null",
                "--load=module-native-protocol-unix auth-anonymous=1 socket=" + strSocket,
                "--log-target=stderr", "--log-level=error"},
               "pulseaudio")) {
        return false;
    }
    return WaitListening(strSocket, "pulseaudio");
}

bool CNullSoundServer::StartPipeWire() {
    const fs::path config = fs::path(m_strFolder) / "config" / "wireplumber";
    // Written before wireplumber starts, because XDG_CONFIG_HOME points it at m_strFolder/config.
    WriteText(config / "main.lua.d" / "60-null-output-only.lua", kWirePlumberMain);
    WriteText(config / "bluetooth.lua.d" / "60-null-output-only.lua", kWirePlumberBluetooth);

    // pipewire must listen before wireplumber and pipewire-pulse are started.
    if (!Spawn({"pipewire"}, "pipewire") ||
        !WaitListening(m_strFolder + "/pipewire-0", "pipewire")) {
        return false;
    }
    if (!Spawn({"wireplumber"}, "wireplumber") || !Spawn({"pipewire-pulse"}, "pipewire-pulse") ||
        !WaitListening(m_strFolder + "/pulse/native", "pipewire-pulse")) {
        return false;
    }
    if (!Pactl({"load-module", "module-null-sink", "sink_name=null"})) {
        return Fail("pactl could not load the null sink");
    }
    // The default is kept by WirePlumber, which may still be starting: set until it holds.
    const auto until = std::chrono::steady_clock::now() + kStartLimit;
    for (;;) {
        if (Pactl({"set-default-sink", "null"}) && DefaultOutput() == "null") {
            return true;
        }
        // After erase the iterator is no longer valid, which is why the function returns at once.
        for (auto it = m_pids.begin(); it != m_pids.end(); ++it) {
            if (ChildEnded(*it)) {
                m_pids.erase(it);  // reaped: not to be signalled again
                return Fail("a PipeWire process ended while starting");
            }
        }
        if (std::chrono::steady_clock::now() > until) {
            return Fail("the null sink did not become the default (wireplumber not running?)");
        }
        std::this_thread::sleep_for(20ms);
    }
}

std::vector<std::string> CNullSoundServer::ServerEnvironment() const {
    // Only the folder's state, no session bus (nor one launched through a display), no
    // other server's address.
    static const char* const kDropped[] = {"HOME=",
                                           "XDG_RUNTIME_DIR=",
                                           "XDG_CONFIG_HOME=",
                                           "XDG_STATE_HOME=",
                                           "XDG_DATA_HOME=",
                                           "XDG_CACHE_HOME=",
                                           "DBUS_SESSION_BUS_ADDRESS=",
                                           "DISPLAY=",
                                           "WAYLAND_DISPLAY=",
                                           "PULSE_",
                                           "PIPEWIRE_",
                                           "WIREPLUMBER_"};
    std::vector<std::string> env;
    for (char** p = environ; *p != nullptr; ++p) {
        const std::string strVar = *p;
        bool bDrop = false;
        for (const char* pszPrefix : kDropped) {
            // "HOME=" with its '=' drops only HOME itself. The prefixes without '=', such as
            // "PULSE_", drop whole families of variables.
            bDrop = bDrop || strVar.rfind(pszPrefix, 0) == 0;
        }
        if (!bDrop) {
            env.push_back(strVar);
        }
    }
    env.push_back("HOME=" + m_strFolder);
    env.push_back("XDG_RUNTIME_DIR=" + m_strFolder);
    env.push_back("XDG_CONFIG_HOME=" + m_strFolder + "/config");
    // The session bus is pointed at a socket in the folder that nobody serves.
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + m_strFolder + "/no-session-bus");
    return env;
}

bool CNullSoundServer::Spawn(const std::vector<std::string>& args, const std::string& strLogName) {
    // A child ends with the thread that made it (the death signal), so only the main
    // thread, which lasts as long as the program, may start the server.
    if (::gettid() != ::getpid()) {
        return Fail("start it from the main thread: it would end with this one");
    }
    const pid_t pid =
        SpawnChild(args, ServerEnvironment(), m_strFolder + "/" + strLogName + ".log");
    if (pid < 0) {
        return Fail("cannot start a process for " + args[0]);
    }
    m_pids.push_back(pid);
    return true;
}

bool CNullSoundServer::WaitListening(const std::string& strSocket, const std::string& strWhat) {
    const auto until = std::chrono::steady_clock::now() + kStartLimit;
    while (!Listening(strSocket)) {
        // Spawn has just pushed a pid, so back() is the process this wait is for.
        const pid_t last = m_pids.back();
        if (ChildEnded(last)) {
            // The reaped pid is removed, so Kill will not signal or wait for it again.
            m_pids.pop_back();
            return Fail(strWhat + " ended (is it installed?): " +
                        ReadFileHead(m_strFolder + "/" + strWhat + ".log", 2000));
        }
        if (std::chrono::steady_clock::now() > until) {
            return Fail(strWhat + " did not listen within 10 s: " +
                        ReadFileHead(m_strFolder + "/" + strWhat + ".log", 2000));
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

bool CNullSoundServer::Pactl(const std::vector<std::string>& args, std::string* pstrOut) {
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = ServerEnvironment();
    env.push_back("PULSE_SERVER=" + Address());
    const std::string strLog = m_strFolder + "/pactl.log";
    std::error_code error;
    // The log is removed before each run, so what is read back is this run's output; errors land
    // there too, since stdout and stderr share the file.
    fs::remove(strLog, error);
    const bool bOk = RunChild(argv, env, strLog, kStartLimit) == 0;
    if (pstrOut != nullptr) {
        *pstrOut = ReadFileHead(strLog, 200);
    }
    return bOk;
}

bool CNullSoundServer::Fail(const std::string& strWhy) {
    // For example, "PipeWire: pactl could not load the null sink".
    m_strError = SoundServerName(m_kind) + std::string(": ") + strWhy;
    return false;
}

namespace {

// One slot for each kind, indexed by the enum's value: PulseAudio is 0 and PipeWire is 1.
CNullSoundServer* g_servers[std::size(kSoundServerKinds)] = {};

class CServersEnvironment : public ::testing::Environment {
public:
    // Runs after all tests, so each server ends and its folder goes before the program exits.
    void TearDown() override {
        for (CNullSoundServer*& pServer : g_servers) {
            delete pServer;
            pServer = nullptr;
        }
    }
};

}  // namespace

CNullSoundServer& TestSoundServer(SoundServerKind kind) {
    // The environment is registered once, on the first call; GoogleTest owns it from then on.
    static const bool bRegistered = [] {
        ::testing::AddGlobalTestEnvironment(new CServersEnvironment);
        return true;
    }();
    (void)bRegistered;
    CNullSoundServer*& pServer = g_servers[static_cast<size_t>(kind)];
    // A server that failed to start is kept as well; later calls get the same object with its
    // Error.
    if (pServer == nullptr) {
        pServer = new CNullSoundServer(kind);
    }
    return *pServer;
}
