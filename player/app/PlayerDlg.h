// CPlayerDlg: the main dialog; owns the screen, the video window, the tick and the playback thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QDialog>
#include <QPointer>
#include <QSize>

#include "player/app/AudioOpener.h"
#include "player/archive/UnpackedZipTrack.h"
#include "player/hostwindow/HostPlayer.h"
#include "player/track/AudioLookup.h"
#include "player/transport/PlaybackTransport.h"
#include "player/transport/TickTimer.h"
#include "player/util/DialogLayout.h"

class CCdgScreen;
class CCdgView;
class CHostWindow;
class CRequestsPanel;
class CKaraokeControls;
class CLibraryWindow;
class CPlayerApp;
class CPositionBar;
class CSeekControls;
class CSongMemoryControls;
class QLabel;
class QMenu;
class QMimeData;
class QPushButton;
namespace tindlib {
class CSoundFile;
}
namespace display {
class CDisplay;
}

// Control and command IDs (commands equal the IDs of the buttons that send them).
enum EPlayerControl : int {
    IDC_VIDEO = 1000,
    IDC_FULLSCREEN = 1001,
    IDC_OPEN = 1002,
    IDC_PLAY = 1003,
    IDC_STOP = 1004,
    IDC_CLOSE = 1005,
    IDC_INITIAL_OPEN = 1006,
    IDC_WEBLINK = 1007,
    IDC_NOTICE = 1008,
    IDC_TIME_CAPTION = 1009,
    IDC_TIME = 1010,
    IDC_FASTFORWARD = 1011,
    IDC_CURRENT_FILE = 1013,
    IDC_CURRENT_FILE_CAPTION = 1014,
    IDC_POSITION = 1015,
};

// Threads: widgets and commands on the UI thread; PlaybackLoop on the playback thread;
// OnTimerTick on the tick's timer thread; both run the transport, which reports back
// through the listener, and the dialog turns each report into a queued call. Decoded audio
// opens on the audio opener's worker, which hands it back as a queued call too. Lock order:
// transport lock, the track reader's lock, view lock, screen lock. The application must
// exist for the dialog's whole life.
//
// Its files call downwards only: PlayerDlg.cpp (making, controls, keys, menus, the commands'
// dispatch) calls the others; PlayerDlgTracks.cpp (drops, recent tracks) calls
// PlayerDlgOpen.cpp; the opening and PlayerDlgPlayback.cpp call PlayerDlgCommands.cpp (the
// full-screen switch and the transport's window part); all may call PlayerDlgItems.cpp
// (controls by id, the video's place, messages, the notice), which calls none of them.
// PlayerDlgHost.cpp (host mode) is called by PlayerDlg.cpp and calls the opening and the
// commands.
class CPlayerDlg : public QDialog, private CPlaybackTransport::IListener, public IHostPlayer {
    Q_OBJECT

public:
    // Makes the display object, the screen and the view, reads the tick rate, and starts
    // the tick and the playback thread.
    explicit CPlayerDlg(QWidget* pParent = nullptr);
    ~CPlayerDlg() override;
    CPlayerDlg(const CPlayerDlg&) = delete;
    CPlayerDlg& operator=(const CPlayerDlg&) = delete;

    // Commands (UI thread).
    void OnCommand(int nId);
    void OnFullScreen();
    void OnOpen();
    void OnInitialOpen();
    void OnPlayPause();
    void OnStop();
    // Plays from dSeconds of the track (kept within it); the picture is that of playing
    // there from the start. Nothing without a track.
    void OnSeek(double dSeconds);
    // Seeks by dStep seconds from where the track is now.
    void OnSeekBy(double dStep);
    void OpenTrack(const std::string& strPath);
    // What Open does once a file is chosen: stop, drop the sound, open the track. For
    // dropped files and the recent tracks.
    void OpenChosenTrack(const std::string& strPath);
    // Shows the song library's window (made on first use); a track chosen there opens as
    // a chosen file does.
    void OnLibrary();
    CLibraryWindow* GetLibraryWindow() const;
    // Shows the host window (made on first use), which drives this dialog's playback.
    void OnHostMode();
    CHostWindow* GetHostWindow() const;

    // Host mode's use of the playback (PlayerDlgHost.cpp).
    std::optional<uint64_t> PlayTrack(const std::string& strPath) override;
    void PlayPause() override { OnPlayPause(); }
    void Stop() override { OnStop(); }
    bool IsPlaying() const override;
    double PositionSeconds() const override;
    std::optional<int> ApplyKey(int nSemitones, QString* pWhyNot) override;
    QList<QAction*> KaraokeActions() const override;
    QImage Picture() const override;
    void SetTrackEndListener(std::function<void(uint64_t)> listener) override {
        m_trackEnded = std::move(listener);
    }

    // For tests and benchmarks.
    CCdgView* GetView() const { return m_pView; }
    CKaraokeControls* GetKaraoke() const { return m_pKaraoke.get(); }
    CSeekControls* GetSeekControls() const { return m_pSeek.get(); }
    CSongMemoryControls* GetSongMemory() const { return m_pSongMemory.get(); }
    CPositionBar* GetPositionBar() const { return m_pPosition; }
    CCdgScreen* GetScreen() const { return m_pScreen.get(); }
    QWidget* GetDlgItem(int nId) const;
    std::chrono::milliseconds GetTickPeriod() const { return m_tickPeriod; }
    const std::string& GetPath() const { return m_strPath; }
    // The index of the next packet to read, under the reader lock (any thread).
    int32_t GetPacketIndex();
    void SetObserver(IPlaybackObserver* pObserver) { m_pTransport->SetObserver(pObserver); }
    // Stands in for holding the Fast forward button down.
    void SetFastForwardHeld(bool bHeld) { m_pTransport->SetFastForwardHeld(bHeld); }
    bool IsCursorHidden() const { return m_bCursorHidden; }
    // Called with the file dialog's answer instead of showing it, when set (tests).
    void SetFileChooser(std::function<QString(const QString& strInitial)> chooser);
    // Receives the dialog's messages (string id, message-box type, detail text) instead
    // of a message box, when set (tests).
    void SetMessageHook(
        std::function<void(int nStringId, int nType, const QString& strDetail)> hook);
    // What the dialog's notice line says now (a problem with the audio, else the notice).
    QString GetNotice() const;
    // True while the open track's audio is being opened on a worker (tests).
    bool IsAudioOpening() const { return m_audioOpener.IsPending(); }

    // The dialog's right-click menu (the caller owns it).
    QMenu* CreateContextMenu();

    // The first track file (.cdg, .bin or .zip, any case) among dropped data; empty for none.
    static QString DroppedTrack(const QMimeData* pData);
    // The folder the open zip track is unpacked in; empty when the track is no zip.
    std::string GetUnpackedFolder() const {
        return m_pUnpackedZip ? m_pUnpackedZip->GetFolder() : std::string();
    }

    // Dialog units of this dialog's font, in pixels (as the templates are drawn).
    QRect MapDialogRect(int nLeft, int nTop, int nWidth, int nHeight) const;

    void done(int nResult) override;

protected:
    void moveEvent(QMoveEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    // Tracks dropped on the dialog or the video window open; anything else is refused.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dragMoveEvent(QDragMoveEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;

private:
    void CreateControls();
    void OnInitDialog();
    void PlaceView();
    void SetPlayImage(bool bPause);
    // The time label (UI thread; the playback thread posts it).
    void ShowTime(int nSeconds);
    void ShowAbout();
    void OnHelp();
    // A message box, or the message hook when one is set.
    void ReportMessage(int nStringId, int nType, const QString& strDetail = QString());
    // Puts a short text on the notice line, the whole story in its tool tip; an empty
    // text brings the notice back.
    void ShowNotice(const QString& strText, const QString& strDetail = QString());
    // Opens the track's audio: in place when that cannot wait, else on a worker, and joins
    // it to the player once opened.
    void OpenAudio(const std::string& strTrackFile);
    // Plays the opened audio (null: it could not be opened), unless Stop came meanwhile.
    void JoinAudio(std::unique_ptr<tindlib::CSoundFile> pOpened, const std::string& strTrackFile);
    // The source a track plays: its opened audio, or silence when there is none or it could
    // not be opened (the notice then says why).
    std::unique_ptr<tindlib::CSoundFile> OpenSoundFile(const AudioChoice& audio,
                                                       std::unique_ptr<tindlib::CSoundFile> pOpened,
                                                       bool* pbSilent);
    // The file the reader opens for a path (PlayerDlgOpen.cpp): a zip is unpacked first;
    // false, with the problem reported, when it gives no track. Keeps the track's audio
    // and unpacked copy.
    bool PrepareTrackFile(const std::string& strPath, std::string& strTrackFile);
    // Dropped files and the recent tracks (PlayerDlgTracks.cpp).
    void EnableTrackDrops();
    bool HandleTrackDrag(QEvent* pEvent);
    void AddRecentTracksMenu(QMenu* pMenu);
    void OnRecentTrack(const QString& strPath);

    // Playback thread and tick: both run the transport's.
    void PlaybackLoop();
    void OnTimerTick();
    // The window part of Stop (UI thread).
    void StopWindowWork();
    // The transport's reports (PlayerDlgPlayback.cpp): queued to the UI thread, except the
    // frame, which the view composes on the tick's thread.
    void OnTimeChanged(int nSeconds) override;
    void OnPacketsEnded() override;
    void OnAudioEnded() override;
    void OnOutputChanged(bool bHasOutput) override;
    bool ShowFrame() override;
    // The host window goes while the dialog it drives is whole (PlayerDlgHost.cpp).
    void CloseHostMode();
    // "--requests": the page's address on standard output once the server runs.
    void PrintRequestsAddress(CRequestsPanel& panel);
    // Tells the host mode that track nSerial ended by itself, unless another was opened since.
    void TrackEnded(uint64_t nSerial);

    CPlayerApp& m_app;
    std::unique_ptr<display::CDisplay> m_pDD;
    std::unique_ptr<CCdgScreen> m_pScreen;
    CCdgView* m_pView = nullptr;  // owned; a child widget only while windowed
    // Vocal removal, key and sync offset; the playback thread reads the offset.
    std::unique_ptr<CKaraokeControls> m_pKaraoke;
    std::unique_ptr<CSeekControls> m_pSeek;
    // Each song's key, tempo and sync offset, kept in the song library.
    std::unique_ptr<CSongMemoryControls> m_pSongMemory;
    CDialogLayout m_layout;
    QPushButton* m_pPlay = nullptr;
    QLabel* m_pTime = nullptr;
    CPositionBar* m_pPosition = nullptr;
    QLabel* m_pCurrentFile = nullptr;
    QSize m_sizeMinTrack;
    std::chrono::milliseconds m_tickPeriod{40};
    std::string m_strPath;
    std::function<QString(const QString&)> m_fileChooser;
    std::function<void(int, int, const QString&)> m_messageHook;
    QString m_strNotice;           // the notice line's own text, while a problem shows
    bool m_bNoOutputSaid = false;  // "no audio output" is said once
    bool m_bCursorHidden = false;
    bool m_bInitialised = false;
    std::unique_ptr<CUnpackedZipTrack>
        m_pUnpackedZip;                         // the open track's files when it came in a zip
    AudioChoice m_trackAudio;                   // the open track's audio, as its opening found it
    QPointer<CLibraryWindow> m_pLibraryWindow;  // a window of its own, owned by the dialog
    bool m_bPlayWhenAudioJoins = false;         // no Stop since the track was opened
    QPointer<CHostWindow> m_pHostWindow;        // a window of its own, owned by the dialog
    // Counts the tracks opened; written under the transport's hold, read by its reports.
    std::atomic<uint64_t> m_nTrackSerial{0};
    std::optional<int> m_nNextTrackKey;          // the host's key for the next track opened
    std::function<void(uint64_t)> m_trackEnded;  // host mode's, UI thread

    // The loop, the tick and the transport they share with the commands.
    std::unique_ptr<CPlaybackTransport> m_pTransport;
    CTickTimer m_timer;
    std::thread m_thread;
    // Last, so that it goes first: a pending audio open never reaches a dialog in teardown.
    CAudioOpener m_audioOpener;
};
