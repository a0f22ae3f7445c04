#include "nofollowfolders.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include "platform/platform.h"

namespace {

const int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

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

QString linkMessage(const QString &link)
{
    return QStringLiteral("Refused to pass through the symbolic link %1").arg(link);
}

// Opens `name` below `folder` as a folder, never following a link. A link
// throws; anything else that fails leaves -1 and errno.
int openChild(int folder, const QString &folderPath, const QString &name)
{
    const QByteArray encoded = QFile::encodeName(name);
    const int fd = ::openat(folder, encoded.constData(), folderFlags | O_NOFOLLOW);
    if (fd >= 0)
        return fd;
    const int error = errno;
    struct stat status;
    if ((error == ELOOP || error == ENOTDIR)
        && ::fstatat(folder, encoded.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
        throw linkMessage(folderPath + QLatin1Char('/') + name);
    errno = error;
    return -1;
}

// The whole rest of the way in one call where the kernel can refuse links
// itself; -2 where it cannot, so that the walk goes step by step.
int openBeneath(int from, const QString &rest)
{
#ifdef SYS_openat2
    struct open_how how = {};
    how.flags = folderFlags;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, from, QFile::encodeName(rest).constData(), &how, sizeof how);
    if (fd >= 0)
        return int(fd);
    if (errno != ENOSYS && errno != EPERM)
        return -1;
#else
    Q_UNUSED(from)
    Q_UNUSED(rest)
#endif
    return -2;
}

} // namespace

void splitEntryPath(const QString &path, QString &folder, QString &name)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    folder = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    name = path.mid(slash + 1);
}

bool liesInside(const QString &path, const QString &folder)
{
    if (path == folder || folder == QLatin1String("/"))
        return true;
    return path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/');
}

NoFollowFolders::~NoFollowFolders()
{
    forget();
    for (const int fd : qAsConst(m_fileSystems))
        ::close(fd);
}

// One call a folder, not a file: the folder last handed out serves the
// files in it without coming here.
void NoFollowFolders::noteFileSystem(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0 || m_fileSystems.contains(quint64(status.st_dev)))
        return;
    const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept >= 0)
        m_fileSystems.insert(quint64(status.st_dev), kept);
}

void NoFollowFolders::adoptFileSystems(const NoFollowFolders &other)
{
    for (auto it = other.m_fileSystems.constBegin(); it != other.m_fileSystems.constEnd(); ++it) {
        if (m_fileSystems.contains(it.key()))
            continue;
        const int kept = ::fcntl(it.value(), F_DUPFD_CLOEXEC, 0);
        if (kept >= 0)
            m_fileSystems.insert(it.key(), kept);
    }
}

// One syncfs for each file system costs less than syncing each file as it
// is written: the file system writes out all of it in one go, and its
// journal once (measured with 20,000 small files and with large ones).
bool NoFollowFolders::syncFileSystems()
{
    bool synced = true;
    for (const int fd : qAsConst(m_fileSystems)) {
        if (::syncfs(fd) != 0)
            synced = false;
        ::close(fd);
    }
    m_fileSystems.clear();
    return synced;
}

void NoFollowFolders::forget()
{
    if (m_lastFolder >= 0)
        ::close(m_lastFolder);
    m_lastFolder = -1;
    m_lastPath.clear();
}

const QStringList &NoFollowFolders::standardFolders()
{
    // The home folder is read each time: a test, or a relaunched copy,
    // may set another.
    const QString home = QDir::homePath();
    if (!m_standardFolders.isEmpty() && home == m_standardFoldersHome)
        return m_standardFolders;
    m_standardFolders.clear();
    m_standardFoldersHome = home;
    initPlatformPaths();
    QStringList folders{systemFolderPath(QStringLiteral("/")), home, Platform::programFiles(),
                        Platform::sharedAppData()};
    for (QString userFolder : {Platform::userAppData(), Platform::localUserAppData(), Platform::desktopFolder()})
        folders.append(userFolder.replace(QLatin1String("$(HOME)"), home));
    for (const QString &folder : qAsConst(folders)) {
        const QString written = QDir::cleanPath(folder);
        const QString resolved = QFileInfo(written).canonicalFilePath();
        m_standardFolders.append(written);
        if (!resolved.isEmpty() && resolved != written)
            m_standardFolders.append(resolved);
    }
    // The deepest first: it is the one a path is reached from.
    std::sort(m_standardFolders.begin(), m_standardFolders.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    m_standardFolders.removeDuplicates();
    m_standardIdentities.clear();
    for (const QString &folder : qAsConst(m_standardFolders)) {
        for (QString above = folder;; above = QFileInfo(above).path()) {
            struct stat status;
            if (::stat(QFile::encodeName(above).constData(), &status) == 0)
                m_standardIdentities.insert({quint64(status.st_dev), quint64(status.st_ino)}, above);
            if (above == QLatin1String("/"))
                break;
        }
    }
    return m_standardFolders;
}

bool NoFollowFolders::liesBelowNonRootStandardFolder(const QString &path)
{
    const QString location = QDir::cleanPath(path);
    const QStringList &folders = standardFolders();
    return std::any_of(folders.cbegin(), folders.cend(), [&](const QString &folder) {
        return !isSystemRoot(folder) && location != folder && liesInside(location, folder);
    });
}

// By identity, for a path that spells a standard folder otherwise (another
// case on a file system that ignores it, another mount). A match is looked
// at again: a folder removed since may have left its number to another.
bool NoFollowFolders::isStandardFolder(const struct stat &status)
{
    if (!S_ISDIR(status.st_mode))
        return false;
    standardFolders();
    const QString folder = m_standardIdentities.value({quint64(status.st_dev), quint64(status.st_ino)});
    struct stat standard;
    return !folder.isEmpty() && ::stat(QFile::encodeName(folder).constData(), &standard) == 0
            && standard.st_dev == status.st_dev && standard.st_ino == status.st_ino;
}

bool NoFollowFolders::isStandardFolderOrAbove(const QString &path)
{
    const QString location = QDir::cleanPath(path);
    const QStringList &folders = standardFolders();
    return std::any_of(folders.cbegin(), folders.cend(),
                       [&location](const QString &folder) { return liesInside(folder, location); });
}

int NoFollowFolders::anchor(const QString &path, QString &anchorPath)
{
    for (const QString &folder : standardFolders()) {
        if (!liesInside(path, folder))
            continue;
        const int fd = ::open(QFile::encodeName(folder).constData(), folderFlags);
        if (fd >= 0) {
            anchorPath = folder;
            return fd;
        }
    }
    anchorPath = QStringLiteral("/");
    return ::open("/", folderFlags);
}

bool NoFollowFolders::isSystemRoot(const QString &path)
{
    const QString root = QDir::cleanPath(systemFolderPath(QStringLiteral("/")));
    if (path == QLatin1String("/") || path == root)
        return true;
    // Resolved once for each root, not once for each folder made.
    if (root != m_resolvedRootOf) {
        m_resolvedRootOf = root;
        m_resolvedRoot = QFileInfo(root).canonicalFilePath();
    }
    return path == m_resolvedRoot;
}

// The system keeps links of its own at its root: /etc, /tmp and /var lead
// into /private on macOS, /bin and /lib into /usr on merged systems. A link
// there that only root could have made (root's, in a root folder nobody
// else may write into) is followed as the root itself is.
void NoFollowFolders::followSystemLink(int &from, QString &fromPath, QString &rest)
{
    if (!isSystemRoot(fromPath))
        return;
    const QStringList names = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (names.isEmpty())
        return;
    const QByteArray first = QFile::encodeName(names.first());
    struct stat link;
    struct stat root;
    if (::fstatat(from, first.constData(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)
        || link.st_uid != 0 || ::fstat(from, &root) != 0 || root.st_uid != 0 || (root.st_mode & 022) != 0)
        return;
    const int target = ::openat(from, first.constData(), folderFlags);
    if (target < 0)
        return;
    ::close(from);
    from = target;
    fromPath = (fromPath == QLatin1String("/") ? QString() : fromPath) + QLatin1Char('/') + names.first();
    rest = rest.mid(rest.indexOf(names.first()) + names.first().size());
}

int NoFollowFolders::walk(int from, const QString &fromPath, const QString &rest, MissingFolders missing)
{
    int current = from;
    const auto closeCurrent = [&current, from] {
        if (current != from)
            ::close(current);
    };
    QString currentPath = fromPath == QLatin1String("/") ? QString() : fromPath;
    std::unique_ptr<RealUserScope> realUser;
    for (const QString &name : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        int next = -1;
        try {
            next = openChild(current, currentPath, name);
            if (next < 0 && errno == ENOENT && missing != MissingFolders::Fail) {
                if (missing == MissingFolders::CreateAsUser && !realUser)
                    realUser = std::make_unique<RealUserScope>();
                const bool made = ::mkdirat(current, QFile::encodeName(name).constData(), placedFolderMode) == 0;
                if (made || errno == EEXIST)
                    next = openChild(current, currentPath, name);
                if (made && next >= 0)
                    ::fchmod(next, placedFolderMode);
            }
        } catch (...) {
            closeCurrent();
            throw;
        }
        const int error = errno;
        closeCurrent();
        if (next < 0) {
            errno = error;
            return -1;
        }
        current = next;
        currentPath += QLatin1Char('/') + name;
    }
    return current == from ? ::dup(from) : current;
}

int NoFollowFolders::open(const QString &path)
{
    return reach(path, MissingFolders::Fail);
}

int NoFollowFolders::create(const QString &path, bool asUser)
{
    return reach(path, asUser ? MissingFolders::CreateAsUser : MissingFolders::Create);
}

int NoFollowFolders::reach(const QString &path, MissingFolders missing)
{
    const bool create = missing != MissingFolders::Fail;
    // The kept folder's path is clean and absolute: the same path, as the
    // next file in that folder names it, is served before any cleaning.
    m_servedKept = !create && m_lastFolder >= 0 && path == m_lastPath;
    if (m_servedKept)
        return m_lastFolder;
    if (!QDir::isAbsolutePath(path))
        throw QStringLiteral("The path \"%1\" is not absolute.").arg(path);
    const QString folder = QDir::cleanPath(path);
    // The last folder serves the next file in it without a lookup. Folders
    // to be made are always looked up: the one kept may have been removed.
    m_servedKept = !create && folder == m_lastPath && m_lastFolder >= 0;
    if (m_servedKept)
        return m_lastFolder;

    QString anchorPath;
    int from = anchor(folder, anchorPath);
    if (from < 0)
        return -1;
    const auto closeAnchor = qScopeGuard([&from] { ::close(from); });
    QString rest = folder.mid(anchorPath.size());
    followSystemLink(from, anchorPath, rest);
    int fd = openBeneath(from,
                         rest.isEmpty() ? QStringLiteral(".") : rest.mid(rest.startsWith(QLatin1Char('/')) ? 1 : 0));
    // A missing folder is made step by step; a link is found and named by
    // the same steps.
    if (fd == -1 && (errno == ELOOP || (errno == ENOENT && create)))
        fd = -2;
    if (fd == -2)
        fd = walk(from, anchorPath, rest, missing);
    if (fd < 0)
        return -1;
    noteFileSystem(fd);
    if (m_lastFolder >= 0)
        ::close(m_lastFolder);
    m_lastFolder = fd;
    m_lastPath = folder;
    return fd;
}

QStringList NoFollowFolders::foldersBelowStandardFolder(const QString &path)
{
    QStringList folders;
    for (QString folder = QDir::cleanPath(path); !isStandardFolderOrAbove(folder);) {
        folders.append(folder);
        QString above;
        QString name;
        splitEntryPath(folder, above, name);
        folder = above;
    }
    return folders;
}
