// The phones' requests against the library and the rotation, as JSON replies.
#include "requests/RequestDesk.h"

#include <algorithm>
#include <chrono>

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include "host/Rotation.h"
#include "host/SingerName.h"
#include "library/LibraryDb.h"
#include "library/LibrarySchema.h"
#include "library/LibrarySearch.h"
#include "requests/JoinCode.h"
#include "requests/PhoneInput.h"

namespace requests {

namespace {

constexpr int kFoundShown = 50;     // search results sent to a phone
constexpr size_t kTurnsShown = 40;  // turns to come in the rotation's view
// Handed to the rotation as nBusyTimeoutMs; a RotationError of kind Busy then becomes a 503 for
// the phone.
constexpr int kBusyTimeoutMs = 1000;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

DeskReply Refuse(int nStatus, const QString& strWords) {
    return {nStatus, QJsonObject{{QStringLiteral("error"), strWords}}};
}

// Wall-clock seconds, subtracted from current->nStartedAt in Rotation.
int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Monotonic milliseconds; SetSongLeft's nAtMs is measured against this clock in Rotation.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Busy gives 503, Refused gives 400 with the rotation's own message and NotFound gives 404.
// Database, or any value the switch does not name, falls through to 500.
DeskReply FromRotationError(const host::RotationError& error) {
    switch (error.Problem()) {
        case host::ERotationProblem::Busy:
            return Refuse(503, QStringLiteral("The host's list is busy: please try again."));
        case host::ERotationProblem::Refused:
            return Refuse(400, Q(error.what()));
        case host::ERotationProblem::NotFound:
            return Refuse(404, QStringLiteral("That is no longer in the list."));
        case host::ERotationProblem::Database:
            break;
    }
    return Refuse(500, QStringLiteral("The host's list cannot be read right now."));
}

}  // namespace

// The library and the rotation are opened on the same path, each with its own handle. When either
// fails, strError holds the reason and nullptr is returned.
std::unique_ptr<CRequestDesk> CRequestDesk::Open(const std::string& strLibraryPath,
                                                 std::string& strError) {
    library::OpenResult opened = library::CLibraryDb::Open(strLibraryPath);
    if (!opened.pLibrary) {
        strError = opened.strMessage;
        return nullptr;
    }
    host::RotationOptions options;
    options.nBusyTimeoutMs = kBusyTimeoutMs;
    auto pRotation = host::CRotation::Open(strLibraryPath, options, strError);
    if (!pRotation) {
        return nullptr;
    }
    return std::unique_ptr<CRequestDesk>(
        new CRequestDesk(std::move(opened.pLibrary), std::move(pRotation)));
}

CRequestDesk::CRequestDesk(std::unique_ptr<library::CLibraryDb> pLibrary,
                           std::unique_ptr<host::CRotation> pRotation)
    : m_pLibrary(std::move(pLibrary)), m_pRotation(std::move(pRotation)) {}

CRequestDesk::~CRequestDesk() = default;

// A path is hidden when it equals a hidden folder or lies under it. The lambda takes each folder
// by value, so stripping its trailing slashes leaves m_rules untouched. "/a/b/" hides "/a/b" and
// "/a/b/c" but not "/a/bc", and a folder of only slashes hides nothing.
bool CRequestDesk::Hidden(const std::string& strPath) const {
    const QString path = Q(strPath);
    return std::any_of(m_rules.hiddenFolders.begin(), m_rules.hiddenFolders.end(),
                       [&](QString folder) {
                           while (folder.endsWith(QLatin1Char('/'))) {
                               folder.chop(1);
                           }
                           return !folder.isEmpty() &&
                                  (path == folder || path.startsWith(folder + QLatin1Char('/')));
                       });
}

// Blocked names are trimmed before comparing but strSinger is not, and case is ignored, so "Bob "
// blocks "bob".
bool CRequestDesk::Blocked(const QString& strSinger) const {
    return std::any_of(m_rules.blockedNames.begin(), m_rules.blockedNames.end(),
                       [&](const QString& name) {
                           return name.trimmed().compare(strSinger, Qt::CaseInsensitive) == 0;
                       });
}

// The search text is cut to kMaxSearchText characters. Only present tracks outside hidden folders
// are sent, as id, artist and title, stopping at kFoundShown. A SqliteError makes the whole reply
// a 503, never a partial list.
DeskReply CRequestDesk::Search(const QString& strWords) {
    QJsonArray found;
    try {
        const std::string words = strWords.left(kMaxSearchText).toStdString();
        // Hidden and missing tracks are dropped after the search, so ask for more.
        for (const library::FoundTrack& track :
             library::SearchTracks(*m_pLibrary, words, kFoundShown * 4)) {
            if (track.nMissing != library::kPresent || Hidden(track.strPath)) {
                continue;
            }
            found.append(QJsonObject{{QStringLiteral("id"), static_cast<qint64>(track.nId)},
                                     {QStringLiteral("artist"), Q(track.strArtist)},
                                     {QStringLiteral("title"), Q(track.strTitle)}});
            if (found.size() == kFoundShown) {
                break;
            }
        }
    } catch (const library::SqliteError&) {
        return Refuse(503, QStringLiteral("The song list is busy: please try again."));
    }
    return {200, found};
}

// Stores the player's report of time left on one performance and the steady-clock time of the
// report. Rotation counts down from it only while that performance is current.
void CRequestDesk::SetSongLeft(int64_t nPerformance, int64_t nLeftMs, int64_t nAtMs) {
    m_nLeftPerformance = nPerformance;
    m_nLeftMs = nLeftMs;
    m_nLeftAtMs = nAtMs;
}

// The reply has three parts. First the current performance, or null. Then up to kTurnsShown
// upcoming turns, each with its estimated wait in seconds. Last, every record made with strToken,
// with its state; an empty token matches no record.
DeskReply CRequestDesk::Rotation(const QString& strToken) {
    try {
        const std::optional<host::Performance> current = m_pRotation->Current();
        const std::vector<host::Turn> turns = m_pRotation->NextTurns(kTurnsShown);
        const int64_t nDefaultMs = host::RotationOptions{}.nDefaultSongMs;
        int64_t nWaitMs = 0;
        QJsonObject root;
        if (current) {
            root[QStringLiteral("now")] =
                QJsonObject{{QStringLiteral("singer"), Q(current->strSingerName)},
                            {QStringLiteral("artist"), Q(current->strArtist)},
                            {QStringLiteral("title"), Q(current->strTitle)}};
            // 90000 ms left, reported 30000 ms ago, gives 60000 ms. A report older than the time
            // it gave clamps to 0.
            if (current->nId == m_nLeftPerformance) {
                nWaitMs = std::max<int64_t>(0, m_nLeftMs - (SteadyMs() - m_nLeftAtMs));
            } else {
                // Not told by the player: the usual length less what has passed.
                nWaitMs =
                    std::max<int64_t>(0, nDefaultMs - (NowSeconds() - current->nStartedAt) * 1000);
            }
        } else {
            root[QStringLiteral("now")] = QJsonValue::Null;
        }
        std::map<int64_t, std::pair<size_t, int64_t>> placeOfSong;  // song id: place, wait
        QJsonArray turnList;
        for (size_t i = 0; i < turns.size(); ++i) {
            const host::Turn& turn = turns[i];
            // Places are 1-based. Each turn's wait is the running total before its own song is
            // added: with 60 s left now and songs of 180 s and 200 s, the turns show waits of 60,
            // 240 and 440 s.
            placeOfSong[turn.song.nId] = {i + 1, nWaitMs};
            bool bMine = false;
            // A turn is this phone's when any of its queued records holds that rotation song id.
            for (const auto& [nId, record] : m_records) {
                bMine |= record.state == EState::Queued && record.nSongId == turn.song.nId &&
                         record.strToken == strToken && !strToken.isEmpty();
            }
            turnList.append(
                QJsonObject{{QStringLiteral("singer"), Q(turn.singer.strLabel)},
                            {QStringLiteral("artist"), Q(turn.song.strArtist)},
                            {QStringLiteral("title"), Q(turn.song.strTitle)},
                            {QStringLiteral("wait"), static_cast<qint64>(nWaitMs / 1000)},
                            {QStringLiteral("mine"), bMine}});
            // A song of unknown length counts as nDefaultMs, the default of a fresh
            // RotationOptions.
            nWaitMs += turn.song.nLengthMs.value_or(nDefaultMs);
        }
        root[QStringLiteral("turns")] = turnList;
        QJsonArray mine;
        for (const auto& [nId, record] : m_records) {
            if (strToken.isEmpty() || record.strToken != strToken) {
                continue;
            }
            QJsonObject item{{QStringLiteral("id"), static_cast<qint64>(nId)},
                             {QStringLiteral("singer"), record.strSinger},
                             {QStringLiteral("artist"), record.strArtist},
                             {QStringLiteral("title"), record.strTitle},
                             {QStringLiteral("key"), record.nKey}};
            // A Waiting record stays "waiting". A Queued one is "queued", with place and wait,
            // while its song is among the shown turns. It is "singing" when the current
            // performance has the same singer and track, and "done" otherwise.
            QString strState = QStringLiteral("waiting");
            if (record.state == EState::Declined) {
                strState = QStringLiteral("declined");
            } else if (record.state == EState::Queued) {
                if (const auto it = placeOfSong.find(record.nSongId); it != placeOfSong.end()) {
                    strState = QStringLiteral("queued");
                    item[QStringLiteral("place")] = static_cast<qint64>(it->second.first);
                    item[QStringLiteral("wait")] = static_cast<qint64>(it->second.second / 1000);
                } else if (current && current->nSingerId == record.nSingerId &&
                           current->nTrackId == record.nTrack) {
                    strState = QStringLiteral("singing");
                } else {
                    strState = QStringLiteral("done");
                }
            }
            item[QStringLiteral("state")] = strState;
            mine.append(item);
        }
        root[QStringLiteral("mine")] = mine;
        root[QStringLiteral("intake")] = m_rules.bIntakeOpen;
        return {200, root};
    } catch (const host::RotationError& error) {
        return FromRotationError(error);
    }
}

// Adds the records still waiting for approval under this name to the queued count of every
// rotation singer of that name, ignoring case. A RotationError from Singers() is left to Add's
// handler.
size_t CRequestDesk::SongsWaiting(const QString& strSinger) {
    size_t nWaiting = 0;
    for (const auto& [nId, record] : m_records) {
        nWaiting += record.state == EState::Waiting &&
                    record.strSinger.compare(strSinger, Qt::CaseInsensitive) == 0;
    }
    for (const host::Singer& singer : m_pRotation->Singers()) {
        if (Q(singer.strName).compare(strSinger, Qt::CaseInsensitive) == 0) {
            nWaiting += singer.nQueued;
        }
    }
    return nWaiting;
}

// Reuses the first rotation singer whose name matches exactly, case included, unlike SongsWaiting;
// 0 stands for none found, and a new singer is added then. The record turns Queued only after
// AddSong returns, so a throw leaves it unchanged.
void CRequestDesk::IntoRotation(Record& record) {
    const std::string strName = record.strSinger.toStdString();
    int64_t nSinger = 0;
    for (const host::Singer& singer : m_pRotation->Singers()) {
        if (singer.strName == strName) {
            nSinger = singer.nId;
            break;
        }
    }
    if (nSinger == 0) {
        nSinger = m_pRotation->AddSinger(strName);
    }
    host::SongRequest song;
    song.nTrackId = record.nTrack;
    song.nKey = record.nKey;
    record.nSongId = m_pRotation->AddSong(nSinger, song);
    record.nSingerId = nSinger;
    record.state = EState::Queued;
}

// Checks run in order: intake open (409), body shape (400), cleaned name (400), blocked name
// (403), track present and not hidden (404), then the per-singer limit (409). Nothing is stored
// until all pass.
DeskReply CRequestDesk::Add(const QByteArray& body, const QString& strToken) {
    if (!m_rules.bIntakeOpen) {
        return Refuse(409, QStringLiteral("The host is not taking requests right now."));
    }
    const ParsedRequest parsed = ParseRequestBody(body);
    if (!parsed.bOk) {
        return Refuse(400, parsed.strError);
    }
    const host::CleanName clean = host::CleanSingerName(parsed.request.strSinger.toStdString());
    if (clean.strName.empty()) {
        return Refuse(400, Q(clean.strError));
    }
    Record record;
    record.strSinger = Q(clean.strName);
    record.nTrack = parsed.request.nTrack;
    record.nKey = parsed.request.nKey;
    if (Blocked(record.strSinger)) {
        return Refuse(403,
                      QStringLiteral("The host is not taking requests for that name tonight."));
    }
    try {
        library::CStatement query(m_pLibrary->Db(),
                                  "SELECT path, artist, title, missing FROM tracks WHERE id = ?");
        query.Bind(1, record.nTrack);
        if (!query.Step() || query.Int(3) != library::kPresent || Hidden(query.Text(0))) {
            return Refuse(404, QStringLiteral("That song is not in the list."));
        }
        record.strArtist = Q(query.Text(1));
        record.strTitle = Q(query.Text(2));
    } catch (const library::SqliteError&) {
        return Refuse(503, QStringLiteral("The song list is busy: please try again."));
    }
    // A token is reused only when a stored record already holds it. An empty or unknown token gets
    // a fresh one, so the returned token is always one the desk made.
    bool bKnownToken = false;
    for (const auto& [nId, other] : m_records) {
        bKnownToken |= other.strToken == strToken;
    }
    record.strToken = bKnownToken && !strToken.isEmpty() ? strToken : NewPhoneToken();
    // The id is taken here, but m_nNextId moves on only after the checks below pass, so a refused
    // request uses no id.
    record.nId = m_nNextId;
    try {
        // With nPerSinger 2 and two songs waiting or queued under the name, a third is refused. A
        // negative limit counts as 0 and refuses every request.
        if (SongsWaiting(record.strSinger) >=
            static_cast<size_t>(std::max(0, m_rules.nPerSinger))) {
            return Refuse(409, QStringLiteral("You have %1 songs waiting already: sing one first.")
                                   .arg(m_rules.nPerSinger));
        }
        // Without approval the song goes straight into the rotation. Otherwise the record stays
        // Waiting and the host hears of it through m_waiting.
        if (!m_rules.bApproval) {
            IntoRotation(record);
        }
    } catch (const host::RotationError& error) {
        return FromRotationError(error);
    }
    ++m_nNextId;
    m_records[record.nId] = record;
    // m_waiting gets a new Waiting record, m_changed a queued one. Either callback may be unset.
    if (record.state == EState::Waiting) {
        if (m_waiting) {
            m_waiting(
                {record.nId, record.strSinger, record.strArtist, record.strTitle, record.nKey});
        }
    } else if (m_changed) {
        m_changed();
    }
    return {201, QJsonObject{{QStringLiteral("id"), static_cast<qint64>(record.nId)},
                             {QStringLiteral("token"), record.strToken},
                             {QStringLiteral("singer"), record.strSinger},
                             {QStringLiteral("notice"), Q(clean.strNotice)},
                             {QStringLiteral("state"), record.state == EState::Queued
                                                           ? QStringLiteral("queued")
                                                           : QStringLiteral("waiting")}}};
}

// Only the token that made the request can take it back. SameCode upper-cases only the given text,
// so the stored hex token is upper-cased too, and the two compare without regard to case.
DeskReply CRequestDesk::Remove(int64_t nId, const QString& strToken) {
    const auto it = m_records.find(nId);
    if (it == m_records.end()) {
        return Refuse(404, QStringLiteral("No such request."));
    }
    if (strToken.isEmpty() || !SameCode(strToken, it->second.strToken.toUpper())) {
        return Refuse(403,
                      QStringLiteral("Only the phone that asked for a song can take it back."));
    }
    // A queued record leaves the rotation first. Any rotation error other than NotFound returns
    // before the erase, so the record stays.
    if (it->second.state == EState::Queued) {
        try {
            m_pRotation->RemoveSong(it->second.nSongId);
        } catch (const host::RotationError& error) {
            // Sung or removed by the host meanwhile: nothing left to take back.
            if (error.Problem() != host::ERotationProblem::NotFound) {
                return FromRotationError(error);
            }
        }
    }
    m_records.erase(it);
    if (m_changed) {
        m_changed();
    }
    return {200, QJsonObject{{QStringLiteral("removed"), static_cast<qint64>(nId)}}};
}

// Only records still Waiting are listed; queued and declined ones are left out.
std::vector<PendingRequest> CRequestDesk::Pending() const {
    std::vector<PendingRequest> pending;
    for (const auto& [nId, record] : m_records) {
        if (record.state == EState::Waiting) {
            pending.push_back(
                {nId, record.strSinger, record.strArtist, record.strTitle, record.nKey});
        }
    }
    return pending;
}

// Only a Waiting record can be approved. On a rotation error strError gets its message and the
// record stays Waiting, since IntoRotation sets Queued last.
bool CRequestDesk::Approve(int64_t nId, QString& strError) {
    const auto it = m_records.find(nId);
    if (it == m_records.end() || it->second.state != EState::Waiting) {
        strError = QStringLiteral("That request is no longer waiting.");
        return false;
    }
    try {
        IntoRotation(it->second);
    } catch (const host::RotationError& error) {
        strError = Q(error.what());
        return false;
    }
    if (m_changed) {
        m_changed();
    }
    return true;
}

// A declined record is kept, so its phone sees "declined". No m_changed call follows here, unlike
// Approve.
bool CRequestDesk::Decline(int64_t nId) {
    const auto it = m_records.find(nId);
    if (it == m_records.end() || it->second.state != EState::Waiting) {
        return false;
    }
    it->second.state = EState::Declined;
    return true;
}

namespace {

// The setting holds the night's date and its code, separated by one space.
constexpr char kCodeSetting[] = "requests_join_code";
constexpr int kNightEndsAtHour = 6;

// The clock is moved back kNightEndsAtHour hours before the date is taken. At 02:00 on the 11th
// the night is still the 10th; from 06:00 it is the 11th.
QString Tonight() {
    return QDateTime::currentDateTime()
        .addSecs(-kNightEndsAtHour * 3600)
        .date()
        .toString(Qt::ISODate);
}

}  // namespace

// The stored code is reused when it was made for tonight and has kJoinCodeLength characters.
// Otherwise, or when the setting cannot be read, a new code is made and kept.
QString CRequestDesk::NightCode() {
    try {
        const QStringList kept = Q(m_pLibrary->Setting(kCodeSetting, {})).split(QLatin1Char(' '));
        if (kept.size() == 2 && kept[0] == Tonight() && kept[1].size() == kJoinCodeLength) {
            return kept[1];
        }
    } catch (const library::SqliteError&) {
        // Unreadable now: a new code serves as well.
    }
    const QString strCode = NewJoinCode();
    KeepCode(strCode);
    return strCode;
}

// A failed write is ignored, so NightCode still hands out the new code.
void CRequestDesk::KeepCode(const QString& strCode) {
    try {
        m_pLibrary->SetSetting(kCodeSetting,
                               (Tonight() + QLatin1Char(' ') + strCode).toStdString());
    } catch (const library::SqliteError&) {
        // Not kept: a restart tonight makes a new code, which is safe.
    }
}

// A SHA-1 over the current performance id, each shown turn's song id, key and singer label, and
// each record's id and state. The "|" keeps the current id apart from the turns. Two calls give
// the same bytes when none of these changed, and a RotationError gives an empty array.
QByteArray CRequestDesk::Fingerprint() {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    try {
        if (const auto current = m_pRotation->Current()) {
            hash.addData(QByteArray::number(static_cast<qint64>(current->nId)));
        }
        hash.addData("|");
        for (const host::Turn& turn : m_pRotation->NextTurns(kTurnsShown)) {
            hash.addData(QByteArray::number(static_cast<qint64>(turn.song.nId)) + ',' +
                         QByteArray::number(turn.song.nKey) + ',' +
                         QByteArray::fromStdString(turn.singer.strLabel) + ';');
        }
    } catch (const host::RotationError&) {
        return {};  // busy now: looked at again on the next tick
    }
    for (const auto& [nId, record] : m_records) {
        hash.addData(QByteArray::number(static_cast<qint64>(nId)) +
                     QByteArray::number(static_cast<int>(record.state)));
    }
    return hash.result();
}

}  // namespace requests
