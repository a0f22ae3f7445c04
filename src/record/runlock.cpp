#include "record/runlock.h"

#include <cerrno>
#include <thread>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/nofollowfolders.h"
#include "record/durablefile.h"

namespace {

const char lockFileName[] = "install.lock";
const char recordFileName[] = "install.xml";
const mode_t lockFileMode = 0600;
const auto retryInterval = std::chrono::milliseconds(100);

RunLock *heldLock = nullptr;

using Identity = QPair<quint64, quint64>;

Identity identityAt(int folder, const char *name)
{
    struct stat status;
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return {0, 0};
    return {quint64(status.st_dev), quint64(status.st_ino)};
}

void closeKeepingErrno(int fd)
{
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    errno = error;
}

// The lock file of `folder`, made when missing (`made`). Anything else at its
// name (a link, a file of another user's, a file with more names) could only
// have been planted: it goes, and a file of our own takes its place.
int openLockFile(int folder, bool &made)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::openat(folder, lockFileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, lockFileMode);
        made = fd >= 0;
        if (fd < 0 && errno != EEXIST)
            return -1;
        if (fd < 0)
            fd = ::openat(folder, lockFileName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat status;
        if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()
            && status.st_nlink == 1 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0
            && ((status.st_mode & 07777) == lockFileMode || ::fchmod(fd, lockFileMode) == 0))
            return fd;
        closeKeepingErrno(fd);
        // A folder planted under the name goes too, when it is empty.
        if (::unlinkat(folder, lockFileName, 0) != 0 && errno != ENOENT
            && !(errno == EISDIR && ::unlinkat(folder, lockFileName, AT_REMOVEDIR) == 0))
            return -1;
    }
    return -1;
}

// False with errno EAGAIN or EACCES when another process holds the lock.
bool lockFile(int fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}

// The process that holds the lock of `fd`; 0 when none does any more.
qint64 lockHolder(int fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK)
        return 0;
    return qint64(lock.l_pid);
}

// A record folder that others may write into, as an earlier version left
// it under a lax umask, becomes root's alone before its record is read.
void keepOthersOut(int folder)
{
    struct stat status;
    if (::fstat(folder, &status) == 0 && status.st_uid == ::geteuid())
        removeOthersWrite(folder, status);
}

bool isBusy(int error)
{
    return error == EAGAIN || error == EACCES;
}

// The folder opened was removed meanwhile.
bool isGone(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

} // namespace

RunLock::~RunLock()
{
    release();
}

RunLock *RunLock::held()
{
    return heldLock;
}

RunLock::Outcome RunLock::acquire(const QString &recordPath, const QByteArray &emptyRecord, bool dryRun,
                                  std::chrono::milliseconds wait, const std::function<bool()> &cancelled,
                                  qint64 &holder)
{
    // Held already, as when an uninstall reads its record again: letting go
    // in between would let another run in.
    if (m_lock >= 0 && recordPath == m_recordPath && isLockFileAtPath())
        return Outcome::Held;
    release();
    m_recordPath = recordPath;
    m_dryRun = dryRun;
    holder = 0;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Each pass either holds the lock or finds that another run came
        // between; past the wait, that run is taken for one in progress.
        if (std::chrono::steady_clock::now() >= deadline + wait)
            return Outcome::Busy;
        NoFollowFolders folders;
        QStringList missing;
        const int existing = openDeepestFolder(folders, QFileInfo(recordPath).absolutePath(), missing);
        const int folder = existing >= 0 ? ::fcntl(existing, F_DUPFD_CLOEXEC, 0) : -1;
        if (folder < 0)
            return Outcome::Unavailable;
        if (!missing.isEmpty()) {
            // A dry run changes nothing: without a record folder there is
            // no run of the product to wait for.
            if (dryRun) {
                ::close(folder);
                errno = ENOENT;
                return Outcome::Unavailable;
            }
            if (lockNewFolder(folder, missing, emptyRecord))
                break;
            closeKeepingErrno(folder);
            // Another run made the folder meanwhile, or took it away: its
            // lock is waited for, or the folder made anew.
            if (errno == EEXIST || isGone(errno))
                continue;
            return Outcome::Unavailable;
        }

        // A record folder others may write into, as an earlier version left
        // it under a lax umask, is closed to them before anything in it is
        // trusted, the lock file included.
        if (!dryRun)
            keepOthersOut(folder);
        bool made = false;
        const int fd = openLockFile(folder, made);
        if (fd < 0) {
            closeKeepingErrno(folder);
            // The run that held the lock removed the record folder as this
            // one opened it: the next pass makes it anew.
            if (isGone(errno))
                continue;
            return Outcome::Unavailable;
        }
        if (lockFile(fd)) {
            m_lock = fd;
            m_folders = {folder};
            m_madeLockFile = made;
            // The run that held it may have taken the file away, or the
            // record folder with it: the lock of a file at no path is no lock.
            if (isLockFileAtPath())
                break;
            release();
            continue;
        }
        const int error = errno;
        holder = isBusy(error) ? lockHolder(fd) : 0;
        ::close(fd);
        ::close(folder);
        if (!isBusy(error)) {
            errno = error;
            return Outcome::Unavailable;
        }
        if (cancelled())
            return Outcome::Cancelled;
        if (std::chrono::steady_clock::now() >= deadline)
            return Outcome::Busy;
        std::this_thread::sleep_for(retryInterval);
    }
    heldLock = this;
    return Outcome::Held;
}

bool RunLock::lockNewFolder(int parent, const QStringList &names, const QByteArray &emptyRecord)
{
    struct stat parentStatus;
    if (::fstat(parent, &parentStatus) == 0)
        m_parentModified = parentStatus.st_mtim;
    int fd = -1;
    int placeholderFile = -1;
    Identity placeholder{0, 0};
    const auto fill = [&](int folder) {
        // Called again in place when the folders cannot be moved there.
        closeKeepingErrno(fd);
        closeKeepingErrno(placeholderFile);
        placeholderFile = -1;
        // Made in place (the temporary folder lies on another file system),
        // the folders are seen by other runs at once: one may have locked
        // them, and recorded its product there, before this one got as far.
        // Only a lock file this run made is its own, and no record is
        // written over.
        bool made = false;
        fd = openLockFile(folder, made);
        if (fd >= 0 && !made)
            errno = EEXIST;
        if (fd < 0 || !made || !lockFile(fd)
            || !writeNewFileWholeAt(folder, QString::fromLatin1(recordFileName), emptyRecord))
            return false;
        // Kept open until the lock is let go of: while it is, its inode
        // cannot be given to the record that replaces it, which would then
        // pass for it.
        placeholderFile = ::openat(folder, recordFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status;
        if (placeholderFile < 0 || ::fstat(placeholderFile, &status) != 0)
            return false;
        placeholder = {quint64(status.st_dev), quint64(status.st_ino)};
        syncFolderAt(folder);
        return true;
    };
    if (!makeRecordFoldersWhole(parent, names, fill)) {
        closeKeepingErrno(fd);
        closeKeepingErrno(placeholderFile);
        return false;
    }
    m_placeholderFile = placeholderFile;
    m_lock = fd;
    m_madeLockFile = true;
    m_placeholder = placeholder;
    m_madeFolderNames = names;
    m_folders = {parent};
    for (const QString &name : names) {
        const int next = ::openat(m_folders.back(), QFile::encodeName(name).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            break;
        m_folders.push_back(next);
    }
    if (m_folders.size() == size_t(names.size()) + 1 && isLockFileAtPath())
        return true;
    // The new folders were swapped out at once: no lock is held there, and
    // the caller keeps `parent`.
    for (size_t index = 1; index < m_folders.size(); ++index)
        ::close(m_folders.at(index));
    ::close(m_lock);
    m_lock = -1;
    ::close(m_placeholderFile);
    m_placeholderFile = -1;
    m_folders.clear();
    m_madeFolderNames.clear();
    m_placeholder = {0, 0};
    errno = EEXIST;
    return false;
}

bool RunLock::isLockFileAtPath() const
{
    struct stat status;
    return m_lock >= 0 && !m_folders.empty() && ::fstat(m_lock, &status) == 0
            && identityAt(m_folders.back(), lockFileName) == Identity(quint64(status.st_dev), quint64(status.st_ino));
}

bool RunLock::recordIsPlaceholder() const
{
    return m_lock >= 0 && madeRecordFolder() && identityAt(m_folders.back(), recordFileName) == m_placeholder;
}

void RunLock::removeFile()
{
    if (isLockFileAtPath())
        ::unlinkat(m_folders.back(), lockFileName, 0);
    m_madeLockFile = false;
}

void RunLock::release()
{
    if (m_lock >= 0) {
        const int folder = m_folders.back();
        const bool nothingRecorded = recordIsPlaceholder();
        if (nothingRecorded)
            ::unlinkat(folder, recordFileName, 0);
        if ((nothingRecorded || (m_dryRun && m_madeLockFile)) && isLockFileAtPath())
            ::unlinkat(folder, lockFileName, 0);
        // Removing a folder that is not empty fails, and then it stays.
        if (nothingRecorded) {
            bool allRemoved = true;
            for (size_t index = m_folders.size() - 1; index >= 1 && allRemoved; --index) {
                allRemoved
                        = ::unlinkat(m_folders.at(index - 1),
                                     QFile::encodeName(m_madeFolderNames.at(int(index) - 1)).constData(), AT_REMOVEDIR)
                        == 0;
            }
            // Gone again, they leave the folder they were made in as it was.
            if (allRemoved && m_folders.size() > 1) {
                const struct timespec times[2] = {{0, UTIME_OMIT}, m_parentModified};
                ::futimens(m_folders.front(), times);
            }
            syncFolderAt(m_folders.front());
        }
        ::close(m_lock);
        m_lock = -1;
    }
    for (int fd : m_folders)
        ::close(fd);
    m_folders.clear();
    m_madeFolderNames.clear();
    m_madeLockFile = false;
    m_placeholder = {0, 0};
    if (m_placeholderFile >= 0)
        ::close(m_placeholderFile);
    m_placeholderFile = -1;
    if (heldLock == this)
        heldLock = nullptr;
}
