/*
 * Builds and runs the host window for a karaoke night: a Songs/Phones tab area, the rotation tree
 * with its edit buttons, and a right-hand column for now-singing, transport, options and the
 * singers' screen. The constructor builds every widget first, then opens the rotation and library
 * from the same database path, and only when the rotation opens does it create the night
 * controller, hook the player's track-end listener, start the missing-file check and start both
 * timers. Button clicks become rotation edits passed through Write, or player calls through
 * IHostPlayer. Countdown, auto-play, brands and display choice persist in QSettings under the Host
 * group.
 */
#include "player/hostwindow/HostWindow.h"

#include <filesystem>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "host/NightLog.h"
#include "host/SongVersions.h"
#include "library/LibraryDb.h"
#include "library/LibrarySearch.h"
#include "library/Sqlite.h"
#include "player/hostwindow/HostPlayer.h"
#include "player/hostwindow/MissingCheck.h"
#include "player/hostwindow/RequestsPanel.h"
#include "player/hostwindow/RotationTree.h"
#include "player/hostwindow/SearchResults.h"
#include "player/hostwindow/SingersScreen.h"

namespace {

// Used when the stored countdown is absent, not a number or out of range.
constexpr int kDefaultCountdownSeconds = 30;
// Caps both the stored setting and the spin box range, so the two agree.
constexpr int kMaxCountdownSeconds = 600;

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& strText) {
    return QString::fromStdString(strText);
}

// A default QSettings reaches the application's own store, so each call is a fresh object over the
// same values.
QSettings HostSettings() {
    return QSettings();
}

}  // namespace

CHostWindow::CHostWindow(IHostPlayer& player, const std::string& strDb, QWidget* pParent)
    : QWidget(pParent, Qt::Window), m_player(player), m_strDb(strDb) {
    setWindowTitle(tr("Quillet host"));
    m_nStartedAtMs = NowMs();
    // Build comes first: m_pAutoPlay and m_pCountdownSeconds are set below, and the destructor
    // uses m_pRequests, even when the rotation then fails to open.
    Build();

    host::RotationOptions options;
    options.nBusyTimeoutMs = kBusyTimeoutMs;
    std::string strError;
    m_pRotation = host::CRotation::Open(m_strDb, options, strError);
    // A library that cannot be opened leaves m_pLibrary null; the window still runs.
    library::OpenResult opened = library::CLibraryDb::Open(m_strDb);
    if (opened.pLibrary) {
        m_pLibrary = std::move(opened.pLibrary);
    }
    // Returning here leaves m_pController null, no timers running and no track-end listener, which
    // is why the requests handler checks m_pController before using it.
    if (!m_pRotation) {
        ShowProblem(tr("The rotation cannot be opened: %1").arg(Q(strError)));
        return;
    }
    host::NightSettings settings;
    // Widened before multiplying; 30 seconds gives 30000 ms.
    settings.nCountdownMs = int64_t{LoadCountdownSeconds()} * 1000;
    settings.bAutoPlay = HostSettings().value(QStringLiteral("Host/AutoPlay"), false).toBool();
    m_pAutoPlay->setChecked(settings.bAutoPlay);
    m_pCountdownSeconds->setValue(LoadCountdownSeconds());
    m_pController = std::make_unique<host::CNightController>(
        *m_pRotation, settings, [](const std::string& strPath) {
            std::error_code error;
            return std::filesystem::is_regular_file(strPath, error);
        });
    m_player.SetTrackEndListener([this](uint64_t nSerial) { OnTrackEnded(nSerial); });
    m_pMissingCheck = std::make_unique<CMissingCheck>(
        m_strDb, this,
        [this](std::vector<host::MissingSong> missing) { OnMissing(std::move(missing)); });

    // Both timers start only once the controller exists, so OnTick and CheckMissing never run
    // after a failed open.
    connect(&m_tick, &QTimer::timeout, this, &CHostWindow::OnTick);
    m_tick.start(kTickMs);
    connect(&m_missingTimer, &QTimer::timeout, this, &CHostWindow::CheckMissing);
    m_missingTimer.start(kMissingCheckMs);

    RefreshSearch();
    RefreshRotation();
    // The controller's reaction to the queue as first loaded is applied at once, before any tick.
    Carry(m_pController->QueueChanged(NowMs()));
    const int nDisplay = HostSettings().value(QStringLiteral("Host/Display"), -1).toInt();
    const int nScreens = static_cast<int>(QGuiApplication::screens().size());
    // The remembered display when it is there; else the second one, else a window.
    ShowSingersScreen(nDisplay >= 0 && nDisplay < nScreens ? nDisplay : (nScreens > 1 ? 1 : -1));
    CheckMissing();
}

CHostWindow::~CHostWindow() {
    // The server goes first, while everything its signals reach is still here.
    m_pRequests->disconnect(this);
    m_pRequests->Suspend();
    m_pMissingCheck.reset();  // no worker outlives the window
    // The listener captures this, so it is cleared before the window goes.
    m_player.SetTrackEndListener(nullptr);
}

int CHostWindow::LoadCountdownSeconds() {
    bool bNumber = false;
    const int nSeconds =
        HostSettings()
            .value(QStringLiteral("Host/CountdownSeconds"), kDefaultCountdownSeconds)
            .toInt(&bNumber);
    // "abc" or 900 both fall back to 30; 0 is kept and means no countdown.
    return bNumber && nSeconds >= 0 && nSeconds <= kMaxCountdownSeconds ? nSeconds
                                                                        : kDefaultCountdownSeconds;
}

void CHostWindow::Build() {
    // The search, with the brands that choose among versions of a song.
    m_pSearch = new QLineEdit(this);
    m_pSearch->setPlaceholderText(tr("Search artist, title or disc ID"));
    m_pSearch->setClearButtonEnabled(true);
    m_pBrands = new QLineEdit(this);
    m_pBrands->setPlaceholderText(tr("Preferred brands (disc ID prefixes, in order)"));
    m_pBrands->setText(HostSettings().value(QStringLiteral("Host/Brands")).toString());
    // The saved text is parsed here so the first search already ranks versions by it.
    m_brands = host::ParseBrands(m_pBrands->text().toStdString());
    m_pResults = new CSearchResults(this);
    auto* pLeft = new QWidget(this);
    auto* pLeftLayout = new QVBoxLayout(pLeft);
    pLeftLayout->addWidget(m_pSearch);
    pLeftLayout->addWidget(m_pResults, 1);
    pLeftLayout->addWidget(m_pBrands);

    // The rotation.
    m_pTree = new CRotationTree(this);
    m_pSingerName = new QLineEdit(this);
    m_pSingerName->setPlaceholderText(tr("New singer's name"));
    auto* pAdd = new QPushButton(tr("&Add singer"), this);
    auto* pRemove = new QPushButton(tr("Remove"), this);
    auto* pAway = new QPushButton(tr("Away / back"), this);
    auto* pNext = new QPushButton(tr("Sings next"), this);
    auto* pKeyUp = new QPushButton(tr("Key +"), this);
    auto* pKeyDown = new QPushButton(tr("Key -"), this);
    auto* pMiddle = new QWidget(this);
    auto* pMiddleLayout = new QVBoxLayout(pMiddle);
    auto* pNameRow = new QHBoxLayout;
    pNameRow->addWidget(m_pSingerName, 1);
    pNameRow->addWidget(pAdd);
    pMiddleLayout->addLayout(pNameRow);
    pMiddleLayout->addWidget(m_pTree, 1);
    auto* pTreeButtons = new QHBoxLayout;
    for (QPushButton* pButton : {pRemove, pAway, pNext, pKeyDown, pKeyUp}) {
        pTreeButtons->addWidget(pButton);
    }
    pMiddleLayout->addLayout(pTreeButtons);

    // Now singing, up next, the transport and the singers' screen.
    // Singers' names come from phones too: every label shows its text as plain text.
    m_pNowSinging = new QLabel(this);
    m_pNowSinging->setTextFormat(Qt::PlainText);
    m_pUpNext = new QLabel(this);
    m_pUpNext->setTextFormat(Qt::PlainText);
    m_pUpNext->setWordWrap(true);
    m_pCountdown = new QLabel(this);
    m_pCountdown->setTextFormat(Qt::PlainText);
    m_pNotice = new QLabel(this);
    m_pNotice->setTextFormat(Qt::PlainText);
    m_pNotice->setWordWrap(true);
    auto* pPlay = new QPushButton(tr("Play/Pause"), this);
    auto* pStop = new QPushButton(tr("Stop song"), this);
    auto* pStart = new QPushButton(tr("Start now"), this);
    m_pHold = new QPushButton(tr("Hold"), this);
    m_pAutoPlay = new QCheckBox(tr("Auto-play"), this);
    m_pCountdownSeconds = new QSpinBox(this);
    m_pCountdownSeconds->setRange(0, kMaxCountdownSeconds);
    m_pCountdownSeconds->setSuffix(tr(" s countdown"));
    auto* pKaraoke = new QHBoxLayout;
    for (QAction* pAction : m_player.KaraokeActions()) {
        auto* pButton = new QToolButton(this);
        pButton->setDefaultAction(pAction);
        pKaraoke->addWidget(pButton);
    }
    m_pDisplay = new QComboBox(this);
    // Item data is -1 for a window and the screen index otherwise; labels count from 1, so index 0
    // reads "Display 1".
    m_pDisplay->addItem(tr("A window"), -1);
    const auto screens = QGuiApplication::screens();
    for (int n = 0; n < screens.size(); ++n) {
        const QRect geometry = screens[n]->geometry();
        m_pDisplay->addItem(
            tr("Display %1 (%2x%3)").arg(n + 1).arg(geometry.width()).arg(geometry.height()), n);
    }
    auto* pShowScreen = new QPushButton(tr("Singers' screen"), this);
    auto* pExport = new QPushButton(tr("Export log..."), this);
    m_pScreen = new CSingersScreen(this);
    m_pPreview = new CSingersPreview(*m_pScreen, this);
    m_pMissingBar = new QWidget(this);
    m_pMissingText = new QLabel(m_pMissingBar);
    m_pMissingText->setTextFormat(Qt::PlainText);
    m_pMissingText->setWordWrap(true);
    auto* pSkip = new QPushButton(tr("Skip it"), m_pMissingBar);
    auto* pKeep = new QPushButton(tr("Keep it"), m_pMissingBar);
    auto* pMissingLayout = new QHBoxLayout(m_pMissingBar);
    pMissingLayout->addWidget(m_pMissingText, 1);
    pMissingLayout->addWidget(pSkip);
    pMissingLayout->addWidget(pKeep);
    // Stays hidden until a missing song is reported.
    m_pMissingBar->hide();

    auto* pRight = new QWidget(this);
    auto* pRightLayout = new QVBoxLayout(pRight);
    pRightLayout->addWidget(m_pNowSinging);
    pRightLayout->addWidget(m_pUpNext);
    pRightLayout->addWidget(m_pCountdown);
    auto* pTransport = new QHBoxLayout;
    for (QPushButton* pButton : {pPlay, pStop, pStart, m_pHold}) {
        pTransport->addWidget(pButton);
    }
    pRightLayout->addLayout(pTransport);
    auto* pOptions = new QHBoxLayout;
    pOptions->addWidget(m_pAutoPlay);
    pOptions->addWidget(m_pCountdownSeconds);
    pRightLayout->addLayout(pOptions);
    pRightLayout->addLayout(pKaraoke);
    pRightLayout->addWidget(m_pNotice);
    pRightLayout->addWidget(m_pPreview, 1);
    auto* pScreenRow = new QHBoxLayout;
    pScreenRow->addWidget(m_pDisplay, 1);
    pScreenRow->addWidget(pShowScreen);
    pRightLayout->addLayout(pScreenRow);
    pRightLayout->addWidget(pExport);

    m_pStatus = new QLabel(this);
    m_pStatus->setTextFormat(Qt::PlainText);
    m_pStatus->setWordWrap(true);
    auto* pTabs = new QTabWidget(this);
    pTabs->addTab(pLeft, tr("Songs"));
    // Adds the Phones tab after Songs, so Songs stays the first tab.
    BuildRequests(pTabs);
    auto* pSplitter = new QSplitter(this);
    pSplitter->addWidget(pTabs);
    pSplitter->addWidget(pMiddle);
    pSplitter->addWidget(pRight);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pMissingBar);
    pLayout->addWidget(pSplitter, 1);
    pLayout->addWidget(m_pStatus);
    resize(1000, 640);

    // Runs the search again on every keystroke.
    connect(m_pSearch, &QLineEdit::textChanged, this, [this] { RefreshSearch(); });
    // editingFinished fires on Enter or focus loss, so brands are saved and reparsed once per edit
    // rather than per key.
    connect(m_pBrands, &QLineEdit::editingFinished, this, [this] {
        HostSettings().setValue(QStringLiteral("Host/Brands"), m_pBrands->text());
        m_brands = host::ParseBrands(m_pBrands->text().toStdString());
        RefreshSearch();
    });
    connect(m_pResults, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* pItem) { AddChosenResult(pItem); });
    connect(m_pTree, &CRotationTree::TrackDropped, this,
            [this](int64_t nSinger, int64_t nTrack) { AddTrack(nSinger, nTrack); });
    connect(m_pTree, &CRotationTree::SingerMoved, this, &CHostWindow::MoveSinger);
    const auto addSinger = [this] {
        AddSinger(m_pSingerName->text());
        m_pSingerName->clear();
    };
    connect(pAdd, &QPushButton::clicked, this, addSinger);
    connect(m_pSingerName, &QLineEdit::returnPressed, this, addSinger);
    connect(pRemove, &QPushButton::clicked, this, [this] {
        // A selected song takes priority; the singer is removed only when no song is selected.
        if (const auto nSong = m_pTree->SelectedSong()) {
            Write([this, nSong] { m_pRotation->RemoveSong(*nSong); });
        } else if (const auto nSinger = m_pTree->SelectedSinger()) {
            Write([this, nSinger] { m_pRotation->RemoveSinger(*nSinger); });
        }
    });
    connect(pAway, &QPushButton::clicked, this, [this] {
        const auto nSinger = m_pTree->SelectedSinger();
        QTreeWidgetItem* pItem = m_pTree->currentItem();
        if (nSinger && pItem != nullptr) {
            // The away flag lives in column 1 of the singer's row, reached through the parent when
            // a song row is current; a singer marked away (true) is set back (false).
            const bool bAway =
                !(pItem->parent() ? pItem->parent() : pItem)->data(1, Qt::UserRole).toBool();
            Write([this, nSinger, bAway] { m_pRotation->SetAway(*nSinger, bAway); });
        }
    });
    connect(pNext, &QPushButton::clicked, this, [this] {
        if (const auto nSinger = m_pTree->SelectedSinger()) {
            Write([this, nSinger] { m_pRotation->MoveToNext(*nSinger); });
        }
    });
    for (const auto& [pButton, nStep] : {std::pair{pKeyUp, 1}, std::pair{pKeyDown, -1}}) {
        connect(pButton, &QPushButton::clicked, this, [this, nStep] {
            QTreeWidgetItem* pItem = m_pTree->currentItem();
            if (const auto nSong = m_pTree->SelectedSong(); nSong && pItem != nullptr) {
                // Column 1 of a song row holds its key; Key + on a key of 2 writes 3, and a key
                // already at kMaxKey stays there.
                const int nKey = std::clamp(pItem->data(1, Qt::UserRole).toInt() + nStep,
                                            -host::kMaxKey, host::kMaxKey);
                Write([this, nSong, nKey] { m_pRotation->SetKey(*nSong, nKey); });
            }
        });
    }
    connect(pPlay, &QPushButton::clicked, this, [this] { m_player.PlayPause(); });
    connect(pStop, &QPushButton::clicked, this, &CHostWindow::StopSong);
    connect(pStart, &QPushButton::clicked, this, &CHostWindow::StartNow);
    connect(m_pHold, &QPushButton::clicked, this, &CHostWindow::HoldOrResume);
    connect(m_pAutoPlay, &QCheckBox::toggled, this, &CHostWindow::SetAutoPlay);
    connect(m_pCountdownSeconds, &QSpinBox::valueChanged, this, &CHostWindow::SetCountdownSeconds);
    connect(pShowScreen, &QPushButton::clicked, this,
            [this] { ShowSingersScreen(m_pDisplay->currentData().toInt()); });
    connect(pExport, &QPushButton::clicked, this, &CHostWindow::ExportLog);
    connect(pSkip, &QPushButton::clicked, this, [this] {
        // Both buttons answer the first song in m_asked, the one the bar is asking about; with
        // nothing asked they do nothing.
        if (!m_asked.empty()) {
            SkipMissing(m_asked.front().turn.song.nId);
        }
    });
    connect(pKeep, &QPushButton::clicked, this, [this] {
        if (!m_asked.empty()) {
            KeepMissing(m_asked.front().turn.song.nId);
        }
    });
}

void CHostWindow::BuildRequests(QTabWidget* pTabs) {
    m_pRequests = new CRequestsPanel(m_strDb, this);
    // The tab index is captured once, so the pending-count text always lands on this tab.
    const int nTab = pTabs->addTab(m_pRequests, tr("Phones"));
    connect(m_pRequests, &CRequestsPanel::rotationChanged, this, [this] {
        RefreshRotation();
        // The rotation may have failed to open, leaving no controller to tell.
        if (m_pController) {
            Carry(m_pController->QueueChanged(NowMs()));
        }
    });
    connect(m_pRequests, &CRequestsPanel::addressChanged, this, [this] { UpdateNowAndNext(); });
    connect(m_pRequests, &CRequestsPanel::pendingCount, this, [pTabs, nTab](int nCount) {
        pTabs->setTabText(nTab, nCount == 0 ? tr("Phones") : tr("Phones (%1)").arg(nCount));
    });
}

void CHostWindow::showEvent(QShowEvent* pEvent) {
    QWidget::showEvent(pEvent);
    // The requests panel runs only while the window is shown.
    m_pRequests->Resume();
}

void CHostWindow::closeEvent(QCloseEvent* pEvent) {
    // Suspended before the base close, matching the resume in showEvent.
    m_pRequests->Suspend();
    QWidget::closeEvent(pEvent);
}
