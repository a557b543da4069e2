// CKaraokeControls: the player's vocal removal, key change and sync offset commands.
#pragma once

#include <atomic>
#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "player/app/KaraokeSettings.h"

class QAction;
class QLabel;
class QMenu;
class QWidget;
namespace tindlib {
class CSoundFilePlayer;
}

enum class EKaraokeCommand {
    ToggleVocals,
    KeyUp,
    KeyDown,
    OriginalKey,
    LyricsEarlier,
    LyricsLater,
    ResetSync,
    MusicLeftOnly,   // multiplex: the left channel on both sides
    MusicRightOnly,  // multiplex: the right channel on both sides
    TempoSlower,
    TempoFaster,
    NormalTempo,
    VolumeUp,
    VolumeDown,
};
inline constexpr int kKaraokeCommands = static_cast<int>(EKaraokeCommand::VolumeDown) + 1;

// Holds the values (loaded from the settings, written back on every change), applies
// the audio ones to the player, offers the commands as actions with application-wide
// shortcuts (so they work in the full-screen view too), and shows a short notice over
// the video when a value changes.
//
// Threads: everything on the UI thread, except SyncOffsetSeconds (any thread).
class CKaraokeControls : public QObject {
    Q_OBJECT

public:
    // The tempo's step and range, in percent of the normal tempo (the pitch is kept).
    static constexpr int kTempoStepPercent = 5;
    static constexpr int kMaxTempoPercent = 25;
    // How long a notice stays over the video.
    static constexpr int kNoticeMs = 2000;
    // How long after vocal removal is switched on its reading of the track is looked at:
    // the remover reads about a second of audio at a time.
    static constexpr int kHintDelayMs = 2500;
    // Without a reading yet (audio slow to come), looked at again this often, this many times.
    static constexpr int kHintRetryMs = 1000;
    static constexpr int kHintRetries = 3;

    // Finds the vocal remover's plugin, reads the settings and applies them. The actions
    // go into pDialog (for their shortcuts); notices go over pVideo. Both outlive this.
    CKaraokeControls(QWidget* pDialog, QWidget* pVideo, tindlib::CSoundFilePlayer& player);
    ~CKaraokeControls() override;
    CKaraokeControls(const CKaraokeControls&) = delete;
    CKaraokeControls& operator=(const CKaraokeControls&) = delete;

    // Appends the karaoke items to a menu.
    void AddToMenu(QMenu* pMenu) const;
    void Execute(EKaraokeCommand command);
    QAction* GetAction(EKaraokeCommand command) const;
    // Sets the key (clamped to the range) with no notice over the video, for a song that
    // comes with its own key: the key applied, or false with the reason in pWhyNot when key
    // change cannot be had.
    bool SetKey(int nSemitones, int* pApplied, QString* pWhyNot);
    // Whether key change can be had; the reason in pWhyNot when not.
    bool IsKeyChangeAvailable(QString* pWhyNot) const;

    // The sync offset in seconds: a packet at time t is executed when the audio position
    // reaches t + offset.
    double SyncOffsetSeconds() const { return m_nSyncOffsetMs.load() / 1000.0; }
    const SKaraokeSettings& GetSettings() const { return m_settings; }
    // The tempo's change in percent (-25..+25); for this session only.
    int GetTempoPercent() const { return m_nTempoPercent; }
    // The channel the remover plays on both sides: 0 both (centre removed), 1 left, 2 right.
    int GetVocalChannel() const { return m_nVocalChannel; }
    // The notice shown now over the video (empty when none).
    QString GetNoticeText() const;
    // Shows a short notice over the video.
    void Announce(const QString& strText) { ShowNotice(strText); }
    // Sets key and sync offset to a song's remembered values (in range) and says strNotice
    // (nothing when empty) instead of each value's own notice.
    void ApplyRemembered(int nKeySemitones, int nSyncOffsetMs, const QString& strNotice);
    // Called with the values after every change, applied or remembered.
    void SetChangedHook(std::function<void(const SKaraokeSettings&)> hook) {
        m_changed = std::move(hook);
    }
    // Sets a song's remembered tempo (in range, in steps) without a notice or the tempo hook.
    void ApplyRememberedTempo(int nPercent);
    // Called with the tempo after the singer changed it.
    void SetTempoHook(std::function<void(int nPercent)> hook) { m_tempoChanged = std::move(hook); }

    // Watches the video's keys so that the karaoke shortcuts reach the actions.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void CreateActions(QWidget* pDialog);
    void ApplyVocals(bool bAnnounce);
    // Says what the remover's reading tells about the track, when it tells something.
    void ShowVocalHint();
    void ApplyKey(bool bAnnounce);
    void SetTempo(int nPercent);
    // The tempo in range and in steps, sent to the player; false when it cannot be had.
    bool ApplyTempo(int nPercent);
    void SetVolume(int nPercent, bool bAnnounce);
    void SetSyncOffset(int nMs);
    void Changed();
    void ShowNotice(const QString& strText);
    void PlaceNotice();

    tindlib::CSoundFilePlayer& m_player;
    SKaraokeSettings m_settings;
    std::atomic<int> m_nSyncOffsetMs{0};
    QAction* m_actions[kKaraokeCommands] = {};
    int m_nVocalChannel = 0;  // for this session only: multiplex is a property of a disc
    int m_nTempoPercent = 0;
    std::function<void(int)> m_tempoChanged;
    QTimer m_hintTimer;
    int m_nHintRetries = 0;  // left for the reading being waited for
    QPointer<QWidget> m_pVideo;
    QPointer<QLabel> m_pNotice;
    QTimer m_noticeTimer;
    QString m_strVocalsMissing;  // why vocal removal cannot be had, when it cannot
    QString m_strKeyMissing;     // why key change cannot be had, when it cannot
    std::function<void(const SKaraokeSettings&)> m_changed;
};
