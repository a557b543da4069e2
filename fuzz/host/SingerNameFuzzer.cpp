// Any bytes as a singer's name. Besides memory errors it checks what the cleaning
// promises: a refusal says why; a kept name is valid UTF-8, not empty, without control
// characters, spaces at its ends or two in a row, at most kMaxSingerName characters, and
// cleaning it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host/SingerName.h"

namespace {

void Require(bool bHolds, const char* what) {
    if (!bHolds) {
        std::fprintf(stderr, "singer_name_fuzzer: %s\n", what);
        std::abort();
    }
}

size_t Characters(std::string_view text) {
    size_t n = 0;
    for (const char c : text) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string_view input(reinterpret_cast<const char*>(pData), nSize);
    const host::CleanName clean = host::CleanSingerName(input);
    if (clean.strName.empty()) {
        Require(!clean.strError.empty(), "refused without a reason");
        return 0;
    }
    Require(clean.strError.empty(), "kept with an error");
    const std::string_view name = clean.strName;
    Require(host::IsValidUtf8(name), "a kept name is not UTF-8");
    Require(Characters(name) <= host::kMaxSingerName, "a kept name is too long");
    Require(name.front() != ' ' && name.back() != ' ', "spaces at an end");
    Require(name.find("  ") == std::string_view::npos, "two spaces in a row");
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        Require(byte >= 0x20 && byte != 0x7F, "a control character kept");
    }
    Require(name.find("\xC2\x85") == std::string_view::npos, "a C1 control kept");
    const host::CleanName again = host::CleanSingerName(name);
    Require(again.strName == clean.strName && again.strNotice.empty(), "cleaning twice differs");
    return 0;
}
