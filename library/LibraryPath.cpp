// The default library path by the XDG base directory rules.
#include "library/LibraryPath.h"

#include <cstdlib>

namespace library {

std::string DefaultLibraryPath() {
    const char* pszData = std::getenv("XDG_DATA_HOME");
    std::string strBase;
    if (pszData != nullptr && pszData[0] == '/') {
        strBase = pszData;
    } else {
        const char* pszHome = std::getenv("HOME");
        if (pszHome == nullptr || pszHome[0] != '/') {
            return {};
        }
        strBase = std::string(pszHome) + "/.local/share";
    }
    return strBase + "/Quillet/library.db";
}

}  // namespace library
