#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>

// Opens the folders that installs change without passing through a
// symbolic link. The installer runs as root in folders that users can write
// into, so a link planted on the way would turn any write or deletion
// against a file elsewhere on the machine.
//
// A folder is reached from the deepest standard folder above it (the
// system root, the home folder, the folders the platform names): links at
// or above that folder are the machine's own and are followed; below it
// none is, and meeting one is an error that names it.
class NoFollowFolders
{
    Q_DISABLE_COPY(NoFollowFolders)

public:
    NoFollowFolders() = default;
    ~NoFollowFolders();

    // A descriptor of the folder `path` (absolute), owned here and valid
    // until the next call or forget(). -1 with errno set when a folder on
    // the way is missing or is no folder. Throws the message for a link on
    // the way or a path that is not absolute.
    int open(const QString &path);
    // The same, making the folders that are missing; with `asUser` under
    // the process's real user and group.
    int create(const QString &path, bool asUser);
    // Drops the open folders: call after removing or moving folders.
    void forget();

    // Puts on the disk what was written on every file system that a folder
    // handed out since the last call lies on (syncfs, once each), and
    // forgets them; false when one of them reports a write that failed.
    bool syncFileSystems();
    // Takes over the file systems that `other` handed out folders on.
    void adoptFileSystems(const NoFollowFolders &other);
    // Whether the last open() gave the folder kept from the call before,
    // without looking it up. Checking it again for every file would cost
    // a call each; when a change in it finds nothing (ENOENT), the folder
    // may have been removed since, and a fresh open() tells.
    bool servedKeptFolder() const { return m_servedKept; }

    // Whether `path` lies below a standard folder other than the system
    // root: below the home folder, the program files or application data.
    bool liesBelowNonRootStandardFolder(const QString &path);
    // Whether `path` is a standard folder or lies above one. Those are the
    // machine's, never removed or replaced whatever a manifest says.
    bool isStandardFolderOrAbove(const QString &path);
    // The same for the entry whose status is `status`, by its identity.
    bool isStandardFolder(const struct stat &status);
    // `path` and the folders above it, deepest first, up to the standard
    // folder it lies in (not included).
    QStringList foldersBelowStandardFolder(const QString &path);

private:
    // What becomes of the folders on the way that are not there.
    enum class MissingFolders { Fail, Create, CreateAsUser };

    // The deepest standard folder above `path` that can be opened, opened;
    // the real root when no other is. Standard folders may come and go, so
    // they are opened each time.
    int anchor(const QString &path, QString &anchorPath);
    int reach(const QString &path, MissingFolders missing);
    bool isSystemRoot(const QString &path);
    void followSystemLink(int &from, QString &fromPath, QString &rest);
    int walk(int from, const QString &fromPath, const QString &rest, MissingFolders missing);
    // Keeps a handle on the file system of the folder `fd`, for the sync.
    void noteFileSystem(int fd);
    const QStringList &standardFolders();

    QString m_lastPath;
    int m_lastFolder = -1;
    bool m_servedKept = false;
    QStringList m_standardFolders; // as written and as resolved
    QString m_standardFoldersHome;
    QHash<QPair<quint64, quint64>, QString> m_standardIdentities; // device and inode: a path
    QString m_resolvedRootOf; // the system root as written, and
    QString m_resolvedRoot; // where it leads
    QHash<quint64, int> m_fileSystems; // device: a folder on it, kept open
};

// The mode of every folder we make, exactly: nobody but its owner may
// change what it holds, whatever the creation mask allows. Given at
// mkdirat (the mask can only take bits away) and set again on the open
// folder once it is made.
constexpr mode_t placedFolderMode = 0755;

// The write bits of the group and of others: never on anything root places.
constexpr mode_t othersWriteBits = S_IWGRP | S_IWOTH;

// Whether the entry whose status is `status` belongs to this process's
// user or to root: nobody else put it there.
inline bool ownedByUsOrRoot(const struct stat &status)
{
    return status.st_uid == ::geteuid() || status.st_uid == 0;
}

// Whether users other than the owner may change the entry whose status is
// `status`: it has those bits, and is not a sticky folder (in which nobody
// may move or remove another's entries).
inline bool othersMayChange(const struct stat &status)
{
    return (status.st_mode & othersWriteBits) != 0 && !(S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0);
}

// Takes those bits off the open entry `fd` whose status is `status`, as an
// earlier version may have left them under a lax umask. True when none are
// left; false when they cannot be taken off.
inline bool removeOthersWrite(int fd, const struct stat &status)
{
    return (status.st_mode & othersWriteBits) == 0 || ::fchmod(fd, status.st_mode & 07777 & ~othersWriteBits) == 0;
}

// Splits an absolute path into its folder and its last name.
void splitEntryPath(const QString &path, QString &folder, QString &name);

// Whether the clean path `path` is `folder` or lies below it.
bool liesInside(const QString &path, const QString &folder);
