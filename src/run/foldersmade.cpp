#include "run/foldersmade.h"

#include <QSet>
#include <QString>

#include "events/createfolderevent.h"
#include "events/eventcontext.h"
#include "files/filehandler.h"
#include "model/package.h"
#include "model/packageiterator.h"

namespace {

// The folders that the record's folder events made.
QSet<QString> foldersMadeBefore(Package *record)
{
    QSet<QString> folders;
    if (!record)
        return folders;
    for (Package *package : installedPackages(record)) {
        EventContext context(package);
        for (const Event *event : package->events()) {
            const auto *folderEvent = qobject_cast<const CreateFolderEvent *>(event);
            if (!folderEvent)
                continue;
            try {
                const QStringList made = folderEvent->foldersMade(context);
                folders.unite(QSet<QString>(made.cbegin(), made.cend()));
            } catch (const QString &) {
                // A path that cannot be made names no folder.
            }
        }
    }
    return folders;
}

} // namespace

void noteFoldersMade(const QList<Package *> &installs, Package *record)
{
    if (installs.isEmpty() || !FileHandler::instance())
        return;
    // Taken whole before any note changes: a run started again in the same
    // process shares its events with the record.
    const QSet<QString> madeBefore = foldersMadeBefore(record);
    const auto madeByProduct = [&madeBefore](const QString &folder) { return madeBefore.contains(folder); };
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
