#include "run/stageplanner.h"

#include <algorithm>
#include <atomic>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <sys/stat.h>

#include "events/event.h"
#include "events/eventcontext.h"
#include "files/sidebyside.h"
#include "model/package.h"

QString folderOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

namespace {

// `path` and the folders above it.
QStringList withFoldersAbove(const QString &path)
{
    QStringList folders;
    for (QString folder = path; folder.size() > 1; folder = folderOf(folder))
        folders.append(folder);
    return folders;
}

// A path an event names, or empty when it cannot be made: the event then
// fails on its own, touching nothing.
template<typename Question>
QString eventPath(const Event *event, EventContext &context, Question question)
{
    try {
        const QString path = (event->*question)(context);
        return path.isEmpty() ? path : QDir::cleanPath(path);
    } catch (const QString &) {
        return QString();
    }
}

// How far a stage from `first` on may reach: over the events that touch
// only their place or that make (or remove) a folder, as `folderQuestion`
// asks. Fewer than two events run one after the other.
template<typename Question>
Stage stageExtent(const ScheduledWork &item, int first, Question folderQuestion)
{
    EventContext context(item.package);
    Stage stage;
    stage.end = first;
    while (stage.end < item.events.size()
           && (item.events.at(stage.end)->onlyTouchesItsPlace()
               || !eventPath(item.events.at(stage.end), context, folderQuestion).isEmpty()))
        ++stage.end;
    if (stage.end - first < 2)
        stage.end = first + 1;
    return stage;
}

// The group of the events that write into `folder`: the one its first
// event opened, or a new one.
int groupOf(QHash<QString, int> &groupOfFolder, const QString &folder)
{
    const auto group = groupOfFolder.constFind(folder);
    if (group != groupOfFolder.constEnd())
        return group.value();
    const int added = int(groupOfFolder.size());
    groupOfFolder.insert(folder, added);
    return added;
}

// What an event of a stage names, cleaned: the folder it makes (or
// removes), else its place and what it reads; empty where it names none.
struct EventPaths
{
    QString folder;
    QString place;
    QString read;
};

// The paths that the events `first` to `end` - 1 name, worked out on up to
// `threads` threads side by side: expanding them is most of the time that
// planning a large stage takes, and the workers expand them so anyway.
std::vector<EventPaths> pathsOf(const ScheduledWork &item, int first, int end, int threads)
{
    const bool removal = item.removes;
    std::vector<EventPaths> paths(size_t(end - first));
    const int chunk = 256;
    std::atomic<int> next(first);
    const auto work = [&] {
        EventContext context(item.package);
        for (int start; (start = next.fetch_add(chunk)) < end;) {
            for (int i = start; i < std::min(end, start + chunk); ++i) {
                const Event *event = item.events.at(i);
                EventPaths &named = paths[size_t(i - first)];
                named.folder = eventPath(event, context, removal ? &Event::removedFolder : &Event::madeFolder);
                if (!named.folder.isEmpty())
                    continue;
                named.place = eventPath(event, context, &Event::placedPath);
                if (!removal)
                    named.read = eventPath(event, context, &Event::readPath);
            }
        }
    };
    runSideBySide(std::min(threads, (end - first + chunk - 1) / chunk), work);
    return paths;
}

// Whether a place lies inside another place (a folder copied whole), that
// is whether one of the folders the places are in, or one above them, is
// a place.
bool placesNest(const QSet<QString> &places, const QList<QString> &placeFolders)
{
    for (const QString &placeFolder : placeFolders) {
        for (const QString &folder : withFoldersAbove(placeFolder)) {
            if (places.contains(folder))
                return true;
        }
    }
    return false;
}

// Where the clean absolute `folder` leads, links resolved, or empty where
// it is not there. Folders above are resolved once for all the folders in
// them: a stage reads from hundreds of folders of one payload.
QString resolvedFolder(const QString &folder, QHash<QString, QString> &resolved)
{
    const auto known = resolved.constFind(folder);
    if (known != resolved.constEnd())
        return known.value();
    QString result;
    struct stat status;
    if (folder == QLatin1String("/")) {
        result = folder;
    } else if (::lstat(QFile::encodeName(folder).constData(), &status) != 0) {
        // Not there: empty.
    } else if (S_ISLNK(status.st_mode)) {
        result = QFileInfo(folder).canonicalFilePath();
    } else {
        const QString above = resolvedFolder(folderOf(folder), resolved);
        if (!above.isEmpty())
            result = (above == QLatin1String("/") ? QString() : above)
                    + folder.mid(folder.lastIndexOf(QLatin1Char('/')));
    }
    resolved.insert(folder, result);
    return result;
}

// Whether a path read is a place or a folder made in the stage, lies inside
// one, or holds one (lies above the folder one is in), or lies in a folder
// that is not there yet. A read through a link is also taken where the
// link leads; places never lie behind links, which the file handler
// refuses on the way to them.
bool readsAPlace(QStringList reads, QSet<QString> places, QList<QString> placeFolders, const QStringList &madeFolders)
{
    if (reads.isEmpty())
        return false;
    for (const QString &made : madeFolders) {
        places.insert(made);
        placeFolders.append(made);
    }
    QSet<QString> readFolders;
    for (const QString &read : qAsConst(reads))
        readFolders.insert(folderOf(read));
    // One lookup a folder, not one a file. A folder not there yet may be
    // one that the stage makes, or one a link leads to: where reads end up
    // is not known before the stage runs.
    QHash<QString, QString> realFolders;
    QHash<QString, QString> resolved;
    for (const QString &folder : qAsConst(readFolders)) {
        const QString real = resolvedFolder(folder, resolved);
        if (real.isEmpty())
            return true;
        if (real != folder)
            realFolders.insert(folder, real);
    }
    if (!realFolders.isEmpty()) {
        for (int i = 0, count = reads.size(); i < count; ++i) {
            const QString folder = folderOf(reads.at(i));
            const auto real = realFolders.constFind(folder);
            if (real != realFolders.constEnd()) {
                reads.append(real.value() + reads.at(i).mid(folder.size()));
                readFolders.insert(real.value());
            }
        }
    }

    QSet<QString> holdingPlaces;
    for (const QString &placeFolder : qAsConst(placeFolders)) {
        for (const QString &folder : withFoldersAbove(placeFolder))
            holdingPlaces.insert(folder);
    }
    for (const QString &read : qAsConst(reads)) {
        if (places.contains(read) || holdingPlaces.contains(read))
            return true;
    }
    return placesNest(places, readFolders.values());
}

} // namespace

Stage installStage(const ScheduledWork &item, int first, int threads)
{
    Stage stage = stageExtent(item, first, &Event::madeFolder);
    if (stage.end - first < 2)
        return stage;

    const std::vector<EventPaths> paths = pathsOf(item, first, stage.end, threads);
    QSet<QString> places;
    QStringList reads;
    QStringList madeFolders;
    // Folders that exist once the folders made so far are made.
    QSet<QString> existing;
    // Folders that copies so far write into without a folder made for them
    // first, with the folders above them.
    QSet<QString> uncertain;
    QSet<QString> uncertainAndAbove;
    QHash<QString, int> groupOfFolder;
    for (const EventPaths &named : paths) {
        const QString &folder = named.folder;
        if (!folder.isEmpty()) {
            const QStringList above = withFoldersAbove(folder);
            if (uncertainAndAbove.contains(folder))
                return stage;
            for (const QString &made : above) {
                if (uncertain.contains(made) || places.contains(made))
                    return stage;
                existing.insert(made);
            }
            madeFolders.append(folder);
            stage.groups.push_back(-1);
            continue;
        }
        if (!named.read.isEmpty())
            reads.append(named.read);
        const QString &place = named.place;
        if (place.isEmpty()) {
            // Fails on its own; any group will do.
            stage.groups.push_back(groupOf(groupOfFolder, QString()));
            continue;
        }
        // A copy onto a folder made in this stage: a worker's handler would
        // not know that the product made it.
        if (places.contains(place) || existing.contains(place))
            return stage;
        places.insert(place);
        const QString parent = folderOf(place);
        if (!existing.contains(parent) && !uncertain.contains(parent)) {
            uncertain.insert(parent);
            for (const QString &above : withFoldersAbove(parent))
                uncertainAndAbove.insert(above);
        }
        stage.groups.push_back(groupOf(groupOfFolder, parent));
    }
    const QList<QString> placeFolders = groupOfFolder.keys();
    if (placesNest(places, placeFolders) || readsAPlace(reads, places, placeFolders, madeFolders))
        return stage;
    // One folder's copies would run on one worker anyway.
    stage.sideBySide = groupOfFolder.size() > 1;
    return stage;
}

Stage removalStage(const ScheduledWork &item, int first, int threads)
{
    Stage stage = stageExtent(item, first, &Event::removedFolder);
    if (stage.end - first < 2)
        return stage;

    QSet<QString> places;
    QSet<QString> removedFolders;
    QHash<QString, int> groupOfFolder;
    for (const EventPaths &named : pathsOf(item, first, stage.end, threads)) {
        const bool isFolder = !named.folder.isEmpty();
        const QString &path = isFolder ? named.folder : named.place;
        for (const QString &folder : withFoldersAbove(path)) {
            if (removedFolders.contains(folder))
                return stage;
        }
        if (isFolder) {
            removedFolders.insert(path);
            stage.groups.push_back(-1);
            continue;
        }
        // A place that cannot be made fails on its own; any group will do.
        if (path.isEmpty()) {
            stage.groups.push_back(groupOf(groupOfFolder, QString()));
            continue;
        }
        if (places.contains(path))
            return stage;
        places.insert(path);
        stage.groups.push_back(groupOf(groupOfFolder, folderOf(path)));
    }
    // A place inside another, or a folder removed inside a place (a folder
    // copied whole).
    if (placesNest(places, groupOfFolder.keys()) || placesNest(places, removedFolders.values()))
        return stage;
    stage.sideBySide = groupOfFolder.size() > 1;
    return stage;
}
