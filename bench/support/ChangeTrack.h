// A CD+G track whose picture changes at known packets, for benchmarks that time the drawn
// picture against the heard audio.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace benchsupport {

// Writes a track of dSeconds whose picture changes colour at each of the packets given
// (ascending; each change differs from the one before); false on an I/O error.
bool WriteChangeTrack(const std::string& strPath, const std::vector<int64_t>& changePackets,
                      double dSeconds);

}  // namespace benchsupport
