// CRequestDesk: what the phones may do to the night, without HTTP: search the library,
// read the rotation, ask for a song, take one's own request back; and what the host does
// with requests that wait for approval. Owns its own library connection and CRotation, so
// it lives on one thread (the server's) and never waits on the player's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include "requests/RequestSettings.h"

namespace host {
class CRotation;
}
namespace library {
class CLibraryDb;
}

namespace requests {

struct DeskReply {
    int nStatus = 200;
    QJsonValue body;  // an object or an array
};

// A request as the host window shows it (its texts are a phone's: show them as text).
struct PendingRequest {
    int64_t nId = 0;
    QString strSinger;
    QString strArtist;
    QString strTitle;
    int nKey = 0;
};

class CRequestDesk {
public:
    // Null with the reason when the library or its rotation cannot be opened.
    static std::unique_ptr<CRequestDesk> Open(const std::string& strLibraryPath,
                                              std::string& strError);
    ~CRequestDesk();

    void SetRules(const RequestRules& rules) { m_rules = rules; }
    const RequestRules& Rules() const { return m_rules; }
    // Called after a phone's request changed the rotation, and when one waits for approval.
    void OnChanged(std::function<void()> changed) { m_changed = std::move(changed); }
    void OnWaiting(std::function<void(const PendingRequest&)> waiting) {
        m_waiting = std::move(waiting);
    }

    // What the player says is left of the song being sung (the rotation's performance id),
    // as of nAtMs on the steady clock; without it the usual length less the time since its
    // start stands in.
    void SetSongLeft(int64_t nPerformance, int64_t nLeftMs, int64_t nAtMs);

    DeskReply Search(const QString& strWords);
    DeskReply Rotation(const QString& strToken);
    DeskReply Add(const QByteArray& body, const QString& strToken);
    DeskReply Remove(int64_t nId, const QString& strToken);

    std::vector<PendingRequest> Pending() const;
    // Into the rotation; false with the reason when it cannot be (gone, limit, busy).
    bool Approve(int64_t nId, QString& strError);
    bool Decline(int64_t nId);

    // The night's join code: the one kept in the library for tonight, or a new one kept
    // there (a restart during the night keeps the printed codes valid). A night runs to
    // 06:00 the next morning. KeepCode records one made on the host's request.
    QString NightCode();
    void KeepCode(const QString& strCode);

    // Changes whenever the rotation's turns or the song being sung change (by anyone).
    QByteArray Fingerprint();

private:
    enum class EState { Waiting, Queued, Declined };
    struct Record {
        int64_t nId = 0;
        QString strToken;
        QString strSinger;  // cleaned
        int64_t nTrack = 0;
        QString strArtist;
        QString strTitle;
        int nKey = 0;
        EState state = EState::Waiting;
        int64_t nSingerId = 0;
        int64_t nSongId = 0;
    };

    CRequestDesk(std::unique_ptr<library::CLibraryDb> pLibrary,
                 std::unique_ptr<host::CRotation> pRotation);
    bool Hidden(const std::string& strPath) const;
    bool Blocked(const QString& strSinger) const;
    size_t SongsWaiting(const QString& strSinger);
    // Finds the singer by name or adds them, then queues the song; throws RotationError.
    void IntoRotation(Record& record);

    std::unique_ptr<library::CLibraryDb> m_pLibrary;
    std::unique_ptr<host::CRotation> m_pRotation;
    RequestRules m_rules;
    std::map<int64_t, Record> m_records;
    int64_t m_nNextId = 1;
    int64_t m_nLeftPerformance = 0;  // SetSongLeft's, 0 when none
    int64_t m_nLeftMs = 0;
    int64_t m_nLeftAtMs = 0;
    std::function<void()> m_changed;
    std::function<void(const PendingRequest&)> m_waiting;
};

}  // namespace requests
