// A long night of operations made from their numbers alone, so that a child process and
// the test replay the very same ones, and a snapshot of everything a rotation holds.
#pragma once

#include <cstdint>
#include <string>

#include "host/Rotation.h"

namespace host {

// The clock both sides use: the operations' times must not differ between them.
inline constexpr int64_t kScriptTime = 1765620000;

// Applies operation number nStep (from 0) to the rotation: one write, chosen from nStep and
// what the rotation holds. Paths are below strFolder and need not exist.
void ApplyScriptStep(CRotation& rotation, uint64_t nStep, const std::string& strFolder);

// Every singer, queue, the round's marker, the turns to come and the history, as text.
std::string Snapshot(CRotation& rotation);

}  // namespace host
