#include "administrator.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/exitstatus.h"

extern char **environ;

// While the privileged copy runs, the signals that cancel it are handed on
// to its helper, and the copy without rights waits on for its status:
// Ctrl+C reaches both, and a tool that signals only this copy still gets
// the cancelled run's status back.
static const int handedOnSignals[] = {SIGINT, SIGTERM, SIGHUP};
static volatile sig_atomic_t helperProcess = 0;

static void handOnSignal(int signal)
{
    const int savedErrno = errno;
    if (helperProcess > 0)
        ::kill(pid_t(helperProcess), signal);
    errno = savedErrno;
}

static std::string absoluteProgramPath(const char *argv0)
{
    char resolved[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", resolved, sizeof(resolved) - 1);
    if (length > 0)
        return std::string(resolved, static_cast<size_t>(length));
    if (argv0 && ::realpath(argv0, resolved))
        return resolved;
    return argv0 ? argv0 : "";
}

bool ensureAdministrator(int argc, char **argv, int &exitStatus)
{
    if (::geteuid() == 0)
        return true;

    // A staging root needs no rights, and the helper would clear the
    // environment, sending the privileged copy to the real system folders.
    const char *systemRoot = std::getenv("INSTALLER_SYSTEM_ROOT");
    if (systemRoot && *systemRoot)
        return true;

    const char *configuredHelper = std::getenv("INSTALLER_ELEVATE");
    const std::string helper = configuredHelper && *configuredHelper ? configuredHelper : "pkexec";
    const std::string program = absoluteProgramPath(argc > 0 ? argv[0] : nullptr);

    std::vector<char *> arguments;
    arguments.push_back(const_cast<char *>(helper.c_str()));
    arguments.push_back(const_cast<char *>(program.c_str()));
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);

    // We wait for the helper: pkexec refuses to act for a parent that has
    // already gone, and the terminal stays with the privileged copy.
    // A helper that cannot act, or whose user said no, ends with 126 or 127
    // (pkexec, sudo); the privileged copy itself ends with 0 to 4.
    exitStatus = int(ExitStatus::NoRights);

    // The signals wait, blocked, until the helper's process is known; the
    // helper starts with the mask this program had. Signals that were
    // ignored stay ignored, in both.
    sigset_t handedOn;
    sigset_t previousMask;
    sigemptyset(&handedOn);
    for (int signal : handedOnSignals)
        sigaddset(&handedOn, signal);
    ::sigprocmask(SIG_BLOCK, &handedOn, &previousMask);
    struct sigaction handOn = {};
    handOn.sa_handler = handOnSignal;
    sigemptyset(&handOn.sa_mask);
    handOn.sa_flags = SA_RESTART;
    struct sigaction previousActions[3];
    for (int i = 0; i < 3; ++i) {
        ::sigaction(handedOnSignals[i], nullptr, &previousActions[i]);
        if (previousActions[i].sa_handler != SIG_IGN)
            ::sigaction(handedOnSignals[i], &handOn, nullptr);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &previousMask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    pid_t child = 0;
    int status = 0;
    bool waited = false;
    if (::posix_spawnp(&child, helper.c_str(), nullptr, &attributes, arguments.data(), environ) == 0) {
        helperProcess = child;
        ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        waited = true;
        helperProcess = 0;
    }
    posix_spawnattr_destroy(&attributes);
    for (int i = 0; i < 3; ++i)
        ::sigaction(handedOnSignals[i], &previousActions[i], nullptr);
    ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);

    if (waited && WIFEXITED(status) && WEXITSTATUS(status) <= int(ExitStatus::AnotherRun))
        exitStatus = WEXITSTATUS(status);
    // Ended by a signal, as a second Ctrl+C ends it: so does this copy.
    if (waited && WIFSIGNALED(status))
        ::raise(WTERMSIG(status));
    return false;
}
