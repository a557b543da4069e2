// CAudioFeed: the player's audio lookup and sources, a length for silence, and the key
// change applied between the source and the export.
#include "tools/cdgexport/AudioFeed.h"

#include <algorithm>

#include "player/cdg/CdgFile.h"
#include "player/sound/SoundSources.h"
#include "player/track/AudioLookup.h"
#include "tindlib/PitchShifter.h"
#include "tindlib/SoundFile.h"

namespace cdgexport {

namespace {

// Passed to the sound source's Open as its open flags, for both real audio and silence.
constexpr unsigned kOpenReadShared = 64;  // read access, no sharing restriction
// Open refuses any source whose samples are not this many bits, because Read hands them out as
// int16_t and sizes its buffer as frames times channels.
constexpr int kPcmBits = 16;

}  // namespace

CAudioFeed::CAudioFeed() = default;

// A source left open when Open fails the format check is closed here as well, since only a failed
// Open resets it.
CAudioFeed::~CAudioFeed() {
    if (m_pSource) {
        m_pSource->Close();
    }
}

// Reads the CD+G track through to the end just to count its packets; 0 when it cannot be opened,
// which gives silence a limit of 0 frames.
int64_t CAudioFeed::CountPackets(const std::string& strTrack) {
    CCdgFile file;
    if (!file.Open(strTrack)) {
        return 0;
    }
    CCdgPacket packet;
    int64_t nCount = 0;
    while (file.ReadPacket(packet)) {
        ++nCount;
    }
    return nCount;
}

bool CAudioFeed::Open(const std::string& strTrack, int nKey, std::string& error) {
    const AudioChoice choice = FindAudio(strTrack);
    m_pSource = MakeSoundFile(choice.source);
    const bool bSilent = choice.source == EAudioSource::Silence;
    m_strPath = bSilent ? std::string() : choice.strPath;
    // For silence choice.strPath is still passed to Open, but m_strPath stays empty so nothing
    // reports a file for it.
    if (!m_pSource || !m_pSource->Open(choice.strPath, kOpenReadShared)) {
        error =
            "cannot open the audio " + choice.strPath + " (not a readable or decodable audio file)";
        m_pSource.reset();
        return false;
    }
    const tindlib::WAVEFORMATEX& format = m_pSource->GetFormat();
    if (format.wBitsPerSample != kPcmBits || format.nChannels == 0 || format.nSamplesPerSec == 0) {
        error = "the audio " + choice.strPath + " is not delivered as 16-bit PCM";
        return false;
    }
    m_nChannels = format.nChannels;
    m_nSampleRate = static_cast<int>(format.nSamplesPerSec);
    if (bSilent) {
        // 147 frames of 44.1 kHz audio per packet: 44100 / 300.
        m_nLimit = CountPackets(strTrack) * m_nSampleRate / kCdgPacketsPerSecond;
        m_nExpected = m_nLimit;
    } else {
        // A negative length from the source is taken as 0 expected frames.
        m_nExpected = std::max<int64_t>(m_pSource->GetLength(), 0);
    }
    // Only a non-zero key builds a shifter; Read then pulls the source through it instead of
    // directly.
    if (nKey != 0) {
        std::string strWhy;
        if (!tindlib::CPitchShifter::IsAvailable(&strWhy)) {
            error = "the key cannot be changed: " + strWhy;
            return false;
        }
        m_pShifter = std::make_unique<tindlib::CPitchShifter>();
        m_pShifter->Reset(format, nKey);
    }
    return true;
}

bool CAudioFeed::Read(int64_t nFrames, std::vector<int16_t>& out) {
    out.clear();
    // Once a read has come back short, m_bEnded makes every later call return false with an empty
    // out.
    if (m_bEnded || !m_pSource || nFrames <= 0) {
        return false;
    }
    // Sized in samples (frames times channels); the shifter and Pull see it as raw bytes.
    out.resize(static_cast<size_t>(nFrames * m_nChannels));
    auto* pOut = reinterpret_cast<uint8_t*>(out.data());
    const int64_t nGot =
        m_pShifter
            ? m_pShifter->Fill(pOut, nFrames,
                               [this](uint8_t* pBuffer, int64_t n) { return Pull(pBuffer, n); })
            : Pull(pOut, nFrames);
    out.resize(static_cast<size_t>(nGot * m_nChannels));
    // A short read marks the end even when some frames came, so those are still returned this time
    // with true.
    m_bEnded = nGot < nFrames;
    return nGot > 0;
}

int64_t CAudioFeed::Pull(uint8_t* pBuffer, int64_t nFrames) {
    // Whole blocks until the source ends: a decoder may deliver less than asked.
    const int64_t nAlign = m_pSource->GetBlockAlign();
    int64_t nDone = 0;
    while (nDone < nFrames) {
        int64_t nWant = nFrames - nDone;
        // A non-negative m_nLimit caps the total frames read; this is how silence stops at the
        // track's length.
        if (m_nLimit >= 0) {
            nWant = std::min(nWant, m_nLimit - m_nRead);
        }
        const int64_t nGot =
            nWant > 0 ? std::max<int64_t>(m_pSource->Read(pBuffer + nDone * nAlign, nWant), 0) : 0;
        // A read returning 0 or a negative count ends the loop; the frames gathered so far are
        // returned.
        if (nGot == 0) {
            break;
        }
        nDone += nGot;
        m_nRead += nGot;
    }
    return nDone;
}

}  // namespace cdgexport
