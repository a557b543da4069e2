// The change track: a palette, then a memory preset cycling through three colours.
#include "bench/support/ChangeTrack.h"

#include "tools/cdgauthor/CdgPacketBuilder.h"
#include "tools/cdgauthor/CdgTrackWriter.h"

namespace benchsupport {

bool WriteChangeTrack(const std::string& strPath, const std::vector<int64_t>& changePackets,
                      double dSeconds) {
    cdgauthor::CdgTrackWriter writer;
    writer.Put(0, cdgauthor::LoadColors(false, {0x000, 0xF00, 0x0F0, 0x00F, 0, 0, 0, 0}));
    for (size_t k = 0; k < changePackets.size(); ++k) {
        writer.Put(changePackets[k], cdgauthor::MemoryPreset(1 + static_cast<int>(k % 3)));
    }
    writer.PadTo(cdgauthor::CdgTrackWriter::PacketAt(dSeconds));
    return writer.WriteCdg(strPath);
}

}  // namespace benchsupport
