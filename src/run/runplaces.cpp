#include "run/runplaces.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <sys/stat.h>

#include "events/event.h"
#include "events/eventcontext.h"
#include "files/filehandler.h"
#include "model/package.h"

namespace {

// Gathers the places, each once, and what lies there: a place in a folder
// that is not there holds nothing either, without a look (a first install
// places everything in folders it makes).
class PlaceGathering
{
public:
    explicit PlaceGathering(FileHandler *files)
        : m_files(files)
    {
    }

    void add(const QString &path, PlaceBefore::Kind kind)
    {
        if (path.isEmpty())
            return;
        const QString place = QDir::cleanPath(path);
        if (m_known.contains(place))
            return;
        const QString folder = folderOf(place);
        if (!m_foldersSeen.contains(folder))
            addFolders(folder);
        m_known.insert(place, m_places.size());
        if (m_missingFolders.contains(folder)) {
            PlaceBefore missing;
            missing.path = place;
            missing.kind = kind;
            m_places.append(missing);
        } else {
            m_places.append(PlaceBefore::at(place, kind));
        }
    }

    QList<PlaceBefore> places() const { return m_places; }

private:
    // The folders from `folder` up to the standard folder that holds it,
    // and that one; outermost first, so that a missing one is known before
    // those below it.
    void addFolders(const QString &folder)
    {
        QStringList chain = m_files->foldersBelowStandardFolder(folder);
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
            PlaceBefore place;
            if (m_missingFolders.contains(above)) {
                place.path = step;
                place.kind = PlaceBefore::Folder;
            } else {
                place = PlaceBefore::at(step, PlaceBefore::Folder);
            }
            if (!place.existed || !S_ISDIR(place.mode))
                m_missingFolders.insert(step);
            m_known.insert(step, m_places.size());
            m_places.append(place);
        }
    }

    FileHandler *const m_files;
    QList<PlaceBefore> m_places;
    QHash<QString, int> m_known;
    QSet<QString> m_foldersSeen;
    QSet<QString> m_missingFolders;
};

} // namespace

QList<PlaceBefore> placesOfRun(const QList<ScheduledWork> &work, const QString &recordFolder,
                               const QString &uninstallerName, FileHandler *files)
{
    PlaceGathering gathering(files);
    const QDir record(recordFolder);
    gathering.add(record.absoluteFilePath(QStringLiteral("icon.png")), PlaceBefore::Entry);
    gathering.add(record.absoluteFilePath(uninstallerName), PlaceBefore::WholeFolder);
    for (const ScheduledWork &item : work) {
        EventContext context(item.package);
        for (const Event *event : item.events) {
            try {
                gathering.add(event->placedPath(context),
                              event->placesWholeFolder() ? PlaceBefore::WholeFolder : PlaceBefore::Entry);
                gathering.add(event->madeFolder(context), PlaceBefore::Folder);
                gathering.add(event->removedFolder(context), PlaceBefore::Folder);
            } catch (const QString &) {
                // A path that cannot be made names no place: its event
                // fails before it changes anything.
            }
        }
    }
    return gathering.places();
}
