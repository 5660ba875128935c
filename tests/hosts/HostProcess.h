#pragma once

// Child processes and scratch folders for the tests that drive the built plug-ins from outside.

#include "tests/TemporaryFolder.h"
#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hosts
{
// A folder of its own for one test, removed with everything in it afterwards.
class ScratchFolder : public TemporaryFolder
{
public:
    ScratchFolder() : TemporaryFolder ("quillwarp-hosts") {}

    juce::File operator/ (const char* name) const { return folder.getChildFile (name); }
    std::string path() const { return folder.getFullPathName().toStdString(); }
};

// One child process in a process group of its own, so that stopping it also stops what it started
// (xvfb-run starts Xvfb and the app). Its output goes to a log file that failures can show.
class ChildProcess
{
public:
    ChildProcess (const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment, const juce::File& logFile)
        : log (logFile)
    {
        std::vector<std::string> environment (extraEnvironment);
        for (auto** e = environ; *e != nullptr; ++e)
        {
            const std::string entry (*e);
            const auto name = entry.substr (0, entry.find ('=') + 1);
            const auto overridden = std::any_of (extraEnvironment.begin(), extraEnvironment.end(), [&] (const std::string& x)
                                                 { return x.rfind (name, 0) == 0; });
            if (! overridden)
                environment.push_back (entry);
        }

        std::vector<char*> argv, envp;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        for (const auto& e : environment)
            envp.push_back (const_cast<char*> (e.c_str()));
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup (&attributes, 0);

        if (posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
            pid = -1;

        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
    }

    ~ChildProcess() { stop(); }

    bool started() const { return pid > 0; }
    bool isRunning() { return pid > 0 && ! exited && ! reap (WNOHANG); }

    // The exit code, or -1 while it still runs at the timeout (or was ended by a signal).
    int waitForExit (std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (isRunning() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));

        return exited && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    void signalGroup (int signal)
    {
        if (pid > 0 && ! exited)
            ::kill (-pid, signal);
    }

    // Asks politely first; whatever is left after a few seconds is killed.
    void stop()
    {
        if (! isRunning())
            return;

        signalGroup (SIGTERM);
        if (waitForExit (std::chrono::seconds (5)) == -1 && ! exited)
        {
            signalGroup (SIGKILL);
            waitForExit (std::chrono::seconds (5));
        }
    }

    juce::String output() const { return log.loadFileAsString(); }

private:
    bool reap (int options)
    {
        if (waitpid (pid, &status, options) == pid)
            exited = true;

        return exited;
    }

    pid_t pid = -1;
    int status = 0;
    bool exited = false;
    juce::File log;
};

// Runs a command to its end and returns its exit code; its output goes to the log.
inline int run (const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment, const juce::File& logFile, std::chrono::seconds timeout = std::chrono::seconds (120))
{
    ChildProcess child (args, extraEnvironment, logFile);
    if (! child.started())
        return -1;

    const auto code = child.waitForExit (timeout);
    child.stop();
    return code;
}

// Polls until the condition holds or the time is up.
inline bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
}

// A JACK server on the dummy backend, under a name of its own so that parallel tests, and anybody
// else's server on this machine, stay apart. Clients find it through JACK_DEFAULT_SERVER.
class DummyJackServer
{
public:
    explicit DummyJackServer (const ScratchFolder& scratch)
        : name ("quillwarp-" + std::to_string (getpid()) + "-" + std::to_string (counter()++)),
          logFile (scratch / "jackd.log"),
          server ({ "jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", "48000", "-p", "512" }, environment(), logFile)
    {
        const auto playbackPortsAppeared = [this]
        { return ports().contains ("system:playback_1"); };
        running = server.started() && waitUntil (playbackPortsAppeared, std::chrono::seconds (30));
    }

    ~DummyJackServer() { server.stop(); }

    // What a JACK client needs in its environment to reach this server and no other.
    std::vector<std::string> environment() const { return { "JACK_DEFAULT_SERVER=" + name, "JACK_NO_START_SERVER=1", "JACK_NO_AUDIO_RESERVATION=1" }; }

    juce::String ports()
    {
        const auto listing = logFile.getSiblingFile ("jack_lsp-" + name + ".txt");
        listing.deleteFile();
        run ({ "jack_lsp" }, environment(), listing, std::chrono::seconds (10));
        return listing.loadFileAsString();
    }

    bool isRunning() const { return running; }
    juce::String log() const { return logFile.loadFileAsString(); }

    const std::string name;

private:
    static int& counter()
    {
        static int n = 0;
        return n;
    }

    juce::File logFile;
    ChildProcess server;
    bool running = false;
};
} // namespace hosts
