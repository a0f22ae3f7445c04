#include "filehandler.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringBuilder>

#include "log/loghandler.h"
#include "platform/platformtools.h"

static FileHandler *s_instance = nullptr;
static thread_local FileHandler *t_threadInstance = nullptr;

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

// A large file is copied in pieces of this size, and each piece is sent on
// to the disk as soon as it is copied.
const qint64 writeOutPiece = qint64(8) << 20;

// Copies from the current offsets to the end, or to `expectedSize`, the size
// the file had when it was opened. copy_file_range lets the
// kernel copy (or share) the blocks; where it cannot, plain reads and writes
// take over from the same offsets.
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
        const ssize_t count =
                ::copy_file_range(in, nullptr, out, nullptr, large ? size_t(writeOutPiece) : size_t(1) << 30, 0);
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
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// An entry to change: its folder, open without links on the way, and its
// name there.
struct EntryAt
{
    int folder;
    QByteArray name;
    const char *cname() const { return name.constData(); }
};

enum class FileCopy { Copied, DestinationExists, Failed };

// Copies the bytes and permission bits of the open regular file `in` to a
// new file `name` in the open folder `folder`; something already there is
// never written through or over. Unlike QFile::copy it does not force the
// new file to disk, which makes copying many small files many times faster.
// The process's file creation mask, read once while the program's handler
// is made, before any worker thread: reading it means setting it.
static mode_t s_creationMask = 022;

FileCopy copyOpenFile(int in, const struct stat &sourceStatus, const EntryAt &destination)
{
    // A mode that the creation mask leaves alone is given at once; any
    // other is set after the bytes, exactly.
    const mode_t mode = sourceStatus.st_mode & 0777;
    const bool modeAtOnce = (mode & s_creationMask) == 0;
    const int out = ::openat(destination.folder, destination.cname(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, modeAtOnce ? mode : 0600);
    if (out < 0)
        return errno == EEXIST ? FileCopy::DestinationExists : FileCopy::Failed;
    bool copied = copyBytes(in, out, qint64(sourceStatus.st_size));
    if (copied && !modeAtOnce && ::fchmod(out, mode) != 0)
        copied = false;
    if (::close(out) != 0)
        copied = false;
    if (!copied)
        ::unlinkat(destination.folder, destination.cname(), 0);
    return copied ? FileCopy::Copied : FileCopy::Failed;
}

// Opens a copy's source for reading; a FIFO must not block the open.
int openSource(const QString &source)
{
    return ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

// Copies one regular file to a destination where nothing is.
bool copyFile(const QString &source, const EntryAt &destination)
{
    const Descriptor in(openSource(source));
    struct stat sourceStatus;
    if (in.fd() < 0 || ::fstat(in.fd(), &sourceStatus) != 0 || !S_ISREG(sourceStatus.st_mode))
        return false;
    return copyOpenFile(in.fd(), sourceStatus, destination) == FileCopy::Copied;
}

struct FolderCopy
{
    QSet<QString> walking;  // source folders on the way down: a link back is a loop
    QSet<QString> written;  // destination folders: never read back from them
};

// Copies the visible files and folders of `source` into a new folder
// `destination`, following links of the source as the folder listing does,
// except links that lead back into the walk or into the copy, so that the
// copy always ends. The copy is written only through folder handles.
bool copyFolder(const QString &source, const EntryAt &destination, const QString &destinationPath,
                FolderCopy &state)
{
    if (::mkdirat(destination.folder, destination.cname(), 0777) != 0 && errno != EEXIST)
        return false;
    const Descriptor folder(::openat(destination.folder, destination.cname(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd() < 0)
        return false;
    const QString sourceLocation = QFileInfo(source).canonicalFilePath();
    state.walking.insert(sourceLocation);
    state.written.insert(QFileInfo(destinationPath).canonicalFilePath());

    const QDir sourceFolder(source);
    const QString prefix = destinationPath + QLatin1Char('/');
    for (const QFileInfo &file : sourceFolder.entryInfoList(QDir::Files, listingOrder))
        copyFile(file.filePath(), {folder.fd(), QFile::encodeName(file.fileName())});
    for (const QFileInfo &child : sourceFolder.entryInfoList(QDir::AllDirs | QDir::NoDotAndDotDot, listingOrder)) {
        const QString location = child.canonicalFilePath();
        if (!state.walking.contains(location) && !state.written.contains(location))
            copyFolder(child.filePath(), {folder.fd(), QFile::encodeName(child.fileName())},
                       prefix + child.fileName(), state);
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

enum class Removal { Removed, Missing, Kept, Failed };

// Removes the file or link `entry` itself, never what a link points to. An
// entry that is already gone counts as removed: after a stopped run the
// record may name a little more than is on disk. Under a removal cutoff an
// entry whose status last changed before it was not placed by us and stays.
Removal removeEntry(const EntryAt &entry, const QString &path, qint64 cutoff)
{
    // Without a cutoff nothing needs to be known before: one call a file,
    // which counts when a large product is removed.
    if (cutoff > 0) {
        struct stat status;
        if (::fstatat(entry.folder, entry.cname(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return isMissing(errno) ? Removal::Missing : Removal::Failed;
        if (nanoseconds(status.st_ctim) <= cutoff) {
            logLine(QStringLiteral("FH_KEEP: %1").arg(path));
            return Removal::Kept;
        }
    }
    if (::unlinkat(entry.folder, entry.cname(), 0) == 0)
        return Removal::Removed;
    return isMissing(errno) ? Removal::Missing : Removal::Failed;
}

bool isVisibleName(const char *name)
{
    return name[0] != '.';
}

// Removes the visible contents of the folder `entry`, and with
// `hiddenToo` the hidden ones as well, walking it through folder handles:
// links are removed as links and never followed, so nothing outside the
// folder is touched. Failures are left in place silently, and so are
// entries kept under `cutoff`; the folder's own removal then fails.
// Folders are not judged by the cutoff: every entry added to one changes
// its status.
void emptyFolder(const EntryAt &entry, const QString &path, qint64 cutoff, bool hiddenToo = false)
{
    const int fd = ::openat(entry.folder, entry.cname(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return;
    }
    // In name order, so that what is kept is logged the same way each time.
    QList<QPair<QString, bool>> children;
    while (const struct dirent *child = ::readdir(listing)) {
        const bool dots = child->d_name[0] == '.'
                && (child->d_name[1] == '\0' || (child->d_name[1] == '.' && child->d_name[2] == '\0'));
        if (dots || (!hiddenToo && !isVisibleName(child->d_name)))
            continue;
        bool isFolder = child->d_type == DT_DIR;
        if (child->d_type == DT_UNKNOWN) {
            struct stat status;
            isFolder = ::fstatat(fd, child->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
        }
        children.append({QFile::decodeName(child->d_name), isFolder});
    }
    std::sort(children.begin(), children.end(), [](const auto &a, const auto &b) {
        return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    });
    for (const auto &child : qAsConst(children)) {
        const EntryAt inner{fd, QFile::encodeName(child.first)};
        const QString innerPath = path + QLatin1Char('/') + child.first;
        if (child.second) {
            emptyFolder(inner, innerPath, cutoff, hiddenToo);
            ::unlinkat(fd, inner.cname(), AT_REMOVEDIR);
        } else {
            removeEntry(inner, innerPath, cutoff);
        }
    }
    ::closedir(listing);
}

// Where the permission flags of a file give its mode bits.
mode_t modeOf(QFile::Permissions permissions)
{
    const uint flags = uint(permissions);
    return mode_t(((flags >> 12) & 7) << 6 | ((flags >> 4) & 7) << 3 | (flags & 7));
}

} // namespace

FileHandler::FileHandler(QObject *parent)
    : QObject(parent)
{
    s_instance = this;
    s_creationMask = ::umask(0);
    ::umask(s_creationMask);
}

FileHandler::FileHandler(const FileHandler &shared, WorkerTag)
    : m_placedByProduct(shared.m_placedByProduct)
    , m_madeFolders(shared.m_madeFolders)
    , m_dryRun(shared.m_dryRun)
    , m_removalCutoff(shared.m_removalCutoff)
{
}

FileHandler *FileHandler::instance()
{
    return t_threadInstance ? t_threadInstance : s_instance;
}

std::unique_ptr<FileHandler> FileHandler::forWorker() const
{
    return std::unique_ptr<FileHandler>(new FileHandler(*this, WorkerTag()));
}

void FileHandler::adoptWork(const FileHandler &worker)
{
    m_madeFolders.unite(worker.m_madeFolders);
    m_folderCopies += worker.m_folderCopies;
    // Folders it changed may be gone or moved: look them up afresh.
    forgetFolders();
}

FileHandler::ThreadScope::ThreadScope(FileHandler *handler)
    : m_previous(t_threadInstance)
{
    t_threadInstance = handler;
}

FileHandler::ThreadScope::~ThreadScope()
{
    t_threadInstance = m_previous;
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

void FileHandler::setPlacedByProduct(PlacedCheck check)
{
    m_placedByProduct = std::move(check);
    m_madeFolders.clear();
}

int FileHandler::openFolderOf(const QString &path, QString &name)
{
    QString folder;
    splitEntryPath(QDir::cleanPath(path), folder, name);
    return m_folders.open(folder);
}

void FileHandler::forgetFolders()
{
    m_folders.forget();
    m_sources.forget();
}

bool FileHandler::reopenedStaleFolder(const QString &path, QString &name, int &folder)
{
    if (errno != ENOENT || !m_folders.servedKeptFolder())
        return false;
    forgetFolders();
    folder = openFolderOf(path, name);
    return folder >= 0;
}

void FileHandler::makeRoom(int folder, const QString &path, const QByteArray &name)
{
    struct stat status;
    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (m_folders.isStandardFolderOrAbove(path) || m_folders.isStandardFolder(status))
        throw QStringLiteral("Could not replace the standard folder %1").arg(path);
    // A link goes, never the folder or file it points to. A source read
    // through it was read from where it led.
    if (S_ISLNK(status.st_mode)) {
        m_sources.forget();
        if (::unlinkat(folder, name.constData(), 0) != 0 && !isMissing(errno))
            throw QStringLiteral("Could not remove destination file");
        return;
    }
    // A folder's status changes with every entry added to it, so its
    // moment tells nothing about who made it; the folders made here do.
    const bool isFolder = S_ISDIR(status.st_mode);
    const bool placed = (isFolder && m_madeFolders.contains(QDir::cleanPath(path)))
            || (m_placedByProduct && m_placedByProduct(path, nanoseconds(status.st_ctim), isFolder));
    if (!placed) {
        moveAside(folder, path, name);
        return;
    }
    if (isFolder) {
        // The product's folder goes whole, with what the system added to it
        // (a .DS_Store): a copy or link takes its place.
        logLine(QStringLiteral("FH_DELETE_FOLDER: %1").arg(path));
        emptyFolder({folder, name}, path, m_removalCutoff, true);
        const bool removed = ::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0;
        forgetFolders();
        if (!removed)
            throw QStringLiteral("Could not remove destination folder");
    } else if (::unlinkat(folder, name.constData(), 0) != 0 && !isMissing(errno)) {
        throw QStringLiteral("Could not remove destination file");
    }
}

// What the product did not place is never destroyed to make room for what
// it places: it is moved to a free name beside it, where the user finds it.
void FileHandler::moveAside(int folder, const QString &path, const QByteArray &name)
{
    for (int attempt = 1;; ++attempt) {
        QByteArray aside = name + ".before-install";
        if (attempt > 1)
            aside += '-' + QByteArray::number(attempt);
        if (::renameat2(folder, name.constData(), folder, aside.constData(), RENAME_NOREPLACE) == 0) {
            logLine(QStringLiteral("FH_MOVE_ASIDE: %1 -> %2").arg(path, QFile::decodeName(aside)));
            forgetFolders();
            return;
        }
        if (errno != EEXIST || attempt >= 1000)
            throw QStringLiteral("Could not move %1 aside").arg(path);
    }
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
        if (copied == FileCopy::Copied)
            return;
        if (copied == FileCopy::Failed)
            throw QStringLiteral("Could not copy file");
    }

    struct stat destinationStatus;
    const bool destinationExists = ::fstatat(destinationFolder, target.cname(), &destinationStatus,
                                             AT_SYMLINK_NOFOLLOW) == 0;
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
        const bool copied = copyFolder(source, reopened, QDir::cleanPath(destination), state);
        m_madeFolders.insert(QDir::cleanPath(destination));
        if (!copied)
            throw QStringLiteral("Could not copy file");
    } else if (copyOpenFile(in.fd(), sourceStatus, reopened) != FileCopy::Copied) {
        throw QStringLiteral("Could not copy file");
    }
}

void FileHandler::deleteFolder(const QString &path, bool cleanup, bool recursive)
{
    removeFolder(path, cleanup, recursive, false);
}

void FileHandler::deleteCopiedFolder(const QString &path)
{
    removeFolder(path, false, true, true);
}

void FileHandler::removeFolder(const QString &path, bool cleanup, bool recursive, bool hiddenToo)
{
    logLine(QStringLiteral("FH_DELETE_FOLDER: %1").arg(path));
    if (m_dryRun)
        return;
    if (m_folders.isStandardFolderOrAbove(path)) {
        logLine(QStringLiteral("FH_KEEP: %1").arg(path));
        return;
    }

    QString name;
    int folder = openFolderOf(path, name);
    struct stat status;
    bool found = folder >= 0 && ::fstatat(folder, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && folder >= 0 && reopenedStaleFolder(path, name, folder))
        found = ::fstatat(folder, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    const EntryAt entry{folder, QFile::encodeName(name)};
    bool removed = false;
    if (!found) {
        // Already gone, perhaps by a run that was stopped before it could
        // remove the parents: those are still cleaned up.
        removed = isMissing(errno);
    } else if (S_ISLNK(status.st_mode)) {
        // A link where the folder was: it goes, what it points to stays.
        // Under a cutoff it is judged as any link.
        const Removal removal = removeEntry(entry, path, m_removalCutoff);
        removed = removal == Removal::Removed || removal == Removal::Missing;
    } else if (m_folders.isStandardFolder(status)) {
        logLine(QStringLiteral("FH_KEEP: %1").arg(path));
        return;
    } else {
        // Without `recursive` a folder that still holds anything (a file
        // the user put there) is kept.
        if (recursive)
            emptyFolder(entry, path, m_removalCutoff, hiddenToo);
        removed = ::unlinkat(folder, entry.cname(), AT_REMOVEDIR) == 0;
    }
    forgetFolders();
    if (!removed || !cleanup)
        return;

    // The parents go while they are empty; a link on the way up ends the
    // cleanup as a folder that holds something would.
    QString parent = QDir::cleanPath(path);
    try {
        for (;;) {
            QString above;
            splitEntryPath(parent, above, name);
            parent = above;
            if (m_folders.isStandardFolderOrAbove(parent))
                break;
            const int holder = openFolderOf(parent, name);
            if (holder < 0 || ::unlinkat(holder, QFile::encodeName(name).constData(), AT_REMOVEDIR) != 0)
                break;
            forgetFolders();
        }
    } catch (const QString &) {
    }
    forgetFolders();
}

void FileHandler::createFolder(const QString &path, bool asUser)
{
    logLine(QStringLiteral("FH_CREATE_FOLDER: %1").arg(path));
    if (m_dryRun)
        return;

    // A standard folder is the machine's: one that is there, as a folder or
    // as a link to one, stays as it is.
    QString name;
    const int folder = openFolderOf(path, name);
    const bool standard = m_folders.isStandardFolderOrAbove(path);
    if (standard && QFileInfo(path).isDir())
        return;
    struct stat status;
    if (folder >= 0 && ::fstatat(folder, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(status.st_mode))
            return;
        // A link where the folder goes is replaced; anything else stays
        // and the folder is not made.
        if (!S_ISLNK(status.st_mode) || standard)
            throw QStringLiteral("Could not create directory");
        m_sources.forget();
        if (::unlinkat(folder, QFile::encodeName(name).constData(), 0) != 0)
            throw QStringLiteral("Could not create directory");
    }
    if (m_folders.create(path, asUser) < 0)
        throw QStringLiteral("Could not create directory");
    m_madeFolders.insert(QDir::cleanPath(path));
}

void FileHandler::createLink(const QString &target, const QString &linkPath, LinkType type)
{
    logLine(QStringLiteral("FH_CREATE_LINK: %1 (%2) -> %3").arg(linkPath, linkTypeName(type), target));
    if (m_dryRun)
        return;

    QString name;
    int folder = openFolderOf(linkPath, name);
    if (folder < 0 || name.isEmpty())
        throw QStringLiteral("Could not create link");
    const QByteArray encoded = QFile::encodeName(name);
    makeRoom(folder, linkPath, encoded);
    folder = openFolderOf(linkPath, name);
    if (type == Symlink) {
        const QByteArray targetName = QFile::encodeName(target);
        bool linked = folder >= 0 && ::symlinkat(targetName.constData(), folder, encoded.constData()) == 0;
        if (!linked && folder >= 0 && reopenedStaleFolder(linkPath, name, folder))
            linked = ::symlinkat(targetName.constData(), folder, encoded.constData()) == 0;
        if (!linked)
            throw QStringLiteral("Could not create link");
    } else {
        createAlias(target, linkPath);
        forgetFolders();
    }
}

void FileHandler::removeFileOrLink(const QString &path, const QString &failure, bool linksOnly)
{
    if (m_dryRun)
        return;
    // A standard folder that is a link (a Desktop kept elsewhere) is the
    // user's, whatever the manifest names.
    if (m_folders.isStandardFolderOrAbove(path)) {
        logLine(QStringLiteral("FH_KEEP: %1").arg(path));
        return;
    }
    QString name;
    int folder = openFolderOf(path, name);
    // A folder on the way that is gone took the entry with it.
    if (folder < 0) {
        if (isMissing(errno))
            return;
        throw failure;
    }
    // Links and aliases are symbolic links here: a file of the user's that
    // took a link's name is not one and stays.
    struct stat status;
    if (linksOnly && ::fstatat(folder, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && !S_ISLNK(status.st_mode) && !S_ISDIR(status.st_mode)) {
        logLine(QStringLiteral("FH_KEEP: %1").arg(path));
        return;
    }
    // A link removed may have led to the folder sources are read from.
    m_sources.forget();
    Removal removal = removeEntry({folder, QFile::encodeName(name)}, path, m_removalCutoff);
    if (removal == Removal::Missing && reopenedStaleFolder(path, name, folder))
        removal = removeEntry({folder, QFile::encodeName(name)}, path, m_removalCutoff);
    if (removal == Removal::Failed)
        throw failure;
}

void FileHandler::deleteFile(const QString &path)
{
    logLine(QLatin1String("FH_DELETE_FILE: ") % path);
    removeFileOrLink(path, QStringLiteral("Could not delete file"), false);
}

void FileHandler::deleteLink(const QString &path)
{
    logLine(QStringLiteral("FH_DELETE_LINK: %1").arg(path));
    removeFileOrLink(path, QStringLiteral("Could not delete link"), true);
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
    bool written = writeAll(out, data.constData(), data.size()) && ::fchmod(out, modeOf(permissions)) == 0;
    if (::close(out) != 0)
        written = false;
    if (!written) {
        ::unlinkat(folder, encoded.constData(), 0);
        throw QStringLiteral("Could not create file");
    }
}
