// CSongMemoryControls: each song's key, tempo and sync offset kept in the song library and
// restored when it opens, or one value for all, as the setting says.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>

#include "player/app/SongRecall.h"

class CKaraokeControls;
struct SKaraokeSettings;
namespace library {
class CLibraryDb;
class CSongMemory;
}  // namespace library

// UI thread only. The library is opened on the first track and kept open; every statement
// waits at most kBusyTimeoutMs for another program's lock. A library that cannot be opened
// or written is said once, and the songs play on without it; a value that could not be
// written is written with the next one that can.
class CSongMemoryControls {
public:
    static constexpr int kBusyTimeoutMs = 250;

    // Applies restored values through karaoke and hooks its changes; strDbPath is the song
    // library's file. karaoke outlives this.
    CSongMemoryControls(std::string strDbPath, CKaraokeControls& karaoke);
    ~CSongMemoryControls();
    CSongMemoryControls(const CSongMemoryControls&) = delete;
    CSongMemoryControls& operator=(const CSongMemoryControls&) = delete;

    // Tells the user of a problem with the library: a few words and the whole story. Without
    // one, the story shows over the video.
    void SetProblemReporter(std::function<void(const QString&, const QString&)> report) {
        m_reportProblem = std::move(report);
    }
    // Applies a tempo (percent faster) to the audio; called with each restored tempo.
    void SetTempoHook(std::function<void(int nPercent)> apply) { m_applyTempo = std::move(apply); }
    // The tempo the user chose (percent), remembered for the open song.
    void SetTempo(int nPercent);
    int GetTempo() const { return m_nTempoPercent; }

    // A track opened: per song, what it remembers (or the defaults) is applied and said.
    void OnTrackOpened(const std::string& strPacketFile);
    // No track is open any more: nothing is remembered for it.
    void OnTrackClosed() { m_strSongKey.clear(); }

    bool IsPerSong() const { return m_bPerSong; }
    // The open song's content key (empty without one), and what was said last (tests).
    const std::string& GetSongKey() const { return m_strSongKey; }
    const QString& GetLastProblem() const { return m_strProblem; }

private:
    void OnKaraokeChanged(const SKaraokeSettings& settings);
    // Writes the open song's values; false when the library cannot take them now.
    bool Store();
    // Opens the library when it is not open yet; false (said once) when it cannot be.
    bool EnsureOpen();
    void SayProblem(const QString& strShort, const QString& strProblem);

    const std::string m_strDbPath;
    CKaraokeControls& m_karaoke;
    const bool m_bPerSong;
    std::function<void(int)> m_applyTempo;
    std::function<void(const QString&, const QString&)> m_reportProblem;
    std::unique_ptr<library::CLibraryDb> m_pDb;
    std::unique_ptr<library::CSongMemory> m_pMemory;
    std::string m_strSongKey;  // the open song's content key
    int m_nKey = 0;            // the values as last set for the open song
    int m_nTempoPercent = 0;
    int m_nSyncOffsetMs = 0;
    bool m_bPending = false;   // values set that the library has not taken yet
    bool m_bApplying = false;  // restoring: the changes are the song's own
    bool m_bProblemSaid = false;
    bool m_bTrackSeen = false;  // a problem is said from the first track on
    QString m_strProblem;
    QString m_strProblemShort;
};
