/*
 * Builds the rotation each test starts with, plus helpers to open another rotation on the same
 * file and to make song files of a chosen length. Each rotation reads the time from m_nNow through
 * a lambda that captures the fixture, so a test moves that rotation's clock just by assigning
 * m_nNow.
 */
#include "tests/host/RotationFixture.h"

#include <filesystem>

#include "host/TrackLength.h"

namespace host {

RotationFixture::RotationFixture() {
    m_pRotation = OpenAgain();
}

std::unique_ptr<CRotation> RotationFixture::OpenAgain(int nBusyTimeoutMs) {
    RotationOptions options;
    options.nBusyTimeoutMs = nBusyTimeoutMs;
    options.clock = [this] { return m_nNow; };
    std::string strError;
    auto pRotation = CRotation::Open(DbPath(), options, strError);
    EXPECT_NE(pRotation, nullptr) << strError;
    return pRotation;
}

std::string RotationFixture::PutCdg(const std::string& strRelative, int64_t nSeconds) {
    const std::string strPath = Put(strRelative);
    std::filesystem::resize_file(strPath, static_cast<uintmax_t>(nSeconds * kCdgBytesPerSecond));
    return strPath;
}

}  // namespace host
