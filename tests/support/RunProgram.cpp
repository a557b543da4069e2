// RunProgram: fork, redirect to files in the working folder's parent, exec, wait.
#include "tests/support/RunProgram.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns the file's bytes unchanged (binary mode); when the file cannot be opened nothing is
// inserted and the result is empty.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The streams go to files outside dir, so that dir holds only what the program made; one
// pair per run, so that runs may overlap.
std::string StreamBase() {
    // The pid keeps names apart between test processes running at once, and the atomic counter
    // keeps them apart between runs in one process: the third run in process 4242 uses
    // "run-4242-2.out" and "run-4242-2.err" in the temp folder.
    static std::atomic<int> nRun{0};
    return (std::filesystem::temp_directory_path() /
            ("run-" + std::to_string(::getpid()) + "-" + std::to_string(nRun++)))
        .string();
}

pid_t Start(const std::string& program, const std::vector<std::string>& args,
            const std::filesystem::path& dir, const ProgramSetting& setting,
            const std::string& outPath, const std::string& errPath) {
    // argv is built before the fork so the child allocates nothing; its pointers stay valid
    // because program and args outlive the call, and argv[0] is the program path itself.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // In the child, a failed open, redirect or chdir ends it with status 127 before exec, which
    // Collect reports as nExit 127.
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0) {
            ::_exit(127);
        }
        if (setting.nFileSizeLimit) {
            // An ignored SIGXFSZ stays ignored across exec: the write fails instead.
            std::signal(SIGXFSZ, setting.bKilledAtLimit ? SIG_DFL : SIG_IGN);
            // Soft and hard limits are both set to the size, so the program cannot raise its own
            // limit.
            const rlimit limit{static_cast<rlim_t>(*setting.nFileSizeLimit),
                               static_cast<rlim_t>(*setting.nFileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(127);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

ProgramRun Collect(pid_t pid, const std::string& outPath, const std::string& errPath) {
    ProgramRun run;
    int status = 0;
    // A pid of -1 from a failed fork skips the wait and leaves nExit at -1 and nSignal at 0; the
    // streams are read only after the wait, so they hold all the child wrote.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status))
            run.nExit = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            run.nSignal = WTERMSIG(status);
    }
    run.out = ReadAll(outPath);
    run.err = ReadAll(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& dir, const ProgramSetting& setting) {
    const std::string base = StreamBase();
    const std::string outPath = base + ".out";
    const std::string errPath = base + ".err";
    return Collect(Start(program, args, dir, setting, outPath, errPath), outPath, errPath);
}

CRunningProgram::CRunningProgram(const std::string& program, const std::vector<std::string>& args,
                                 const std::filesystem::path& dir) {
    const std::string base = StreamBase();
    m_outPath = base + ".out";
    m_errPath = base + ".err";
    m_pid = Start(program, args, dir, {}, m_outPath, m_errPath);
}

// Only a program not yet waited for is killed; Wait then reaps it and removes its stream files.
CRunningProgram::~CRunningProgram() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        Wait();
    }
}

void CRunningProgram::Signal(int nSignal) const {
    if (m_pid > 0)
        ::kill(m_pid, nSignal);
}

ProgramRun CRunningProgram::Wait() {
    const ProgramRun run = Collect(m_pid, m_outPath, m_errPath);
    // With the pid at -1, Signal and the destructor do nothing afterwards, and a second Wait skips
    // waitpid and finds the files gone, returning nExit -1 with empty streams.
    m_pid = -1;
    return run;
}
