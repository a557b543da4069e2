// A scratch folder with a song library file and the rotation in it, on a clock the test
// sets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/Rotation.h"
#include "tests/library/LibraryFixture.h"

namespace host {

class RotationFixture : public library::LibraryFixture {
protected:
    RotationFixture();

    // Opens another rotation on the same file (a second program, or after a restart).
    std::unique_ptr<CRotation> OpenAgain(int nBusyTimeoutMs = 3000);
    // A .cdg in the tree lasting nSeconds.
    std::string PutCdg(const std::string& strRelative, int64_t nSeconds);

    int64_t m_nNow = 1765620000;  // 2025-12-13 10:00 UTC
    std::unique_ptr<CRotation> m_pRotation;
};

}  // namespace host
