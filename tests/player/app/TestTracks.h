// Test tracks for the player: CD+G packet files with WAV audio beside them, in a temp folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "tools/cdgauthor/CdgTrackWriter.h"

namespace testtracks {

// The Qt application of the test program (offscreen unless told otherwise).
QApplication& App();

// Writes seconds of silent 16-bit stereo 44.1 kHz PCM as a WAV file.
bool WriteWav(const std::string& strPath, double dSeconds);
// Writes interleaved 16-bit stereo 44.1 kHz samples as a WAV file.
bool WriteWavFrames(const std::string& strPath, const std::vector<int16_t>& samples);

// A track whose picture turns from black to colour 1 (red) at dRedAt seconds and to colour
// 2 (green) at dGreenAt, padded to dLength seconds of packets.
cdgauthor::CdgTrackWriter ColourTrack(double dRedAt, double dGreenAt, double dLength);

// A temporary folder that also holds this test's settings and data (the song library).
class CTestFolder {
public:
    CTestFolder();
    ~CTestFolder();
    CTestFolder(const CTestFolder&) = delete;
    CTestFolder& operator=(const CTestFolder&) = delete;
    std::string Path(const char* pszName) const;
    const QTemporaryDir& Dir() const { return m_dir; }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldDataHome;
    bool m_bHadDataHome = false;
};

}  // namespace testtracks
