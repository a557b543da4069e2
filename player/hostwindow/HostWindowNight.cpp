// CHostWindow's night: the host's commands, the rotation shown, the controller's decisions
// carried out, the singers' screen kept up to date, and writes retried while the database
// is busy.
#include <algorithm>
#include <chrono>
#include <filesystem>

#include <QCheckBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTreeWidgetItem>

#include "host/NightLog.h"
#include "host/SongVersions.h"
#include "host/TrackLength.h"
#include "library/LibraryDb.h"
#include "library/LibrarySearch.h"
#include "library/Sqlite.h"
#include "player/hostwindow/HostPlayer.h"
#include "player/hostwindow/HostWindow.h"
#include "player/hostwindow/MissingCheck.h"
#include "player/hostwindow/RequestsPanel.h"
#include "player/hostwindow/RotationTree.h"
#include "player/hostwindow/SearchResults.h"
#include "player/hostwindow/SingersScreen.h"

namespace {

QString Q(const std::string& strText) {
    return QString::fromStdString(strText);
}

// Uses the file name without folder and extension when there is neither title nor artist, so
// "/songs/Abc - Def.mp4" becomes "Abc - Def". With no artist only the title shows, and otherwise
// "Title (Artist)".
QString SongText(const host::QueuedSong& song) {
    if (song.strTitle.empty() && song.strArtist.empty()) {
        return Q(std::filesystem::path(song.strPath).stem().string());
    }
    return song.strArtist.empty()
               ? Q(song.strTitle)
               : Q(song.strTitle) + QStringLiteral(" (") + Q(song.strArtist) + ')';
}

// Copies the three text fields into a QueuedSong, so a performance is labelled just as its queued
// song was.
QString PerformanceText(const host::Performance& performance) {
    host::QueuedSong song;
    song.strArtist = performance.strArtist;
    song.strTitle = performance.strTitle;
    song.strPath = performance.strPath;
    return SongText(song);
}

// 0 gives no text, so songs in their own key show nothing. Positive keys get an explicit plus, so
// 2 gives "+2", and -3 gives "-3" from the number itself.
QString KeyText(int nKey) {
    return nKey == 0 ? QString() : QStringLiteral("%1%2").arg(nKey > 0 ? "+" : "").arg(nKey);
}

// Rounds up to whole minutes so a short wait never shows as 0: 61000 ms gives (61000 + 59999) /
// 60000 = 2 min. "~" marks a wait built on a guessed song length. A singer who is not waiting gets
// empty text.
QString WaitText(const host::SingerWait& wait) {
    if (!wait.bWaiting) {
        return QString();
    }
    const int64_t nMinutes = (wait.nWaitMs + 59999) / 60000;
    return (wait.bLengthGuessed ? QStringLiteral("~") : QString()) +
           QObject::tr("%1 min").arg(nMinutes);
}

// Rounds up to whole seconds so 0:00 shows only when no time is left: 61500 ms gives 62 s, shown
// as "1:02", with seconds padded to two digits.
QString CountdownText(int64_t nMs) {
    const int64_t nSeconds = (nMs + 999) / 1000;
    return QStringLiteral("%1:%2").arg(nSeconds / 60).arg(nSeconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

// A steady clock: only differences between its values mean anything, and changes to the wall clock
// do not move it. ExportLog therefore turns elapsed time into calendar seconds with system_clock.
int64_t CHostWindow::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CHostWindow::Say(const QString& strText) {
    m_pNotice->setText(strText);
}

// Shows text on the status line, and an empty string clears it. Say does the same for the notice
// line.
void CHostWindow::ShowProblem(const QString& strText) {
    m_pStatus->setText(strText);
}

// Does nothing until the rotation is open. Once anything is queued, a new write is queued behind
// it without being tried. Otherwise a Busy error queues the write for RetryPending on the tick,
// and any other error is shown and the write dropped. After a write that is tried, whatever the
// result, the tree is redrawn from the database and the controller is told the queue changed. Its
// answer is carried out by Carry.
void CHostWindow::Write(std::function<void()> write) {
    if (!m_pRotation) {
        return;
    }
    if (!m_pending.empty()) {
        // Behind the ones waiting: the host's changes go in the order given.
        m_pending.push_back(std::move(write));
        ShowProblem(
            tr("The song library is in use by another program: %n change(s) waiting, "
               "trying again...",
               nullptr, static_cast<int>(m_pending.size())));
        return;
    }
    try {
        write();
        // Success clears any earlier problem on the status line.
        ShowProblem(QString());
    } catch (const host::RotationError& error) {
        if (error.Problem() == host::ERotationProblem::Busy) {
            m_pending.push_back(std::move(write));
            ShowProblem(
                tr("The song library is in use by another program: %n change(s) "
                   "waiting, trying again...",
                   nullptr, static_cast<int>(m_pending.size())));
        } else {
            ShowProblem(Q(error.what()));
        }
    }
    // Redrawn after a failure too, so the tree shows the database as it really is.
    RefreshRotation();
    if (m_pController) {
        Carry(m_pController->QueueChanged(NowMs()));
    }
}

// Runs queued writes from the front. At the first Busy the write stays at the front and the loop
// stops, so order is kept until the next tick. A write that fails for any other reason is shown
// and popped like a success. Each write that finishes redraws the rotation and tells the
// controller. The status line is cleared only when the queue is empty.
void CHostWindow::RetryPending() {
    while (!m_pending.empty()) {
        try {
            m_pending.front()();
        } catch (const host::RotationError& error) {
            if (error.Problem() == host::ERotationProblem::Busy) {
                return;  // next tick
            }
            ShowProblem(Q(error.what()));
        }
        m_pending.pop_front();
        if (m_pending.empty()) {
            ShowProblem(QString());
        }
        RefreshRotation();
        Carry(m_pController->QueueChanged(NowMs()));
    }
}

// Goes through Write so it is retried while the database is busy. The rotation may fill strNotice,
// and an empty notice clears the notice line.
void CHostWindow::AddSinger(const QString& strName) {
    Write([this, strName] {
        std::string strNotice;
        m_pRotation->AddSinger(strName.toStdString(), &strNotice);
        Say(Q(strNotice));
    });
}

void CHostWindow::AddTrack(int64_t nSinger, int64_t nTrack, int nKey) {
    Write([this, nSinger, nTrack, nKey] {
        host::SongRequest request;
        request.nTrackId = nTrack;
        request.nKey = nKey;
        m_pRotation->AddSong(nSinger, request);
    });
}

// Items without a track id are ignored. With no singer selected, the host is asked to pick one,
// and the song is added with key 0.
void CHostWindow::AddChosenResult(QTreeWidgetItem* pItem) {
    const std::optional<int64_t> nTrack = CSearchResults::TrackOf(pItem);
    const std::optional<int64_t> nSinger = m_pTree->SelectedSinger();
    if (!nTrack) {
        return;
    }
    if (!nSinger) {
        Say(tr("Choose a singer in the rotation first"));
        return;
    }
    AddTrack(*nSinger, *nTrack);
}

// A negative index is clamped to 0, which moves the singer to the front.
void CHostWindow::MoveSinger(int64_t nSinger, int nIndex) {
    Write([this, nSinger, nIndex] {
        m_pRotation->MoveSinger(nSinger, static_cast<size_t>(std::max(0, nIndex)));
    });
}

void CHostWindow::StartNow() {
    if (m_pController) {
        Carry(m_pController->StartNow(NowMs()));
    }
}

// Holds only during the countdown and asks to resume in every other phase. What Hold and Resume
// return is not passed to Carry; only the labels are redrawn.
void CHostWindow::HoldOrResume() {
    if (!m_pController) {
        return;
    }
    if (m_pController->Phase() == host::ENightPhase::Countdown) {
        m_pController->Hold(NowMs());
    } else {
        m_pController->Resume(NowMs());
    }
    UpdateNowAndNext();
}

// Only while playing: the player is stopped before the controller hears of it. The rotation is
// redrawn in any phase.
void CHostWindow::StopSong() {
    if (!m_pController) {
        return;
    }
    const auto phase = m_pController->Phase();
    if (phase == host::ENightPhase::Playing) {
        m_player.Stop();
        Carry(m_pController->StopSong(NowMs()));
    }
    RefreshRotation();
}

// Saves, tells the controller, then syncs the checkbox only if it differs. A call made from the
// box's own signal therefore changes nothing more.
void CHostWindow::SetAutoPlay(bool bOn) {
    QSettings().setValue(QStringLiteral("Host/AutoPlay"), bOn);
    if (m_pController) {
        host::NightSettings settings = m_pController->Settings();
        settings.bAutoPlay = bOn;
        m_pController->SetSettings(settings, NowMs());
    }
    if (m_pAutoPlay->isChecked() != bOn) {
        m_pAutoPlay->setChecked(bOn);
    }
}

void CHostWindow::SetCountdownSeconds(int nSeconds) {
    QSettings().setValue(QStringLiteral("Host/CountdownSeconds"), nSeconds);
    if (m_pController) {
        host::NightSettings settings = m_pController->Settings();
        // Widened before multiplying so a large value does not overflow int: 30 gives 30000 ms.
        settings.nCountdownMs = int64_t{nSeconds} * 1000;
        m_pController->SetSettings(settings, NowMs());
    }
    if (m_pCountdownSeconds->value() != nSeconds) {
        m_pCountdownSeconds->setValue(nSeconds);
    }
}

// An index out of range means a window. With a single display the window is used as well, and -1
// is saved. With two displays, 1 shows full screen on the second and saves 1, while 5 gives a
// window and saves -1.
void CHostWindow::ShowSingersScreen(int nDisplay) {
    const auto screens = QGuiApplication::screens();
    QScreen* pScreen = nDisplay >= 0 && nDisplay < screens.size() ? screens[nDisplay] : nullptr;
    // With one display the host window is on it: the singers get a window to place.
    if (screens.size() < 2 && pScreen != nullptr) {
        pScreen = nullptr;
    }
    QSettings().setValue(QStringLiteral("Host/Display"), pScreen != nullptr ? nDisplay : -1);
    m_pScreen->ShowOn(pScreen);
}

void CHostWindow::ExportLog() {
    if (!m_pRotation) {
        return;
    }
    QString strTarget;
    // A chooser set by tests replaces the dialog, and an empty answer, such as a cancelled dialog,
    // exports nothing.
    if (m_fileChooser) {
        strTarget = m_fileChooser();
    } else {
        strTarget =
            QFileDialog::getSaveFileName(this, tr("Export the night's log"),
                                         QStringLiteral("night.csv"), tr("CSV files (*.csv)"));
    }
    if (strTarget.isEmpty()) {
        return;
    }
    try {
        // The night: the songs since twelve hours before this window opened.
        const int64_t nSince = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count() -
                               (NowMs() - m_nStartedAtMs) / 1000 - 12 * 3600;
        std::string strError;
        if (host::ExportNightLog(m_pRotation->History(nSince), strTarget.toStdString(), strError)) {
            Say(tr("The night's log is in %1").arg(strTarget));
        } else {
            ShowProblem(tr("The log could not be written: %1").arg(Q(strError)));
        }
    } catch (const host::RotationError& error) {
        ShowProblem(tr("The log could not be read: %1").arg(Q(error.what())));
    }
}

// Ignored without a checker, and by Start while a look is still running.
void CHostWindow::CheckMissing() {
    if (m_pMissingCheck) {
        m_pMissingCheck->Start();
    }
}

// The songs the host chose to keep are dropped, and the rest replace the whole asked list. A song
// found again since the last look is no longer asked about.
void CHostWindow::OnMissing(std::vector<host::MissingSong> missing) {
    std::erase_if(missing, [this](const host::MissingSong& song) {
        return m_kept.count(song.turn.song.nId) != 0;
    });
    m_asked = std::move(missing);
    ShowMissingQuestion();
}

// Only the first asked song is shown, together with how many turns ahead it comes. The bar hides
// when nothing is asked.
void CHostWindow::ShowMissingQuestion() {
    if (m_asked.empty()) {
        m_pMissingBar->hide();
        return;
    }
    const host::MissingSong& first = m_asked.front();
    m_pMissingText->setText(tr("%1's song \"%2\" is not there (%3): skip it? (%n turn(s) ahead)",
                               nullptr, static_cast<int>(first.nTurnsAhead))
                                .arg(Q(first.turn.singer.strLabel), SongText(first.turn.song),
                                     Q(first.turn.song.strPath)));
    m_pMissingBar->show();
}

// The controller is told and its action carried out, then the next question is shown.
void CHostWindow::SkipMissing(int64_t nSong) {
    std::erase_if(m_asked,
                  [nSong](const host::MissingSong& song) { return song.turn.song.nId == nSong; });
    if (m_pController) {
        Carry(m_pController->SkipMissing(nSong, NowMs()));
    }
    ShowMissingQuestion();
    RefreshRotation();
}

// m_kept makes OnMissing filter this song out of every later look.
void CHostWindow::KeepMissing(int64_t nSong) {
    m_kept.insert(nSong);
    std::erase_if(m_asked,
                  [nSong](const host::MissingSong& song) { return song.turn.song.nId == nSong; });
    ShowMissingQuestion();
}

// Carries out one controller decision. Every kind ends by redrawing now and next, and the singers'
// screen with them.
void CHostWindow::Carry(const host::NightAction& action) {
    using EKind = host::NightAction::EKind;
    switch (action.kind) {
        case EKind::None:
            break;
        case EKind::Load: {
            const host::Performance& performance = action.performance;
            // The song's key before its audio starts: heard from the first note.
            QString strWhyNot;
            const std::optional<int> nApplied = m_player.ApplyKey(performance.nKey, &strWhyNot);
            if (!nApplied) {
                // Three outcomes: key change not available, so the song plays unshifted; a smaller
                // shift applied than asked; or exactly the key asked.
                Say(performance.nKey == 0
                        ? QString()
                        : tr("Key change not available (%1): %2's song plays in its own key")
                              .arg(strWhyNot, Q(performance.strSingerName)));
            } else if (*nApplied != performance.nKey) {
                Say(tr("Key %1 asked for %2's song; %3 applied, the most the player does")
                        .arg(KeyText(performance.nKey), Q(performance.strSingerName),
                             KeyText(*nApplied)));
            } else {
                Say(performance.nKey == 0
                        ? tr("%1's song starts in its original key")
                              .arg(Q(performance.strSingerName))
                        : tr("Key %1 applied for %2's song")
                              .arg(KeyText(performance.nKey), Q(performance.strSingerName)));
            }
            // 0 when the file gives no length. That stops PassSongLeft from sending a time left.
            m_nCurrentLengthMs = host::TrackLengthMs(performance.strPath).value_or(0);
            const std::optional<uint64_t> nSerial = m_player.PlayTrack(performance.strPath);
            // Called whether or not the track opened; an empty serial tells the controller it
            // failed. The serial is what OnTrackEnded gets back later.
            m_pController->Loaded(performance.nId, nSerial, NowMs());
            if (!nSerial) {
                Say(tr("%1's song could not be opened; it was passed over")
                        .arg(Q(performance.strSingerName)));
            }
            RefreshRotation();
            break;
        }
        // Any earlier question about the same song is removed and the song put first, so it is
        // asked now and only once.
        case EKind::Missing:
            if (action.turn) {
                host::MissingSong missing;
                missing.turn = *action.turn;
                std::erase_if(m_asked, [&](const host::MissingSong& song) {
                    return song.turn.song.nId == missing.turn.song.nId;
                });
                m_asked.insert(m_asked.begin(), missing);
                ShowMissingQuestion();
            }
            break;
        case EKind::Problem:
            ShowProblem(action.bBusy
                            ? tr("The song library is in use by another program; trying again...")
                            : Q(action.strProblem));
            break;
    }
    UpdateNowAndNext();
}

// The next turns have moved, so the rotation is redrawn and the files are looked at again.
void CHostWindow::OnTrackEnded(uint64_t nSerial) {
    if (m_pController) {
        Carry(m_pController->TrackEnded(nSerial, NowMs()));
        RefreshRotation();
        CheckMissing();
    }
}

// Queued writes are retried before the controller's tick, so the tick sees them.
void CHostWindow::OnTick() {
    RetryPending();
    Carry(m_pController->Tick(NowMs()));
    // About once a second: the phones' estimated waits follow the song's real end.
    if (++m_nTicks % (1000 / kTickMs) == 0) {
        PassSongLeft();
    }
}

// Sent only while requests are on and a song of known length is playing.
void CHostWindow::PassSongLeft() {
    const std::optional<host::Performance> current = m_pController->Current();
    if (m_pRequests->IsOn() && current && m_nCurrentLengthMs > 0 &&
        m_pController->Phase() == host::ENightPhase::Playing) {
        m_pRequests->SetSongLeft(current->nId, CurrentLeftMs());
    }
}

// Song length minus the player's position, never below 0, and 0 outside Playing. A length of
// 200000 ms at 150.5 s gives 49500 ms.
int64_t CHostWindow::CurrentLeftMs() const {
    if (!m_pController || m_pController->Phase() != host::ENightPhase::Playing) {
        return 0;
    }
    const auto nPlayedMs = static_cast<int64_t>(m_player.PositionSeconds() * 1000);
    return std::max<int64_t>(0, m_nCurrentLengthMs - nPlayedMs);
}

void CHostWindow::UpdateNowAndNext() {
    if (!m_pController) {
        return;
    }
    const int64_t nNow = NowMs();
    const host::ENightPhase phase = m_pController->Phase();
    const std::optional<host::Performance> current = m_pController->Current();
    // Loading counts as singing, so the label and screen switch as soon as a song is chosen.
    const bool bSinging =
        current && (phase == host::ENightPhase::Playing || phase == host::ENightPhase::Loading);
    m_pNowSinging->setText(bSinging ? tr("Now singing: %1 — %2 %3")
                                          .arg(Q(current->strSingerName), PerformanceText(*current),
                                               KeyText(current->nKey))
                                    : tr("Now singing: nobody"));
    SingersBoard board;
    if (current && !bSinging) {
        // A song interrupted by the end of the program: it is offered first.
        board.upNext.append(Q(current->strSingerName) + QStringLiteral(" — ") +
                            PerformanceText(*current));
    }
    board.upNext += m_upNext;
    m_pUpNext->setText(board.upNext.isEmpty()
                           ? tr("Up next: nobody")
                           : tr("Up next: %1").arg(board.upNext.join(QStringLiteral("; "))));
    // Countdown shows m:ss. While held, "Get ready" shows if time was left or a performance is
    // waiting, and "Ready when you are" otherwise. The hold button's text says what it will do
    // next.
    switch (phase) {
        case host::ENightPhase::Countdown:
            board.strCountdown = CountdownText(m_pController->RemainingMs(nNow));
            m_pHold->setText(tr("Hold"));
            break;
        case host::ENightPhase::Held:
            board.strCountdown = m_pController->RemainingMs(nNow) > 0 || current
                                     ? tr("Get ready")
                                     : tr("Ready when you are");
            m_pHold->setText(tr("Resume"));
            break;
        default:
            m_pHold->setText(tr("Hold"));
            break;
    }
    m_pCountdown->setText(board.strCountdown);
    board.strJoinUrl = m_pRequests->Url();
    board.joinCode = m_pRequests->QrCode();
    // While singing, the singers' screen shows the player's picture; otherwise it shows the board
    // with the join address and QR code. The preview is repainted to mirror it.
    if (bSinging) {
        m_pScreen->ShowPicture(m_player.Picture());
    } else {
        m_pScreen->ShowBoard(board);
    }
    m_pPreview->update();
}

// With an empty search expression the library is listed instead of searched, capped at 500 either
// way. The results are grouped into versions, using the brand list.
void CHostWindow::RefreshSearch() {
    if (!m_pLibrary) {
        return;
    }
    try {
        const std::string strWords = m_pSearch->text().toStdString();
        const std::vector<library::FoundTrack> tracks =
            library::SearchExpression(strWords).empty()
                ? library::ListTracks(*m_pLibrary, 500)
                : library::SearchTracks(*m_pLibrary, strWords, 500);
        m_pResults->Show(host::GroupVersions(tracks, m_brands));
    } catch (const library::SqliteError& error) {
        ShowProblem(tr("The library cannot be read: %1").arg(error.what()));
    }
}

// The selected singer and song are read by id before the tree is cleared, then restored. A
// singer's selection counts only when no song was selected. Waits include the rest of the current
// song. If waits or queues cannot be read, the tree is left untouched. If only the next turns
// fail, up next stays empty. Column 1's UserRole holds the away flag on a singer and the key on a
// song. The labels are redrawn last so they get the new m_upNext.
void CHostWindow::RefreshRotation() {
    if (!m_pRotation) {
        return;
    }
    const std::optional<int64_t> nSelectedSinger = m_pTree->SelectedSinger();
    const std::optional<int64_t> nSelectedSong = m_pTree->SelectedSong();
    std::vector<host::SingerWait> waits;
    std::vector<std::vector<host::QueuedSong>> queues;
    try {
        waits = m_pRotation->Waits(CurrentLeftMs());
        for (const host::SingerWait& wait : waits) {
            queues.push_back(m_pRotation->Queue(wait.singer.nId));
        }
    } catch (const host::RotationError& error) {
        ShowProblem(Q(error.what()));
        return;
    }
    m_upNext.clear();
    try {
        for (const host::Turn& turn : m_pRotation->NextTurns(kBoardTurns)) {
            m_upNext.append(Q(turn.singer.strLabel) + QStringLiteral(" — ") + SongText(turn.song));
        }
    } catch (const host::RotationError& error) {
        ShowProblem(Q(error.what()));
    }
    m_pTree->clear();
    // queues[n] belongs to waits[n], since both were filled in the same loop.
    for (size_t n = 0; n < waits.size(); ++n) {
        const host::Singer& singer = waits[n].singer;
        auto* pSinger = new QTreeWidgetItem(m_pTree);
        QString strName = Q(singer.strLabel);
        if (singer.bAway) {
            strName += tr(" (away)");
        }
        pSinger->setText(0, strName);
        pSinger->setText(2, WaitText(waits[n]));
        pSinger->setData(0, kRotationIdRole, static_cast<qlonglong>(singer.nId));
        pSinger->setData(0, kRotationIsSongRole, false);
        pSinger->setData(1, Qt::UserRole, singer.bAway);
        // Singers who have already sung this round are greyed.
        if (singer.bDoneThisRound) {
            pSinger->setForeground(0, QBrush(Qt::darkGray));
        }
        for (const host::QueuedSong& song : queues[n]) {
            auto* pSong = new QTreeWidgetItem(pSinger);
            pSong->setText(0, SongText(song));
            pSong->setText(1, KeyText(song.nKey));
            pSong->setData(0, kRotationIdRole, static_cast<qlonglong>(song.nId));
            pSong->setData(0, kRotationIsSongRole, true);
            pSong->setData(1, Qt::UserRole, song.nKey);
            pSong->setToolTip(0, Q(song.strPath));
            if (nSelectedSong && *nSelectedSong == song.nId) {
                m_pTree->setCurrentItem(pSong);
            }
        }
        pSinger->setExpanded(true);
        if (!nSelectedSong && nSelectedSinger && *nSelectedSinger == singer.nId) {
            m_pTree->setCurrentItem(pSinger);
        }
    }
    UpdateNowAndNext();
}
