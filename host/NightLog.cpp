// The export never leaves a half-written file under the target's name: it is written and
// synced under "<target>.part-<pid>" first.
#include "host/NightLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace host {

namespace {

// Placed between the target's file name and the pid, both to name the temporary and to find stale
// ones.
constexpr char kPartMarker[] = ".part-";

std::string Field(const std::string& strText) {
    std::string strOut;
    // Spreadsheets run a cell starting with these as a formula.
    if (!strText.empty() && std::strchr("=+-@\t\r", strText.front()) != nullptr) {
        // The apostrophe is added before the quoting test, so that test runs on the prefixed text.
        strOut = "'";
    }
    strOut += strText;
    // Only a comma, quote or line break forces quotes; inside them each quote is doubled, so a"b
    // becomes "a""b".
    if (strOut.find_first_of(",\"\r\n") == std::string::npos) {
        return strOut;
    }
    std::string strQuoted = "\"";
    for (char c : strOut) {
        strQuoted += c;
        if (c == '"') {
            strQuoted += '"';
        }
    }
    return strQuoted + "\"";
}

std::string Utc(int64_t nSeconds) {
    const std::time_t when = static_cast<std::time_t>(nSeconds);
    std::tm utc{};
    // Seconds since the epoch are broken down in UTC and printed with the strftime pattern, whose
    // 20 characters fit the 32-byte buffer.
    gmtime_r(&when, &utc);
    char szText[32];
    std::strftime(szText, sizeof szText, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return szText;
}

std::string Key(int nKey) {
    // Positive keys get a plus sign, so 3 becomes +3; 0 stays 0 and -2 keeps its own minus.
    return nKey > 0 ? "+" + std::to_string(nKey) : std::to_string(nKey);
}

// Temporaries of earlier exports to this target whose process is gone.
void RemoveStaleParts(const fs::path& target) {
    std::error_code ec;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string strPrefix = target.filename().string() + kPartMarker;
    // Any directory error ends the scan quietly, leaving the remaining temporaries where they are.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string strName = it->path().filename().string();
        if (strName.rfind(strPrefix, 0) != 0) {
            continue;
        }
        const std::string strPid = strName.substr(strPrefix.size());
        char* pEnd = nullptr;
        const long nPid = std::strtol(strPid.c_str(), &pEnd, 10);
        // A pid counts as alive when kill with signal 0 succeeds or is refused with EPERM; a
        // suffix that is not a whole positive number counts as dead, so its file is removed.
        const bool bAlive = pEnd != strPid.c_str() && *pEnd == '\0' && nPid > 0 &&
                            (::kill(static_cast<pid_t>(nPid), 0) == 0 || errno == EPERM);
        // A temporary carrying this process's own pid is removed as well, since this export writes
        // that name again.
        if (!bAlive || nPid == ::getpid()) {
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
    }
}

}  // namespace

std::string NightLogCsv(const std::vector<Performance>& history) {
    std::string strCsv = "started,ended,singer,artist,title,key,outcome,file\r\n";
    for (const Performance& done : history) {
        strCsv += Utc(done.nStartedAt) + ",";
        // A row still being sung has an empty ended field and singing as its outcome.
        strCsv += (done.nEndedAt ? Utc(*done.nEndedAt) : std::string()) + ",";
        strCsv += Field(done.strSingerName) + "," + Field(done.strArtist) + ",";
        strCsv += Field(done.strTitle) + "," + Key(done.nKey) + ",";
        strCsv += std::string(done.outcome ? OutcomeText(*done.outcome) : "singing") + ",";
        strCsv += Field(done.strPath) + "\r\n";
    }
    return strCsv;
}

bool ExportNightLog(const std::vector<Performance>& history, const std::string& strTarget,
                    std::string& strError) {
    RemoveStaleParts(strTarget);
    const std::string strPart = strTarget + kPartMarker + std::to_string(::getpid());
    const std::string strCsv = NightLogCsv(history);
    // O_TRUNC empties any leftover of the same name; the temporary lies beside the target, so the
    // rename stays within one folder.
    const int fd = ::open(strPart.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        strError = "cannot write " + strPart + ": " + std::strerror(errno);
        return false;
    }
    size_t nDone = 0;
    while (nDone < strCsv.size()) {
        const ssize_t n = ::write(fd, strCsv.data() + nDone, strCsv.size() - nDone);
        // An interrupted write is retried, and a short write continues from nDone.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            strError = "cannot write " + strPart + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(strPart.c_str());
            return false;
        }
        nDone += static_cast<size_t>(n);
    }
    const bool bSynced = ::fsync(fd) == 0;
    // errno is saved before close can overwrite it; the message shows the fsync error when the
    // sync failed, otherwise the close error.
    const int nSyncErrno = errno;
    if (::close(fd) != 0 || !bSynced) {
        strError = "cannot finish " + strPart + ": " + std::strerror(bSynced ? errno : nSyncErrno);
        ::unlink(strPart.c_str());
        return false;
    }
    // rename replaces an existing target in one step, so readers see either the old file or the
    // complete new one.
    if (std::rename(strPart.c_str(), strTarget.c_str()) != 0) {
        strError = "cannot rename " + strPart + " to " + strTarget + ": " + std::strerror(errno);
        ::unlink(strPart.c_str());
        return false;
    }
    return true;
}

}  // namespace host
