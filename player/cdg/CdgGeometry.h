// The CD+G screen's geometry and instruction codes, shared by the screen's parts, the
// renderer and the export.
#pragma once

#include <cstdint>

// Screen geometry (pixels): 50 x 18 tiles of 6 x 12, a 288 x 192 window shown inside a
// border, the window placed centred in a 320 x 240 frame.
inline constexpr int kCdgTileWidth = 6;
inline constexpr int kCdgTileHeight = 12;
inline constexpr int kCdgColumns = 50;
inline constexpr int kCdgRows = 18;
inline constexpr int kCdgPictureWidth = kCdgColumns * kCdgTileWidth;            // 300
inline constexpr int kCdgPictureHeight = kCdgRows * kCdgTileHeight;             // 216
inline constexpr int kCdgWindowLeft = kCdgTileWidth;                            // 6
inline constexpr int kCdgWindowTop = kCdgTileHeight;                            // 12
inline constexpr int kCdgWindowWidth = kCdgPictureWidth - 2 * kCdgWindowLeft;   // 288
inline constexpr int kCdgWindowHeight = kCdgPictureHeight - 2 * kCdgWindowTop;  // 192
inline constexpr int kCdgFrameWidth = 320;
inline constexpr int kCdgFrameHeight = 240;
inline constexpr int kCdgFrameWindowLeft = (kCdgFrameWidth - kCdgWindowWidth) / 2;   // 16
inline constexpr int kCdgFrameWindowTop = (kCdgFrameHeight - kCdgWindowHeight) / 2;  // 24
inline constexpr int kCdgColors = 16;

// Graphics packets and their instruction codes.
inline constexpr uint8_t kCdgCommandGraphics = 9;
enum ECdgInstruction : uint8_t {
    kCdgMemoryPreset = 1,
    kCdgBorderPreset = 2,
    kCdgTileBlock = 6,
    kCdgScrollPreset = 20,
    kCdgScrollCopy = 24,
    kCdgDefineTransparent = 28,
    kCdgLoadColorsLow = 30,
    kCdgLoadColorsHigh = 31,
    kCdgTileBlockXor = 38,
};
