#pragma once
// What the benchmarks of a race on the default content share: the program started on one
// graphics back end with the session loaded, and each back end's figures taken in a
// process of its own.
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/support/DefaultContentRace.h"
#include "../tests/support/TrackPoses.h"
#include "BenchSupport.h"

namespace bench {

// Starts the program without a window on the graphics back end of that name ("egl" with
// Mesa's software rasteriser) at width x height over the content folder, on a scratch
// user folder named after the benchmark, and loads a quick race of the default entries
// run onto the grid. Returns the user folder, which the caller removes; empty when the
// session did not load.
inline std::string StartDefaultSession(const char* benchName, const char* graphics, const char* contentDir, int width,
                                       int height)
{
    const std::string user = ScratchFolder(benchName);
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_GRAPHICS", graphics, 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    testing_support::UseSmallDisplay(width, height);
    if (!testing_support::EnterProgramOnContent(contentDir) ||
        !testing_support::SetUpComputerSession(tarn::kModeQuickRace, testing_support::kDefaultEntries) ||
        !testing_support::LoadSessionWithGround() || !testing_support::FixedFrameClock::Drive())
        return {};
    return user;
}

// Runs this program again for each back end (null, then EGL) with the arguments flag and
// the back end's name, in a child process each so that no state of one start reaches the
// next. A back end whose child fails gets the line "<back end>: <failure>". False when no
// child could be made.
inline bool RunPerBackEnd(const char* program, const char* flag, const char* failure)
{
    for (const char* graphics : {"null", "egl"}) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return false;
        }
        if (child == 0) {
            char* arguments[] = {const_cast<char*>(program), const_cast<char*>(flag), const_cast<char*>(graphics),
                                 nullptr};
            execv("/proc/self/exe", arguments);
            std::perror("execv");
            _exit(127);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::printf("%s: %s\n", graphics, failure);
    }
    return true;
}

} // namespace bench
