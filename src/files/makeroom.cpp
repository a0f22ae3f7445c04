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
    const bool isFolder = S_ISDIR(status.st_mode);
    // What this run made goes without a trace: the run puts back what was
    // there before it, not its own work. Known by identity, as the run
    // noted it, never by times that anybody can move on.
    const bool madeHere = (isFolder && m_madeFolders.contains(QDir::cleanPath(path)))
            || (m_setAside && m_setAside->madeByRun(status));
    // A link goes, never the folder or file it points to. A source read
    // through it was read from where it led.
    if (S_ISLNK(status.st_mode)) {
        m_sources.forget();
        if (!madeHere && m_setAside) {
            if (!setAsideEntry(folder, path, name))
                throw QStringLiteral("Could not remove destination file");
        } else if (::unlinkat(folder, name.constData(), 0) != 0 && !isMissing(errno)) {
            throw QStringLiteral("Could not remove destination file");
        }
        return;
    }
    if (!madeHere && !(m_placedByProduct && m_placedByProduct(path, isFolder))) {
        moveAside(folder, path, name, status);
        return;
    }
    if (isFolder) {
        // The product's folder goes whole, with what the system added to it
        // (a .DS_Store): a copy or link takes its place.
        logLine(QStringLiteral("FH_DELETE_FOLDER: %1").arg(path));
        const bool removed = madeHere
                ? removeFolderWhole({folder, name}, path)
                : (m_setAside ? setAsideEntry(folder, path, name) : removeFolderWhole({folder, name}, path));
        forgetFolders();
        if (!removed)
            throw QStringLiteral("Could not remove destination folder");
    } else if (!madeHere && m_setAside) {
        if (!setAsideEntry(folder, path, name))
            throw QStringLiteral("Could not remove destination file");
    } else if (::unlinkat(folder, name.constData(), 0) != 0 && !isMissing(errno)) {
        throw QStringLiteral("Could not remove destination file");
    }
}

// What the product did not place is never destroyed to make room for what
// it places: it is moved to a free name beside it, where the user finds it.
// Free means nothing is there and the run places nothing there. A run that
// can be put back notes the move first, to undo it.
void FileHandler::moveAside(int folder, const QString &path, const QByteArray &name, const struct stat &status)
{
    const QString folderPath = QDir::cleanPath(path + QLatin1String("/.."));
    const int index = m_setAside ? m_setAside->placeIndex(QDir::cleanPath(path)) : -1;
    if (m_setAside && index < 0)
        throw QStringLiteral("Could not move %1 aside").arg(path);
    for (int attempt = 1;; ++attempt) {
        QByteArray aside = name + ".before-install";
        if (attempt > 1)
            aside += '-' + QByteArray::number(attempt);
        const bool placedByRun
                = m_placedByRun && m_placedByRun(folderPath + QLatin1Char('/') + QFile::decodeName(aside));
        struct stat taken;
        const bool free = !placedByRun && ::fstatat(folder, aside.constData(), &taken, AT_SYMLINK_NOFOLLOW) != 0
                && errno == ENOENT;
        if (free && m_setAside && !m_setAside->noteUserAside(index, aside, status))
            throw QStringLiteral("Could not move %1 aside").arg(path);
        if (free && ::renameat2(folder, name.constData(), folder, aside.constData(), RENAME_NOREPLACE) == 0) {
            logLine(QStringLiteral("FH_MOVE_ASIDE: %1 -> %2").arg(path, QFile::decodeName(aside)));
            forgetFolders();
            return;
        }
        if ((free && errno != EEXIST) || attempt >= 1000)
            throw QStringLiteral("Could not move %1 aside").arg(path);
    }
}

bool FileHandler::setAsideEntry(int folder, const QString &path, const QByteArray &name)
{
    const int index = m_setAside->placeIndex(QDir::cleanPath(path));
    if (index < 0)
        return false;
    const QByteArray aside = m_setAside->asideName(index);
    if (::renameat2(folder, name.constData(), folder, aside.constData(), RENAME_NOREPLACE) != 0)
        return false;
    QString folderPath;
    QString entryName;
    splitEntryPath(QDir::cleanPath(path), folderPath, entryName);
    m_setAside->noteMovedAside(folderPath, aside);
    return true;
}
