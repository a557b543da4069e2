// Recording an AAC encoder's priming in an MP4's edit list: the fields it must change, on
// files laid out as the muxer writes them, and files it must leave alone.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tools/cdgexport/Mp4EditList.h"

namespace fs = std::filesystem;
using namespace cdgexport;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends v big-endian in nBytes bytes, most significant first; Put(out, 0x10000, 4) appends 00 01
// 00 00, and any bits above nBytes * 8 are dropped by the cast.
void Put(Bytes& out, uint64_t v, int nBytes) {
    for (int i = nBytes - 1; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Reads nBytes bytes at offset n as a big-endian number; at() throws on a read past the end, so a
// wrong offset fails the test instead of reading stray memory.
uint64_t Get(const Bytes& in, size_t n, int nBytes) {
    uint64_t v = 0;
    for (int i = 0; i < nBytes; ++i) {
        v = (v << 8) | in.at(n + static_cast<size_t>(i));
    }
    return v;
}

// The size field counts the 8-byte header (4 for the size, 4 for the type) plus the payload, so an
// empty payload gives a box of 8; szType must have at least four characters.
Bytes MakeBox(const char* szType, const Bytes& payload) {
    Bytes box;
    Put(box, payload.size() + 8, 4);
    box.insert(box.end(), szType, szType + 4);
    box.insert(box.end(), payload.begin(), payload.end());
    return box;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Full-box headers of version 0 with their time fields, the rest zero.
Bytes Mvhd(uint32_t nScale, uint32_t nDuration) {
    // The payload holds version and flags, creation time, modification time, then the timescale at
    // offset 12 and the duration at 16; padding to 100 makes the box 108 bytes, which the offset
    // nVideo = nMvhd + 108 relies on.
    Bytes p(12, 0);
    Put(p, nScale, 4);
    Put(p, nDuration, 4);
    p.resize(100, 0);
    return MakeBox("mvhd", p);
}

Bytes Tkhd(uint32_t nDuration) {
    // The duration sits at payload offset 20, after version and flags, the two times, the track id
    // and a reserved word; 84 bytes make a 92-byte box, which nSoundEntry skips.
    Bytes p(20, 0);
    Put(p, nDuration, 4);
    p.resize(84, 0);
    return MakeBox("tkhd", p);
}

Bytes Mdhd(uint32_t nScale, uint32_t nDuration) {
    // Timescale at 12 and duration at 16, as in mvhd; 24 bytes of payload give a 32-byte box.
    Bytes p(12, 0);
    Put(p, nScale, 4);
    Put(p, nDuration, 4);
    p.resize(24, 0);
    return MakeBox("mdhd", p);
}

Bytes Hdlr(const char* szHandler) {
    // The handler type follows 4 bytes of version and flags and 4 more zero bytes.
    Bytes p(8, 0);
    p.insert(p.end(), szHandler, szHandler + 4);
    p.resize(25, 0);
    return MakeBox("hdlr", p);
}

Bytes Edts(const std::vector<std::pair<uint32_t, int32_t>>& entries) {
    // elst payload: 4 zero bytes of version and flags, the entry count, then 12 bytes per entry of
    // duration, media time (a negative time wraps, -1 becoming 0xFFFFFFFF) and rate 0x10000, which
    // is 1.0 in 16.16 fixed point.
    Bytes p(4, 0);
    Put(p, entries.size(), 4);
    for (const auto& [nDuration, nMediaTime] : entries) {
        Put(p, nDuration, 4);
        Put(p, static_cast<uint32_t>(nMediaTime), 4);
        Put(p, 0x10000, 4);
    }
    return MakeBox("edts", MakeBox("elst", p));
}

Bytes Trak(const char* szHandler, uint32_t nScale, uint32_t nMediaDuration, uint32_t nDuration,
           const std::vector<std::pair<uint32_t, int32_t>>& edits) {
    // tkhd comes first and edts right after it, so the first edit entry lies 92 + 8 (edts) + 8
    // (elst) + 8 (version, flags, count) bytes past the trak's tkhd.
    return MakeBox("trak",
                   Join({Tkhd(nDuration), Edts(edits),
                         MakeBox("mdia", Join({Mdhd(nScale, nMediaDuration), Hdlr(szHandler)}))}));
}

// An MP4 as the muxer lays it out: ftyp, mdat, then the movie with a video track (9 s at
// 10000 per second) and a sound track at 44100 Hz whose media holds the priming too.
Bytes MakeMovie(const std::vector<std::pair<uint32_t, int32_t>>& soundEdits = {{90232, 0}}) {
    // Sound media of 397924 samples is 396900 (9 s at 44100) plus 1024 priming; the default sound
    // edit of 90232 is 397924 / 44100 s at the movie's 10000 per second, so it still covers the
    // priming.
    return Join(
        {MakeBox("ftyp", Bytes(20, 1)), MakeBox("mdat", Bytes(1000, 7)),
         MakeBox("moov", Join({Mvhd(10000, 90232), Trak("vide", 10000, 90000, 90000, {{90000, 0}}),
                               Trak("soun", 44100, 397924, 90232, soundEdits)}))});
}

class Mp4EditListTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes running at once apart; each test here
        // reuses the path and TearDown deletes it.
        m_path = fs::temp_directory_path() / ("mp4edit-" + std::to_string(::getpid()) + ".mp4");
    }
    void TearDown() override { fs::remove(m_path); }
    // An ofstream opened this way truncates, so each Write replaces the whole file.
    void Write(const Bytes& bytes) {
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    Bytes Read() const {
        std::ifstream in(m_path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    fs::path m_path;
};

}  // namespace

TEST_F(Mp4EditListTest, TheSoundStartsAfterThePrimingAndLastsAsTheSource) {
    const Bytes before = MakeMovie();
    Write(before);
    std::string error;
    // The expectations read 1024 as the first heard media sample and 396900 at 44100 as 9 s of
    // source.
    ASSERT_TRUE(RecordAudioPriming(m_path.string(), 1024, 396900, 44100, error)) << error;
    const Bytes after = Read();
    // Equal sizes: the fields are overwritten in place and no box grows or moves.
    ASSERT_EQ(after.size(), before.size());
    // Offsets in the layout above: moov at 1036; mvhd's duration, then per track tkhd's
    // duration and the single edit's duration and media time.
    const size_t nMoov = 8 + 20 + 8 + 1000;
    const size_t nMvhd = nMoov + 8;
    const size_t nVideo = nMvhd + 108;
    // The video trak's length is read from its own size field rather than summed from its parts.
    const size_t nVideoSize = Get(after, nVideo, 4);
    const size_t nSound = nVideo + nVideoSize;
    const size_t nSoundTkhd = nSound + 8;
    const size_t nSoundEntry = nSoundTkhd + 92 + 8 + 8 + 8;
    // 396900 / 44100 = 9 s, times 10000 = 90000, replacing the 90232 that included the priming.
    EXPECT_EQ(Get(after, nSoundEntry, 4), 90000u) << "9 s at the movie's 10000 per second";
    EXPECT_EQ(Get(after, nSoundEntry + 4, 4), 1024u) << "the media's first heard sample";
    EXPECT_EQ(Get(after, nSoundEntry + 8, 4), 0x10000u) << "the rate stays";
    // The sound tkhd's duration: 8 bytes of header plus payload offset 20.
    EXPECT_EQ(Get(after, nSoundTkhd + 8 + 20, 4), 90000u);
    // mvhd's duration: 8 bytes of header plus payload offset 16; the video track is also 90000.
    EXPECT_EQ(Get(after, nMvhd + 8 + 16, 4), 90000u) << "the longest track, now both 9 s";
    // Nothing else moved.
    size_t nChanged = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        nChanged += after[i] != before[i];
    }
    // The expected edits differ in 7 bytes: each of three durations 90232 to 90000 (0x16078 to
    // 0x15F90) changes 2 bytes, and media time 0 to 1024 (0x400) one; a shifted or rewritten box
    // would change far more.
    EXPECT_LE(nChanged, 12u);
}

TEST_F(Mp4EditListTest, AnythingElseIsRefusedAndLeftAsItWas) {
    const Bytes movie = MakeMovie();
    Bytes truncated(movie.begin(), movie.end() - 40);
    Bytes oversized = movie;
    oversized[8 + 20 + 3] = 0xFF;  // mdat claims more than the file holds
    // Each case must fail with a message and leave the file byte for byte as written.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"not a movie", Bytes(300, 0x41)},
        {"no movie box", Join({MakeBox("ftyp", Bytes(20, 1)), MakeBox("mdat", Bytes(50, 7))})},
        {"cut short", truncated},
        {"a box longer than the file", oversized},
        {"two edits", MakeMovie({{1000, -1}, {90232, 0}})},
        {"no sound track",
         Join({MakeBox("moov", Join({Mvhd(10000, 1), Trak("vide", 10000, 1, 1, {{1, 0}})}))})},
    };
    for (const auto& [szWhat, bytes] : cases) {
        SCOPED_TRACE(szWhat);
        Write(bytes);
        std::string error;
        EXPECT_FALSE(RecordAudioPriming(m_path.string(), 1024, 396900, 44100, error));
        EXPECT_NE(error, "");
        // Comparing the whole file shows no partial write happened before the refusal.
        EXPECT_EQ(Read(), bytes);
    }
    std::string error;
    // A path that does not exist: refused with a message, and there is no file to compare.
    EXPECT_FALSE(RecordAudioPriming((m_path.string() + ".missing"), 1024, 1, 44100, error));
    EXPECT_NE(error, "");
}
