// CD+G timing: 75 sectors a second of four packets each, and the one rule for when a packet
// falls due, which the player, the renderer and the export all follow.
#pragma once

#include <cstdint>

inline constexpr int kCdgPacketsPerSector = 4;
inline constexpr int kCdgSectorsPerSecond = 75;
inline constexpr int kCdgPacketsPerSecond = kCdgPacketsPerSector * kCdgSectorsPerSecond;  // 300

// Time of packet n (seconds from the start of the track).
constexpr double CdgPacketTime(int64_t nIndex) {
    return static_cast<double>(nIndex) / kCdgPacketsPerSecond;
}

// Packet n is due at time t once t has passed its time: strictly, so that a picture is
// never shown before its moment.
constexpr bool IsCdgPacketDue(int64_t nIndex, double dSeconds) {
    return CdgPacketTime(nIndex) < dSeconds;
}

// How many packets are due at time t: the n >= 0 with IsCdgPacketDue(n, t).
int64_t CdgPacketsDueAt(double dSeconds);
