// The signals that end a tool (SIGINT, SIGTERM, SIGHUP) remove its unfinished parts first.
#pragma once

namespace output {

// Ends the process by the signal, as if unhandled (a shell sees 128 + its number), after
// removing every part still open.
void RemovePartsOnSignals();
// For a tool that stops its work gracefully: the parts still open are removed at once, then
// onSignal runs in the handler (so it may only do what a handler may, such as setting a
// lock-free atomic); a second signal ends the process at once.
void RemovePartsOnSignals(void (*onSignal)(int nSignal));

// The registry of open parts behind the handlers, used by CPartFile: a slot for the path
// (-1 when all are taken: the part then waits for the next run's sweep), and its release.
int RegisterPart(const char* pszPath);
void UnregisterPart(int nSlot);

}  // namespace output
