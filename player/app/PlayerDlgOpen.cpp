// CPlayerDlg's track opening: the Open and Initial open commands, a chosen track, the file
// its packets come from (a zip unpacked first) and its sound.
#include <filesystem>
#include <system_error>
#include <utility>

#include <QFileDialog>
#include <QLabel>
#include <unistd.h>

#include "player/app/KaraokeControls.h"
#include "player/app/PlayerApp.h"
#include "player/app/PlayerDlg.h"
#include "player/app/RecentTracks.h"
#include "player/app/SongMemoryControls.h"
#include "player/audio/DecodedSoundFile.h"
#include "player/audio/SilentSoundFile.h"
#include "player/cdg/CdgFile.h"
#include "player/cdg/CdgScreen.h"
#include "player/paths/PathUtil.h"
#include "player/sound/SoundSources.h"
#include "player/track/TrackOpening.h"
#include "player/util/DisplayText.h"
#include "player/util/ResourceStrings.h"

namespace {

// Why a file cannot be opened, as the user should hear it.
int ReasonFor(const std::string& strPath) {
    std::error_code error;
    const auto status = std::filesystem::status(strPath, error);
    if (!std::filesystem::exists(status)) {
        return IDS_REASON_NOT_FOUND;
    }
    if (std::filesystem::is_directory(status)) {
        return IDS_REASON_FOLDER;
    }
    if (::access(strPath.c_str(), R_OK) != 0) {
        return IDS_REASON_NOT_READABLE;
    }
    return IDS_REASON_NOT_TRACK;
}

// A track that opens but gives not one packet: nothing would ever be shown.
bool IsEmptyTrack(const std::string& strTrackFile) {
    CCdgFile probe;
    CCdgPacket packet;
    return probe.Open(strTrackFile) && !probe.ReadPacket(packet);
}

QString FileName(const std::string& strPath) {
    return QString::fromStdString(std::filesystem::path(strPath).filename().string());
}

}  // namespace

void CPlayerDlg::OnOpen() {
    // Ticks stand still until the command is done.
    m_pTransport->SetOpening(true);
    OnStop();
    m_app.SetSoundFile(nullptr);
    const QString strInitial = QString::fromStdString(m_strPath);
    QString strChosen;
    if (m_fileChooser) {
        strChosen = m_fileChooser(strInitial);
    } else {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QStringLiteral("cdg"));
        dialog.setNameFilters(
            {QStringLiteral("CDG tracks (%1)").arg(QString::fromStdString(TrackNamePatterns())),
             QStringLiteral("All files (*)")});
        if (!strInitial.isEmpty()) {
            dialog.selectFile(strInitial);
        }
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            strChosen = dialog.selectedFiles().front();
        }
    }
    if (!strChosen.isEmpty()) {
        OpenTrack(strChosen.toStdString());
    }
    m_pTransport->SetOpening(false);
}

void CPlayerDlg::OnInitialOpen() {
    if (m_app.m_strCmdLine.empty()) {
        return;
    }
    std::string strPath = StripQuotes(m_app.m_strCmdLine);
    // Blanks inside the quotes go too.
    const auto nFirst = strPath.find_first_not_of(" \t\r\n");
    const auto nLast = strPath.find_last_not_of(" \t\r\n");
    strPath =
        nFirst == std::string::npos ? std::string() : strPath.substr(nFirst, nLast - nFirst + 1);
    OpenTrack(strPath);
}

void CPlayerDlg::OpenTrack(const std::string& strPath) {
    const auto hold = m_pTransport->Hold();
    m_audioOpener.Cancel();  // a newer open wins over one still waiting for its audio
    ++m_nTrackSerial;        // ends reported for the last track are not this one's
    m_strPath = strPath;
    // A zip plays from its unpacked copy; the path shown stays the zip's.
    std::string strTrackFile;
    if (!PrepareTrackFile(strPath, strTrackFile)) {
        return;
    }
    const bool bEmpty = IsEmptyTrack(strTrackFile);
    if (!bEmpty) {
        // The last track's audio stops before the new packets can be read: its clock must
        // not run them, nor draw them before the screen below is made fresh.
        m_pTransport->Stop();
        // Every track starts from a fresh screen, as in the renderer and the export: a
        // border or offsets left by the last song would show the same track differently.
        m_pScreen->Reset();
    }
    // The playback thread may be between two packets; it never sees a half-open reader.
    if (bEmpty || !m_app.GetReader().Open(strTrackFile)) {
        const int nReason = bEmpty ? IDS_REASON_EMPTY : ReasonFor(strPath);
        ReportMessage(IDS_CANNOT_OPEN, kMessageError,
                      FileName(strPath) + QStringLiteral(": ") + LoadResourceString(nReason));
        m_pSongMemory->OnTrackClosed();
        m_nNextTrackKey.reset();
        return;
    }

    CRecentTracks::Add(QString::fromStdString(strPath));

    ShowNotice(QString());
    if (m_pCurrentFile != nullptr) {
        m_pCurrentFile->setText(FitPathToControl(m_strPath, m_pCurrentFile, nullptr, nullptr, -1));
        m_pCurrentFile->setToolTip(QString::fromStdString(m_strPath));
    }
    // The song's own key and timing before its audio joins; a key the host chose for this
    // turn wins.
    m_pSongMemory->OnTrackOpened(strTrackFile);
    if (const std::optional<int> nKey = std::exchange(m_nNextTrackKey, std::nullopt)) {
        int nApplied = 0;
        QString strWhyNot;
        m_pKaraoke->SetKey(*nKey, &nApplied, &strWhyNot);
    }
    OpenAudio(strTrackFile);
}

void CPlayerDlg::OpenAudio(const std::string& strTrackFile) {
    m_bPlayWhenAudioJoins = true;
    std::unique_ptr<tindlib::CSoundFile> pSource = MakeSoundFile(m_trackAudio.source);
    if (dynamic_cast<CDecodedSoundFile*>(pSource.get()) == nullptr) {
        // Wave files, disc images and silence read a header at most: opened in place.
        const bool bOpened = pSource && pSource->Open(m_trackAudio.strPath, kOpenModeRead);
        JoinAudio(bOpened ? std::move(pSource) : nullptr, strTrackFile);
        return;
    }
    // A decoder may wait seconds for its stream: the track shows now and its audio joins
    // when the worker is done. The previous track's audio goes at once.
    m_pTransport->Stop();
    m_app.SetSoundFile(nullptr);
    ShowNotice(LoadResourceString(IDS_AUDIO_OPENING));
    m_audioOpener.Start(
        std::unique_ptr<CDecodedSoundFile>(static_cast<CDecodedSoundFile*>(pSource.release())),
        m_trackAudio.strPath, [this, strTrackFile](std::unique_ptr<tindlib::CSoundFile> pOpened) {
            JoinAudio(std::move(pOpened), strTrackFile);
        });
}

void CPlayerDlg::JoinAudio(std::unique_ptr<tindlib::CSoundFile> pOpened,
                           const std::string& strTrackFile) {
    const auto hold = m_pTransport->Hold();
    if (GetNotice() == LoadResourceString(IDS_AUDIO_OPENING)) {
        ShowNotice(QString());
    }
    bool bSilent = false;
    std::unique_ptr<tindlib::CSoundFile> pSource =
        OpenSoundFile(m_trackAudio, std::move(pOpened), &bSilent);
    // Silence reads on past its length; the tick ends the track there.
    m_pTransport->SetAudioEnd(bSilent ? static_cast<double>(CSilentSoundFile::kLength) /
                                            pSource->GetFormat().nSamplesPerSec
                                      : std::numeric_limits<double>::infinity());
    if (m_app.SetSoundFile(std::move(pSource))) {
        if (!m_app.GetPlaybackManager().HasOutput() && !m_bNoOutputSaid) {
            m_bNoOutputSaid = true;
            ShowNotice(LoadResourceString(IDS_NO_AUDIO_OUTPUT),
                       LoadResourceString(IDS_NO_AUDIO_OUTPUT_DETAIL));
        }
        if (m_bPlayWhenAudioJoins) {
            OnPlayPause();
        }
    } else {
        // Said as for audio that cannot be played, and the graphics run against silence.
        ShowNotice(
            LoadResourceString(IDS_AUDIO_NOT_PLAYED),
            LoadResourceString(IDS_AUDIO_NOT_PLAYED_DETAIL)
                .arg(FileName(m_trackAudio.strPath), LoadResourceString(IDS_REASON_REFUSED)));
        auto pSilence = std::make_unique<CSilentSoundFile>();
        pSilence->Open(strTrackFile, kOpenModeRead);
        m_pTransport->SetAudioEnd(static_cast<double>(CSilentSoundFile::kLength) /
                                  pSilence->GetFormat().nSamplesPerSec);
        if (!m_app.SetSoundFile(std::move(pSilence))) {
            m_app.SetSoundFile(nullptr);
        } else if (m_bPlayWhenAudioJoins) {
            OnPlayPause();
        }
    }
}

std::unique_ptr<tindlib::CSoundFile> CPlayerDlg::OpenSoundFile(
    const AudioChoice& audio, std::unique_ptr<tindlib::CSoundFile> pOpened, bool* pbSilent) {
    *pbSilent = audio.source == EAudioSource::Silence;
    if (pOpened) {
        return pOpened;
    }
    if (!*pbSilent) {
        const int nReason = ReasonFor(audio.strPath);
        const QString strReason =
            LoadResourceString(nReason == IDS_REASON_NOT_TRACK ? IDS_REASON_NOT_DECODED : nReason);
        ShowNotice(LoadResourceString(IDS_AUDIO_NOT_PLAYED),
                   LoadResourceString(IDS_AUDIO_NOT_PLAYED_DETAIL)
                       .arg(FileName(audio.strPath), strReason));
    }
    auto pSource = std::make_unique<CSilentSoundFile>();
    pSource->Open(audio.strPath, kOpenModeRead);
    *pbSilent = true;
    return pSource;
}

bool CPlayerDlg::PrepareTrackFile(const std::string& strPath, std::string& strTrackFile) {
    TrackOrProblem opened = OpenTrackFile(strPath);
    if (!opened.track) {
        // As with any track that cannot be opened, the old one is closed, and whatever was
        // unpacked for it goes.
        m_app.GetReader().Close();
        m_pUnpackedZip.reset();
        ReportMessage(
            IDS_CANNOT_OPEN, kMessageError,
            FileName(strPath) + QStringLiteral(": ") + QString::fromStdString(opened.strProblem));
        return false;
    }
    strTrackFile = opened.track->strPackets;
    m_trackAudio = opened.track->audio;
    // Whatever was unpacked for the last track is no longer needed.
    m_pUnpackedZip = std::move(opened.track->pUnpacked);
    return true;
}

void CPlayerDlg::OpenChosenTrack(const std::string& strPath) {
    // As the Open command does once a file is chosen.
    m_pTransport->SetOpening(true);
    OnStop();
    m_app.SetSoundFile(nullptr);
    OpenTrack(strPath);
    m_pTransport->SetOpening(false);
}
