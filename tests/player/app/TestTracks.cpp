// Test tracks: WAV writing and the colour-change track.
#include "tests/player/app/TestTracks.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestApplication.h"
#include "tools/cdgauthor/CdgPacketBuilder.h"

namespace testtracks {

// The audio sink variable is set only when it is unset or empty, so a value given in the
// environment is kept; it must be in place before TestApplication() builds the application.
QApplication& App() {
    if (qEnvironmentVariableIsEmpty("TINDLIB_AUDIO_SINK")) {
        qputenv("TINDLIB_AUDIO_SINK", "fakesink sync=true");
    }
    return TestApplication();
}

namespace {

// Writes n least significant byte first, as RIFF headers store it: 0x0000AC44 becomes 44 AC 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t n) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
}

// The 16-bit form of Put32, also least significant byte first.
void Put16(std::vector<uint8_t>& out, uint16_t n) {
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
}

}  // namespace

bool WriteWav(const std::string& strPath, double dSeconds) {
    // The frame count is truncated, and each frame is two zero samples (left, right): 1.5 s gives
    // 66150 frames, that is 132300 samples.
    const auto nFrames = static_cast<size_t>(dSeconds * 44100);
    return WriteWavFrames(strPath, std::vector<int16_t>(2 * nFrames, 0));
}

bool WriteWavFrames(const std::string& strPath, const std::vector<int16_t>& samples) {
    constexpr uint32_t kRate = 44100;
    constexpr uint16_t kChannels = 2;
    constexpr uint16_t kBlockAlign = kChannels * 2;
    // Bytes of sample data, two per sample; 66150 stereo frames give 264600.
    const auto nData = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> header;
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after this field: the 4 bytes of "WAVE", the 24-byte fmt
    // chunk and the 8-byte data chunk header, which make 36, plus the data.
    Put32(header, 36 + nData);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The fmt chunk body is 16 bytes, and format tag 1 marks plain PCM.
    Put32(header, 16);
    Put16(header, 1);
    Put16(header, kChannels);
    Put32(header, kRate);
    // Byte rate is 44100 frames times 4 bytes per frame, 176400; the block align of 4 and 16 bits
    // per sample follow.
    Put32(header, kRate * kBlockAlign);
    Put16(header, kBlockAlign);
    Put16(header, 16);
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    Put32(header, nData);
    FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr) {
        return false;
    }
    bool bOk = std::fwrite(header.data(), 1, header.size(), pFile) == header.size();
    // Samples are split into bytes by hand rather than written as they lie in memory, so the file
    // is little-endian on any host.
    std::vector<uint8_t> data(nData);
    for (size_t i = 0; i < samples.size(); ++i) {  // little-endian, whatever the host
        data[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
        data[2 * i + 1] = static_cast<uint8_t>((samples[i] >> 8) & 0xFF);
    }
    bOk = bOk && std::fwrite(data.data(), 1, data.size(), pFile) == data.size();
    // fclose runs before bOk is checked, so the file is closed even when a write failed.
    return std::fclose(pFile) == 0 && bOk;
}

cdgauthor::CdgTrackWriter ColourTrack(double dRedAt, double dGreenAt, double dLength) {
    using cdgauthor::CdgTrackWriter;
    CdgTrackWriter writer;
    // Colours go in at packet 0, ahead of the preset at packet 1 that uses them; per the header,
    // entry 0 is black, 1 red and 2 green.
    writer.Put(0, cdgauthor::LoadColors(false, {0x000, 0xF00, 0x0F0, 0, 0, 0, 0, 0}));
    writer.Put(1, cdgauthor::MemoryPreset(0));
    // PutFrom places each later preset at the packet index CdgTrackWriter::PacketAt gives for its
    // time, so the change lands at dRedAt and then at dGreenAt.
    writer.PutFrom(CdgTrackWriter::PacketAt(dRedAt), cdgauthor::MemoryPreset(1));
    writer.PutFrom(CdgTrackWriter::PacketAt(dGreenAt), cdgauthor::MemoryPreset(2));
    // Padding runs the packet stream out to dLength seconds even after the last change.
    writer.PadTo(CdgTrackWriter::PacketAt(dLength));
    return writer;
}

// m_dir already exists when the body runs, so its path can receive the settings and the data
// folder.
CTestFolder::CTestFolder() {
    // Settings of the test program go to the temp folder, never the user's own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Quillet"));
    QCoreApplication::setApplicationName(QStringLiteral("playerapp_test"));
    // So is the song library, which remembers each song's key and timing.
    m_bHadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    m_oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
}

// Puts XDG_DATA_HOME back as it was before construction, or removes it if it was unset.
CTestFolder::~CTestFolder() {
    if (m_bHadDataHome) {
        qputenv("XDG_DATA_HOME", m_oldDataHome);
    } else {
        qunsetenv("XDG_DATA_HOME");
    }
}

// Joins pszName, read as UTF-8, onto the temp folder's path.
std::string CTestFolder::Path(const char* pszName) const {
    return m_dir.filePath(QString::fromUtf8(pszName)).toStdString();
}

}  // namespace testtracks
