// The night's log as CSV (RFC 4180): who sang what, when and in which key, one row a song.
#pragma once

#include <string>
#include <vector>

#include "host/Rotation.h"

namespace host {

// The CSV text: a header line, then the performances in the order given. Times are UTC
// (ISO 8601); a field a spreadsheet would take for a formula gets a leading apostrophe.
std::string NightLogCsv(const std::vector<Performance>& history);

// Writes the CSV to strTarget through a temporary name beside it, renamed when complete;
// temporaries left by a killed export are removed first. False with the reason in
// strError, the target then untouched.
bool ExportNightLog(const std::vector<Performance>& history, const std::string& strTarget,
                    std::string& strError);

}  // namespace host
