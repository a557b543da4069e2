// The crash test's child: applies the script's steps to the rotation at argv[1], telling
// each committed step's number on its output. With a pause step it stops there, waiting to
// be killed; without one it goes on until killed.
//   host_rotation_child <database> <folder> [<pause after this many steps>]
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "tests/host/RotationScript.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: host_rotation_child <database> <folder> [<steps>]\n");
        return 2;
    }
    host::RotationOptions options;
    options.clock = [] { return host::kScriptTime; };
    std::string strError;
    auto pRotation = host::CRotation::Open(argv[1], options, strError);
    if (!pRotation) {
        std::fprintf(stderr, "host_rotation_child: %s\n", strError.c_str());
        return 1;
    }
    const long long nPause = argc > 3 ? std::atoll(argv[3]) : -1;
    for (unsigned long long nStep = 0;; ++nStep) {
        if (nPause >= 0 && static_cast<long long>(nStep) == nPause) {
            const std::string strLine = "paused\n";
            (void)!::write(STDOUT_FILENO, strLine.data(), strLine.size());
            for (;;) {
                ::pause();
            }
        }
        host::ApplyScriptStep(*pRotation, nStep, argv[2]);
        // Written straight to the file: no buffer lost with the process.
        const std::string strLine = "committed " + std::to_string(nStep) + "\n";
        (void)!::write(STDOUT_FILENO, strLine.data(), strLine.size());
    }
}
