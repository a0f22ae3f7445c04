#include "record/durablefile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/nofollowfolders.h"

namespace {

const int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The mode asked for, also where the umask took bits away or the entry was
// made before us by someone else's umask.
bool ensureMode(int fd, mode_t mode)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return false;
    return (status.st_mode & 07777) == mode || ::fchmod(fd, mode) == 0;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false;
        written += step;
    }
    return true;
}

// The temporary folder, with every link resolved, when folders made in it
// stay ours until they are moved; empty otherwise. That holds when it and
// each folder above it belong to us or to the system and nobody else may
// move what they hold: not writable by others, or sticky (as /tmp). A
// temporary folder that another user can change, handed down to a
// privileged run, would let that user swap the record folder.
QString privateStagingFolder()
{
    const QString folder = QFileInfo(QDir::tempPath()).canonicalFilePath();
    if (folder.isEmpty())
        return QString();
    for (QString step = folder;; step = QFileInfo(step).absolutePath()) {
        struct stat status;
        if (::lstat(QFile::encodeName(step).constData(), &status) != 0 || !S_ISDIR(status.st_mode)
            || !ownedByUsOrRoot(status) || othersMayChange(status))
            return QString();
        if (QFileInfo(step).isRoot())
            return folder;
    }
}

// Makes `names` below `parent`, each below the one before, and fills the
// deepest; the first must be missing.
bool makeFoldersAndFill(int parent, const QStringList &names, const std::function<bool(int)> &fill)
{
    int folder = parent;
    const auto closeFolder = qScopeGuard([&folder, parent] {
        if (folder != parent)
            ::close(folder);
    });
    for (int index = 0; index < names.size(); ++index) {
        const QByteArray name = QFile::encodeName(names.at(index));
        if (index == 0 && ::mkdirat(parent, name.constData(), recordFolderMode) != 0)
            return false;
        const int next = index == 0 ? ::openat(parent, name.constData(), folderFlags)
                                    : makeRecordFolderAt(folder, names.at(index));
        if (next < 0 || (index == 0 && !ensureMode(next, recordFolderMode))) {
            const int error = errno;
            if (next >= 0)
                ::close(next);
            errno = error;
            return false;
        }
        if (folder != parent)
            ::close(folder);
        folder = next;
    }
    return fill(folder);
}

// Moves `name` of `from` to `to`, never over an entry that is there: another
// process may have made the same folder meanwhile.
bool moveWithoutReplacing(int from, const QByteArray &name, int to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(from, name.constData(), to, name.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    struct stat status;
    if (::fstatat(to, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(from, name.constData(), to, name.constData()) == 0;
}

// A name beside `target` in `folder` that nothing holds.
QByteArray asideName(const QByteArray &target)
{
    return '.' + target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
}

// The file being written, without a name until it is complete where the
// system can do that: a kill then leaves nothing behind in the folder. -1
// where it cannot.
int openNamelessFile(int folder)
{
#ifdef O_TMPFILE
    return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, recordFileMode);
#else
    Q_UNUSED(folder)
    return -1;
#endif
}

// Gives the nameless file `fd` a free name beside `target`.
bool nameFile(int fd, int folder, const QByteArray &target, QByteArray &aside)
{
    const QByteArray descriptorPath = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        aside = asideName(target);
        if (::linkat(AT_FDCWD, descriptorPath.constData(), folder, aside.constData(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// A new file beside `target` with a free name.
int openNamedFile(int folder, const QByteArray &target, QByteArray &aside)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        aside = asideName(target);
        const int fd = ::openat(folder, aside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                recordFileMode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes `bytes` whole into a file of `folder` under a name beside `target`
// and makes them durable; the name goes to `aside`.
bool writeAside(int folder, const QByteArray &target, const QByteArray &bytes, bool nameless, QByteArray &aside)
{
    const int fd = nameless ? openNamelessFile(folder) : openNamedFile(folder, target, aside);
    if (fd < 0)
        return false;
    // The data reaches the disk before the name does: a power loss leaves
    // the previous file or the new one, never an empty one.
    bool written = ensureMode(fd, recordFileMode) && writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (written && nameless)
        written = nameFile(fd, folder, target, aside);
    if (::close(fd) != 0)
        written = false;
    if (!written && !aside.isEmpty()) {
        const int error = errno;
        ::unlinkat(folder, aside.constData(), 0);
        errno = error;
    }
    return written;
}

// Writes the file aside, then gives it its name: over what has it, or only
// where nothing has it (EEXIST otherwise).
bool writeWholeAt(int folder, const QString &name, const QByteArray &bytes, bool replacing)
{
    const QByteArray target = QFile::encodeName(name);
    QByteArray aside;
    if (!writeAside(folder, target, bytes, true, aside)) {
        // Where a file cannot be made without a name, or given one later.
        aside.clear();
        if (!writeAside(folder, target, bytes, false, aside))
            return false;
    }
    const bool named = replacing
            ? ::renameat(folder, aside.constData(), folder, target.constData()) == 0
            : ::renameat2(folder, aside.constData(), folder, target.constData(), RENAME_NOREPLACE) == 0;
    if (named)
        return true;
    const int error = errno;
    ::unlinkat(folder, aside.constData(), 0);
    errno = error;
    return false;
}

} // namespace

bool writeFileWholeAt(int folder, const QString &name, const QByteArray &bytes)
{
    return writeWholeAt(folder, name, bytes, true);
}

bool writeNewFileWholeAt(int folder, const QString &name, const QByteArray &bytes)
{
    return writeWholeAt(folder, name, bytes, false);
}

bool writeFileWhole(const QString &path, const QByteArray &bytes)
{
    const QFileInfo file(path);
    const int folder = ::open(QFile::encodeName(file.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool written = writeFileWholeAt(folder, file.fileName(), bytes);
    ::close(folder);
    return written;
}

int makeRecordFolderAt(int parent, const QString &name)
{
    const QByteArray encoded = QFile::encodeName(name);
    const bool made = ::mkdirat(parent, encoded.constData(), recordFolderMode) == 0;
    if (!made && errno != EEXIST)
        return -1;
    const int fd = ::openat(parent, encoded.constData(), folderFlags);
    if (fd >= 0 && made && !ensureMode(fd, recordFolderMode)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool makeRecordFoldersWhole(int parent, const QStringList &names, const std::function<bool(int deepest)> &fill)
{
    if (names.isEmpty())
        return fill(parent);
    const QString stagingFolder = privateStagingFolder();
    if (!stagingFolder.isEmpty()) {
        QTemporaryDir staging(QDir(stagingFolder).filePath(QStringLiteral("installer-record-XXXXXX")));
        const int stagingFd
                = staging.isValid() ? ::open(QFile::encodeName(staging.path()).constData(), folderFlags) : -1;
        if (stagingFd >= 0) {
            const auto closeStaging = qScopeGuard([stagingFd] { ::close(stagingFd); });
            if (!makeFoldersAndFill(stagingFd, names, fill))
                return false;
            if (moveWithoutReplacing(stagingFd, QFile::encodeName(names.first()), parent)) {
                syncFolderAt(parent);
                return true;
            }
            // Another file system: the folders are made in place.
            if (errno != EXDEV)
                return false;
        }
    }
    if (!makeFoldersAndFill(parent, names, fill))
        return false;
    syncFolderAt(parent);
    return true;
}

int openDeepestFolder(NoFollowFolders &folders, const QString &folder, QStringList &missing)
{
    missing.clear();
    QString existing = QDir::cleanPath(folder);
    struct stat status;
    while (::lstat(QFile::encodeName(existing).constData(), &status) != 0 && errno == ENOENT
           && !QFileInfo(existing).isRoot()) {
        missing.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).absolutePath();
    }
    return folders.open(existing);
}

void removeUnfinishedWritesAt(int folder, const QStringList &names)
{
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!listing) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    QList<QByteArray> unfinished;
    while (const struct dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        for (const QString &target : names) {
            // As asideName makes them: the name, a dot and a number.
            const QByteArray prefix = '.' + QFile::encodeName(target) + '.';
            if (name.size() > prefix.size() && name.startsWith(prefix)
                && std::all_of(name.cbegin() + prefix.size(), name.cend(),
                               [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }))
                unfinished.append(name);
        }
    }
    ::closedir(listing);
    for (const QByteArray &name : qAsConst(unfinished)) {
        struct stat status;
        if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            ::unlinkat(folder, name.constData(), 0);
    }
}

void syncFolderAt(int folder)
{
    ::fsync(folder);
}

void syncFolder(const QString &path)
{
    const int folder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}
