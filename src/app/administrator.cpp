#include "administrator.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/cancelsignals.h"
#include "app/commandline.h"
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

// An empty file in a fresh folder of this user's own: the privileged copy
// leaves a mark in it as soon as it runs, and so tells that it ran. Only
// then is the helper's status the copy's: a helper that refuses ends with a
// status of its own, which may be any (1 from sudo, 126 or 127 from pkexec).
class RelaunchMark
{
public:
    RelaunchMark()
    {
        const char *temporary = std::getenv("TMPDIR");
        for (const std::string &base : {std::string(temporary ? temporary : ""), std::string("/tmp")}) {
            if (base.empty())
                continue;
            std::string folder = base + "/Installer-XXXXXX";
            if (!::mkdtemp(&folder[0])) {
                m_error = errno;
                continue;
            }
            const std::string file = folder + "/ran";
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                m_error = errno;
                ::rmdir(folder.c_str());
                continue;
            }
            ::close(fd);
            m_folder = folder;
            m_file = file;
            return;
        }
    }
    ~RelaunchMark() { remove(); }
    RelaunchMark(const RelaunchMark &) = delete;
    RelaunchMark &operator=(const RelaunchMark &) = delete;

    bool isValid() const { return !m_file.empty(); }
    const std::string &path() const { return m_file; }
    int error() const { return m_error; }
    bool wasLeft() const
    {
        struct stat info;
        return ::lstat(m_file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    }

    void remove()
    {
        if (m_file.empty())
            return;
        ::unlink(m_file.c_str());
        ::rmdir(m_folder.c_str());
        m_file.clear();
    }

private:
    std::string m_folder;
    std::string m_file;
    int m_error = 0;
};

static void sayRefused(const QString &reason = QString())
{
    QString line = QCoreApplication::translate("Installer", "Administrator rights were refused.");
    if (!reason.isEmpty())
        line = reason + QLatin1Char('\n') + line;
    fputs(qPrintable(line + QLatin1Char('\n')), stderr);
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

    exitStatus = int(ExitStatus::NoRights);
    RelaunchMark mark;
    if (!mark.isValid()) {
        sayRefused(QCoreApplication::translate("Installer", "Could not make a private folder in %1: %2")
                           .arg(QString::fromLocal8Bit(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp"),
                                QString::fromLocal8Bit(std::strerror(mark.error()))));
        return false;
    }

    const char *configuredHelper = std::getenv("INSTALLER_ELEVATE");
    const std::string helper = configuredHelper && *configuredHelper ? configuredHelper : "pkexec";
    const std::string program = absoluteProgramPath(argc > 0 ? argv[0] : nullptr);

    // The mark comes first: after the words given, a value option left
    // without its value would take it. Helpers clear the environment and
    // close other descriptors, so the command line is the one way through.
    std::vector<char *> arguments;
    arguments.push_back(const_cast<char *>(helper.c_str()));
    arguments.push_back(const_cast<char *>(program.c_str()));
    arguments.push_back(const_cast<char *>(relaunchMarkOption));
    arguments.push_back(const_cast<char *>(mark.path().c_str()));
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);

    // We wait for the helper: pkexec refuses to act for a parent that has
    // already gone, and the terminal stays with the privileged copy.
    // The signals wait, blocked, until the helper's process is known; the
    // helper starts with the mask this program had. Signals that were
    // ignored stay ignored, in both.
    sigset_t handedOn;
    sigset_t previousMask;
    sigemptyset(&handedOn);
    for (int signal : handedOnSignals)
        sigaddset(&handedOn, signal);
    ::sigprocmask(SIG_BLOCK, &handedOn, &previousMask);
    // A signal before this point cancels what has not begun.
    if (CancelSignals::wasCaught()) {
        ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);
        exitStatus = int(ExitStatus::Cancelled);
        return false;
    }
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

    // Ended by a signal, as a second Ctrl+C ends it: so does this copy.
    if (waited && WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        for (int i = 0; i < 3; ++i) {
            if (handedOnSignals[i] == signal && previousActions[i].sa_handler != SIG_IGN)
                ::signal(signal, SIG_DFL);
        }
        mark.remove();
        ::raise(signal);
    }
    if (waited && WIFEXITED(status) && mark.wasLeft())
        exitStatus = WEXITSTATUS(status);
    else
        sayRefused();
    return false;
}

void leaveRelaunchMark(const QString &path)
{
    // We may be root and the path is a word of the command line: write only
    // into the empty file of one user's own that the starter made, never
    // through a link, into a file of root's, or one with other names. It is
    // looked at before it is opened for writing, which a device would take
    // as an order.
    const int found = ::open(QFile::encodeName(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (found < 0)
        return;
    // The starter makes it in a folder of its own that nobody else may
    // enter: a file of another user's elsewhere is not written to.
    struct stat info;
    struct stat folder;
    const QByteArray folderPath = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::fstat(found, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_size != 0
        || info.st_uid == 0 || ::lstat(folderPath.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)
        || folder.st_uid != info.st_uid || (folder.st_mode & 077) != 0) {
        ::close(found);
        return;
    }
    // The same file, opened for writing through its descriptor.
    const int fd = ::open(QByteArray("/proc/self/fd/" + QByteArray::number(found)).constData(),
                          O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ::close(found);
    if (fd < 0)
        return;
    struct stat opened;
    if (::fstat(fd, &opened) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino) {
        const char ran[] = "ran\n";
        static_cast<void>(::write(fd, ran, sizeof ran - 1));
    }
    ::close(fd);
}
