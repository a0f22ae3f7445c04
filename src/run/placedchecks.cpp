#include "run/placedchecks.h"

#include <mutex>

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include "events/event.h"
#include "events/eventcontext.h"
#include "model/packageiterator.h"
#include "model/product.h"

namespace {

// Where the events of `packages` placed files and links, and folders they
// copied whole, leaving out the packages this run only announced: what it
// finds there it placed itself or not at all.
struct Places
{
    QSet<QString> entries;
    QSet<QString> wholeFolders;
};

Places placesOf(const QList<Package *> &packages, const QSet<Package *> &leftOut)
{
    Places places;
    for (Package *package : packages) {
        if (leftOut.contains(package))
            continue;
        EventContext context(package);
        for (const Event *event : package->events()) {
            try {
                const QString place = event->placedPath(context);
                if (!place.isEmpty())
                    (event->placesWholeFolder() ? places.wholeFolders : places.entries).insert(QDir::cleanPath(place));
            } catch (const QString &) {
                // A path that cannot be made names no place.
            }
        }
    }
    return places;
}

} // namespace

FileHandler::PlacedCheck placedByProductCheck(const Product *product,
                                              const std::shared_ptr<const QSet<Package *>> &announced)
{
    // The places of the record's packages are gathered only when something
    // is found in the way, which a fresh install never meets.
    // Workers of the run may ask at the same time.
    struct GatheredPlaces
    {
        std::once_flag gathered;
        Places places;
    };
    const auto recorded = std::make_shared<GatheredPlaces>();
    Product *record = product->installedProduct();
    const QString recordFolder = QFileInfo(product->installedRecordPath()).absolutePath() + QLatin1Char('/');
    return [=](const QString &path, bool isFolder) {
        const QString location = QDir::cleanPath(path);
        if (location.startsWith(recordFolder))
            return true;
        std::call_once(recorded->gathered, [&] {
            if (record)
                recorded->places = placesOf(installedPackages(record), *announced);
        });
        const Places &places = recorded->places;
        // A folder where the product placed a file or link is the user's.
        if (!isFolder && places.entries.contains(location))
            return true;
        // What lies in a folder that was copied whole is the product's too.
        for (QString place = location; place.size() > 1; place = folderOf(place)) {
            if (places.wholeFolders.contains(place))
                return true;
        }
        return false;
    };
}

FileHandler::PathCheck placedByRunCheck(const QList<ScheduledWork> &work)
{
    QList<Package *> installs;
    for (const ScheduledWork &item : work) {
        if (!item.removes)
            installs.append(item.package);
    }
    // Gathered only when something has to be moved aside; workers of the
    // run may ask at the same time.
    struct GatheredPaths
    {
        std::once_flag gathered;
        QSet<QString> paths;
    };
    const auto placed = std::make_shared<GatheredPaths>();
    return [installs, placed](const QString &path) {
        std::call_once(placed->gathered, [&] {
            QSet<QString> &paths = placed->paths;
            for (Package *package : installs) {
                EventContext context(package);
                for (const Event *event : package->events()) {
                    try {
                        for (const QString &place : {event->placedPath(context), event->madeFolder(context)}) {
                            for (QString step = QDir::cleanPath(place); step.size() > 1 && !paths.contains(step);
                                 step = folderOf(step))
                                paths.insert(step);
                        }
                    } catch (const QString &) {
                        // A path that cannot be made names no place.
                    }
                }
            }
        });
        return placed->paths.contains(QDir::cleanPath(path));
    };
}
