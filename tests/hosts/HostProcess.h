#pragma once

// Child processes and scratch folders for the tests that drive the built plug-ins from outside.

#include "tests/TemporaryFolder.h"
#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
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
//
// A test process that is killed or crashes runs no destructors, and what it started would run on
// for good, its JACK server holding an entry in JACK's registry. So each child has a guard: a shell
// that waits on a pipe whose other end only this process holds (exec closes it in every other child)
// and that closes however this process ends. Then the guard stops the child's group as stop() does.
// The guard has a group of its own, so that Ctrl+C in a terminal, which reaches this process's
// group, does not end it too.
class ChildProcess
{
public:
    // The descriptor given, if any, stays open in the child, and in no other, for as long as it runs.
    // The grace period is how long stop() waits for the child to end when asked, before killing it.
    ChildProcess (const std::vector<std::string>& args,
                  const std::vector<std::string>& extraEnvironment,
                  const juce::File& logFile,
                  int keptDescriptor = -1,
                  std::chrono::seconds gracePeriodIn = std::chrono::seconds (5))
        : gracePeriod (gracePeriodIn),
          log (logFile)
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

        const auto argv = pointersTo (args);
        const auto envp = pointersTo (environment);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        // glibc clears the close-on-exec flag of a descriptor duplicated onto itself.
        if (keptDescriptor >= 0)
            posix_spawn_file_actions_adddup2 (&actions, keptDescriptor, keptDescriptor);

        pid = spawnInGroupOfItsOwn (argv[0], actions, argv.data(), envp.data());
        posix_spawn_file_actions_destroy (&actions);

        if (pid > 0 && ! startGuard())
        {
            ::kill (-pid, SIGKILL);
            reap (0);
            pid = -1;
        }
    }

    ~ChildProcess() { stop(); }

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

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

    // Asks politely first; whatever is left after the grace period is killed.
    void stop()
    {
        if (isRunning())
        {
            signalGroup (SIGTERM);
            if (waitForExit (gracePeriod) == -1 && ! exited)
            {
                signalGroup (SIGKILL);
                waitForExit (gracePeriod);
            }
        }

        dismissGuard();
    }

    juce::String output() const { return log.loadFileAsString(); }

private:
    // What posix_spawn takes: the strings, then a null.
    static std::vector<char*> pointersTo (const std::vector<std::string>& strings)
    {
        std::vector<char*> pointers;
        for (const auto& s : strings)
            pointers.push_back (const_cast<char*> (s.c_str()));
        pointers.push_back (nullptr);
        return pointers;
    }

    static pid_t spawnInGroupOfItsOwn (const char* file, const posix_spawn_file_actions_t& actions, char* const* argv, char* const* envp)
    {
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup (&attributes, 0);

        pid_t spawned = -1;
        if (posix_spawnp (&spawned, file, &actions, &attributes, argv, envp) != 0)
            spawned = -1;

        posix_spawnattr_destroy (&attributes);
        return spawned;
    }

    bool startGuard()
    {
        int ends[2];
        if (pipe2 (ends, O_CLOEXEC) != 0)
            return false;

        // Nothing is written to the pipe: the read returns when this process's end closes.
        const auto script = "read -r _; kill -TERM -$1 || exit 0; i=0; "
                            "while [ $i -lt $2 ] && kill -0 -$1; do sleep 0.1; i=$((i + 1)); done; "
                            "kill -KILL -$1";
        const auto tenths = std::chrono::milliseconds (gracePeriod).count() / 100;
        const std::vector<std::string> args { "sh", "-c", script, "sh", std::to_string (pid), std::to_string (tenths) };
        const auto argv = pointersTo (args);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, ends[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

        guard = spawnInGroupOfItsOwn ("/bin/sh", actions, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);

        ::close (ends[0]);
        if (guard > 0)
            guardPipe = ends[1];
        else
            ::close (ends[1]);

        return guard > 0;
    }

    // Once the child is collected its group can go and its ID pass to another process, which the
    // guard must then never signal: it goes first.
    bool reap (int options)
    {
        if (waitpid (pid, &status, options) == pid)
        {
            exited = true;
            dismissGuard();
        }

        return exited;
    }

    void dismissGuard()
    {
        if (guard <= 0)
            return;

        // Not yet collected, the guard cannot have handed its own ID on either.
        ::kill (guard, SIGKILL);
        waitpid (guard, nullptr, 0);
        ::close (guardPipe);
        guard = -1;
    }

    const std::chrono::seconds gracePeriod;
    pid_t pid = -1;
    int status = 0;
    bool exited = false;
    pid_t guard = -1;
    int guardPipe = -1;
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

// A JACK server on the dummy backend, under a name that no other server of these tests has while it
// runs, so that parallel runs of the suites (a developer's and CI's) stay apart, and apart from
// anybody else's server on this machine. Clients find it through JACK_DEFAULT_SERVER.
//
// The names come from a small fixed set. JACK keeps at most eight servers in a registry in shared
// memory, and frees the entry of one that ended without stopping only when a server of the same
// name starts; a new name on every run would fill it in time, until no JACK server could start on
// this machine. Stopping politely is not enough: a server killed by a test's timeout never does,
// and jackd sometimes dies of SIGPIPE as it stops, writing to a client that has just gone. A name
// is taken by locking its file, and the server inherits the lock, so the name stays taken for as
// long as the server runs, even after the test process.
class DummyJackServer
{
public:
    explicit DummyJackServer (const ScratchFolder& scratch)
        : lock (lockFreeName()),
          name ("quillwarp-" + std::to_string (lock.number)),
          logFile (scratch / "jackd.log")
    {
        if (lock.descriptor < 0)
        {
            logFile.replaceWithText ("Every JACK server name of these tests stayed taken.");
            return;
        }

        const std::vector<std::string> command { "jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", "48000", "-p", "512" };
        // Under load, jackd can take six seconds to stop once a client has gone.
        const auto gracePeriod = std::chrono::seconds (30);

        // The entry of a server of this name that was killed stays in use until its parent has
        // collected it, which init can take a second or two to do; jackd finds the name "already
        // active" until then.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        for (;;)
        {
            logFile.deleteFile();
            server = std::make_unique<ChildProcess> (command, environment(), logFile, lock.descriptor, gracePeriod);
            const auto readyOrEnded = [this]
            { return ! server->isRunning() || ports().contains ("system:playback_1"); };
            running = server->started() && waitUntil (readyOrEnded, std::chrono::seconds (30)) && server->isRunning();

            if (running || ! log().contains ("server already active") || std::chrono::steady_clock::now() > giveUp)
                break;

            std::this_thread::sleep_for (std::chrono::milliseconds (250));
        }
    }

    ~DummyJackServer()
    {
        server.reset();
        if (lock.descriptor >= 0)
            ::close (lock.descriptor);
    }

    DummyJackServer (const DummyJackServer&) = delete;
    DummyJackServer& operator= (const DummyJackServer&) = delete;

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

private:
    struct NameLock
    {
        int descriptor = -1;
        int number = 0;
    };

    // Enough for a few runs of the suites at once; the rest of JACK's registry stays for others.
    static constexpr int nameCount = 4;

    // The first name whose lock is free, waiting for one while all are taken. JACK's names are the
    // user's own, and so are the lock files. They live in /tmp itself, not in $TMPDIR: every run on
    // the machine must see the same locks, as every JACK server sees the same registry.
    static NameLock lockFreeName()
    {
        const auto user = std::to_string (getuid());
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (120);
        for (;;)
        {
            for (int number = 0; number < nameCount; ++number)
            {
                const auto path = "/tmp/quillwarp-jack-" + user + "-" + std::to_string (number) + ".lock";
                const auto descriptor = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                if (descriptor >= 0 && flock (descriptor, LOCK_EX | LOCK_NB) == 0)
                    return { descriptor, number };
                if (descriptor >= 0)
                    ::close (descriptor);
            }

            if (std::chrono::steady_clock::now() > giveUp)
                return {};

            std::this_thread::sleep_for (std::chrono::milliseconds (200));
        }
    }

    NameLock lock;
    const std::string name;
    juce::File logFile;
    std::unique_ptr<ChildProcess> server;
    bool running = false;
};
} // namespace hosts
