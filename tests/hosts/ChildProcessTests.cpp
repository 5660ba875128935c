// What the host tests start must not outlive them. A test process that is killed runs no
// destructors, and its children would run on, a JACK server among them keeping its entry in JACK's
// registry for good.

#include "HostProcess.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Gone, or ended and waiting for its new parent to collect it.
bool hasEnded (const juce::String& pid)
{
    const auto stat = juce::File ("/proc/" + pid + "/stat").loadFileAsString();
    return stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
}
} // namespace

TEST (ChildProcess, EndsSoonAfterATestProcessThatWasKilled)
{
    hosts::ScratchFolder scratch;
    const auto pidFile = scratch / "pid";

    // A copy of this process starts a child that would run long past the test, and is killed.
    const auto testProcess = fork();
    ASSERT_GE (testProcess, 0);
    if (testProcess == 0)
    {
        hosts::ChildProcess child ({ "sh", "-c", "echo $$ > \"$0\" && exec sleep 120", pidFile.getFullPathName().toStdString() },
                                   {},
                                   scratch / "child.log");
        const auto childHasStarted = [&]
        { return pidFile.loadFileAsString().trim().isNotEmpty(); };
        hosts::waitUntil (childHasStarted, std::chrono::seconds (10));
        std::raise (SIGKILL);
    }

    int status = 0;
    ASSERT_EQ (waitpid (testProcess, &status, 0), testProcess);
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);

    const auto pid = pidFile.loadFileAsString().trim();
    ASSERT_TRUE (pid.isNotEmpty());
    const auto ended = hosts::waitUntil ([&]
                                         { return hasEnded (pid); },
                                         std::chrono::seconds (10));
    EXPECT_TRUE (ended);

    // A failure leaves nothing behind either.
    if (! ended)
        ::kill (pid.getIntValue(), SIGKILL);
}
