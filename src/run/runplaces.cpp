#include "run/runplaces.h"

#include <QDir>
#include <QThread>

#include <QFile>
#include <QHash>
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include <sys/stat.h>

#include "events/event.h"
#include "events/eventcontext.h"
#include "files/nofollowfolders.h"
#include "files/sidebyside.h"
#include "model/package.h"

namespace {

// Gathers the places, each once, and what lies there: a place in a folder
// that is not there holds nothing either, without a look (a first install
// places everything in folders it makes).
class PlaceGathering
{
public:
    PlaceGathering() = default;

    void add(const QString &path, PlaceBefore::Kind kind)
    {
        // Given clean.
        if (path.isEmpty() || path == QLatin1String("."))
            return;
        const QString &place = path;
        if (m_known.contains(place))
            return;
        // The places of a product come folder by folder: the folder of the
        // one before is looked up once.
        const int nameStart = place.lastIndexOf(QLatin1Char('/'));
        if (nameStart != m_lastFolder.size() || !place.startsWith(m_lastFolder)) {
            m_lastFolder = folderOf(place);
            if (!m_foldersSeen.contains(m_lastFolder))
                addFolders(m_lastFolder);
            m_lastFolderMissing = m_missingFolders.contains(m_lastFolder);
        }
        m_known.insert(place, m_places.size());
        if (m_lastFolderMissing) {
            PlaceBefore missing;
            missing.path = place;
            missing.kind = kind;
            m_places.append(missing);
        } else {
            m_places.append(PlaceBefore::at(place, kind));
        }
    }

    QVector<PlaceBefore> places() const { return m_places; }
    QHash<QString, int> indexes() const { return m_known; }

private:
    // The folders from `folder` up to the standard folder that holds it,
    // and that one; outermost first, so that a missing one is known before
    // those below it.
    void addFolders(const QString &folder)
    {
        QStringList chain = m_folders.foldersBelowStandardFolder(folder);
        const QString standard = chain.isEmpty() ? folder : folderOf(chain.last());
        chain.append(standard);
        for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
            const QString &step = *it;
            if (m_foldersSeen.contains(step))
                continue;
            m_foldersSeen.insert(step);
            if (m_known.contains(step)) {
                if (!m_places.at(m_known.value(step)).existed)
                    m_missingFolders.insert(step);
                continue;
            }
            const QString above = folderOf(step);
            const PlaceBefore::Kind kind = step == standard ? PlaceBefore::StandardFolder : PlaceBefore::Folder;
            PlaceBefore place;
            if (m_missingFolders.contains(above)) {
                place.path = step;
                place.kind = kind;
            } else {
                place = PlaceBefore::at(step, kind);
            }
            if (!place.existed || !S_ISDIR(place.mode))
                m_missingFolders.insert(step);
            m_known.insert(step, m_places.size());
            m_places.append(place);
        }
    }

    // Its own: the gathering runs beside other work of the run.
    NoFollowFolders m_folders;
    QVector<PlaceBefore> m_places;
    QHash<QString, int> m_known;
    QString m_lastFolder;
    bool m_lastFolderMissing = false;
    QSet<QString> m_foldersSeen;
    QSet<QString> m_missingFolders;
};

} // namespace

namespace {

// The places one event names, with their kinds.
struct EventPlaces
{
    QString placed;
    PlaceBefore::Kind placedKind = PlaceBefore::Entry;
    QString made;
    QString removed;
};

EventPlaces placesOf(const Event *event, EventContext &context)
{
    EventPlaces places;
    try {
        places.placed = QDir::cleanPath(event->placedPath(context));
        places.placedKind = event->placesWholeFolder() ? PlaceBefore::WholeFolder : PlaceBefore::Entry;
        places.made = QDir::cleanPath(event->madeFolder(context));
        places.removed = QDir::cleanPath(event->removedFolder(context));
    } catch (const QString &) {
        // A path that cannot be made names no place: its event fails
        // before it changes anything.
    }
    return places;
}

} // namespace

QVector<PlaceBefore> placesOfRun(const QList<ScheduledWork> &work, const QString &recordFolder,
                                 const QString &uninstallerName, QHash<QString, int> &indexes)
{
    // Making the paths costs the most, for a product of many files: it is
    // shared out among threads; gathering them keeps the run's order.
    std::vector<std::pair<const ScheduledWork *, const Event *>> events;
    for (const ScheduledWork &item : work) {
        for (const Event *event : item.events)
            events.emplace_back(&item, event);
    }
    std::vector<EventPlaces> named(events.size());
    std::atomic<size_t> next(0);
    const size_t slice = 256;
    const auto name = [&] {
        for (size_t first = next.fetch_add(slice); first < events.size(); first = next.fetch_add(slice)) {
            std::unique_ptr<EventContext> context;
            const ScheduledWork *contextItem = nullptr;
            for (size_t index = first; index < std::min(first + slice, events.size()); ++index) {
                if (events[index].first != contextItem) {
                    contextItem = events[index].first;
                    context = std::make_unique<EventContext>(contextItem->package);
                }
                named[index] = placesOf(events[index].second, *context);
            }
        }
    };
    runSideBySide(int(std::min<size_t>(size_t(std::max(QThread::idealThreadCount(), 1)), events.size() / slice + 1)),
                  name);

    PlaceGathering gathering;
    const QDir record(recordFolder);
    gathering.add(QDir::cleanPath(record.absoluteFilePath(QStringLiteral("icon.png"))), PlaceBefore::Entry);
    gathering.add(QDir::cleanPath(record.absoluteFilePath(uninstallerName)), PlaceBefore::WholeFolder);
    for (const EventPlaces &places : named) {
        gathering.add(places.placed, places.placedKind);
        gathering.add(places.made, PlaceBefore::Folder);
        gathering.add(places.removed, PlaceBefore::Folder);
    }
    indexes = gathering.indexes();
    return gathering.places();
}
