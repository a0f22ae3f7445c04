// The install run: performs the events of the scheduled packages in
// dependency order, removing old versions first, and keeps the record of
// what is installed true while it does.

#include "installer/installer.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <sys/stat.h>

#include "events/event.h"
#include "files/filehandler.h"
#include "log/loghandler.h"
#include "run/eventworkers.h"
#include "run/installeventcontext.h"
#include "model/packageiterator.h"
#include "run/progressmeter.h"
#include "run/runorder.h"

namespace {

struct ScheduledWork
{
    Package *package;
    QList<Event *> events;
    // Removes an installed package (of the record, or of this product in
    // uninstall mode) rather than installing one.
    bool removes;
};

QList<ScheduledWork> scheduleWork(const QList<Package *> &packages, int &total)
{
    QList<ScheduledWork> work;
    total = 0;
    for (Package *package : packages) {
        QList<Event *> events;
        const bool removes = package->installer()->isUninstallMode();
        if (removes) {
            if (!package->isEnabled()) {
                const QList<Event *> own = package->events();
                events.reserve(own.size());
                std::copy(own.rbegin(), own.rend(), std::back_inserter(events));
            }
        } else if (package->isEnabled()) {
            events = package->events();
        }
        if (!events.isEmpty()) {
            total += events.size();
            work.append({package, events, removes});
        }
    }
    return work;
}

// Performs one event; false when it failed (the failure is logged).
bool performEvent(const ScheduledWork &item, Event *event, EventContext &context)
{
    try {
        if (!item.removes) {
            if (event->runsOnInstall())
                event->install(context);
        } else if (event->runsOnRemove()) {
            event->remove(context);
        }
        return true;
    } catch (const QString &message) {
        Installer::logError(message);
    } catch (...) {
        logLine(QCoreApplication::translate("Installer", "ERROR: UNKNOWN EXCEPTION"));
    }
    return false;
}

// What a worker keeps of an event for the run thread, which logs and
// reports it in event order.
struct HeldEvent
{
    QStringList lines;
    bool failed = false;
};

// The status line of an event performed side by side, made by the run
// thread; empty when it has none or its path cannot be made (the event
// then fails on its own).
QString sideBySideStatus(const Event *event, EventContext &context, bool removes)
{
    try {
        return removes ? event->removeStatus(context) : event->installStatus(context);
    } catch (const QString &) {
        return QString();
    }
}

// Events of a package that the workers may run side by side, and how.
struct Stage
{
    int end = 0;
    bool sideBySide = false;
    // Per event, the folder group a worker takes it in; -1 for a folder
    // the run thread makes or removes.
    std::vector<int> groups;
};

// The folder that the clean absolute `path` lies in.
QString folderOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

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
    std::vector<std::thread> helpers;
    for (int helper = 1; helper < std::min(threads, (end - first + chunk - 1) / chunk); ++helper)
        helpers.emplace_back(work);
    work();
    for (std::thread &helper : helpers)
        helper.join();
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
            result = (above == QLatin1String("/") ? QString() : above) + folder.mid(folder.lastIndexOf(QLatin1Char('/')));
    }
    resolved.insert(folder, result);
    return result;
}

// Whether a path read is a place or a folder made in the stage, lies inside
// one, or holds one (lies above the folder one is in), or lies in a folder
// that is not there yet. A read through a link is also taken where the
// link leads; places never lie behind links, which the file handler
// refuses on the way to them.
bool readsAPlace(QStringList reads, QSet<QString> places, QList<QString> placeFolders,
                 const QStringList &madeFolders)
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

// The events from `first` on that the workers may install side by side:
// copies whose places lie apart, grouped by the folder they write into,
// and the folders made for them, which the run thread makes in their turn.
// A stage that order could change runs one event after the other instead:
// a place inside another (a file copied into a folder that another copy
// places whole, the same file twice), a copy from a place of the stage, or
// into a folder that a copy of the stage reads, a copy onto a folder made
// in the stage, or a folder made where a copy before it, still running, may
// write (into a folder that nothing made first in this stage).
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

// The removals from `first` on that the workers may run side by side:
// files and links of places apart, grouped by their folder, and folders
// removed, each of which the run thread removes once everything before it
// is gone (what lay in it comes first, in the reverse order of installing).
// A stage that order could change runs one removal after the other
// instead: the same place twice, or a removal inside a folder removed
// before it, or inside a folder that a place removes whole.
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

int workerCount(int jobs, const FileHandler *files)
{
    if (!files || files->isDryRun())
        return 1;
    return jobs > 0 ? jobs : std::min(QThread::idealThreadCount(), 8);
}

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
                if (place.isEmpty())
                    continue;
                (event->placesWholeFolder() ? places.wholeFolders : places.entries).insert(QDir::cleanPath(place));
            } catch (const QString &) {
                // A path that cannot be made names no place.
            }
        }
    }
    return places;
}

} // namespace

void Installer::logError(const QString &message)
{
    logLine(QCoreApplication::translate("Installer", "ERROR: %1").arg(message));
}

void Installer::beginUninstall()
{
    m_uninstallMode = true;
    setEnabled(false);
}

QList<Package *> Installer::runPackages()
{
    // The selection may have changed since loading (the component page).
    removeOnlyReplacedVersions();
    QList<Package *> packages;
    if (m_installedProduct)
        packages = m_installedProduct->scheduledPackages();
    packages += scheduledPackages();
    // What an earlier run of this process removed is gone: a run started
    // again after a cancel must not remove it once more.
    packages.erase(std::remove_if(packages.begin(), packages.end(),
                                  [](const Package *package) {
                                      return package->installer()->isUninstallMode() && !package->isInstalled();
                                  }),
                   packages.end());
    return packages;
}

bool Installer::runInstall(ProgressMeter *meter)
{
    // What a script is told counts the failures of this run only, not
    // those of the finders while the manifest was read.
    if (LogHandler *log = LogHandler::instance())
        log->resetFailures();
    // Cancelled before it began (a signal while the manifest was read): the
    // run changes nothing, not even the record.
    if (m_cancelRequested.load()) {
        m_runOutcome = RunOutcome::Cancelled;
        return true;
    }
    m_runOutcome = RunOutcome::Finished;
    int total = 0;
    const QList<ScheduledWork> work = scheduleWork(runPackages(), total);
    m_runChangedSomething = !work.isEmpty();
    m_recordFilesCopied = false;
    m_announcedRecord.clear();

    // What the record holds before the run, by id: a package installed over
    // one of them may make it redundant.
    QHash<QString, QList<Package *>> recorded;
    if (m_installedProduct) {
        for (Package *package : installedPackages(m_installedProduct))
            recorded[package->id()].append(package);
    }

    // Before the first change, the record names everything this run may
    // place; without that record nothing is changed. The moment is taken
    // before the record is written, and the first change waits until the
    // file system's clock has passed it: what changed later, this run placed.
    QList<Package *> installs;
    for (const ScheduledWork &item : work) {
        if (!item.removes)
            installs.append(item.package);
    }
    QHash<const Package *, Package *> pendingUnits;
    const qint64 started = installs.isEmpty() ? 0 : FileHandler::fileClockReading();
    FileHandler *files = FileHandler::instance();
    const auto announced = std::make_shared<QSet<Package *>>();
    if (files)
        files->setPlacedByProduct(placedByProductCheck(started, announced));
    const auto placedCheckEnds = qScopeGuard([files] {
        if (files)
            files->setPlacedByProduct(nullptr);
    });
    // The first stage of an install is planned while the record that
    // announces it is written and synced. Planning reads only the stage's
    // events, their package's variables and the folders they read from,
    // none of which the record's writing changes.
    const int workersWanted = workerCount(m_jobs, files);
    std::future<Stage> firstStage;
    if (workersWanted > 1 && !work.isEmpty() && !work.first().removes) {
        firstStage = std::async(std::launch::async,
                                [&work, workersWanted] { return installStage(work.first(), 0, workersWanted); });
    }
    if (!installs.isEmpty()) {
        if (m_keepsRecord && !writePendingRecord(installs, started, pendingUnits))
            return true;
        FileHandler::waitForFileClockPast(started);
    }
    const QList<Package *> announcedUnits = pendingUnits.values();
    *announced = QSet<Package *>(announcedUnits.cbegin(), announcedUnits.cend());
    // A copy that turns out to place a folder says so in the record.
    const int folderCopies = files ? files->folderCopies() : 0;
    bool superseded = false;

    const std::unique_ptr<EventWorkers> workers =
            workersWanted > 1 ? std::make_unique<EventWorkers>(workersWanted) : nullptr;

    int done = 0;
    bool cancelled = false;
    QStringList removed;
    for (const ScheduledWork &item : work) {
        Package *package = item.package;
        Package *unit = pendingUnits.take(package);
        InstallEventContext context(package, meter);
        // Of a package whose run may not have reached all its events, only
        // what was placed after that run began is removed.
        std::optional<RemovalCutoffScope> cutoff;
        if (item.removes && package->isIncomplete() && package->placedAfter() != 0)
            cutoff.emplace(files, package->placedAfter());
        if (meter)
            meter->beginPackage(package);
        int performed = 0;
        int failures = 0;
        for (int j = 0; j < item.events.size() && !cancelled;) {
            const Stage stage = !workers ? Stage{j + 1, false, {}}
                    : firstStage.valid() ? firstStage.get()
                    : item.removes       ? removalStage(item, j, workers->count())
                                         : installStage(item, j, workers->count());
            if (!stage.sideBySide) {
                for (; j < stage.end; ++j) {
                    if ((meter && !meter->progress(done + j, total)) || m_cancelRequested.load()) {
                        cancelled = true;
                        break;
                    }
                    if (!performEvent(item, item.events.at(j), context))
                        ++failures;
                    ++performed;
                }
                continue;
            }
            // Each event logs into its own lines; they are written here in
            // event order, as a serial run writes them.
            std::vector<HeldEvent> held(stage.groups.size());
            const int first = j;
            // Events side by side make no status line as they run. The run
            // thread makes one when the meter wants it: of the event it waits
            // for, which holds up the others (a long copy shows its own line),
            // or of the event it reports.
            int linedEvent = -1;
            const auto showLine = [&](int index) {
                if (index == linedEvent || !context.showsStatus() || !meter->wantsStatus())
                    return;
                linedEvent = index;
                const QString line = sideBySideStatus(item.events.at(first + index), context, item.removes);
                if (!line.isEmpty())
                    meter->status(line);
            };
            const auto performHeld = [&](int index) {
                HeldEvent &event = held[size_t(index)];
                const HeldLogLines holding(&event.lines);
                EventContext heldContext(package);
                event.failed = !performEvent(item, item.events.at(first + index), heldContext);
            };
            const auto release = [&](int index) {
                if ((meter && !meter->progress(done + first + index, total)) || m_cancelRequested.load())
                    return EventWorkers::Release::Stop;
                if (stage.groups[size_t(index)] >= 0)
                    return EventWorkers::Release::ToWorkers;
                if (item.removes)
                    return EventWorkers::Release::HereAfterEarlier;
                performHeld(index);
                return EventWorkers::Release::DoneHere;
            };
            const auto report = [&](int index) {
                const HeldEvent &event = held[size_t(index)];
                for (const QString &line : event.lines)
                    logLine(line);
                showLine(index);
                failures += event.failed;
                ++performed;
            };
            if (!workers->runStage(stage.groups, files, release, performHeld, report, showLine, m_cancelRequested))
                cancelled = true;
            j = stage.end;
        }

        if (item.removes) {
            // Whatever is left of a package stays recorded, to be removed by
            // a later run; a new version is still installed beside it.
            if (failures > 0 || (cancelled && performed > 0)) {
                package->setIncomplete(true);
            } else if (!cancelled) {
                package->setInstalled(false);
                if (m_uninstallMode && !package->id().isEmpty())
                    removed.append(package->id());
            }
        } else if (unit) {
            if (cancelled && performed == 0) {
                unit->setInstalled(false);
            } else if (!cancelled && failures == 0) {
                unit->setIncomplete(false);
                unit->setPlacedAfter(0);
                // A recorded package that this one was copied over, and that
                // placed exactly the same, is now recorded once.
                for (Package *old : recorded.value(package->id())) {
                    if (old->isInstalled() && (old->enabledFlag() || !old->isRemovable()) && supersedes(package, old)) {
                        old->setInstalled(false);
                        superseded = true;
                    }
                }
            }
        }
        if (cancelled)
            break;
        done += item.events.size();
        if (!item.removes)
            package->setInstalled(true);
    }
    // A cancel during the last event stopped what that event ran.
    if (cancelled || m_cancelRequested.load())
        m_runOutcome = RunOutcome::Cancelled;
    // Removed by choice while the user kept others: the next install leaves
    // them out unless chosen again. After removing everything that can be
    // removed, the next install starts afresh.
    if (!removed.isEmpty()) {
        const QList<Package *> stillInstalled = installedPackages(this);
        if (std::any_of(stillInstalled.cbegin(), stillInstalled.cend(),
                        [](const Package *package) { return package->isEnabled() && package->hasRemoveActions(); })) {
            for (const QString &id : qAsConst(removed)) {
                if (!m_declinedPackages.contains(id))
                    m_declinedPackages.append(id);
            }
        }
    }
    // Packages a cancel kept from starting placed nothing.
    for (Package *unit : qAsConst(pendingUnits))
        unit->setInstalled(false);

    // The record to write is the announced one without its marks when the
    // run removed nothing, placed every announced package whole and changed
    // nothing else the record says.
    m_recordAsAnnounced = !superseded && (!files || files->folderCopies() == folderCopies)
            && std::none_of(work.cbegin(), work.cend(), [](const ScheduledWork &item) { return item.removes; })
            && std::all_of(announcedUnits.cbegin(), announcedUnits.cend(),
                           [](const Package *unit) { return unit->isInstalled() && !unit->isIncomplete(); });

    if (m_keepsRecord)
        updateInstalledRecord();
    return true;
}

FileHandler::PlacedCheck Installer::placedByProductCheck(qint64 runStarted,
                                                        const std::shared_ptr<const QSet<Package *>> &announced) const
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
    Installer *record = m_installedProduct;
    const QString recordFolder = QFileInfo(installedRecordPath()).absolutePath() + QLatin1Char('/');
    return [=](const QString &path, qint64 statusChangedAt, bool isFolder) {
        if (!isFolder && runStarted != 0 && statusChangedAt > runStarted)
            return true;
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

QList<Package *> Installer::scheduledPackages() const
{
    return orderForRun(Package::scheduledPackages(), m_uninstallMode);
}
