#include "filehandler.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QStringBuilder>

#include "files/nofollowentries.h"
#include "log/loghandler.h"

Removal FileHandler::removeUnlessKept(const EntryAt &entry, const QString &path) const
{
    // Without a cutoff nothing needs to be known before: one call a file,
    // which counts when a large product is removed.
    if (m_removalCutoff > 0) {
        struct stat status;
        if (::fstatat(entry.folder, entry.cname(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return isMissing(errno) ? Removal::Missing : Removal::Failed;
        // Changed last before the cutoff: not placed by us, and it stays.
        if (statusChangedAt(status) <= m_removalCutoff) {
            logLine(QStringLiteral("FH_KEEP: %1").arg(path));
            return Removal::Kept;
        }
    }
    return removeEntry(entry);
}

// Folders are not judged by the cutoff: every entry added to one changes
// its status. Each goes when nothing is left in it.
void FileHandler::emptyFolderUnlessKept(const EntryAt &entry, const QString &path, HiddenEntries hidden) const
{
    emptyFolder(entry, path, hidden,
                [this](const EntryAt &file, const QString &filePath) { removeUnlessKept(file, filePath); });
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
        // Under a cutoff it is judged as any link.
        const Removal removal = removeUnlessKept(entry, path);
        removed = removal == Removal::Removed || removal == Removal::Missing;
    } else if (m_folders.isStandardFolder(status)) {
        logLine(QStringLiteral("FH_KEEP: %1").arg(path));
        return;
    } else {
        // Without `Recursive` a folder that still holds anything (a file
        // the user put there) is kept.
        if (how.testFlag(Recursive))
            emptyFolderUnlessKept(entry, path,
                                  how.testFlag(HiddenEntriesToo) ? HiddenEntries::Removed : HiddenEntries::Spared);
        removed = ::unlinkat(folder, entry.cname(), AT_REMOVEDIR) == 0;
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
            if (holder < 0 || ::unlinkat(holder, QFile::encodeName(name).constData(), AT_REMOVEDIR) != 0)
                break;
            forgetFolders();
        }
    } catch (const QString &) {
    }
    forgetFolders();
}

QStringList FileHandler::foldersBelowStandardFolder(const QString &path)
{
    QStringList folders;
    for (QString folder = QDir::cleanPath(path); !m_folders.isStandardFolderOrAbove(folder);) {
        folders.append(folder);
        QString above;
        QString name;
        splitEntryPath(folder, above, name);
        folder = above;
    }
    return folders;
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
    Removal removal = removeUnlessKept({folder, QFile::encodeName(name)}, path);
    if (removal == Removal::Missing && reopenedStaleFolder(path, name, folder))
        removal = removeUnlessKept({folder, QFile::encodeName(name)}, path);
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
