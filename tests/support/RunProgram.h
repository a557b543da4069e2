// Runs a program as a user would from a shell, for tests of the command-line tools.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

struct ProgramRun {
    int nExit = -1;   // -1 when the program did not exit normally (a crash, a signal)
    int nSignal = 0;  // the signal that ended it, else 0
    std::string out;
    std::string err;
};

// What the program's world is like beyond its arguments.
struct ProgramSetting {
    // A file may grow to this many bytes, as on a nearly full disk: writing past it fails
    // with EFBIG, or, with bKilledAtLimit, kills the program there (SIGXFSZ), as a power cut
    // or SIGKILL would in the middle of a write.
    std::optional<off_t> nFileSizeLimit;
    bool bKilledAtLimit = false;
};

// Runs program with these arguments (no shell between) in dir, with no input, and waits
// for it; its output and error streams are collected in full.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& dir, const ProgramSetting& setting = {});

// A program started in the background, to be sent signals; killed if still running when
// the object goes.
class CRunningProgram {
public:
    CRunningProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& dir);
    ~CRunningProgram();
    CRunningProgram(const CRunningProgram&) = delete;
    CRunningProgram& operator=(const CRunningProgram&) = delete;

    pid_t GetPid() const { return m_pid; }
    void Signal(int nSignal) const;
    // Waits for the end and collects the streams.
    ProgramRun Wait();

private:
    pid_t m_pid = -1;
    std::string m_outPath;
    std::string m_errPath;
};
