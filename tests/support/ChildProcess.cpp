// Child processes: fork and exec with a death signal, bounded waits, no zombie left.
#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The pointers point into the strings, which must outlive them unchanged. The trailing null ends
// the list, as execvpe requires.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

pid_t SpawnChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& strLog) {
    // Everything the child needs is made before the fork: after it, in a program with
    // threads, only async-signal-safe calls are allowed.
    std::vector<std::string> argStrings = args;
    // Non-const copies, because Pointers takes each string's data() and the caller's vectors are
    // const.
    std::vector<std::string> envStrings = env;
    const std::vector<char*> argv = Pointers(argStrings);
    const std::vector<char*> envp = Pointers(envStrings);
    const pid_t parent = ::getpid();
    // Flushes every stdio stream, so output still buffered at the fork is not written twice, once
    // by each process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(127);  // the parent went before the death signal was set
        }
        // O_CLOEXEC keeps these descriptors out of the new program. The dup2 copies lose that
        // flag, so only stdin, stdout and stderr stay open there. If an open fails, the child
        // keeps the parent's stream.
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = ::open(strLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (in >= 0) {
            ::dup2(in, STDIN_FILENO);
        }
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // In the parent, a failed fork's -1 is returned as is.
    return pid;
}

bool ChildEnded(pid_t pid) {
    int nStatus = 0;
    const pid_t done = ::waitpid(pid, &nStatus, WNOHANG);
    // Any error other than EINTR also counts as ended, for example ECHILD for a child already
    // reaped, so loops on this call cannot spin forever. A result of 0 (still running) or EINTR
    // does not count.
    return done == pid || (done < 0 && errno != EINTR);
}

void EndChild(pid_t pid, int nSignal, std::chrono::milliseconds limit) {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, nSignal);
    const auto until = std::chrono::steady_clock::now() + limit;
    // Polls every 2 ms. Past the limit, the child gets SIGKILL and a blocking waitpid that reaps
    // it.
    while (!ChildEnded(pid)) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            int nStatus = 0;
            ::waitpid(pid, &nStatus, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int RunChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& strLog, std::chrono::milliseconds limit) {
    const pid_t pid = SpawnChild(args, env, strLog);
    if (pid < 0) {
        return -1;
    }
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int nStatus = 0;
        const pid_t done = ::waitpid(pid, &nStatus, WNOHANG);
        if (done == pid) {
            // A child ended by a signal gives -1. One whose exec failed exits with 127.
            return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        if (std::chrono::steady_clock::now() > until) {
            // EndChild reaps the killed child, so a timed-out run leaves no zombie.
            EndChild(pid, SIGKILL, limit);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string ReadFileHead(const std::string& strPath, size_t nMax) {
    std::ifstream in(strPath, std::ios::binary);
    std::string strText(nMax, '\0');
    in.read(strText.data(), static_cast<std::streamsize>(nMax));
    // The buffer is cut to the bytes actually read, so a file that cannot be opened gives an empty
    // string.
    strText.resize(static_cast<size_t>(in.gcount()));
    return strText;
}
