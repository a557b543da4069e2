// CHostWindow: hosting a karaoke night over the player's playback. The library search on
// the left (with song requests from phones in a tab beside it), the rotation with each singer's
// queue in the middle, and on the right who sings now and who is next, the transport and karaoke
// controls, the countdown between songs and a small copy of the singers' screen. Browsing and
// queueing never touch the song playing.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "host/NightController.h"
#include "host/Rotation.h"

class IHostPlayer;
class CRotationTree;
class CSearchResults;
class CSingersPreview;
class CSingersScreen;
class CMissingCheck;
class CRequestsPanel;
class QTabWidget;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidgetItem;
namespace library {
class CLibraryDb;
}

// UI thread only; the check for missing files runs on a worker with a rotation of its own.
class CHostWindow : public QWidget {
    Q_OBJECT

public:
    // How long a write waits for another program's lock before it is queued to retry.
    static constexpr int kBusyTimeoutMs = 200;
    static constexpr int kTickMs = 40;
    // How often the queued files are looked at.
    static constexpr int kMissingCheckMs = 15000;
    // Singers shown on the board between songs.
    static constexpr int kBoardTurns = 5;

    CHostWindow(IHostPlayer& player, const std::string& strDb, QWidget* pParent);
    ~CHostWindow() override;

    // Settings in "Host": countdown seconds, auto-play, the singers' display, the brands.
    static int LoadCountdownSeconds();

    // The night's state, for tests and the window's labels.
    host::CNightController* Controller() const { return m_pController.get(); }
    CSingersScreen* SingersScreen() const { return m_pScreen; }
    CRotationTree* Rotation() const { return m_pTree; }
    CSearchResults* Results() const { return m_pResults; }
    QLineEdit* SearchBox() const { return m_pSearch; }
    QLineEdit* BrandsBox() const { return m_pBrands; }
    QLabel* Notice() const { return m_pNotice; }
    QLabel* Status() const { return m_pStatus; }
    // Song requests from phones: its server, controls and the requests waiting.
    CRequestsPanel* Requests() const { return m_pRequests; }
    // Writes waiting for the database to be free.
    size_t PendingWrites() const { return m_pending.size(); }

    // The host's commands (buttons call them; tests too).
    void AddSinger(const QString& strName);
    void AddTrack(int64_t nSinger, int64_t nTrack, int nKey = 0);
    void MoveSinger(int64_t nSinger, int nIndex);
    void StartNow();
    void HoldOrResume();
    void StopSong();
    void SetAutoPlay(bool bOn);
    void SetCountdownSeconds(int nSeconds);
    // Shows the singers' screen on the display of that index (-1: a window).
    void ShowSingersScreen(int nDisplay);
    // The file chooser's answer instead of showing it, when set (tests).
    void SetFileChooser(std::function<QString()> chooser) { m_fileChooser = std::move(chooser); }
    void ExportLog();
    // Answers a missing song's question.
    void SkipMissing(int64_t nSong);
    void KeepMissing(int64_t nSong);
    // Looks at the queued files now (on the worker).
    void CheckMissing();
    // The songs asked about and not yet answered.
    std::vector<host::MissingSong> AskedMissing() const { return m_asked; }

    void RefreshSearch();
    void RefreshRotation();

protected:
    // Host mode ends with the window: the phones' server stops; it starts again with it.
    void showEvent(QShowEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void Build();
    void BuildRequests(QTabWidget* pTabs);
    void PassSongLeft();
    // Runs a write; when the database is busy it is kept and retried by the tick, in order.
    void Write(std::function<void()> write);
    void RetryPending();
    void Carry(const host::NightAction& action);
    void OnTick();
    void OnTrackEnded(uint64_t nSerial);
    void OnMissing(std::vector<host::MissingSong> missing);
    void ShowMissingQuestion();
    void UpdateNowAndNext();
    void Say(const QString& strText);
    void ShowProblem(const QString& strText);
    void AddChosenResult(QTreeWidgetItem* pItem);
    static int64_t NowMs();
    int64_t CurrentLeftMs() const;

    IHostPlayer& m_player;
    std::string m_strDb;
    std::unique_ptr<host::CRotation> m_pRotation;
    std::unique_ptr<library::CLibraryDb> m_pLibrary;
    std::unique_ptr<host::CNightController> m_pController;
    std::deque<std::function<void()>> m_pending;
    std::function<QString()> m_fileChooser;
    std::unique_ptr<CMissingCheck> m_pMissingCheck;
    std::vector<host::MissingSong> m_asked;
    std::set<int64_t> m_kept;  // missing songs the host chose to keep: not asked again
    int64_t m_nStartedAtMs = 0;
    std::vector<std::string> m_brands;
    QStringList m_upNext;            // the turns to come, read when the rotation changes
    int64_t m_nCurrentLengthMs = 0;  // the song being sung, as its files tell
    int m_nTicks = 0;
    QTimer m_tick;
    QTimer m_missingTimer;

    QLineEdit* m_pSearch = nullptr;
    QLineEdit* m_pBrands = nullptr;
    CSearchResults* m_pResults = nullptr;
    CRotationTree* m_pTree = nullptr;
    QLineEdit* m_pSingerName = nullptr;
    QLabel* m_pNowSinging = nullptr;
    QLabel* m_pUpNext = nullptr;
    QLabel* m_pCountdown = nullptr;
    QLabel* m_pNotice = nullptr;
    QLabel* m_pStatus = nullptr;
    QWidget* m_pMissingBar = nullptr;
    QLabel* m_pMissingText = nullptr;
    QPushButton* m_pHold = nullptr;
    QCheckBox* m_pAutoPlay = nullptr;
    QSpinBox* m_pCountdownSeconds = nullptr;
    QComboBox* m_pDisplay = nullptr;
    CSingersScreen* m_pScreen = nullptr;  // a window of its own, a child of this one
    CSingersPreview* m_pPreview = nullptr;
    CRequestsPanel* m_pRequests = nullptr;
};
