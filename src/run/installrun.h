#pragma once

#include <atomic>
#include <future>
#include <memory>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "record/installedrecord.h"
#include "run/runoutcome.h"
#include "run/stageplanner.h"

class EventWorkers;
class FileHandler;
class RunJournal;
class InstallEventContext;
class Package;
class ProgressMeter;
class Product;

// One install run: performs the events of the scheduled packages in
// dependency order, removing old versions first, and keeps the record of
// what is installed true while it does.
//
// Its phases: the journal notes what lies at every place the run may
// change, and the record's entries for what the run installs are made;
// each package is performed, its events one after the other or side by
// side on the workers, and settled in the record; the packages the user
// removed are remembered as declined; the record is written with what the
// run did, and the run commits. A run that fails or is cancelled stops and
// is put back from its journal instead, unless it keeps what it did.
class InstallRun
{
public:
    // `jobs` threads copy files side by side (0: one per processor, at most
    // eight); a run stops before its next event once `cancelRequested` is
    // set, or when the meter's `progress` says so.
    // With `keepPartial`, a run that fails or is cancelled keeps what it
    // did, as far as it came; a kill is put back all the same.
    InstallRun(Product *product, ProgressMeter *meter, int jobs, const std::atomic<bool> &cancelRequested,
               bool keepPartial = false);
    ~InstallRun();

    InstallRun(const InstallRun &) = delete;
    InstallRun &operator=(const InstallRun &) = delete;

    RunOutcome run();
    // Whether the run was put back, and whether it was to update an
    // installed version.
    bool rolledBack() const { return m_rolledBack; }
    // Whether everything was put back, without a failure.
    bool rolledBackWhole() const { return m_rolledBackWhole; }
    // Puts back what the run of `journal` changed, running the commands
    // that undo its commands through `files`.
    static void putBack(RunJournal &journal, FileHandler *files);
    bool updates() const { return m_updates; }

    // What a run of `product` would do now, in run order: the installed
    // packages it replaces or removes, then the packages it installs.
    static QList<Package *> runPackages(Product *product);

private:
    // What an install or removal of one package came to.
    struct Tally
    {
        int performed = 0;
        int failures = 0;
    };

    // Writes the journal and adds to the record what the run installs;
    // false when the journal cannot be written, and then nothing is changed.
    bool announce();
    // Whether the run stops here to be put back: it failed, and does not
    // keep what it did.
    bool stopsAtFailure();
    // Puts the machine back as it was before the run, saying `why`.
    void rollBack(const QString &why);
    // The record says what the run did: what it moved aside goes.
    void commit();
    void performPackage(const ScheduledWork &item, Tally &tally);
    // Performs the events `from` to the stage's end on this thread; false
    // when the run was cancelled before one of them.
    bool performOneByOne(const ScheduledWork &item, int from, const Stage &stage, InstallEventContext &context,
                         Tally &tally);
    // Performs a stage on the workers, logging and reporting its events in
    // their order as a serial run would; false when it was cancelled.
    bool performSideBySide(const ScheduledWork &item, int first, const Stage &stage, InstallEventContext &context,
                           Tally &tally);
    Stage nextStage(const ScheduledWork &item, int first);
    // Marks in the record what became of the package.
    void settle(const ScheduledWork &item, Package *unit, const Tally &tally);
    // Packages the user removed while keeping others stay out of the next
    // install unless chosen again.
    void rememberDeclined();
    // Puts what the run changed on the disk before the record says so.
    void makeChangesDurable();
    // What the run changed, as the record sees it.
    InstalledRecord::Changes changes() const;
    // How many events of the run's installs place a folder copied whole.
    int wholeFolderCopies() const;

    Product *const m_product;
    ProgressMeter *const m_meter;
    const std::atomic<bool> &m_cancelRequested;
    FileHandler *const m_files;
    const int m_workerCount;
    InstalledRecord m_record;

    QList<ScheduledWork> m_work;
    int m_total = 0;
    int m_done = 0;
    bool m_cancelled = false;
    const bool m_keepPartial;
    // A failure stopped the run.
    bool m_failed = false;
    bool m_rolledBack = false;
    bool m_rolledBackWhole = false;
    bool m_updates = false;
    std::shared_ptr<RunJournal> m_journal;
    // Whether each package of the run was installed before it, to say so
    // again when the run is put back.
    QHash<Package *, bool> m_installedBefore;
    // What the record held before the run, by id: a package installed over
    // one of them may make it redundant.
    QHash<QString, QList<Package *>> m_recorded;
    // The record's entry of each package that the run installs, while it
    // has not yet been performed.
    QHash<const Package *, Package *> m_pendingUnits;
    QList<Package *> m_announcedUnits;
    int m_folderCopiesBefore = 0;
    // How many events of the installs the record announced as folders
    // copied whole.
    int m_announcedWholeFolders = 0;
    bool m_superseded = false;
    // Ids of the packages removed by choice in uninstall mode.
    QStringList m_removed;
    std::unique_ptr<EventWorkers> m_workers;
    // The first stage of an install, planned while the record is written.
    std::future<Stage> m_firstStage;
};
