#pragma once

#include <atomic>

#include <QByteArray>
#include <QList>
#include <QString>

#include "model/product.h"
#include "run/runoutcome.h"

class ProgressMeter;
class RunLock;

// The record that an uninstall read was replaced by another run while this
// one waited for the lock: the product is to be read again.
struct RecordReplacedWhileWaiting
{
};

// The run was cancelled while it waited for another run of the product.
struct CancelledWhileWaiting
{
};

// The product as the program drives it: loaded from its manifest with the
// record of what is installed, run in the wizard or quietly, and written
// back with "-generate". The run and the record are classes of their own;
// this is where the program hands over to them.
class Installer : public Product
{
    Q_OBJECT
    Q_DISABLE_COPY(Installer)

public:
    explicit Installer(bool uninstallMode, QObject *parent = nullptr);

    bool isDebugMode() const { return m_debugMode; }
    void setDebugMode(bool debugMode) { m_debugMode = debugMode; }
    // How many threads copy files side by side; 0, the default, for one per
    // processor, at most eight. 1 gives a serial run, and so does a dry run.
    int jobs() const { return m_jobs; }
    void setJobs(int jobs) { m_jobs = jobs; }
    // Whether a run that fails or is cancelled keeps what it did; by
    // default it is rolled back and the machine is as it was.
    bool keepsPartialRuns() const { return m_keepPartial; }
    void setKeepPartial(bool keepPartial) { m_keepPartial = keepPartial; }

    // Sets the machine's variables, reads the manifest at `path` and,
    // outside uninstall mode, the record of what is installed. False when
    // the manifest is no file that can be read; throws a QString message
    // for a malformed manifest or a record that cannot be read whole.
    //
    // With a `lock`, the product's run lock is taken before the record is
    // read, for one run of the product at a time; a product without a
    // company or an id, whose record could not be told from another's, is
    // a load error then. Throws RunInProgress when another run holds the
    // lock, CancelledWhileWaiting when a cancel came while it waited, and
    // RecordReplacedWhileWaiting when the record that an uninstall read
    // changed meanwhile.
    bool load(const QString &path, RunLock *lock = nullptr);
    // The whole product as XML, and the same written to `path` whole.
    QByteArray manifestXml() const;
    bool writeManifest(const QString &path) const;
    // Selects every package the record holds as offered, so that the run
    // installs it again over what may have been damaged since.
    void selectForRepair();

    // The install run.
    bool runInstall(ProgressMeter *meter);
    using RunOutcome = ::RunOutcome;
    RunOutcome runOutcome() const { return m_runOutcome; }
    // Whether the last run failed or was cancelled and everything it had
    // changed was put back; whether it would have updated an installed
    // version; and its first failure, as logged (empty for none).
    bool runRolledBack() const { return m_rolledBack; }
    // Whether everything it had changed was put back, without a failure.
    bool runRolledBackWhole() const { return m_rolledBackWhole; }
    bool runWasUpdate() const { return m_runWasUpdate; }
    QString runFirstFailure() const { return m_firstFailure; }
    // Stops the run before its next event, as a meter's cancel does. Safe
    // from any thread and from a signal handler; it holds for every later
    // run of this product.
    void requestCancel() { m_cancelRequested.store(true); }
    void beginUninstall();
    // What a run would do now, in run order: the installed packages it
    // replaces or removes, then the packages it installs.
    QList<Package *> runPackages();

    // In the order of the run.
    QList<Package *> scheduledPackages() const override;

private:
    void setMachineVariables();
    void takeRunLock(RunLock &lock);
    // Puts back, or finishes, a run of the product that a kill stopped:
    // its journal is in the record folder. Throws the message of a journal
    // that cannot be read.
    void finishInterruptedRun();

    bool m_debugMode = false;
    int m_jobs = 0;
    bool m_keepPartial = false;
    bool m_rolledBack = false;
    bool m_rolledBackWhole = false;
    bool m_runWasUpdate = false;
    QString m_firstFailure;
    RunOutcome m_runOutcome = RunOutcome::NotRun;
    std::atomic<bool> m_cancelRequested{false};
};
