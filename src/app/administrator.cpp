#include "administrator.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/exitstatus.h"

extern char **environ;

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
    pid_t child = 0;
    if (::posix_spawnp(&child, helper.c_str(), nullptr, nullptr, arguments.data(), environ) == 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) <= int(ExitStatus::NoRights))
            exitStatus = WEXITSTATUS(status);
    }
    return false;
}
