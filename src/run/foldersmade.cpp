#include "run/foldersmade.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QHash>
#include <QString>

#include "events/createfolderevent.h"
#include "events/eventcontext.h"
#include "files/filehandler.h"
#include "model/package.h"
#include "model/packageiterator.h"

namespace {

// The folders that the record's folder events made, each with the moment
// after which what lies there is the product's: 0 for a complete package;
// for a package whose run was cut short (a kill), that run's stamp, as its
// note counts folders it may not have come to make.
QHash<QString, qint64> foldersMadeBefore(Package *record)
{
    QHash<QString, qint64> folders;
    if (!record)
        return folders;
    for (Package *package : installedPackages(record)) {
        const qint64 madeAfter = package->isIncomplete() ? package->placedAfter() : 0;
        EventContext context(package);
        for (const Event *event : package->events()) {
            const auto *folderEvent = qobject_cast<const CreateFolderEvent *>(event);
            if (!folderEvent)
                continue;
            try {
                for (const QString &folder : folderEvent->foldersMade(context)) {
                    const auto found = folders.find(folder);
                    if (found == folders.end())
                        folders.insert(folder, madeAfter);
                    else if (*found != 0 && (madeAfter == 0 || madeAfter < *found))
                        *found = madeAfter;
                }
            } catch (const QString &) {
                // A path that cannot be made names no folder.
            }
        }
    }
    return folders;
}

// Whether the folder at `path` was made after `moment`, as far as the file
// system tells.
bool madeAfter(const QString &path, qint64 moment)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status;
    if (::lstat(encoded.constData(), &status) != 0)
        return false;
    return FileHandler::folderMadeAt(AT_FDCWD, encoded, status) > moment;
}

} // namespace

void noteFoldersMade(const QList<Package *> &installs, Package *record)
{
    if (installs.isEmpty() || !FileHandler::instance())
        return;
    // Taken whole before any note changes: a run started again in the same
    // process shares its events with the record.
    const QHash<QString, qint64> madeBefore = foldersMadeBefore(record);
    const auto madeByProduct = [&madeBefore](const QString &folder) {
        const auto found = madeBefore.constFind(folder);
        return found != madeBefore.cend() && (*found == 0 || madeAfter(folder, *found));
    };
    for (Package *package : installs) {
        EventContext context(package);
        for (Event *event : package->events()) {
            auto *folderEvent = qobject_cast<CreateFolderEvent *>(event);
            if (!folderEvent)
                continue;
            try {
                folderEvent->noteFoldersMade(context, madeByProduct);
            } catch (const QString &) {
                // The event fails on its own when performed.
            }
        }
    }
}
