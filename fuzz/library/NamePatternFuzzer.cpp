// Any pattern text and any name through the name patterns (text before the first NUL byte:
// the patterns; after it: the name). Besides memory errors and slowness it checks what the
// matcher promises: a refused pattern says why; the fields found are pieces of the name, and
// a name always gives a title unless it is blank.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "library/NamePattern.h"

namespace {

void Require(bool bHolds, const char* what) {
    if (!bHolds) {
        std::fprintf(stderr, "name_pattern_fuzzer: %s\n", what);
        std::abort();
    }
}

bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t_") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string_view input(reinterpret_cast<const char*>(pData), nSize);
    const size_t nSplit = input.find('\0');
    const std::string_view text = input.substr(0, nSplit);
    const std::string_view name =
        nSplit == std::string_view::npos ? std::string_view() : input.substr(nSplit + 1);
    std::string strError;
    const auto patterns = library::CNamePatterns::Parse(text, strError);
    if (!patterns) {
        Require(!strError.empty(), "refused without a reason");
        return 0;
    }
    bool bMatched = false;
    const library::NameFields fields = patterns->Apply(name, &bMatched);
    for (const std::string* pField : {&fields.strArtist, &fields.strTitle}) {
        Require(name.find(*pField) != std::string_view::npos, "a field is not in the name");
    }
    Require(IsBlank(name) || !fields.strTitle.empty(), "no title from a name");
    Require(!bMatched || name.size() <= library::CNamePattern::kMaxName, "a long name matched");
    return 0;
}
