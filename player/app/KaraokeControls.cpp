// CKaraokeControls: actions and shortcuts, applying the values, the notice over the video.
#include "player/app/KaraokeControls.h"

#include <algorithm>
#include <string>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QWidget>

#include "player/app/VocalHint.h"
#include "tindlib/PitchShifter.h"
#include "tindlib/PlaybackManager.h"
#include "tindlib/SoundFilePlayer.h"

namespace {

// One row per command; an empty QKeySequence leaves that command without a shortcut.
struct ActionSpec {
    EKaraokeCommand command;
    const char* pszText;
    QKeySequence shortcut;
};

// Modifier keys throughout: plain keys in the video switch full screen.
const ActionSpec kActions[] = {
    {EKaraokeCommand::ToggleVocals, "Remove vocals", QKeySequence(Qt::CTRL | Qt::Key_V)},
    {EKaraokeCommand::KeyUp, "Key up", QKeySequence(Qt::CTRL | Qt::Key_Up)},
    {EKaraokeCommand::KeyDown, "Key down", QKeySequence(Qt::CTRL | Qt::Key_Down)},
    {EKaraokeCommand::OriginalKey, "Original key", QKeySequence(Qt::CTRL | Qt::Key_0)},
    {EKaraokeCommand::LyricsEarlier, "Lyrics earlier", QKeySequence(Qt::CTRL | Qt::Key_Left)},
    {EKaraokeCommand::LyricsLater, "Lyrics later", QKeySequence(Qt::CTRL | Qt::Key_Right)},
    {EKaraokeCommand::ResetSync, "Reset sync", QKeySequence(Qt::CTRL | Qt::Key_Backspace)},
    {EKaraokeCommand::MusicLeftOnly, "Music on the left channel only", QKeySequence()},
    {EKaraokeCommand::MusicRightOnly, "Music on the right channel only", QKeySequence()},
    {EKaraokeCommand::TempoSlower, "Slower", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left)},
    {EKaraokeCommand::TempoFaster, "Faster", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right)},
    {EKaraokeCommand::NormalTempo, "Normal tempo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0)},
    {EKaraokeCommand::VolumeUp, "Louder", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up)},
    {EKaraokeCommand::VolumeDown, "Quieter", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down)},
};

// Finds the `skellan` element: GStreamer's own paths first, then the build tree's plugin
// folder and the install folders beside the program.
void FindVocalRemoverPlugin() {
    const QDir app(QCoreApplication::applicationDirPath());
    const QString candidates[] = {
        QString(),  // already known to GStreamer
        app.filePath(QStringLiteral("../../plugins")),
        app.filePath(QStringLiteral("../" QUILLET_LIBDIR "/gstreamer-1.0")),
        app.filePath(QStringLiteral("../lib/gstreamer-1.0")),
        app.filePath(QStringLiteral("../share/gstreamer-1.0/plugins")),
    };
    // Candidates are tried in order and the first one that loads ends the search; the first passes
    // an empty path.
    for (const QString& dir : candidates) {
        const QString file =
            dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("libgstskellan.so"));
        if (tindlib::CPlaybackManager::LoadVocalRemoverPlugin(file.toStdString())) {
            return;
        }
    }
}

// Positive values get an explicit plus, negatives keep the minus from QString::number: 3 gives
// "+3", -2 gives "-2", 0 gives "0".
QString SignedText(int n) {
    return n > 0 ? QStringLiteral("+%1").arg(n) : QString::number(n);
}

}  // namespace

CKaraokeControls::CKaraokeControls(QWidget* pDialog, QWidget* pVideo,
                                   tindlib::CSoundFilePlayer& player)
    : m_player(player), m_pVideo(pVideo) {
    // The plugin search runs before the availability check, so the check sees a plugin found in
    // one of the folders.
    FindVocalRemoverPlugin();
    std::string strWhy;
    if (!tindlib::CPlaybackManager::IsVocalRemoverAvailable(&strWhy)) {
        m_strVocalsMissing = QString::fromStdString(strWhy);
    }
    // strWhy is reused, so it is cleared to keep the vocal reason out of the key reason.
    strWhy.clear();
    if (!tindlib::CPitchShifter::IsAvailable(&strWhy)) {
        m_strKeyMissing = QString::fromStdString(strWhy);
    }
    // Settings are loaded before CreateActions, which reads bVocalRemoval for the check state.
    m_settings = karaoke::LoadSettings();
    m_nSyncOffsetMs = m_settings.nSyncOffsetMs;
    CreateActions(pDialog);

    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(kNoticeMs);
    connect(&m_noticeTimer, &QTimer::timeout, this, [this] {
        if (m_pNotice != nullptr) {
            m_pNotice->hide();
        }
    });
    m_hintTimer.setSingleShot(true);
    connect(&m_hintTimer, &QTimer::timeout, this, &CKaraokeControls::ShowVocalHint);
    if (m_pVideo != nullptr) {
        m_pVideo->installEventFilter(this);
    }
    // A value asked for that cannot be had is said once, at start.
    ApplyVocals(m_settings.bVocalRemoval && !m_strVocalsMissing.isEmpty());
    // With the flag false, ApplyKey still pushes the remembered key to the player; only an
    // unavailable wish is announced.
    ApplyKey(m_settings.nKeySemitones != 0 && !m_strKeyMissing.isEmpty());
    // Pushes the remembered volume to the player without a notice; Changed also saves and reports
    // it.
    SetVolume(m_settings.nVolumePercent, false);
}

CKaraokeControls::~CKaraokeControls() {
    if (m_pVideo != nullptr) {
        m_pVideo->removeEventFilter(this);
    }
    delete m_pNotice;  // null once the video has taken it down with itself
}

void CKaraokeControls::CreateActions(QWidget* pDialog) {
    for (const ActionSpec& spec : kActions) {
        // Actions belong to this object and are added to the dialog so their shortcuts fire there.
        auto* pAction = new QAction(QString::fromLatin1(spec.pszText), this);
        pAction->setShortcut(spec.shortcut);
        // The full-screen view is a window of its own: the shortcuts work in every one.
        pAction->setShortcutContext(Qt::ApplicationShortcut);
        const EKaraokeCommand command = spec.command;
        connect(pAction, &QAction::triggered, this, [this, command] { Execute(command); });
        pDialog->addAction(pAction);
        // GetAction reads back from this slot, indexed by the command's value, so each command
        // used with GetAction needs a row in kActions.
        m_actions[static_cast<int>(command)] = pAction;
    }
    QAction* pVocals = GetAction(EKaraokeCommand::ToggleVocals);
    pVocals->setCheckable(true);
    // Checked only when it is both wished for and available.
    pVocals->setChecked(m_settings.bVocalRemoval && m_strVocalsMissing.isEmpty());
    for (auto command : {EKaraokeCommand::MusicLeftOnly, EKaraokeCommand::MusicRightOnly}) {
        GetAction(command)->setCheckable(true);
    }
    if (!m_strVocalsMissing.isEmpty()) {
        for (auto command : {EKaraokeCommand::ToggleVocals, EKaraokeCommand::MusicLeftOnly,
                             EKaraokeCommand::MusicRightOnly}) {
            GetAction(command)->setEnabled(false);
            GetAction(command)->setToolTip(
                QStringLiteral("Not available: %1").arg(m_strVocalsMissing));
        }
    }
    // Tempo shares the key's availability: ApplyTempo also refuses while m_strKeyMissing is set.
    if (!m_strKeyMissing.isEmpty()) {
        for (auto command : {EKaraokeCommand::KeyUp, EKaraokeCommand::KeyDown,
                             EKaraokeCommand::OriginalKey, EKaraokeCommand::TempoSlower,
                             EKaraokeCommand::TempoFaster, EKaraokeCommand::NormalTempo}) {
            GetAction(command)->setEnabled(false);
            GetAction(command)->setToolTip(
                QStringLiteral("Not available: %1").arg(m_strKeyMissing));
        }
    }
}

QAction* CKaraokeControls::GetAction(EKaraokeCommand command) const {
    return m_actions[static_cast<int>(command)];
}

void CKaraokeControls::AddToMenu(QMenu* pMenu) const {
    pMenu->setToolTipsVisible(true);  // says why an item is not available
    pMenu->addSeparator();
    // The values now, as headings that do nothing.
    const QString strKey =
        m_settings.nKeySemitones == 0
            ? QStringLiteral("Key: original")
            : QStringLiteral("Key: %1").arg(SignedText(m_settings.nKeySemitones));
    // The value headings are disabled actions built from the values at the time of this call; a
    // later change shows only in a menu built afterwards.
    pMenu->addAction(strKey)->setEnabled(false);
    pMenu->addAction(QStringLiteral("Lyrics: %1 ms").arg(SignedText(m_settings.nSyncOffsetMs)))
        ->setEnabled(false);
    pMenu
        ->addAction(m_nTempoPercent == 0
                        ? QStringLiteral("Tempo: normal")
                        : QStringLiteral("Tempo: %1 %").arg(SignedText(m_nTempoPercent)))
        ->setEnabled(false);
    pMenu->addAction(GetAction(EKaraokeCommand::ToggleVocals));
    pMenu->addAction(GetAction(EKaraokeCommand::MusicLeftOnly));
    pMenu->addAction(GetAction(EKaraokeCommand::MusicRightOnly));
    pMenu->addSeparator();
    for (auto command :
         {EKaraokeCommand::KeyUp, EKaraokeCommand::KeyDown, EKaraokeCommand::OriginalKey}) {
        pMenu->addAction(GetAction(command));
    }
    pMenu->addSeparator();
    for (auto command : {EKaraokeCommand::TempoSlower, EKaraokeCommand::TempoFaster,
                         EKaraokeCommand::NormalTempo}) {
        pMenu->addAction(GetAction(command));
    }
    pMenu->addSeparator();
    pMenu->addAction(GetAction(EKaraokeCommand::VolumeUp));
    pMenu->addAction(GetAction(EKaraokeCommand::VolumeDown));
    pMenu->addSeparator();
    for (auto command : {EKaraokeCommand::LyricsEarlier, EKaraokeCommand::LyricsLater,
                         EKaraokeCommand::ResetSync}) {
        pMenu->addAction(GetAction(command));
    }
}

void CKaraokeControls::Execute(EKaraokeCommand command) {
    switch (command) {
        case EKaraokeCommand::ToggleVocals:
            m_settings.bVocalRemoval = !m_settings.bVocalRemoval;
            // Toggling always goes back to removing the centre, so turning removal on never keeps
            // an old channel choice.
            m_nVocalChannel = 0;
            ApplyVocals(true);
            break;
        case EKaraokeCommand::MusicLeftOnly:
        case EKaraokeCommand::MusicRightOnly: {
            // The remover plays the channel: choosing one switches it on; choosing it
            // again goes back to removing the centre.
            const int nChannel = command == EKaraokeCommand::MusicLeftOnly ? 1 : 2;
            // From 0, Left gives 1 and turns removal on; Left again gives 0 with removal still on;
            // Right while on Left gives 2.
            m_nVocalChannel = m_nVocalChannel == nChannel ? 0 : nChannel;
            // Choosing a channel can only turn removal on, never off.
            m_settings.bVocalRemoval = m_settings.bVocalRemoval || m_nVocalChannel != 0;
            ApplyVocals(true);
            break;
        }
        case EKaraokeCommand::KeyUp:
        case EKaraokeCommand::KeyDown:
        case EKaraokeCommand::OriginalKey: {
            const int nStep = command == EKaraokeCommand::KeyUp     ? 1
                              : command == EKaraokeCommand::KeyDown ? -1
                                                                    : 0;
            // OriginalKey sets 0 directly; a step is clamped, so KeyUp at the highest key leaves
            // it there.
            m_settings.nKeySemitones =
                nStep == 0 ? 0 : karaoke::ClampKey(m_settings.nKeySemitones + nStep);
            ApplyKey(true);
            break;
        }
        case EKaraokeCommand::LyricsEarlier:
            // SetSyncOffset clamps the stepped value.
            SetSyncOffset(m_settings.nSyncOffsetMs - kSyncOffsetStepMs);
            break;
        case EKaraokeCommand::LyricsLater:
            SetSyncOffset(m_settings.nSyncOffsetMs + kSyncOffsetStepMs);
            break;
        case EKaraokeCommand::ResetSync:
            SetSyncOffset(0);
            break;
        case EKaraokeCommand::TempoSlower:
            SetTempo(m_nTempoPercent - kTempoStepPercent);
            break;
        case EKaraokeCommand::TempoFaster:
            SetTempo(m_nTempoPercent + kTempoStepPercent);
            break;
        case EKaraokeCommand::NormalTempo:
            SetTempo(0);
            break;
        case EKaraokeCommand::VolumeUp:
            SetVolume(m_settings.nVolumePercent + kVolumeStepPercent, true);
            break;
        case EKaraokeCommand::VolumeDown:
            SetVolume(m_settings.nVolumePercent - kVolumeStepPercent, true);
            break;
    }
}

// pWhyNot is optional here, while SetKey writes pWhyNot and pApplied without checking, so its
// callers pass both.
bool CKaraokeControls::IsKeyChangeAvailable(QString* pWhyNot) const {
    if (!m_strKeyMissing.isEmpty()) {
        if (pWhyNot != nullptr) {
            *pWhyNot = m_strKeyMissing;
        }
        return false;
    }
    return true;
}

bool CKaraokeControls::SetKey(int nSemitones, int* pApplied, QString* pWhyNot) {
    if (!m_strKeyMissing.isEmpty()) {
        *pWhyNot = m_strKeyMissing;
        return false;
    }
    // The clamped value is what pApplied reports; ApplyKey(false) applies it without a notice.
    m_settings.nKeySemitones = karaoke::ClampKey(nSemitones);
    ApplyKey(false);
    *pApplied = m_settings.nKeySemitones;
    return true;
}

void CKaraokeControls::SetVolume(int nPercent, bool bAnnounce) {
    m_settings.nVolumePercent = karaoke::ClampVolume(nPercent);
    // The percent becomes a gain fraction: 80 gives 0.8.
    m_player.SetVolume(m_settings.nVolumePercent / 100.0);
    Changed();
    if (bAnnounce) {
        ShowNotice(QStringLiteral("Volume %1 %").arg(m_settings.nVolumePercent));
    }
}

bool CKaraokeControls::ApplyTempo(int nPercent) {
    if (!m_strKeyMissing.isEmpty()) {
        return false;
    }
    // Integer division moves a value between steps toward zero, e.g. with a step of 5, 13 gives 10
    // and -13 gives -10; the result is then clamped and becomes a speed factor, -10 giving 0.9.
    const int nStepped = nPercent / kTempoStepPercent * kTempoStepPercent;
    m_nTempoPercent = std::clamp(nStepped, -kMaxTempoPercent, kMaxTempoPercent);
    m_player.SetTempo(1.0 + m_nTempoPercent / 100.0);
    return true;
}

void CKaraokeControls::ApplyRememberedTempo(int nPercent) {
    // Unlike SetTempo there is no notice and no m_tempoChanged call; when tempo is unavailable
    // nothing happens.
    ApplyTempo(nPercent);
}

void CKaraokeControls::SetTempo(int nPercent) {
    if (!ApplyTempo(nPercent)) {
        ShowNotice(QStringLiteral("Tempo change not available: %1").arg(m_strKeyMissing));
        return;
    }
    // Tempo is not in m_settings and never goes through Changed; the owner learns of user changes
    // only through m_tempoChanged.
    if (m_tempoChanged) {
        m_tempoChanged(m_nTempoPercent);
    }
    ShowNotice(m_nTempoPercent == 0
                   ? QStringLiteral("Normal tempo")
                   : QStringLiteral("Tempo %1 %").arg(SignedText(m_nTempoPercent)));
}

void CKaraokeControls::ApplyVocals(bool bAnnounce) {
    QAction* pVocals = GetAction(EKaraokeCommand::ToggleVocals);
    if (!m_strVocalsMissing.isEmpty()) {
        // The wish is kept for a system that has the filter; nothing reaches the audio.
        pVocals->setChecked(false);
        // The channel choice is dropped and both channel items unchecked, so the menu never shows
        // a mode that is not playing.
        m_nVocalChannel = 0;
        GetAction(EKaraokeCommand::MusicLeftOnly)->setChecked(false);
        GetAction(EKaraokeCommand::MusicRightOnly)->setChecked(false);
        if (bAnnounce) {
            ShowNotice(QStringLiteral("Vocal removal not available: %1").arg(m_strVocalsMissing));
        }
        return;
    }
    const bool bOn = m_settings.bVocalRemoval;
    pVocals->setChecked(bOn);
    GetAction(EKaraokeCommand::MusicLeftOnly)->setChecked(bOn && m_nVocalChannel == 1);
    GetAction(EKaraokeCommand::MusicRightOnly)->setChecked(bOn && m_nVocalChannel == 2);
    // The channel reaches the player as 0 whenever removal is off.
    m_player.SetVocalOptions(m_settings.bMonoSafeVocals, bOn ? m_nVocalChannel : 0);
    const bool bApplied = m_player.SetVocalRemoval(bOn);
    // Saved even when the player could not apply it, so the wish stays for the next track.
    Changed();
    // Any vocal change cancels a pending hint; only a fresh, applied centre removal below starts a
    // new one.
    m_hintTimer.stop();
    if (!bAnnounce) {
        return;
    }
    // With no sound file loaded, a failed apply falls through to the plain notices below, and no
    // hint is started.
    if (bOn && !bApplied && m_player.GetSoundFile() != nullptr) {
        // The filter takes 8- and 16-bit audio only; it comes back with the next track.
        ShowNotice(QStringLiteral("Vocal removal not available for this audio"));
    } else if (bOn && m_nVocalChannel != 0) {
        ShowNotice(m_nVocalChannel == 1 ? QStringLiteral("Music on the left channel only")
                                        : QStringLiteral("Music on the right channel only"));
    } else {
        ShowNotice(bOn ? QStringLiteral("Vocals removed") : QStringLiteral("Vocals restored"));
        if (bOn && bApplied) {
            m_nHintRetries = kHintRetries;
            m_hintTimer.start(kHintDelayMs);
        }
    }
}

void CKaraokeControls::ShowVocalHint() {
    double dCorrelation = 0;
    double dCentreShare = 0;
    double dRmsDb = 0;
    // Hints concern centre removal only; removal off or a chosen channel ends them.
    if (!m_settings.bVocalRemoval || m_nVocalChannel != 0) {
        return;
    }
    if (!m_player.GetVocalReading(&dCorrelation, &dCentreShare, &dRmsDb)) {
        // Post-decrement: after the first try, up to kHintRetries further tries are made, each
        // kHintRetryMs apart; then the hint is dropped silently.
        if (m_nHintRetries-- > 0) {
            m_hintTimer.start(kHintRetryMs);
        }
        return;
    }
    switch (karaoke::VocalHintFor(dCorrelation, dCentreShare, dRmsDb)) {
        case karaoke::EVocalHint::Mono:
            ShowNotice(QStringLiteral("This track looks mono: vocal removal cannot work"));
            break;
        case karaoke::EVocalHint::OneChannel:
            ShowNotice(
                QStringLiteral("The vocal seems to be on one channel: try multiplex "
                               "(music on the left or right channel only)"));
            break;
        case karaoke::EVocalHint::None:
            break;
    }
}

void CKaraokeControls::ApplyKey(bool bAnnounce) {
    if (!m_strKeyMissing.isEmpty()) {
        if (bAnnounce) {
            ShowNotice(QStringLiteral("Key change not available: %1").arg(m_strKeyMissing));
        }
        return;
    }
    // The player takes the clamped key, and Changed saves it at once.
    m_player.SetKeySemitones(m_settings.nKeySemitones);
    Changed();
    if (bAnnounce) {
        ShowNotice(m_settings.nKeySemitones == 0
                       ? QStringLiteral("Original key")
                       : QStringLiteral("Key %1").arg(SignedText(m_settings.nKeySemitones)));
    }
}

void CKaraokeControls::SetSyncOffset(int nMs) {
    m_settings.nSyncOffsetMs = karaoke::ClampSyncOffset(nMs);
    // m_nSyncOffsetMs is kept equal to the settings value wherever that value changes.
    m_nSyncOffsetMs = m_settings.nSyncOffsetMs;
    Changed();
    ShowNotice(QStringLiteral("Lyrics %1 ms").arg(SignedText(m_settings.nSyncOffsetMs)));
}

void CKaraokeControls::ApplyRemembered(int nKeySemitones, int nSyncOffsetMs,
                                       const QString& strNotice) {
    const SKaraokeSettings before = m_settings;
    m_settings.nKeySemitones = karaoke::ClampKey(nKeySemitones);
    m_settings.nSyncOffsetMs = karaoke::ClampSyncOffset(nSyncOffsetMs);
    m_nSyncOffsetMs = m_settings.nSyncOffsetMs;
    // When key change is unavailable ApplyKey returns before Changed, so this call is what saves a
    // new sync offset.
    if (m_settings != before) {
        // A song opening with the values already set costs no write.
        ApplyKey(false);
        Changed();
    }
    // The notice shows even when the values were already set.
    if (!strNotice.isEmpty()) {
        ShowNotice(strNotice);
    }
}

void CKaraokeControls::Changed() {
    // Every change is saved first, then reported to m_changed with the full settings.
    karaoke::SaveSettings(m_settings);
    if (m_changed) {
        m_changed(m_settings);
    }
}

void CKaraokeControls::ShowNotice(const QString& strText) {
    if (m_pVideo == nullptr) {
        return;
    }
    if (m_pNotice == nullptr) {
        // Made on first use as a child of the video, so the video's deletion takes the label with
        // it.
        m_pNotice = new QLabel(m_pVideo);
        m_pNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_pNotice->setAlignment(Qt::AlignCenter);
        m_pNotice->setStyleSheet(
            QStringLiteral("QLabel { color: white; background: rgba(0, 0, 0, 160); "
                           "border-radius: 6px; padding: 4px 10px; font-weight: bold; }"));
    }
    m_pNotice->setText(strText);
    PlaceNotice();
    m_pNotice->show();
    m_pNotice->raise();
    // Restarting the timer gives each new notice the full kNoticeMs before it hides.
    m_noticeTimer.start();
}

void CKaraokeControls::PlaceNotice() {
    if (m_pNotice == nullptr || m_pVideo == nullptr) {
        return;
    }
    // Readable at any size of the video, full screen included.
    QFont font = m_pNotice->font();
    // One eighteenth of the video height, at least 12 px: 720 px gives 40 px, 180 px gives 12.
    font.setPixelSize(std::max(12, m_pVideo->height() / 18));
    m_pNotice->setFont(font);
    m_pNotice->adjustSize();
    const int nWidth = std::min(m_pNotice->width(), m_pVideo->width());
    // Centred horizontally and capped to the video's width, with its top at one twelfth of the
    // height: 720 px gives 60.
    m_pNotice->setGeometry((m_pVideo->width() - nWidth) / 2, m_pVideo->height() / 12, nWidth,
                           m_pNotice->height());
}

QString CKaraokeControls::GetNoticeText() const {
    // Empty when no notice was made or the last one has hidden.
    return m_pNotice != nullptr && m_pNotice->isVisible() ? m_pNotice->text() : QString();
}

bool CKaraokeControls::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pWatched == m_pVideo) {
        if (pEvent->type() == QEvent::ShortcutOverride) {
            // The video claims every key for itself; the karaoke shortcuts are let through.
            auto* pKey = static_cast<QKeyEvent*>(pEvent);
            // The combination includes the modifiers and is compared with each action's whole
            // shortcut.
            const QKeySequence pressed(pKey->keyCombination());
            for (QAction* pAction : m_actions) {
                // Only enabled matching actions are let through; a disabled one's keys stay with
                // the video.
                if (pAction->isEnabled() && pAction->shortcut() == pressed) {
                    // Returning true with the event ignored keeps the video from claiming the key,
                    // so the shortcut system can fire the action.
                    pEvent->ignore();
                    return true;
                }
            }
        } else if (pEvent->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_Control) {
            // Ctrl alone starts a karaoke shortcut; it must not switch full screen.
            return true;
        } else if (pEvent->type() == QEvent::Resize) {
            // The notice is re-sized and re-centred whenever the video changes size, full screen
            // included.
            PlaceNotice();
        }
    }
    // Every other event reaches the video as usual.
    return QObject::eventFilter(pWatched, pEvent);
}
