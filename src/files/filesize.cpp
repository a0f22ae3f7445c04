/*
 * Adds up the bytes of a file, or of the visible files below a folder. Links count with what they
 * lead to, as long as that lies inside the folder being measured.
 */
#include "filehandler.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

const QDir::SortFlags listingOrder = QDir::Name | QDir::IgnoreCase;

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
            // The canonical path is empty when the link's target is gone.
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
    // Only loops are cut, not repeats: with a 10-byte folder `a` and a link `b` to it, the total
    // is 20.
    walking.remove(folder);
    return total;
}

} // namespace

qint64 FileHandler::size(const QString &path) const
{
    const QFileInfo info(path);
    if (!info.isDir() && !info.isBundle())
        return info.size();
    // Links are resolved to canonical paths, so the root must be canonical too for liesInside and
    // `walking` to match them.
    const QString root = info.canonicalFilePath();
    QSet<QString> walking;
    return folderSize(root, root, walking);
}
