// Child processes of the test helpers (sound servers and their tools): each is started
// with its output in a log file, goes with the test program however that ends, and is
// always waited for.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

// Starts args[0] (looked up in PATH) with these arguments and exactly this environment,
// its output and errors appended to strLog. -1 when no process could be made. The child
// ends with SIGTERM when the calling thread ends, so start it from the test's main thread.
pid_t SpawnChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& strLog);

// Whether the child has ended; an ended child is reaped and must not be asked again.
bool ChildEnded(pid_t pid);

// Sends nSignal and waits for the child; one still there after limit gets SIGKILL.
void EndChild(pid_t pid, int nSignal, std::chrono::milliseconds limit);

// Runs a child to its end (killed past limit) and returns its exit code, or -1 when it
// did not exit by itself.
int RunChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& strLog, std::chrono::milliseconds limit);

// The text of a file, at most nMax bytes of it; empty when it cannot be read.
std::string ReadFileHead(const std::string& strPath, size_t nMax = 4000);
