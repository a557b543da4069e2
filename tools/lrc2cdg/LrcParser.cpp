// LRC parsing: ID tags, line time tags (several per line allowed) and <mm:ss.xx> word tags.
#include "tools/lrc2cdg/LrcParser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>

namespace lrc2cdg {

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;
constexpr int kSecondsPerMinute = 60;

// Only spaces and tabs count as blanks; a string made only of them becomes empty.
std::string Trim(const std::string& text) {
    const size_t nFirst = text.find_first_not_of(" \t");
    if (nFirst == std::string::npos) {
        return std::string();
    }
    return text.substr(nFirst, text.find_last_not_of(" \t") - nFirst + 1);
}

// Empty text is refused, so a missing part of a time is never read as zero.
bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A line as read, before the end times are known.
struct RawLine {
    // Line number in the source file, kept for error messages after sorting.
    int nSourceLine = 0;
    double dStart = 0.0;
    // Set by the first word tag; it decides how the last piece's end is chosen.
    bool bWordTimed = false;
    bool bEndMarked = false;  // a closing <time> after the last piece
    double dEndMark = 0.0;
    std::vector<LrcWord> words;  // ends filled in later
};

std::string At(int nLine, const std::string& message) {
    return "line " + std::to_string(nLine) + ": " + message;
}

// Splits "<t1> a <t2> b <t3>" into timed pieces; text before the first tag belongs to
// the line's own time.
bool ParseWords(const std::string& body, double dLineStart, int nLine, RawLine& raw,
                std::string& error) {
    // dTime is the start of the piece being collected: the line's time until the first tag.
    size_t pos = 0;
    double dTime = dLineStart;
    bool bHaveTag = false;
    std::string pending;
    const auto flush = [&]() {
        // "<00:01.00>Hel<00:01.50>lo <00:02.00>" yields "Hel" at 1.0 and "lo " at 1.5; blank-only
        // text before the first tag is dropped.
        if (!Trim(pending).empty()) {
            raw.words.push_back({dTime, 0.0, pending});
        } else if (bHaveTag && !raw.words.empty()) {
            // Blanks between tags belong to the piece before.
            raw.words.back().text += pending;
        }
        pending.clear();
    };
    while (pos < body.size()) {
        if (body[pos] != '<') {
            pending += body[pos++];
            continue;
        }
        const size_t close = body.find('>', pos);
        double dTag = 0.0;
        if (close == std::string::npos ||
            !LrcParser::ParseTime(body.substr(pos + 1, close - pos - 1), dTag)) {
            // Quotes at most 12 characters, starting at the tag's '<'.
            error = At(nLine, "bad word time tag at \"" + body.substr(pos, 12) + "\"");
            return false;
        }
        flush();
        // Equal times are allowed; only going back is refused.
        if (dTag < dTime || dTag < dLineStart) {
            error = At(nLine, "word time " + body.substr(pos, close - pos + 1) +
                                  " is earlier than the one before it");
            return false;
        }
        dTime = dTag;
        bHaveTag = true;
        raw.bWordTimed = true;
        pos = close + 1;
    }
    if (!Trim(pending).empty()) {
        raw.words.push_back({dTime, 0.0, pending});
    } else if (bHaveTag && !raw.words.empty() && raw.words.back().dStart < dTime) {
        raw.bEndMarked = true;
        raw.dEndMark = dTime;
    }
    return true;
}

bool ReadIdTag(const std::string& tag, double& dOffset, LrcSong& song, int nLine,
               std::string& error) {
    // Called only for tags that contain ':', so colon is never npos here.
    const size_t colon = tag.find(':');
    // Keys are compared in lower case, so [TI:...] and [ti:...] are the same; unknown keys are
    // ignored.
    std::string key = tag.substr(0, colon);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string value = Trim(tag.substr(colon + 1));
    if (key == "ti") {
        song.title = value;
    } else if (key == "ar") {
        song.artist = value;
    } else if (key == "al") {
        song.album = value;
    } else if (key == "by") {
        song.author = value;
    } else if (key == "length") {
        if (!LrcParser::ParseTime(value, song.dLength)) {
            error = At(nLine, "bad length \"" + value + "\"");
            return false;
        }
    } else if (key == "offset") {
        const std::string digits =
            value.size() > 0 && (value[0] == '+' || value[0] == '-') ? value.substr(1) : value;
        // An optional sign and one to seven digits of milliseconds: "+500" gives 0.5 s and "-250"
        // gives -0.25 s. An empty value fails here before value[0] is read.
        if (!AllDigits(digits) || digits.size() > 7) {
            error = At(nLine, "bad offset \"" + value + "\"");
            return false;
        }
        // A positive offset shows the lyrics earlier.
        const double dMagnitude = std::stod(digits) / kMillisecondsPerSecond;
        // Later offset tags overwrite earlier ones; Parse applies the last one to every line after
        // reading the whole text.
        dOffset = value[0] == '-' ? -dMagnitude : dMagnitude;
    }
    return true;
}

}  // namespace

// Joins the trimmed pieces with one space between two of them when the earlier one ended with a
// blank or the later one starts with one: "Hel", "lo ", "world" give "Hello world" with ranges
// {0,3}, {3,2} and {6,5}. A blank-only piece gets an empty range and carries its blank forward.
std::string LrcLine::Text(std::vector<LrcPieceRange>* pRanges) const {
    std::string text;
    bool bBlankDue = false;
    if (pRanges) {
        pRanges->clear();
    }
    for (const LrcWord& word : words) {
        const std::string core = Trim(word.text);
        const bool bLeadingBlank =
            !word.text.empty() && (word.text[0] == ' ' || word.text[0] == '\t');
        bBlankDue = bBlankDue || bLeadingBlank;
        // No space at the very start of the text, and none before an empty piece.
        if (!core.empty() && bBlankDue && !text.empty()) {
            text += ' ';
        }
        if (pRanges) {
            pRanges->push_back({text.size(), core.size()});
        }
        text += core;
        if (!core.empty()) {
            const char last = word.text.back();
            bBlankDue = last == ' ' || last == '\t';
        }
    }
    return text;
}

bool LrcParser::ParseTime(const std::string& text, double& dSeconds) {
    // Accepts m:ss, m:ss.f and m:ss:f with up to four minute digits, two second digits below 60
    // and up to three fraction digits.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    const std::string minutes = text.substr(0, colon);
    std::string rest = text.substr(colon + 1);
    std::string fraction;
    const size_t sep = rest.find_first_of(".:");
    if (sep != std::string::npos) {
        fraction = rest.substr(sep + 1);
        rest = rest.substr(0, sep);
        if (!AllDigits(fraction) || fraction.size() > 3) {
            return false;
        }
    }
    if (!AllDigits(minutes) || minutes.size() > 4 || !AllDigits(rest) || rest.size() > 2) {
        return false;
    }
    const int nSeconds = std::stoi(rest);
    if (nSeconds >= kSecondsPerMinute) {
        return false;
    }
    double dFraction = 0.0;
    if (!fraction.empty()) {
        // The fraction is scaled by its own length: "01:02.5" is 62.5 s and "01:02.05" is 62.05 s.
        dFraction = std::stod(fraction) / std::pow(10.0, static_cast<double>(fraction.size()));
    }
    dSeconds = std::stoi(minutes) * kSecondsPerMinute + nSeconds + dFraction;
    return true;
}

bool LrcParser::Parse(const std::string& text, LrcSong& song, std::string& error) {
    LrcSong result;
    std::vector<RawLine> raws;
    double dOffset = 0.0;
    std::istringstream in(text);
    std::string line;
    int nLine = 0;
    while (std::getline(in, line)) {
        ++nLine;
        // A UTF-8 byte order mark is skipped only at the start of the first line.
        if (nLine == 1 && line.starts_with("\xEF\xBB\xBF")) {
            line.erase(0, 3);
        }
        // Drops the carriage return of CRLF line ends.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        line = Trim(line);
        if (line.empty()) {
            continue;
        }
        if (line[0] != '[') {
            error = At(nLine, "expected a [mm:ss.xx] time or an [id:value] tag");
            return false;
        }
        // Leading tags: times for this line, or one ID tag.
        std::vector<double> times;
        size_t pos = 0;
        while (pos < line.size() && line[pos] == '[') {
            const size_t close = line.find(']', pos);
            if (close == std::string::npos) {
                error = At(nLine, "a tag is not closed with ']'");
                return false;
            }
            const std::string tag = line.substr(pos + 1, close - pos - 1);
            double dTime = 0.0;
            if (ParseTime(tag, dTime)) {
                times.push_back(dTime);
            } else if (times.empty() && tag.find(':') != std::string::npos &&
                       std::isalpha(static_cast<unsigned char>(tag[0]))) {
                if (!ReadIdTag(tag, dOffset, result, nLine, error)) {
                    return false;
                }
                times.clear();
                pos = line.size();
                break;
            } else {
                error = At(nLine, "bad time tag \"[" + tag + "]\"");
                return false;
            }
            pos = close + 1;
        }
        // Lines with no time, such as ID tags, add nothing to the lyrics.
        if (times.empty()) {
            continue;
        }
        std::string body = line.substr(pos);
        std::replace(body.begin(), body.end(), '\t', ' ');
        RawLine raw;
        raw.nSourceLine = nLine;
        // Word times belong to the line's earliest time; the other copies are shifted.
        raw.dStart = *std::min_element(times.begin(), times.end());
        if (!ParseWords(body, raw.dStart, nLine, raw, error)) {
            return false;
        }
        // A line given several times: the copies keep the first one's word rhythm.
        for (const double dTime : times) {
            RawLine copy = raw;
            // With [00:10.00][00:40.00]<00:10.50>la, the copy at 40 is shifted by 30, so "la"
            // starts at 40.5.
            const double dShift = dTime - raw.dStart;
            copy.dStart = dTime;
            copy.dEndMark += dShift;
            for (LrcWord& word : copy.words) {
                word.dStart += dShift;
            }
            raws.push_back(std::move(copy));
        }
    }

    // stable_sort keeps lines with equal starts in file order; empty timed lines stay in the list
    // so they can bound the line before them.
    std::stable_sort(raws.begin(), raws.end(),
                     [](const RawLine& a, const RawLine& b) { return a.dStart < b.dStart; });
    for (size_t i = 0; i < raws.size(); ++i) {
        RawLine& raw = raws[i];
        if (raw.words.empty()) {
            continue;  // an empty timed line only ends the one before
        }
        const bool bHasNext = i + 1 < raws.size();
        const double dNext = bHasNext ? raws[i + 1].dStart : 0.0;
        // The last piece must start no later than the next line, empty lines included.
        if (bHasNext && raw.words.back().dStart > dNext) {
            error = At(raw.nSourceLine, "its words run past the start of the next line");
            return false;
        }
        for (size_t w = 0; w + 1 < raw.words.size(); ++w) {
            // Each piece lasts until the next one starts.
            raw.words[w].dEnd = raw.words[w + 1].dStart;
        }
        LrcWord& last = raw.words.back();
        if (raw.bEndMarked) {
            last.dEnd = raw.dEndMark;
        } else if (!raw.bWordTimed && bHasNext) {
            last.dEnd = dNext;  // a plain line is sung until the next one
        } else {
            // A word-timed line without an end mark, or the final line, gets kDefaultLastPiece,
            // cut short at the next line's start.
            last.dEnd = last.dStart + kDefaultLastPiece;
            if (bHasNext) {
                last.dEnd = std::min(last.dEnd, dNext);
            }
        }
        LrcLine out;
        out.dStart = raw.dStart;
        out.words = std::move(raw.words);
        for (LrcWord& word : out.words) {
            // The offset is applied only after all ends are known, and times are clamped: with
            // offset 0.5, a piece from 0.2 to 0.8 becomes 0 to 0.3.
            word.dStart = std::max(0.0, word.dStart - dOffset);
            word.dEnd = std::max(word.dStart, word.dEnd - dOffset);
        }
        out.dStart = std::max(0.0, out.dStart - dOffset);
        result.lines.push_back(std::move(out));
    }
    // song is replaced only when the whole text parsed, so on error it keeps its old content.
    song = std::move(result);
    return true;
}

bool LrcParser::ParseFile(const std::string& path, LrcSong& song, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot be opened";
        return false;
    }
    // One byte more than allowed tells a file that is too long, even a pipe or a device.
    std::string content(kMaxFileBytes + 1, '\0');
    file.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (file.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    // gcount is the number of bytes actually read, fewer than asked for when the file ends first.
    content.resize(static_cast<size_t>(file.gcount()));
    if (content.size() > kMaxFileBytes) {
        // kMaxFileBytes >> 10 gives the limit in KiB.
        error = path + ": longer than " + std::to_string(kMaxFileBytes >> 10) +
                " KiB, too long for a lyrics file";
        return false;
    }
    if (!Parse(content, song, error)) {
        // Errors then read as "PATH: line N: ...".
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace lrc2cdg
