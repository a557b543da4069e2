// Track rendering without audio: packet execution by count or time, PNG and text output.
#include "tools/cdgrender/TrackRenderer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

namespace {

// Deleter for the File alias below, so a file opened here is closed whenever its holder leaves
// scope, including on the early error returns in WritePng and WriteDump. A holder that holds null
// never calls it, which WriteDump relies on when writing to standard output.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads errno as the failed call left it, so it must run before anything else can change errno; it
// gives text such as "song.cdg: No such file or directory".
std::string Describe(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

}  // namespace

// The display is created and made current before the screen is constructed, and the destructor
// drops the screen before clearing the current display, so the screen only exists while this
// renderer's display is current.
TrackRenderer::TrackRenderer()
    : m_pDisplay(std::make_unique<display::CDisplay>(display::PixelFormat::Xrgb8888())) {
    display::CDisplay::SetCurrent(m_pDisplay.get());
    m_pScreen = std::make_unique<CCdgScreen>();
}

TrackRenderer::~TrackRenderer() {
    m_pScreen.reset();
    display::CDisplay::SetCurrent(nullptr);
}

bool TrackRenderer::Open(const std::string& path, std::string& error) {
    // Cleared first so that a failure which sets no errno gets the generic message instead of a
    // leftover error.
    errno = 0;
    if (!m_file.Open(path)) {
        error = errno != 0 ? Describe(path) : path + ": not a readable file";
        return false;
    }
    return true;
}

int64_t TrackRenderer::AdvanceTo(int64_t nCount) {
    CCdgPacket packet;
    // Stops at nCount or at the first packet that cannot be read. A count at or below m_nExecuted
    // executes nothing, so packets are never replayed and the state only moves forward. Once
    // m_bEnded is set, later calls return at once.
    while (m_nExecuted < nCount && !m_bEnded) {
        if (!m_file.ReadPacket(packet)) {
            m_bEnded = true;
            break;
        }
        m_pScreen->Execute(packet);
        ++m_nExecuted;
    }
    return m_nExecuted;
}

int64_t TrackRenderer::AdvanceToTime(double dSeconds) {
    // The time becomes a packet count first; the rest is AdvanceTo.
    return AdvanceTo(CdgPacketsDueAt(dSeconds));
}

bool TrackRenderer::ComposeFrame(uint32_t* pPixels) {
    return m_pScreen->ComposeFrame([pPixels](const display::CDisplaySurface& frame) {
        // The renderer's own display is 32-bit 0x00RRGGBB, so rows copy as they stand.
        const size_t nRowBytes = static_cast<size_t>(kCdgFrameWidth) * sizeof(uint32_t);
        // Copies row by row because the surface's pitch may be wider than a row of kCdgFrameWidth
        // pixels; destination row y starts y * kCdgFrameWidth values in.
        for (int y = 0; y < kCdgFrameHeight; ++y) {
            std::memcpy(pPixels + static_cast<size_t>(y) * kCdgFrameWidth,
                        frame.Bits() + static_cast<size_t>(y) * frame.GetPitch(), nRowBytes);
        }
    });
}

bool TrackRenderer::WritePng(const std::string& path, std::string& error) {
    std::vector<uint32_t> frame(static_cast<size_t>(kCdgFrameWidth) * kCdgFrameHeight);
    if (!ComposeFrame(frame.data())) {
        error = "no frame could be composed";
        return false;
    }
    // Splits each 0x00RRGGBB value into three bytes and drops the top byte: 0x00FF8000 becomes
    // 255, 128, 0.
    std::vector<uint8_t> rgb(frame.size() * 3);
    for (size_t i = 0; i < frame.size(); ++i) {
        rgb[3 * i] = static_cast<uint8_t>(frame[i] >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(frame[i] >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(frame[i]);
    }
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    // libpng reports errors by jumping back here; the structs are freed, and the File holder still
    // closes the file on return.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "PNG encoding failed";
        return false;
    }
    png_init_io(png, f.get());
    // Eight bits per channel, RGB, no interlacing, matching the three-byte rows built above.
    png_set_IHDR(png, info, kCdgFrameWidth, kCdgFrameHeight, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kCdgFrameHeight; ++y) {
        png_write_row(png, rgb.data() + static_cast<size_t>(y) * kCdgFrameWidth * 3);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Flushing reports a write error still held in the stdio buffer, which the PNG calls cannot
    // see.
    if (std::fflush(f.get()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool TrackRenderer::WriteDump(const std::string& path, std::string& error) {
    std::string text = "palette";
    char entry[16];
    for (int i = 0; i < kCdgColors; ++i) {
        // " 0x%08X" is 11 characters plus the terminator, so it fits the 16-byte entry.
        std::snprintf(entry, sizeof(entry), " 0x%08X", m_pScreen->GetPaletteEntry(i));
        text += entry;
    }
    text += '\n';
    static const char kHex[] = "0123456789ABCDEF";
    // One character per pixel plus a newline per row, reserved in one step.
    text.reserve(text.size() + static_cast<size_t>(kCdgPictureWidth + 1) * kCdgPictureHeight);
    for (int y = 0; y < kCdgPictureHeight; ++y) {
        const uint8_t* pRow = m_pScreen->GetPicture().GetPixelAddress(0, y);
        for (int x = 0; x < kCdgPictureWidth; ++x) {
            // Only the low four bits of each stored index are written, one hex digit per pixel.
            text += kHex[pRow[x] & 0x0F];
        }
        text += '\n';
    }
    // With "-" the holder stays empty, so standard output is written but not closed.
    File f(path == "-" ? nullptr : std::fopen(path.c_str(), "wb"));
    std::FILE* out = path == "-" ? stdout : f.get();
    if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
        std::fflush(out) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}
