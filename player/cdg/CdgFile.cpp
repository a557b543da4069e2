// Track reading: lazy audio skip before each sector's packets, 24-byte reads.
#include "player/cdg/CdgFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "player/track/kinds/TrackKinds.h"

CCdgFile::~CCdgFile() {
    Close();
}

bool CCdgFile::Open(const std::string& path) {
    int fd = -1;
    do {
        // open is retried when a signal interrupts it, so only a real failure ends Open.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    // A directory is refused and the new descriptor closed, leaving the previous file open.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // The chunk buffer is allocated once and kept across opens. Its contents start uninitialised;
    // FetchPacket copies out only bytes that pread filled.
    if (!m_pChunk) {
        m_pChunk = std::make_unique_for_overwrite<uint8_t[]>(kCdgReadChunk);
    }
    // Close runs only once the new file is known good. It also empties the held chunk, so no bytes
    // of the old file are served.
    Close();
    m_fd = fd;
    m_nPosition = 0;
    m_nSectorSize = IsRawImagePath(path) ? kCdgRawSectorSize : kCdgSubcodeBytes;
    m_nPacketIndex = 0;
    return true;
}

void CCdgFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_nPosition = 0;
    m_nChunkStart = 0;
    m_nChunkBytes = 0;
}

bool CCdgFile::Seek(int64_t nOffset, bool bFromCurrent) {
    // Only the logical position moves. A target past the end is accepted, and the read there
    // fails.
    const int64_t target = bFromCurrent ? m_nPosition + nOffset : nOffset;
    if (m_fd < 0 || target < 0) {
        return false;
    }
    m_nPosition = target;
    return true;
}

bool CCdgFile::ReadPacket(CCdgPacket& packet) {
    if (m_fd < 0) {
        return false;
    }
    // Saved before the audio skip, so a failed read undoes the skip too and the retry at the same
    // index skips again.
    const int64_t nSaved = m_nPosition;
    // At each sector's first packet the audio part is skipped: 2352 bytes in a raw image, 0 in a
    // packet file.
    if (m_nPacketIndex % kCdgPacketsPerSector == 0 &&
        !Seek(m_nSectorSize - kCdgSubcodeBytes, true)) {
        return false;
    }
    if (!FetchPacket()) {
        // A failed read leaves the reader where it was, so a later read retries cleanly.
        m_nPosition = nSaved;
        return false;
    }
    m_nPosition += kCdgPacketSize;
    packet.Parse(m_packetBuf);
    ++m_nPacketIndex;
    return true;
}

bool CCdgFile::FetchPacket() {
    const bool bHeld = m_nPosition >= m_nChunkStart &&
                       m_nPosition + kCdgPacketSize <= m_nChunkStart + m_nChunkBytes;
    if (!bHeld) {
        int64_t nGot = 0;
        // Short reads keep filling. A return of 0 (end of file) or an error other than EINTR stops
        // with what was got.
        while (nGot < kCdgReadChunk) {
            const ssize_t n =
                ::pread(m_fd, m_pChunk.get() + nGot, static_cast<size_t>(kCdgReadChunk - nGot),
                        static_cast<off_t>(m_nPosition + nGot));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            nGot += n;
        }
        // A short chunk is still recorded, so a later attempt past its end reads the file again
        // and picks up bytes written since.
        m_nChunkStart = m_nPosition;
        m_nChunkBytes = nGot;
        if (nGot < kCdgPacketSize) {
            return false;
        }
    }
    std::memcpy(m_packetBuf, m_pChunk.get() + (m_nPosition - m_nChunkStart), kCdgPacketSize);
    return true;
}

int64_t CCdgFile::GetPacketCount() const {
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || info.st_size <= 0) {
        return 0;
    }
    const int64_t nSize = info.st_size;
    if (m_nSectorSize == kCdgSubcodeBytes) {
        // For example, a 100-byte packet file holds 4 whole packets; a 4896-byte raw image holds 2
        // sectors, so 8 packets.
        return nSize / kCdgPacketSize;
    }
    // A raw image's packets lie at the end of each whole sector.
    return nSize / m_nSectorSize * kCdgPacketsPerSector;
}

bool CCdgFile::SeekPacket(int32_t nIndex) {
    if (nIndex < 0) {
        return false;
    }
    const int64_t sector = nIndex / kCdgPacketsPerSector;
    const int64_t within = nIndex % kCdgPacketsPerSector;
    int64_t offset = sector * m_nSectorSize;
    if (within != 0) {
        // For example, raw index 5 is sector 1, packet 1: 2448 + 2352 + 24 = 4824. Index 8 lands
        // on a sector start, and ReadPacket then adds the audio skip because 8 is a multiple of 4.
        offset += (m_nSectorSize - kCdgSubcodeBytes) + int64_t{kCdgPacketSize} * within;
    }
    if (!Seek(offset, false)) {
        return false;
    }
    // The index is set only after Seek succeeds, which needs an open file, so the audio skip in
    // ReadPacket keeps in step with the position.
    m_nPacketIndex = nIndex;
    return true;
}
