#include "filehandler.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QStringBuilder>

#include "files/nofollowentries.h"
#include "log/loghandler.h"

Removal FileHandler::removeOrSetAside(const EntryAt &entry, const QString &path)
{
    if (!m_setAside)
        return removeEntry(entry);
    if (setAsideEntry(entry.folder, path, entry.name))
        return Removal::Removed;
    return isMissing(errno) ? Removal::Missing : Removal::Failed;
}

bool FileHandler::removeFolderWhole(const EntryAt &entry, const QString &path)
{
    emptyFolder(entry, path, HiddenEntries::Removed, [](const EntryAt &file, const QString &) { removeEntry(file); });
    return ::unlinkat(entry.folder, entry.cname(), AT_REMOVEDIR) == 0;
}

bool FileHandler::holdsHiddenEntries(const EntryAt &entry) const
{
    bool hidden = false;
    forEachEntry(entry, [&](int listed, const struct dirent &child) {
        const QByteArray name(child.d_name);
        if (m_setAside && m_setAside->isAsideName(name))
            return true;
        hidden = name.startsWith('.')
                || ((child.d_type == DT_DIR || child.d_type == DT_UNKNOWN) && holdsHiddenEntries({listed, name}));
        return !hidden;
    });
    return hidden;
}

bool FileHandler::holdsOnlySetAside(const EntryAt &entry) const
{
    bool onlyOurs = true;
    const bool listed = forEachEntry(entry, [&](int, const struct dirent &child) {
        onlyOurs = m_setAside && m_setAside->isAsideName(QByteArray(child.d_name));
        return onlyOurs;
    });
    return listed && onlyOurs;
}

void FileHandler::deleteCopiedFolder(const QString &path)
{
    deleteFolder(path, Recursive | HiddenEntriesToo);
}

void FileHandler::deleteFolder(const QString &path, FolderRemoval how, int removableFolders)
{
    logLine(QStringLiteral("FH_DELETE_FOLDER: %1").arg(path));
    if (m_dryRun)
        return;
    if (m_folders.isStandardFolderOrAbove(path) || removableFolders == 0) {
        logLine(QStringLiteral("FH_KEEP: %1").arg(path));
        return;
    }

    QString name;
    int folder = openFolderOf(path, name);
    struct stat status;
    bool found
            = folder >= 0 && ::fstatat(folder, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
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
        const Removal removal = removeOrSetAside(entry, path);
        removed = removal == Removal::Removed || removal == Removal::Missing;
    } else if (m_folders.isStandardFolder(status)) {
        logLine(QStringLiteral("FH_KEEP: %1").arg(path));
        return;
    } else {
        removed = removeFolder(entry, path, how);
    }
    forgetFolders();
    if (!removed || !how.testFlag(CleanupEmptyParents))
        return;

    // The parents go while they are empty; a link on the way up ends the
    // cleanup as a folder that holds something would.
    QString parent = QDir::cleanPath(path);
    try {
        for (int removed = 1; removableFolders < 0 || removed < removableFolders; ++removed) {
            QString above;
            splitEntryPath(parent, above, name);
            parent = above;
            if (m_folders.isStandardFolderOrAbove(parent))
                break;
            const int holder = openFolderOf(parent, name);
            if (holder < 0 || !removeFolder({holder, QFile::encodeName(name)}, parent, FolderRemoval()))
                break;
            forgetFolders();
        }
    } catch (const QString &) {
    }
    forgetFolders();
}

bool FileHandler::removeFolder(const EntryAt &entry, const QString &path, FolderRemoval how)
{
    if (!m_setAside) {
        // Without `Recursive` a folder that still holds anything (a file
        // the user put there) is kept.
        if (how.testFlag(Recursive))
            emptyFolder(entry, path, how.testFlag(HiddenEntriesToo) ? HiddenEntries::Removed : HiddenEntries::Spared,
                        [](const EntryAt &file, const QString &) { removeEntry(file); });
        return ::unlinkat(entry.folder, entry.cname(), AT_REMOVEDIR) == 0;
    }
    // In a run that can be put back the folder goes aside whole, once it
    // holds nothing that is to stay: its visible contents alone go aside
    // one by one when hidden ones are to stay.
    if (how.testFlag(Recursive) && (how.testFlag(HiddenEntriesToo) || !holdsHiddenEntries(entry)))
        return setAsideEntry(entry.folder, path, entry.name);
    if (how.testFlag(Recursive))
        emptyFolder(entry, path, HiddenEntries::Spared,
                    [this](const EntryAt &file, const QString &filePath) { removeOrSetAside(file, filePath); });
    return holdsOnlySetAside(entry) && setAsideEntry(entry.folder, path, entry.name);
}

QStringList FileHandler::foldersBelowStandardFolder(const QString &path)
{
    return m_folders.foldersBelowStandardFolder(path);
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
    Removal removal = removeOrSetAside({folder, QFile::encodeName(name)}, path);
    if (removal == Removal::Missing && reopenedStaleFolder(path, name, folder))
        removal = removeOrSetAside({folder, QFile::encodeName(name)}, path);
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
