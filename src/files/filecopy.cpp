#include "filehandler.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringBuilder>

#include "files/nofollowentries.h"
#include "log/loghandler.h"

namespace {

const QDir::SortFlags listingOrder = QDir::Name | QDir::IgnoreCase;

// Where `path` is on disk with every link of its existing part resolved;
// the part that does not exist yet is appended as written.
QString resolvedPath(const QString &path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        if (info.absolutePath() == existing)
            break;
        rest = info.fileName() + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
        existing = info.absolutePath();
    }
    const QString base = QFileInfo(existing).canonicalFilePath();
    if (rest.isEmpty())
        return base;
    return base.endsWith(QLatin1Char('/')) ? base + rest : base + QLatin1Char('/') + rest;
}

// Where the entry `path` itself lies, its own name not resolved: a link is
// located where the link is, not where it points.
QString entryLocation(const QString &path)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString folder = resolvedPath(info.absolutePath());
    return folder.endsWith(QLatin1Char('/')) ? folder + info.fileName() : folder + QLatin1Char('/') + info.fileName();
}

bool writeAll(int out, const char *data, ssize_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(out, data, size_t(length));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

// A large file is copied in pieces of this size, and each piece is sent on
// to the disk as soon as it is copied.
const qint64 writeOutPiece = qint64(8) << 20;

// Copies from the current offsets to the end, or to `expectedSize`, the size
// the file had when it was opened. copy_file_range lets the kernel copy (or
// share) the blocks; where it cannot, plain reads and writes take over from
// the same offsets.
//
// The system writes what was copied to the disk only once much of it waits,
// or at a sync: a large install would wait for all of it at the end. The
// pieces of a large file start their way to the disk while the next ones
// are copied instead (without waiting for them: that costs no time here).
bool copyBytes(int in, int out, qint64 expectedSize)
{
    bool kernelCopy = true;
    qint64 copied = 0;
    const bool large = expectedSize > writeOutPiece;
    while (kernelCopy) {
        const ssize_t count
                = ::copy_file_range(in, nullptr, out, nullptr, large ? size_t(writeOutPiece) : size_t(1) << 30, 0);
        if (count > 0) {
            if (large)
                ::sync_file_range(out, copied, count, SYNC_FILE_RANGE_WRITE);
            copied += count;
            // The size the file had when opened is reached: one call less
            // per file than asking the kernel until it reports the end.
            if (copied == expectedSize)
                return true;
            continue;
        }
        // Some files (those of /proc, for one) report no bytes to the kernel
        // copy although they have some: read those the plain way.
        if (count == 0 && copied > 0)
            return true;
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM
            && errno != EBADF)
            return false;
        kernelCopy = false;
    }

    char buffer[128 * 1024];
    for (;;) {
        const ssize_t count = ::read(in, buffer, sizeof buffer);
        if (count == 0)
            return true;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!writeAll(out, buffer, count))
            return false;
    }
}

// Closes a file descriptor when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

enum class FileCopy { Copied, DestinationExists, Failed };

// The process's file creation mask, read once while the program's handler
// is made, before any worker thread: reading it means setting it.
mode_t s_creationMask = 022;

// The mode a copy of the payload file with `sourceStatus` gets. We run as
// root: nobody else may write what we place, whatever the payload (a FAT
// stick makes everything 0777) says, or a user could change a program that
// root later runs. A setuid or setgid bit stays only on a payload file that
// is root's: a user must not get a program that runs as root by planting one.
mode_t placedFileMode(const struct stat &sourceStatus)
{
    const mode_t special = sourceStatus.st_uid == 0 ? sourceStatus.st_mode & (S_ISUID | S_ISGID) : 0;
    return (sourceStatus.st_mode & 0777 & ~othersWriteBits) | special;
}

// Copies the bytes and permission bits of the open regular file `in` to the
// new file `destination`; something already there is never written through
// or over. Unlike QFile::copy it does not force the new file to disk, which
// makes copying many small files many times faster.
FileCopy copyOpenFile(int in, const struct stat &sourceStatus, const EntryAt &destination)
{
    // A mode that the creation mask leaves alone is given at once; any
    // other is set after the bytes, exactly. So are setuid and setgid bits,
    // which writing clears.
    const mode_t mode = placedFileMode(sourceStatus);
    const bool modeAtOnce = (mode & (s_creationMask | S_ISUID | S_ISGID)) == 0;
    const int out = ::openat(destination.folder, destination.cname(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, modeAtOnce ? mode : 0600);
    if (out < 0)
        return errno == EEXIST ? FileCopy::DestinationExists : FileCopy::Failed;
    bool copied = copyBytes(in, out, qint64(sourceStatus.st_size));
    // The run syncs what it placed before its record says complete: a small
    // file starts on its way to the disk now, while the next ones are
    // copied, so that the sync at the end waits for little (a large one has
    // started piece by piece already).
    if (copied && sourceStatus.st_size <= writeOutPiece)
        ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (copied && !modeAtOnce && ::fchmod(out, mode) != 0)
        copied = false;
    int error = copied ? 0 : errno;
    if (::close(out) != 0 && copied) {
        copied = false;
        error = errno;
    }
    if (!copied) {
        ::unlinkat(destination.folder, destination.cname(), 0);
        // The reason of the failure, not of the clearing up.
        errno = error;
    }
    return copied ? FileCopy::Copied : FileCopy::Failed;
}

// Opens a copy's source for reading; a FIFO must not block the open.
int openSource(const QString &source)
{
    return ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

// Copies one regular file to a destination where nothing is; false with
// errno set when it cannot.
bool copyFile(const QString &source, const EntryAt &destination)
{
    const Descriptor in(openSource(source));
    struct stat sourceStatus;
    if (in.fd() < 0 || ::fstat(in.fd(), &sourceStatus) != 0)
        return false;
    if (!S_ISREG(sourceStatus.st_mode)) {
        errno = EINVAL;
        return false;
    }
    return copyOpenFile(in.fd(), sourceStatus, destination) == FileCopy::Copied;
}

struct FolderCopy
{
    QSet<QString> walking; // source folders on the way down: a link back is a loop
    QSet<QString> written; // destination folders: never read back from them
    // Files and folders met, those that could not be copied, and the first
    // of them with the system's reason.
    int entries = 0;
    int failures = 0;
    QString firstFailure;

    void fail(const QString &path, int error)
    {
        if (failures++ == 0)
            firstFailure = QStringLiteral("%1 (%2)").arg(path, QString::fromLocal8Bit(std::strerror(error)));
    }
};

// Copies the visible files and folders of `source` into a new folder
// `destination`, following links of the source as the folder listing does,
// except links that lead back into the walk or into the copy, so that the
// copy always ends. The copy is written only through folder handles. What
// cannot be copied is counted in `state` and the copy goes on: the caller
// fails the whole copy then.
void copyFolder(const QString &source, const EntryAt &destination, const QString &destinationPath, FolderCopy &state)
{
    ++state.entries;
    const bool made = ::mkdirat(destination.folder, destination.cname(), placedFolderMode) == 0;
    const Descriptor folder((made || errno == EEXIST) ? ::openat(destination.folder, destination.cname(),
                                                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                                      : -1);
    if (folder.fd() < 0) {
        state.fail(destinationPath, errno);
        return;
    }
    if (made)
        ::fchmod(folder.fd(), placedFolderMode);
    // The listing below cannot tell an unreadable folder from an empty one.
    const QByteArray encodedSource = QFile::encodeName(source);
    if (::faccessat(AT_FDCWD, encodedSource.constData(), R_OK | X_OK, AT_EACCESS) != 0) {
        state.fail(source, errno);
        return;
    }
    const QString sourceLocation = QFileInfo(source).canonicalFilePath();
    state.walking.insert(sourceLocation);
    state.written.insert(QFileInfo(destinationPath).canonicalFilePath());

    const QDir sourceFolder(source);
    const QString prefix = destinationPath + QLatin1Char('/');
    for (const QFileInfo &file : sourceFolder.entryInfoList(QDir::Files, listingOrder)) {
        ++state.entries;
        if (!copyFile(file.filePath(), {folder.fd(), QFile::encodeName(file.fileName())}))
            state.fail(prefix + file.fileName(), errno);
    }
    for (const QFileInfo &child : sourceFolder.entryInfoList(QDir::AllDirs | QDir::NoDotAndDotDot, listingOrder)) {
        const QString location = child.canonicalFilePath();
        if (!state.walking.contains(location) && !state.written.contains(location))
            copyFolder(child.filePath(), {folder.fd(), QFile::encodeName(child.fileName())}, prefix + child.fileName(),
                       state);
    }
    state.walking.remove(sourceLocation);
}

// Where the permission flags of a file give its mode bits.
mode_t modeOf(QFile::Permissions permissions)
{
    const uint flags = uint(permissions);
    return mode_t(((flags >> 12) & 7) << 6 | ((flags >> 4) & 7) << 3 | (flags & 7));
}

} // namespace

void FileHandler::readCreationMask()
{
    s_creationMask = ::umask(0);
    ::umask(s_creationMask);
}

void FileHandler::copy(const QString &source, const QString &destination)
{
    copyOpened(-1, source, destination);
}

bool FileHandler::copyIfSourceExists(const QString &source, const QString &destination)
{
    if (m_dryRun) {
        copyOpened(-1, source, destination);
        return true;
    }
    const int in = m_sources.open(source);
    if (in < 0 && (errno == ENOENT || errno == ENOTDIR))
        return false;
    copyOpened(in, source, destination);
    return true;
}

void FileHandler::copyOpened(int openedSource, const QString &source, const QString &destination)
{
    Descriptor opened(openedSource);
    // Put together in one piece, as the line of every file of a product is.
    logLine(QLatin1String("FH_COPY: ") % source % QLatin1String(" -> ") % destination);
    if (m_dryRun)
        return;

    // Everything that could go wrong with the source is checked before the
    // destination is touched, so a refused copy destroys nothing. A plain
    // file is opened once and copied to a new destination in its open
    // folder without any lookup before: resolving whole paths for every
    // file of a large payload costs more than copying it.
    const Descriptor in(opened.fd() >= 0 ? opened.release() : m_sources.open(source));
    struct stat sourceStatus;
    if (in.fd() < 0 || ::fstat(in.fd(), &sourceStatus) != 0)
        throw QStringLiteral("Could not copy file");
    const bool copiesFolder = !S_ISREG(sourceStatus.st_mode);
    QString name;
    QString folder;
    splitEntryPath(QDir::cleanPath(destination), folder, name);
    int destinationFolder = copiesFolder ? m_folders.create(folder, false) : m_folders.open(folder);
    if (destinationFolder < 0 || name.isEmpty())
        throw QStringLiteral("Could not copy file");
    EntryAt target{destinationFolder, QFile::encodeName(name)};
    if (!copiesFolder) {
        FileCopy copied = copyOpenFile(in.fd(), sourceStatus, target);
        if (copied == FileCopy::Failed && reopenedStaleFolder(destination, name, destinationFolder)) {
            target.folder = destinationFolder;
            copied = copyOpenFile(in.fd(), sourceStatus, target);
        }
        if (copied == FileCopy::Copied) {
            noteMade(target.folder, target.name);
            return;
        }
        if (copied == FileCopy::Failed)
            throw QStringLiteral("Could not copy file");
    }

    struct stat destinationStatus;
    const bool destinationExists
            = ::fstatat(destinationFolder, target.cname(), &destinationStatus, AT_SYMLINK_NOFOLLOW) == 0;
    if (copiesFolder) {
        if (liesInside(entryLocation(destination), QFileInfo(source).canonicalFilePath()))
            throw QStringLiteral("Could not copy a folder into itself");
    } else if (destinationExists && destinationStatus.st_dev == sourceStatus.st_dev
               && destinationStatus.st_ino == sourceStatus.st_ino
               && entryLocation(destination) == QFileInfo(source).canonicalFilePath()) {
        // The destination is the source itself (a hard link is another
        // entry and may go).
        throw QStringLiteral("Could not copy file");
    }

    if (destinationExists)
        makeRoom(destinationFolder, destination, target.name);
    // Making room may have closed the open folders.
    const EntryAt reopened{copiesFolder ? m_folders.create(folder, false) : m_folders.open(folder), target.name};
    if (reopened.folder < 0)
        throw QStringLiteral("Could not copy file");

    if (copiesFolder) {
        ++m_folderCopies;
        FolderCopy state;
        copyFolder(source, reopened, QDir::cleanPath(destination), state);
        m_madeFolders.insert(QDir::cleanPath(destination));
        // A part of a folder (a bundle without its program) is no copy of it.
        if (state.failures > 0)
            throw QStringLiteral("Could not copy %1 of %2 entries of %3; the first: %4")
                    .arg(state.failures)
                    .arg(state.entries)
                    .arg(destination, state.firstFailure);
    } else if (copyOpenFile(in.fd(), sourceStatus, reopened) != FileCopy::Copied) {
        throw QStringLiteral("Could not copy file");
    } else {
        noteMade(reopened.folder, reopened.name);
    }
}

QByteArray FileHandler::readFile(const QString &path)
{
    logLine(QStringLiteral("FH_READ_FILE: %1").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw QStringLiteral("Could not read file");
    return file.readAll();
}

void FileHandler::writeFile(const QString &path, const QByteArray &data, QFile::Permissions permissions)
{
    logLine(QStringLiteral("FH_WRITE_FILE: %1").arg(path));
    if (m_dryRun)
        return;

    // A new file in the open folder, as a copy is: never written through a
    // link or into a file that is there.
    QString name;
    int folder = openFolderOf(path, name);
    if (folder < 0 || name.isEmpty())
        throw QStringLiteral("Could not create file");
    const QByteArray encoded = QFile::encodeName(name);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    int out = ::openat(folder, encoded.constData(), flags, 0600);
    if (out < 0 && reopenedStaleFolder(path, name, folder))
        out = ::openat(folder, encoded.constData(), flags, 0600);
    if (out < 0 && errno == EEXIST) {
        makeRoom(folder, path, encoded);
        folder = openFolderOf(path, name);
        out = folder < 0 ? -1 : ::openat(folder, encoded.constData(), flags, 0600);
    }
    if (out < 0)
        throw QStringLiteral("Could not create file");
    // A full disk shows only as a short write or a failed close.
    bool written = writeAll(out, data.constData(), data.size())
            && ::fchmod(out, modeOf(permissions) & ~othersWriteBits) == 0;
    if (::close(out) != 0)
        written = false;
    if (!written) {
        ::unlinkat(folder, encoded.constData(), 0);
        throw QStringLiteral("Could not create file");
    }
    noteMade(folder, encoded);
}
