#include "run/installrun.h"

#include <algorithm>
#include <system_error>

#include <QCoreApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include "events/event.h"
#include "files/filehandler.h"
#include "log/loghandler.h"
#include "model/packageiterator.h"
#include "model/product.h"
#include "process/processrunner.h"
#include "record/runjournal.h"
#include "record/upgraderules.h"
#include "run/eventworkers.h"
#include "run/foldersmade.h"
#include "run/installeventcontext.h"
#include "run/placedchecks.h"
#include "run/progressmeter.h"
#include "run/runorder.h"
#include "run/runplaces.h"

namespace {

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

// Performs one event; false when it failed (the failure is logged). A
// command that a journal can put back is noted there, as the command that
// undoes it, before it runs.
bool performEvent(const ScheduledWork &item, Event *event, EventContext &context, RunJournal *journal)
{
    try {
        if (journal) {
            RunJournal::Counterpart counterpart;
            counterpart.undoesInstall = !item.removes;
            if (event->undoingCommand(context, item.removes, counterpart.program, counterpart.arguments)
                && !journal->noteCounterpart(counterpart))
                throw QCoreApplication::translate("Installer", "Could not note the command in the journal.");
        }
        if (!item.removes) {
            if (event->runsOnInstall())
                event->install(context);
        } else if (event->runsOnRemove()) {
            event->remove(context);
        }
        return true;
    } catch (const QString &message) {
        logError(message);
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

int workerCount(int jobs, const FileHandler *files)
{
    if (!files || files->isDryRun())
        return 1;
    return jobs > 0 ? jobs : std::min(QThread::idealThreadCount(), 8);
}

} // namespace

InstallRun::InstallRun(Product *product, ProgressMeter *meter, int jobs, const std::atomic<bool> &cancelRequested,
                       bool keepPartial)
    : m_product(product)
    , m_meter(meter)
    , m_cancelRequested(cancelRequested)
    , m_files(FileHandler::instance())
    , m_workerCount(workerCount(jobs, m_files))
    , m_record(product)
    , m_keepPartial(keepPartial)
{
}

InstallRun::~InstallRun() = default;

QList<Package *> InstallRun::runPackages(Product *product)
{
    // The selection may have changed since loading (the component page).
    removeOnlyReplacedVersions(product);
    QList<Package *> packages;
    if (Product *record = product->installedProduct())
        packages = orderForRun(record->scheduledPackages(), record->isUninstallMode());
    packages += orderForRun(product->Package::scheduledPackages(), product->isUninstallMode());
    // What an earlier run of this process removed is gone: a run started
    // again after a cancel must not remove it once more.
    packages.erase(std::remove_if(packages.begin(), packages.end(),
                                  [](const Package *package) {
                                      return package->installer()->isUninstallMode() && !package->isInstalled();
                                  }),
                   packages.end());
    return packages;
}

RunOutcome InstallRun::run()
{
    // What a script is told counts the failures of this run only, not
    // those of the finders while the manifest was read.
    if (LogHandler *log = LogHandler::instance())
        log->resetFailures();
    // Cancelled before it began (a signal while the manifest was read): the
    // run changes nothing, not even the record.
    if (m_cancelRequested.load())
        return RunOutcome::Cancelled;
    m_work = scheduleWork(runPackages(m_product), m_total);
    if (Product *record = m_product->installedProduct()) {
        for (Package *package : installedPackages(record))
            m_recorded[package->id()].append(package);
    }
    const auto placedCheckEnds = qScopeGuard([this] {
        if (m_files) {
            m_files->setPlacedByProduct(nullptr);
            m_files->setPlacedByRun(nullptr);
            m_files->setSetAside(nullptr);
        }
    });
    if (!announce())
        return RunOutcome::Finished;
    for (const ScheduledWork &item : qAsConst(m_work))
        m_installedBefore.insert(item.package, item.package->isInstalled());

    for (const ScheduledWork &item : qAsConst(m_work)) {
        Package *unit = m_pendingUnits.take(item.package);
        Tally tally;
        performPackage(item, tally);
        settle(item, unit, tally);
        if (m_cancelled || m_failed)
            break;
        m_done += item.events.size();
        if (!item.removes)
            item.package->setInstalled(true);
    }
    // A cancel during the last event stopped what that event ran.
    const RunOutcome outcome = m_cancelled || m_cancelRequested.load() ? RunOutcome::Cancelled : RunOutcome::Finished;
    if (m_journal && !m_keepPartial && (outcome == RunOutcome::Cancelled || m_failed)) {
        // A command that a cancel stopped fails as well: the cancel is why.
        rollBack(outcome == RunOutcome::Cancelled
                         ? QStringLiteral("the run was cancelled")
                         : QStringLiteral("the run failed: %1").arg(LogHandler::instance()->firstFailure()));
        return outcome;
    }
    rememberDeclined();
    // Packages a cancel kept from starting placed nothing.
    for (Package *unit : qAsConst(m_pendingUnits))
        unit->setInstalled(false);
    for (Package *unit : qAsConst(m_announcedUnits))
        unit->setRunMark(0);
    const int failuresBefore = LogHandler::instance() ? LogHandler::instance()->failures() : 0;
    makeChangesDurable();
    m_record.update(changes(),
                    m_journal ? InstalledRecord::RecordRemoval::AfterCommit : InstalledRecord::RecordRemoval::Now);
    // Without its files on the disk and its record the run cannot stand,
    // nor without the note that it is done: until then a kill puts it back.
    if (m_journal && !m_keepPartial
        && (LogHandler::instance()->failures() > failuresBefore || !m_journal->markCommitted())) {
        rollBack(QStringLiteral("the run failed: %1").arg(LogHandler::instance()->firstFailure()));
        return outcome;
    }
    if (m_journal)
        commit();
    return outcome;
}

bool InstallRun::stopsAtFailure()
{
    if (!m_journal || m_keepPartial || m_failed)
        return m_failed;
    const LogHandler *log = LogHandler::instance();
    m_failed = log && log->failures() > 0;
    return m_failed;
}

void InstallRun::rollBack(const QString &why)
{
    logLine(QStringLiteral("ROLLBACK: %1").arg(why));
    const LogHandler *log = LogHandler::instance();
    const int failuresBefore = log ? log->failures() : 0;
    // The packages are as they were before the run, on disk and here.
    for (auto it = m_installedBefore.cbegin(); it != m_installedBefore.cend(); ++it)
        it.key()->setInstalled(it.value());
    for (Package *unit : qAsConst(m_announcedUnits))
        unit->setInstalled(false);
    m_files->setSetAside(nullptr);
    m_files->setPlacedByProduct(nullptr);
    putBack(*m_journal, m_files, &m_files->madeEntries());
    m_journal.reset();
    m_rolledBack = true;
    m_rolledBackWhole = !log || log->failures() == failuresBefore;
    logLine(m_rolledBackWhole ? QStringLiteral("ROLLBACK: done")
                              : QStringLiteral("ROLLBACK: done, but not everything could be put back"));
}

void InstallRun::putBack(RunJournal &journal, FileHandler *files, const QSet<EntryIdentity> *made)
{
    // Their commands undo what the run did: a cancel does not stop them.
    const ProcessesRunToTheEnd runToTheEnd;
    journal.rollBack(
            [files](const RunJournal::Counterpart &counterpart) {
                try {
                    files->run(counterpart.program, counterpart.arguments);
                } catch (const QString &message) {
                    logError(message);
                }
            },
            made);
}

void InstallRun::commit()
{
    // From the mark on, a kill finishes the run instead of putting it back:
    // the record already says what it did. A run that keeps what it did
    // goes on without the mark.
    if (!m_journal->isCommitted() && !m_journal->markCommitted())
        logError(QCoreApplication::translate("Installer", "Could not note in the journal that the run is done."));
    m_files->setSetAside(nullptr);
    m_journal->finishCommit(m_workerCount);
    m_journal.reset();
    if (m_record.isRemovalPending())
        m_record.removeRecord();
}

void InstallRun::makeChangesDurable()
{
    // The record about to be written says the run's packages are complete:
    // after a power cut, a second run takes it at its word and places
    // nothing. So what they placed reaches the disk first.
    if (!m_files || m_work.isEmpty() || m_files->syncChanges())
        return;
    logError(QCoreApplication::translate("Installer", "The disk reported a failed write of the files placed."));
    // What may not be on the disk is installed again by the next run.
    for (Package *unit : qAsConst(m_announcedUnits)) {
        if (unit->isInstalled())
            unit->setIncomplete(true);
    }
}

bool InstallRun::announce()
{
    QList<Package *> installs;
    for (const ScheduledWork &item : qAsConst(m_work)) {
        if (!item.removes)
            installs.append(item.package);
    }
    Product *record = m_product->installedProduct();
    m_updates = record && !installedPackages(record).isEmpty();
    noteFoldersMade(installs, record);
    const auto announced = std::make_shared<QSet<Package *>>();
    if (m_files) {
        m_files->setPlacedByProduct(placedByProductCheck(m_product, announced));
        m_files->setPlacedByRun(placedByRunCheck(m_work));
    }
    // A dry run writes no journal, and looks at no source more than it must.
    const bool changesDisk = m_files && !m_files->isDryRun() && !m_work.isEmpty();
    if (changesDisk) {
        for (Package *package : qAsConst(installs)) {
            EventContext context(package);
            for (Event *event : package->events())
                event->learnWhatInstallPlaces(context);
        }
        m_announcedWholeFolders = wholeFolderCopies();
    }
    // The first stage of an install is planned while the journal is
    // written and synced. Planning reads only the stage's events, their
    // package's variables and the folders they read from, none of which the
    // journal's writing changes.
    if (m_workerCount > 1 && !m_work.isEmpty() && !m_work.first().removes) {
        const ScheduledWork &first = m_work.first();
        const int threads = m_workerCount;
        // Planned here instead when no thread can be started for it.
        try {
            m_firstStage
                    = std::async(std::launch::async, [&first, threads] { return installStage(first, 0, threads); });
        } catch (const std::system_error &) {
        }
    }
    m_record.announce(installs, m_pendingUnits);
    // An uninstall removes what it can and keeps the rest recorded: it is
    // not put back. The journal is gathered and written while the record
    // the run will write is made: both only read the packages.
    std::future<std::unique_ptr<RunJournal>> journal;
    if (changesDisk && !m_product->isUninstallMode()) {
        const QString recordFolder = QFileInfo(m_product->installedRecordPath()).absolutePath();
        const QString uninstaller
                = QFileInfo(FileHandler::bundleFolderPath(QCoreApplication::applicationFilePath())).fileName();
        const auto beginJournal = [this, recordFolder, uninstaller] {
            QHash<QString, int> indexes;
            QVector<PlaceBefore> places = placesOfRun(m_work, recordFolder, uninstaller, indexes);
            return RunJournal::begin(recordFolder, std::move(places), std::move(indexes));
        };
        try {
            journal = std::async(std::launch::async, beginJournal);
        } catch (const std::system_error &) {
            journal = std::async(std::launch::deferred, beginJournal);
        }
    }
    m_record.writeAnnouncedRecord();
    if (journal.valid()) {
        m_journal = journal.get();
        if (!m_journal)
            return false;
        m_files->setSetAside(m_journal);
    }
    m_announcedUnits = m_pendingUnits.values();
    *announced = QSet<Package *>(m_announcedUnits.cbegin(), m_announcedUnits.cend());
    // A copy whose source turns out to be a folder only as it is copied
    // says so in the record.
    m_folderCopiesBefore = m_files ? m_files->folderCopies() : 0;
    if (m_workerCount > 1) {
        m_workers = std::make_unique<EventWorkers>(m_workerCount);
        if (m_workers->count() == 0)
            m_workers.reset();
    }
    return true;
}

void InstallRun::performPackage(const ScheduledWork &item, Tally &tally)
{
    Package *package = item.package;
    InstallEventContext context(package, m_meter);
    if (m_meter)
        m_meter->beginPackage(package);
    for (int first = 0; first < item.events.size() && !m_cancelled && !m_failed;) {
        const Stage stage = nextStage(item, first);
        const bool finished = stage.sideBySide ? performSideBySide(item, first, stage, context, tally)
                                               : performOneByOne(item, first, stage, context, tally);
        // Stopped by a failure, the run is put back, not cancelled.
        if (!finished && !stopsAtFailure())
            m_cancelled = true;
        first = stage.end;
    }
}

Stage InstallRun::nextStage(const ScheduledWork &item, int first)
{
    if (!m_workers)
        return Stage{first + 1, false, {}};
    if (m_firstStage.valid())
        return m_firstStage.get();
    return item.removes ? removalStage(item, first, m_workers->count()) : installStage(item, first, m_workers->count());
}

bool InstallRun::performOneByOne(const ScheduledWork &item, int from, const Stage &stage, InstallEventContext &context,
                                 Tally &tally)
{
    for (int j = from; j < stage.end; ++j) {
        if ((m_meter && !m_meter->progress(m_done + j, m_total)) || m_cancelRequested.load())
            return false;
        // A command that ends with a failure fails its event too.
        const LogHandler *log = LogHandler::instance();
        const int failuresBefore = log ? log->failures() : 0;
        if (!performEvent(item, item.events.at(j), context, m_journal.get())
            || (log && log->failures() > failuresBefore))
            ++tally.failures;
        ++tally.performed;
        if (stopsAtFailure())
            return true;
    }
    return true;
}

bool InstallRun::performSideBySide(const ScheduledWork &item, int first, const Stage &stage,
                                   InstallEventContext &context, Tally &tally)
{
    // Each event logs into its own lines; they are written here in event
    // order, as a serial run writes them.
    std::vector<HeldEvent> held(stage.groups.size());
    // Events side by side make no status line as they run. The run thread
    // makes one when the meter wants it: of the event it waits for, which
    // holds up the others (a long copy shows its own line), or of the event
    // it reports.
    int linedEvent = -1;
    const auto showLine = [&](int index) {
        if (index == linedEvent || !context.showsStatus() || !m_meter->wantsStatus())
            return;
        linedEvent = index;
        const QString line = sideBySideStatus(item.events.at(first + index), context, item.removes);
        if (!line.isEmpty())
            m_meter->status(line);
    };
    const auto performHeld = [&](int index) {
        HeldEvent &event = held[size_t(index)];
        const HeldLogLines holding(&event.lines);
        EventContext heldContext(item.package);
        event.failed = !performEvent(item, item.events.at(first + index), heldContext, m_journal.get());
    };
    const auto release = [&](int index) {
        if ((m_meter && !m_meter->progress(m_done + first + index, m_total)) || m_cancelRequested.load()
            || stopsAtFailure())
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
        tally.failures += event.failed || std::any_of(event.lines.cbegin(), event.lines.cend(), &LogHandler::isFailure);
        ++tally.performed;
    };
    return m_workers->runStage(stage.groups, m_files, release, performHeld, report, showLine, m_cancelRequested);
}

void InstallRun::settle(const ScheduledWork &item, Package *unit, const Tally &tally)
{
    Package *package = item.package;
    if (item.removes) {
        // Whatever is left of a package stays recorded, to be removed by a
        // later run; a new version is still installed beside it.
        if (tally.failures > 0 || (m_cancelled && tally.performed > 0)) {
            package->setIncomplete(true);
        } else if (!m_cancelled) {
            package->setInstalled(false);
            if (m_product->isUninstallMode() && !package->id().isEmpty())
                m_removed.append(package->id());
        }
    } else if (unit) {
        if (m_cancelled && tally.performed == 0) {
            unit->setInstalled(false);
        } else if (m_cancelled && tally.performed < item.events.size()) {
            // Cut short, it placed only what its first events place: at the
            // places of the others may lie the user's files, which removing
            // it must not take.
            unit->keepFirstEvents(tally.performed);
        } else if (!m_cancelled && tally.failures == 0) {
            unit->setIncomplete(false);
            // A recorded package that this one was copied over, and that
            // placed exactly the same, is now recorded once.
            for (Package *old : m_recorded.value(package->id())) {
                if (old->isInstalled() && (old->enabledFlag() || !old->isRemovable()) && supersedes(package, old)) {
                    old->setInstalled(false);
                    m_superseded = true;
                }
            }
        }
    }
}

void InstallRun::rememberDeclined()
{
    // After removing everything that can be removed, the next install
    // starts afresh.
    if (m_removed.isEmpty())
        return;
    const QList<Package *> stillInstalled = installedPackages(m_product);
    if (std::none_of(stillInstalled.cbegin(), stillInstalled.cend(),
                     [](const Package *package) { return package->isEnabled() && package->hasRemoveActions(); }))
        return;
    for (const QString &id : qAsConst(m_removed)) {
        if (!m_product->declinedPackages().contains(id))
            m_product->appendDeclinedPackage(id);
    }
}

InstalledRecord::Changes InstallRun::changes() const
{
    if (m_work.isEmpty())
        return InstalledRecord::Changes::None;
    // The record to write is the announced one without its marks when the
    // run removed nothing, placed every announced package whole and changed
    // nothing else the record says.
    const bool foldersAsAnnounced = !m_files || m_files->folderCopies() == m_folderCopiesBefore
            || wholeFolderCopies() == m_announcedWholeFolders;
    const bool asAnnounced = !m_superseded && foldersAsAnnounced
            && std::none_of(m_work.cbegin(), m_work.cend(), [](const ScheduledWork &item) { return item.removes; })
            && std::all_of(m_announcedUnits.cbegin(), m_announcedUnits.cend(),
                           [](const Package *unit) { return unit->isInstalled() && !unit->isIncomplete(); });
    return asAnnounced ? InstalledRecord::Changes::AsAnnounced : InstalledRecord::Changes::Other;
}

int InstallRun::wholeFolderCopies() const
{
    int count = 0;
    for (const ScheduledWork &item : qAsConst(m_work)) {
        if (!item.removes)
            count += int(std::count_if(item.events.cbegin(), item.events.cend(),
                                       [](const Event *event) { return event->placesWholeFolder(); }));
    }
    return count;
}
