// Where the song library lives by default.
#pragma once

#include <string>

namespace library {

// $XDG_DATA_HOME/Quillet/library.db, ~/.local/share/Quillet/library.db without it (or when
// it is not an absolute path, which the XDG rules say to ignore). Empty when neither
// variable gives a home.
std::string DefaultLibraryPath();

}  // namespace library
