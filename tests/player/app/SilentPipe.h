// A named pipe held open for writing with nothing ever written: audio that neither fails
// nor prerolls.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testtracks {

// A named pipe held open for writing, with nothing ever written: a reader's open returns
// and its reads wait until Close.
class CSilentPipe {
public:
    explicit CSilentPipe(const std::string& strPath) : m_path(strPath) {
        if (::mkfifo(strPath.c_str(), 0600) == 0) {
            // Read and write: holds a writer without waiting for a reader (Linux).
            m_fd = ::open(strPath.c_str(), O_RDWR | O_CLOEXEC);
        }
    }
    ~CSilentPipe() { Close(); }
    CSilentPipe(const CSilentPipe&) = delete;
    CSilentPipe& operator=(const CSilentPipe&) = delete;
    bool Made() const { return m_fd >= 0; }
    // Whether a reader other than this writer has the pipe open in this process (the
    // decoder's source).
    bool HasReader() const {
        std::error_code error;
        int nOpen = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
            std::error_code linkError;
            if (std::filesystem::read_symlink(entry.path(), linkError) == m_path) {
                ++nOpen;
            }
        }
        return nOpen >= 2;
    }
    // The writer goes: a waiting read sees the end of the stream. The name goes first, so
    // that a reader still to come fails to open instead of waiting for a writer for ever.
    void Close() {
        if (m_fd >= 0) {
            std::error_code error;
            std::filesystem::remove(m_path, error);
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    std::filesystem::path m_path;
    int m_fd = -1;
};

}  // namespace testtracks
