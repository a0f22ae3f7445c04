#include "filehandler.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "log/loghandler.h"
#include "platform/platform.h"
#include "platform/platformtools.h"

static FileHandler *s_instance = nullptr;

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
    return folder.endsWith(QLatin1Char('/')) ? folder + info.fileName()
                                             : folder + QLatin1Char('/') + info.fileName();
}

bool liesInside(const QString &path, const QString &folder)
{
    if (path == folder)
        return true;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix);
}

// `walking` holds the folders on the way down to `folder`: a link back to
// one of them is a loop and is not followed.
qint64 folderSize(const QString &folder, const QString &root, QSet<QString> &walking)
{
    walking.insert(folder);
    qint64 total = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, listingOrder);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().startsWith(QLatin1Char('.')))
            continue;
        QString location = folder + QLatin1Char('/') + entry.fileName();
        if (entry.isSymLink()) {
            location = entry.canonicalFilePath();
            if (location.isEmpty() || !liesInside(location, root))
                continue;
        }
        if (entry.isDir()) {
            if (!walking.contains(location))
                total += folderSize(location, root, walking);
        } else {
            total += entry.size();
        }
    }
    walking.remove(folder);
    return total;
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

// Copies from the current offsets to the end, or to `expectedSize`, the size
// the file had when it was opened. copy_file_range lets the
// kernel copy (or share) the blocks; where it cannot, plain reads and writes
// take over from the same offsets.
bool copyBytes(int in, int out, qint64 expectedSize)
{
    bool kernelCopy = true;
    qint64 copied = 0;
    while (kernelCopy) {
        const ssize_t count = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (count > 0) {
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
        if (count < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL
            && errno != EOPNOTSUPP && errno != EPERM && errno != EBADF)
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
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd() const { return m_fd; }

private:
    const int m_fd;
};

enum class FileCopy { Copied, DestinationExists, Failed };

// Copies the bytes and permission bits of the open regular file `in` to a
// new file at `destination`; something already there is never written
// through or over. Unlike QFile::copy it does not force the new file to
// disk, which makes copying many small files many times faster.
FileCopy copyOpenFile(int in, const struct stat &sourceStatus, const QByteArray &destination)
{
    const int out = ::open(destination.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0)
        return errno == EEXIST ? FileCopy::DestinationExists : FileCopy::Failed;
    bool copied = copyBytes(in, out, qint64(sourceStatus.st_size));
    if (copied && ::fchmod(out, sourceStatus.st_mode & 0777) != 0)
        copied = false;
    if (::close(out) != 0)
        copied = false;
    if (!copied)
        ::unlink(destination.constData());
    return copied ? FileCopy::Copied : FileCopy::Failed;
}

// Opens a copy's source for reading; a FIFO must not block the open.
int openSource(const QString &source)
{
    return ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

// Copies one regular file to a destination where nothing is.
bool copyFile(const QString &source, const QString &destination)
{
    const Descriptor in(openSource(source));
    struct stat sourceStatus;
    if (in.fd() < 0 || ::fstat(in.fd(), &sourceStatus) != 0 || !S_ISREG(sourceStatus.st_mode))
        return false;
    return copyOpenFile(in.fd(), sourceStatus, QFile::encodeName(destination)) == FileCopy::Copied;
}

struct FolderCopy
{
    QSet<QString> walking;  // source folders on the way down: a link back is a loop
    QSet<QString> written;  // destination folders: never read back from them
};

// Copies the visible files and folders of `source` below `destination`,
// following links as the folder listing does, except links that lead back
// into the walk or into the copy, so that the copy always ends.
bool copyFolder(const QString &source, const QString &destination, FolderCopy &state)
{
    if (!QDir().mkpath(destination))
        return false;
    const QString sourceLocation = QFileInfo(source).canonicalFilePath();
    state.walking.insert(sourceLocation);
    state.written.insert(QFileInfo(destination).canonicalFilePath());

    const QDir sourceFolder(source);
    const QString prefix = destination + QLatin1Char('/');
    for (const QFileInfo &file : sourceFolder.entryInfoList(QDir::Files, listingOrder))
        copyFile(file.filePath(), prefix + file.fileName());
    for (const QFileInfo &folder : sourceFolder.entryInfoList(QDir::AllDirs | QDir::NoDotAndDotDot, listingOrder)) {
        const QString location = folder.canonicalFilePath();
        if (!state.walking.contains(location) && !state.written.contains(location))
            copyFolder(folder.filePath(), prefix + folder.fileName(), state);
    }
    state.walking.remove(sourceLocation);
    return true;
}

// The entry is not there, or a parent on its way is no folder.
bool isMissing(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

qint64 clockNow(clockid_t clock)
{
    struct timespec now;
    ::clock_gettime(clock, &now);
    return nanoseconds(now);
}

enum class Removal { Removed, Kept, Failed };

// Removes the file or link `path` itself, never what a link points to. An
// entry that is already gone counts as removed: after a stopped run the
// record may name a little more than is on disk. Under a removal cutoff an
// entry whose status last changed before it was not placed by us and stays.
Removal removeEntry(const QString &path, qint64 cutoff)
{
    const QByteArray name = QFile::encodeName(path);
    // Without a cutoff nothing needs to be known before: one call a file,
    // which counts when a large product is removed.
    if (cutoff > 0) {
        struct stat status;
        if (::lstat(name.constData(), &status) != 0)
            return isMissing(errno) ? Removal::Removed : Removal::Failed;
        if (nanoseconds(status.st_ctim) <= cutoff) {
            logLine(QStringLiteral("FH_KEEP: %1").arg(path));
            return Removal::Kept;
        }
    }
    return ::unlink(name.constData()) == 0 || isMissing(errno) ? Removal::Removed : Removal::Failed;
}

// Removes the visible contents of `folder`. Links are removed as links and
// never followed, so nothing outside the folder is touched. Failures are
// left in place silently, and so are entries kept under `cutoff`; the
// folder's own removal then fails. Folders are not judged by the cutoff:
// every entry added to one changes its status.
void emptyFolder(const QString &folder, qint64 cutoff)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, listingOrder);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            emptyFolder(entry.filePath(), cutoff);
            QDir().rmdir(entry.filePath());
        } else {
            removeEntry(entry.filePath(), cutoff);
        }
    }
}

// Whether `folder` is one of the machine's standard folders (the system
// root, the home folder and the folders the platform constants name) or
// lies above one. Cleanup never removes those, even when they are empty:
// the installer did not create them.
bool isStandardFolderOrAbove(const QString &folder)
{
    initPlatformPaths();
    const QString home = QDir::homePath();
    QStringList standard{systemFolderPath(QStringLiteral("/")), home, Platform::programFiles(),
                         Platform::sharedAppData()};
    for (QString userFolder : {Platform::userAppData(), Platform::localUserAppData(), Platform::desktopFolder()})
        standard.append(userFolder.replace(QLatin1String("$(HOME)"), home));

    const QString location = resolvedPath(folder);
    return std::any_of(standard.cbegin(), standard.cend(),
                       [&location](const QString &path) { return liesInside(resolvedPath(path), location); });
}

// Sets the effective user, then the effective group. A refused switch is no
// error: the folder is then created as we are.
void setEffectiveIds(uid_t user, gid_t group)
{
    const bool userSet = ::seteuid(user) == 0;
    const bool groupSet = ::setegid(group) == 0;
    Q_UNUSED(userSet)
    Q_UNUSED(groupSet)
}

// Runs a scope under the process's real user and group, and switches back
// when it ends, also by an exception.
class RealUserScope
{
public:
    RealUserScope()
        : m_effectiveUser(::geteuid())
        , m_effectiveGroup(::getegid())
    {
        setEffectiveIds(::getuid(), ::getgid());
    }

    ~RealUserScope() { setEffectiveIds(m_effectiveUser, m_effectiveGroup); }

private:
    const uid_t m_effectiveUser;
    const gid_t m_effectiveGroup;
};

} // namespace

FileHandler::FileHandler(QObject *parent)
    : QObject(parent)
{
    s_instance = this;
}

FileHandler *FileHandler::instance()
{
    return s_instance;
}

qint64 FileHandler::fileClockNow()
{
    // A change is stamped with the coarse clock (the time of the last tick)
    // or, on file systems with fine-grained stamps, at times with the
    // precise clock. Neither is ahead of the precise clock read here, so
    // whatever changed before the call is stamped no later than `now`. Once
    // the coarse clock has passed `now`, every later stamp of either kind
    // is strictly later. Reading the coarse clock for `now` would not do: a
    // precise stamp made just before can lie past the last tick.
    const qint64 now = fileClockReading();
    waitForFileClockPast(now);
    return now;
}

qint64 FileHandler::fileClockReading()
{
    return clockNow(CLOCK_REALTIME);
}

void FileHandler::waitForFileClockPast(qint64 moment)
{
    while (clockNow(CLOCK_REALTIME_COARSE) <= moment) {
        const struct timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

QString FileHandler::linkTypeName(LinkType type)
{
    return type == Symlink ? QStringLiteral("symlink") : QStringLiteral("alias");
}

QString FileHandler::bundleFolderPath(const QString &path)
{
    QString folder = path;
    for (int level = 0; level < 3; ++level)
        folder = QFileInfo(folder).absolutePath();
    return folder;
}

bool FileHandler::exists(const QString &path) const
{
    return m_dryRun || QFile::exists(path);
}

qint64 FileHandler::size(const QString &path) const
{
    const QFileInfo info(path);
    if (!info.isDir() && !info.isBundle())
        return info.size();
    const QString root = info.canonicalFilePath();
    QSet<QString> walking;
    return folderSize(root, root, walking);
}

void FileHandler::copy(const QString &source, const QString &destination)
{
    logLine(QStringLiteral("FH_COPY: %1 -> %2").arg(source, destination));
    if (m_dryRun)
        return;

    // Everything that could go wrong with the source is checked before the
    // destination is removed, so a refused copy destroys nothing. A plain
    // file is opened once and copied to a new destination without any
    // lookup before: resolving whole paths for every file of a large payload
    // costs more than copying it.
    const Descriptor in(openSource(source));
    struct stat sourceStatus;
    if (in.fd() < 0 || ::fstat(in.fd(), &sourceStatus) != 0)
        throw QStringLiteral("Could not copy file");
    const bool copiesFolder = !S_ISREG(sourceStatus.st_mode);
    const QByteArray destinationName = QFile::encodeName(destination);
    if (!copiesFolder) {
        const FileCopy copied = copyOpenFile(in.fd(), sourceStatus, destinationName);
        if (copied == FileCopy::Copied)
            return;
        if (copied == FileCopy::Failed)
            throw QStringLiteral("Could not copy file");
    }

    struct stat destinationStatus;
    const bool destinationExists = ::lstat(destinationName.constData(), &destinationStatus) == 0;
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

    if (destinationExists) {
        if (S_ISLNK(destinationStatus.st_mode)) {
            // Replace the link, never the folder or file it points to.
            if (!QFile::remove(destination))
                throw QStringLiteral("Could not remove destination file");
        } else if (S_ISDIR(destinationStatus.st_mode)) {
            deleteFolder(destination, false, true);
        } else if (!QFile::remove(destination)) {
            throw QStringLiteral("Could not remove destination file");
        }
    }

    if (copiesFolder) {
        ++m_folderCopies;
        FolderCopy state;
        if (!copyFolder(source, destination, state))
            throw QStringLiteral("Could not copy file");
    } else if (copyOpenFile(in.fd(), sourceStatus, destinationName) != FileCopy::Copied) {
        throw QStringLiteral("Could not copy file");
    }
}

void FileHandler::deleteFolder(const QString &path, bool cleanup, bool recursive)
{
    logLine(QStringLiteral("FH_DELETE_FOLDER: %1").arg(path));
    if (m_dryRun)
        return;

    bool removed = false;
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        // Already gone, perhaps by a run that was stopped before it could
        // remove the parents: those are still cleaned up.
        removed = isMissing(errno);
    } else if (S_ISLNK(status.st_mode)) {
        // A link where the folder was: it goes, what it points to stays.
        // Under a cutoff it is judged as any link.
        removed = removeEntry(path, m_removalCutoff) == Removal::Removed;
    } else {
        // Without `recursive` a folder that still holds anything (a file
        // the user put there) is kept.
        if (recursive)
            emptyFolder(path, m_removalCutoff);
        removed = QDir().rmdir(path);
    }
    if (!removed || !cleanup)
        return;

    QString folder = QFileInfo(path).absolutePath();
    while (!isStandardFolderOrAbove(folder) && QDir().rmdir(folder)) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
}

void FileHandler::createFolder(const QString &path, bool asUser)
{
    logLine(QStringLiteral("FH_CREATE_FOLDER: %1").arg(path));
    if (m_dryRun)
        return;

    const QFileInfo info(path);
    if (info.isSymLink())
        QFile::remove(path);
    else if (info.exists())
        return;

    std::unique_ptr<RealUserScope> realUser;
    if (asUser)
        realUser = std::make_unique<RealUserScope>();
    if (!QDir(info.absolutePath()).mkpath(info.fileName()))
        throw QStringLiteral("Could not create directory");
}

void FileHandler::createLink(const QString &target, const QString &linkPath, LinkType type)
{
    logLine(QStringLiteral("FH_CREATE_LINK: %1 (%2) -> %3").arg(linkPath, linkTypeName(type), target));
    if (m_dryRun)
        return;

    const QFileInfo info(linkPath);
    if (info.isSymLink() || info.exists())
        QFile::remove(linkPath);
    if (type == Symlink)
        QFile::link(target, linkPath);
    else
        createAlias(target, linkPath);
}

void FileHandler::deleteFile(const QString &path)
{
    logLine(QStringLiteral("FH_DELETE_FILE: %1").arg(path));
    if (m_dryRun)
        return;
    if (removeEntry(path, m_removalCutoff) == Removal::Failed)
        throw QStringLiteral("Could not delete file");
}

void FileHandler::deleteLink(const QString &path)
{
    logLine(QStringLiteral("FH_DELETE_LINK: %1").arg(path));
    if (m_dryRun)
        return;
    if (removeEntry(path, m_removalCutoff) == Removal::Failed)
        throw QStringLiteral("Could not delete link");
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

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw QStringLiteral("Could not create file");
    file.setPermissions(permissions);
    // A full disk shows only as a short write or a failed flush.
    if (file.write(data) != data.size() || !file.flush())
        throw QStringLiteral("Could not create file");
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw QStringLiteral("Could not create file");
}
