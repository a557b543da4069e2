// CSongMemoryControls: opening the library late, reading a song's row when it opens, writing
// it on every change.
#include "player/app/SongMemoryControls.h"

#include "library/LibraryDb.h"
#include "library/Sqlite.h"
#include "player/app/KaraokeControls.h"

CSongMemoryControls::CSongMemoryControls(std::string strDbPath, CKaraokeControls& karaoke)
    : m_strDbPath(std::move(strDbPath)), m_karaoke(karaoke), m_bPerSong(songrecall::LoadPerSong()) {
    m_karaoke.SetChangedHook(
        [this](const SKaraokeSettings& settings) { OnKaraokeChanged(settings); });
    m_karaoke.SetTempoHook([this](int nPercent) { SetTempo(nPercent); });
    m_applyTempo = [this](int nPercent) { m_karaoke.ApplyRememberedTempo(nPercent); };
    if (m_bPerSong) {
        // Now rather than while a track opens: a new library file takes a while to make. A
        // problem is said with the first track.
        EnsureOpen();
    }
}

CSongMemoryControls::~CSongMemoryControls() {
    m_karaoke.SetChangedHook({});
    m_karaoke.SetTempoHook({});
}

void CSongMemoryControls::SetTempo(int nPercent) {
    m_nTempoPercent = nPercent;
    if (m_bPerSong && !m_strSongKey.empty()) {
        m_bPending = true;
        Store();
    }
}

void CSongMemoryControls::OnKaraokeChanged(const SKaraokeSettings& settings) {
    if (m_bApplying || !m_bPerSong || m_strSongKey.empty()) {
        return;
    }
    if (settings.nKeySemitones == m_nKey && settings.nSyncOffsetMs == m_nSyncOffsetMs &&
        !m_bPending) {
        return;  // another value changed (vocal removal), or nothing
    }
    m_nKey = settings.nKeySemitones;
    m_nSyncOffsetMs = settings.nSyncOffsetMs;
    m_bPending = true;
    Store();
}

void CSongMemoryControls::OnTrackOpened(const std::string& strPacketFile) {
    m_strSongKey.clear();
    if (!m_bPerSong) {
        return;  // one value for all: what was set last stays
    }
    // What the last song could not store is not carried over to this one.
    m_bPending = false;
    if (!m_bTrackSeen) {
        m_bTrackSeen = true;
        if (!m_strProblem.isEmpty()) {
            SayProblem(m_strProblemShort, m_strProblem);  // found before this first track
        }
    }
    SRecalledSong song;
    const std::string strKey = library::SongContentKey(strPacketFile);
    if (!strKey.empty() && EnsureOpen()) {
        try {
            if (const auto row = m_pMemory->Get(strKey)) {
                song = songrecall::Parse(*row);
            }
        } catch (const library::SqliteError& error) {
            SayProblem(QStringLiteral("Song memory not read"),
                       QStringLiteral("The song library cannot be read (%1): this song's key "
                                      "and timing are not remembered")
                           .arg(QString::fromUtf8(error.what())));
        }
    }
    // A song that remembers nothing starts from the original key, tempo and timing.
    m_strSongKey = strKey;
    m_nKey = song.key.nValue;
    m_nTempoPercent = song.tempo.nValue;
    m_nSyncOffsetMs = song.sync.nValue;
    m_bApplying = true;
    m_karaoke.ApplyRemembered(m_nKey, m_nSyncOffsetMs, songrecall::Notice(song));
    if (m_applyTempo) {
        m_applyTempo(m_nTempoPercent);
    }
    m_bApplying = false;
    if (song.key.bClamped || song.tempo.bClamped || song.sync.bClamped || song.key.bMalformed ||
        song.tempo.bMalformed || song.sync.bMalformed) {
        // Stored back as used, so the next opening finds it in range.
        m_bPending = true;
        Store();
    }
}

bool CSongMemoryControls::Store() {
    if (!m_bPending || m_strSongKey.empty() || !EnsureOpen()) {
        return false;
    }
    try {
        m_pMemory->Set(m_strSongKey, m_nKey, m_nTempoPercent, m_nSyncOffsetMs);
        m_bPending = false;
        return true;
    } catch (const library::SqliteError& error) {
        SayProblem(QStringLiteral("Song memory not saved"),
                   QStringLiteral("The song library cannot be written now (%1): the change is "
                                  "kept for this song while it plays")
                       .arg(QString::fromUtf8(error.what())));
        return false;
    }
}

bool CSongMemoryControls::EnsureOpen() {
    if (m_pMemory) {
        return true;
    }
    if (m_strDbPath.empty()) {
        SayProblem(QStringLiteral("Song memory not available"),
                   QStringLiteral("No place for the song library (no home folder): songs do "
                                  "not remember their key and timing"));
        return false;
    }
    library::OpenOptions options;
    options.nBusyTimeoutMs = kBusyTimeoutMs;
    library::OpenResult opened = library::CLibraryDb::Open(m_strDbPath, options);
    if (!opened.pLibrary) {
        SayProblem(QStringLiteral("Song memory not available"),
                   QStringLiteral("Songs do not remember their key and timing: %1")
                       .arg(QString::fromStdString(opened.strMessage)));
        return false;
    }
    m_pDb = std::move(opened.pLibrary);
    m_pMemory = std::make_unique<library::CSongMemory>(*m_pDb);
    return true;
}

void CSongMemoryControls::SayProblem(const QString& strShort, const QString& strProblem) {
    m_strProblem = strProblem;
    m_strProblemShort = strShort;
    if (m_bProblemSaid || !m_bTrackSeen) {
        return;
    }
    m_bProblemSaid = true;
    if (m_reportProblem) {
        m_reportProblem(strShort, strProblem);
    } else {
        m_karaoke.Announce(strProblem);
    }
}
