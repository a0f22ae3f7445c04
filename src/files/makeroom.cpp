#include "filehandler.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <QDir>

#include "files/nofollowentries.h"
#include "log/loghandler.h"

void FileHandler::setPlacedByProduct(PlacedCheck check)
{
    m_placedByProduct = std::move(check);
    m_madeFolders.clear();
    m_checkedFolders.clear();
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
            || (m_placedByProduct
                && m_placedByProduct(path, isFolder ? folderMadeAt(folder, name, status) : statusChangedAt(status),
                                     isFolder));
    if (!placed) {
        moveAside(folder, path, name);
        return;
    }
    if (isFolder) {
        // The product's folder goes whole, with what the system added to it
        // (a .DS_Store): a copy or link takes its place.
        logLine(QStringLiteral("FH_DELETE_FOLDER: %1").arg(path));
        emptyFolderUnlessKept({folder, name}, path, HiddenEntries::Removed);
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
// Free means nothing is there and the run places nothing there.
void FileHandler::moveAside(int folder, const QString &path, const QByteArray &name)
{
    const QString folderPath = QDir::cleanPath(path + QLatin1String("/.."));
    for (int attempt = 1;; ++attempt) {
        QByteArray aside = name + ".before-install";
        if (attempt > 1)
            aside += '-' + QByteArray::number(attempt);
        const bool placedByRun
                = m_placedByRun && m_placedByRun(folderPath + QLatin1Char('/') + QFile::decodeName(aside));
        if (!placedByRun && ::renameat2(folder, name.constData(), folder, aside.constData(), RENAME_NOREPLACE) == 0) {
            logLine(QStringLiteral("FH_MOVE_ASIDE: %1 -> %2").arg(path, QFile::decodeName(aside)));
            forgetFolders();
            return;
        }
        if ((!placedByRun && errno != EEXIST) || attempt >= 1000)
            throw QStringLiteral("Could not move %1 aside").arg(path);
    }
}
