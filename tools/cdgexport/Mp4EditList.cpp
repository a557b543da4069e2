// Finds the movie box, its sound track's edit, media time scale and durations, and
// rewrites those fields in place; the box sizes never change.
#include "tools/cdgexport/Mp4EditList.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <vector>

namespace cdgexport {

namespace {

// The movie box holds the sample tables: a few bytes per AAC frame, well under this for
// any track of sane length.
constexpr uint64_t kMaxMovieBox = 64ull << 20;

// Reads nBytes bytes as an unsigned big-endian number, most significant byte first: the bytes 00
// 00 01 2C with nBytes 4 give 300. The caller makes sure that nBytes bytes are readable at p.
uint64_t ReadBe(const uint8_t* p, int nBytes) {
    uint64_t v = 0;
    for (int i = 0; i < nBytes; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Writes v big-endian from the last byte backwards, so bits above nBytes bytes are dropped: v 300
// with nBytes 4 gives 00 00 01 2C.
void WriteBe(uint8_t* p, int nBytes, uint64_t v) {
    for (int i = nBytes - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v & 0xFF);
        v >>= 8;
    }
}

// Offsets into the buffer being parsed, not into the file; nEnd is one past the box's last byte,
// and type is its four characters as stored.
struct Box {
    size_t nStart = 0;    // of the header
    size_t nPayload = 0;  // of what follows the header
    size_t nEnd = 0;
    std::string type;
};

// The boxes laid end to end in [nFrom, nTo) of data; empty when they do not fit.
std::optional<std::vector<Box>> Children(const std::vector<uint8_t>& data, size_t nFrom,
                                         size_t nTo) {
    std::vector<Box> boxes;
    size_t n = nFrom;
    // Fewer than 8 bytes left cannot hold a header, so such a tail ends the list without being
    // reported.
    while (n + 8 <= nTo) {
        Box box;
        box.nStart = n;
        uint64_t nSize = ReadBe(&data[n], 4);
        box.type.assign(reinterpret_cast<const char*>(&data[n + 4]), 4);
        box.nPayload = n + 8;
        // A size of 1 means a 64-bit size follows the type. If fewer than 16 bytes remain, nSize
        // stays 1 and the length check below rejects it.
        if (nSize == 1 && n + 16 <= nTo) {
            nSize = ReadBe(&data[n + 8], 8);
            box.nPayload = n + 16;
        } else if (nSize == 0) {
            nSize = nTo - n;
        }
        // Rejects a size smaller than the box's own header, or one reaching past nTo. Every later
        // read inside [nPayload, nEnd) then stays in data: a box at n 0 with size 4 fails because
        // 4 < 8.
        if (nSize < box.nPayload - n || nSize > nTo - n) {
            return std::nullopt;
        }
        box.nEnd = n + static_cast<size_t>(nSize);
        boxes.push_back(box);
        n = box.nEnd;
    }
    return boxes;
}

// Returns the first box of that type, so later duplicates are ignored. The pointer is into boxes
// and is only valid while that vector lives.
const Box* Find(const std::vector<Box>& boxes, const char* szType) {
    const auto it =
        std::find_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.type == szType; });
    return it != boxes.end() ? &*it : nullptr;
}

// A full box's version and where its fields start; null when too short for nNeed bytes.
const Box* FullBox(const std::vector<uint8_t>& data, const Box* pBox, size_t nNeedV0,
                   size_t nNeedV1, int& nVersion) {
    // A full box starts with one version byte and three flag bytes, so its fields begin 4 bytes
    // into the payload.
    if (pBox == nullptr || pBox->nPayload + 4 > pBox->nEnd) {
        return nullptr;
    }
    nVersion = data[pBox->nPayload];
    // Any version other than 1 is read with the version 0 layout.
    const size_t nNeed = nVersion == 1 ? nNeedV1 : nNeedV0;
    // With 20 and 32, one check covers mvhd, mdhd and tkhd. tkhd version 0 needs 4+4+4+4+4 = 20
    // bytes, and version 1 needs 8+8+4+4+8 = 32.
    return pBox->nPayload + 4 + nNeed <= pBox->nEnd ? pBox : nullptr;
}

// Where a header box (mvhd, tkhd, mdhd) keeps its time scale and duration.
struct TimeFields {
    // Offsets into the movie buffer, where the fields start.
    size_t nTimescale = 0;  // 0 when the box has none (tkhd)
    size_t nDuration = 0;
    int nDurationBytes = 4;
};

std::optional<TimeFields> HeaderFields(const std::vector<uint8_t>& data, const Box* pBox,
                                       bool bTrackHeader) {
    int nVersion = 0;
    // mvhd/mdhd: creation, modification, time scale, duration. tkhd: creation,
    // modification, track id, reserved, duration.
    if (FullBox(data, pBox, 20, 32, nVersion) == nullptr) {
        return std::nullopt;
    }
    const size_t nFields = pBox->nPayload + 4;
    TimeFields fields;
    fields.nDurationBytes = nVersion == 1 ? 8 : 4;
    // Creation and modification times take 4 bytes each in version 0 and 8 each in version 1.
    const size_t nTimes = nVersion == 1 ? 16 : 8;
    if (bTrackHeader) {
        // tkhd puts the track id and a reserved word between the times and the duration. For
        // version 1 at payload P, the duration is at P+4+16+8 = P+28.
        fields.nDuration = nFields + nTimes + 8;
    } else {
        // For mvhd version 0 at payload P, the time scale is at P+12 and the duration at P+16.
        fields.nTimescale = nFields + nTimes;
        fields.nDuration = nFields + nTimes + 4;
    }
    return fields;
}

// Rounds to the nearest unit by adding half of nFrom before dividing. 441000 frames at 44100 Hz
// into scale 1000 give (441000000+22050)/44100 = 10000, and 1 frame gives 0.
int64_t Scale(int64_t nValue, uint64_t nTo, int nFrom) {
    return static_cast<int64_t>((static_cast<uint64_t>(nValue) * nTo + nFrom / 2) /
                                static_cast<uint64_t>(nFrom));
}

}  // namespace

bool RecordAudioPriming(const std::string& strPath, int64_t nPrimingFrames, int64_t nSourceFrames,
                        int nSampleRate, std::string& error) {
    const std::string strBad = "the video " + strPath + " is not laid out as expected: ";
    std::fstream file(strPath, std::ios::in | std::ios::out | std::ios::binary);
    // Bad numbers are reported with the same message as a file that cannot be opened.
    if (!file || nSampleRate <= 0 || nPrimingFrames < 0 || nSourceFrames < 0) {
        error = "cannot reopen the video " + strPath + " to record the audio's start";
        return false;
    }
    // The top level, box by box, up to the movie box.
    uint64_t nAt = 0;
    uint64_t nMovieSize = 0;
    // Walks the top-level boxes by seeking to each one's start. It stops at moov, or fails when a
    // read runs past the end of the file.
    for (;;) {
        uint8_t header[16];
        file.seekg(static_cast<std::streamoff>(nAt));
        if (!file.read(reinterpret_cast<char*>(header), 8)) {
            error = strBad + "no movie box";
            return false;
        }
        uint64_t nSize = ReadBe(header, 4);
        // If the 64-bit size cannot be read, nSize stays 1 and the next check rejects it.
        if (nSize == 1 && file.read(reinterpret_cast<char*>(header + 8), 8)) {
            nSize = ReadBe(header + 8, 8);
        }
        // A length under 8 cannot advance the walk. A 0 would repeat the same box forever, so the
        // "to the end of the file" form is refused here too.
        if (nSize < 8) {
            error = strBad + "a box without a length";
            return false;
        }
        if (std::string(reinterpret_cast<const char*>(header + 4), 4) == "moov") {
            nMovieSize = nSize;
            break;
        }
        nAt += nSize;
    }
    // The cap is checked before allocating a buffer of that size.
    if (nMovieSize > kMaxMovieBox) {
        error = strBad + "the movie box is too large";
        return false;
    }
    // From here on, every offset is relative to the start of moov within this buffer.
    std::vector<uint8_t> movie(static_cast<size_t>(nMovieSize));
    file.seekg(static_cast<std::streamoff>(nAt));
    if (!file.read(reinterpret_cast<char*>(movie.data()),
                   static_cast<std::streamsize>(nMovieSize))) {
        error = strBad + "the movie box is cut short";
        return false;
    }
    // Parsing the whole buffer must give exactly one box, moov itself, whether its header is 8 or
    // 16 bytes.
    const auto top = Children(movie, 0, movie.size());
    if (!top || top->size() != 1) {
        error = strBad + "the movie box does not parse";
        return false;
    }
    const auto inMovie = Children(movie, top->front().nPayload, top->front().nEnd);
    const auto movieHeader =
        inMovie ? HeaderFields(movie, Find(*inMovie, "mvhd"), false) : std::nullopt;
    if (!movieHeader) {
        error = strBad + "no movie header";
        return false;
    }
    // The movie time scale is the unit of the edit's length and of every tkhd and mvhd duration.
    const uint64_t nMovieScale = ReadBe(&movie[movieHeader->nTimescale], 4);
    uint64_t nLongest = 0;
    bool bPatched = false;
    // Every trak must have tkhd and mdia, even one that is not sound, or the whole call fails.
    for (const Box& trak : *inMovie) {
        if (trak.type != "trak") {
            continue;
        }
        const auto inTrak = Children(movie, trak.nPayload, trak.nEnd);
        const auto trackHeader =
            inTrak ? HeaderFields(movie, Find(*inTrak, "tkhd"), true) : std::nullopt;
        const Box* pMedia = inTrak ? Find(*inTrak, "mdia") : nullptr;
        const auto inMedia =
            pMedia != nullptr ? Children(movie, pMedia->nPayload, pMedia->nEnd) : std::nullopt;
        if (!trackHeader || !inMedia) {
            error = strBad + "a track without its header or media";
            return false;
        }
        const Box* pHandler = Find(*inMedia, "hdlr");
        int nVersion = 0;
        // hdlr holds pre_defined and then the handler type at payload+8. FullBox with 8 guarantees
        // bytes up to payload+12, which covers that type.
        const bool bSound =
            FullBox(movie, pHandler, 8, 8, nVersion) != nullptr &&
            std::string(reinterpret_cast<const char*>(&movie[pHandler->nPayload + 8]), 4) == "soun";
        // Only the first sound track is patched; any other only counts toward the longest
        // duration.
        if (bSound && !bPatched) {
            const auto mediaHeader = HeaderFields(movie, Find(*inMedia, "mdhd"), false);
            const Box* pEdits = Find(*inTrak, "edts");
            const auto inEdits =
                pEdits != nullptr ? Children(movie, pEdits->nPayload, pEdits->nEnd) : std::nullopt;
            const Box* pList =
                inEdits ? FullBox(movie, Find(*inEdits, "elst"), 4, 4, nVersion) : nullptr;
            // A version 1 entry holds an 8-byte duration, an 8-byte media time and a 4-byte rate;
            // version 0 uses 4-byte durations and times.
            const size_t nEntryBytes = nVersion == 1 ? 20 : 12;
            // Exactly one entry is required, and it must fit inside the box.
            if (!mediaHeader || pList == nullptr || ReadBe(&movie[pList->nPayload + 4], 4) != 1 ||
                pList->nPayload + 8 + nEntryBytes > pList->nEnd) {
                error = strBad + "the sound track has no single edit";
                return false;
            }
            // The edit's media time is counted in the media's own time scale, not the movie's.
            const uint64_t nMediaScale = ReadBe(&movie[mediaHeader->nTimescale], 4);
            const int nField = nVersion == 1 ? 8 : 4;
            const size_t nEntry = pList->nPayload + 8;
            // At 44100 Hz with a movie scale of 1000, 441000 source frames become 10000.
            const int64_t nDuration = Scale(nSourceFrames, nMovieScale, nSampleRate);
            WriteBe(&movie[nEntry], nField, static_cast<uint64_t>(nDuration));
            WriteBe(&movie[nEntry + static_cast<size_t>(nField)], nField,
                    static_cast<uint64_t>(Scale(nPrimingFrames, nMediaScale, nSampleRate)));
            // tkhd's duration is in movie units, so it gets the same value as the edit.
            WriteBe(&movie[trackHeader->nDuration], trackHeader->nDurationBytes,
                    static_cast<uint64_t>(nDuration));
            bPatched = true;
        }
        // This reads after the patch, so the sound track counts with its new length.
        nLongest =
            std::max(nLongest, ReadBe(&movie[trackHeader->nDuration], trackHeader->nDurationBytes));
    }
    if (!bPatched) {
        error = strBad + "no sound track";
        return false;
    }
    // The movie lasts as long as its longest track. A shorter sound track shortens the movie
    // unless another track is longer.
    WriteBe(&movie[movieHeader->nDuration], movieHeader->nDurationBytes, nLongest);
    // The box keeps its size, so writing it back at the same offset moves nothing else in the
    // file.
    file.seekp(static_cast<std::streamoff>(nAt));
    if (!file.write(reinterpret_cast<const char*>(movie.data()),
                    static_cast<std::streamsize>(movie.size())) ||
        !file.flush()) {
        error = "cannot write the audio's start into the video " + strPath;
        return false;
    }
    return true;
}

}  // namespace cdgexport
