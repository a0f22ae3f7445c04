#include "installer/installer.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <sys/stat.h>

#include "files/filehandler.h"
#include "log/loghandler.h"
#include "log/logtext.h"
#include "manifest/manifestreader.h"
#include "manifest/manifestwriter.h"
#include "platform/platform.h"
#include "record/durablefile.h"
#include "record/installedrecord.h"
#include "record/runjournal.h"
#include "record/runlock.h"
#include "record/upgraderules.h"
#include "run/installrun.h"
#include "run/runorder.h"

Installer::Installer(bool uninstallMode, QObject *parent)
    : Product(uninstallMode, parent)
{
}

namespace {

// How long a run waits for another run of the product to end.
const std::chrono::seconds runLockWait(5);

using FileIdentity = QPair<quint64, quint64>;

FileIdentity identityOf(const struct stat &status)
{
    return {quint64(status.st_dev), quint64(status.st_ino)};
}

// The record at `path` as it is now, reached without a link; none when it
// cannot be.
FileIdentity recordIdentity(const QString &path)
{
    QFile file;
    struct stat status;
    try {
        if (InstalledRecord::open(path, file) && ::fstat(file.handle(), &status) == 0)
            return identityOf(status);
    } catch (const QString &) {
    }
    return {0, 0};
}

} // namespace

bool Installer::load(const QString &path, RunLock *lock)
{
    setManifestPath(path);
    initPlatformPaths();
    setMachineVariables();
    ManifestReader reader(this);
    FileIdentity manifestIdentity{0, 0};
    if (isUninstallMode()) {
        // The manifest is the record, and says what the run removes: it is
        // read under the record's rules.
        QFile file;
        struct stat status;
        if (!InstalledRecord::open(QFileInfo(path).absoluteFilePath(), file) || ::fstat(file.handle(), &status) != 0)
            return false;
        manifestIdentity = identityOf(status);
        reader.read(file);
    } else if (!reader.read(path)) {
        return false;
    }
    if (lock) {
        if (!reader.error().isEmpty())
            throw reader.error();
        takeRunLock(*lock);
        if (lock->isHeld())
            finishInterruptedRun();
        // Records are replaced whole, never written over: the same file is
        // the same record.
        if (isUninstallMode() && QFileInfo(path).absoluteFilePath() == installedRecordPath()
            && recordIdentity(installedRecordPath()) != manifestIdentity)
            throw RecordReplacedWhileWaiting();
    }
    // A record folder made for the lock holds no record yet.
    if (!isUninstallMode() && !(lock && lock->madeRecordFolder()))
        InstalledRecord(this).read();
    if (!reader.error().isEmpty())
        throw reader.error();
    return true;
}

void Installer::takeRunLock(RunLock &lock)
{
    // The record's folder is named after both: products without them would
    // share one record, and one's uninstall would remove the other.
    if (company().trimmed().isEmpty() || productId().trimmed().isEmpty())
        throw QCoreApplication::translate("Installer",
                                          "The product has no company or no id: "
                                          "its record could not be told from another product's.");
    qint64 holder = 0;
    const QString recordPath = installedRecordPath();
    RunLock::Outcome outcome;
    int error = 0;
    try {
        outcome = lock.acquire(
                recordPath, InstalledRecord::emptyRecord(this), m_debugMode, runLockWait,
                [this] { return m_cancelRequested.load(); }, holder);
        error = errno;
    } catch (const QString &message) {
        throw InstalledRecord::unreadableMessage(recordPath, oneLogLine(message));
    }
    if (outcome == RunLock::Outcome::Cancelled)
        throw CancelledWhileWaiting();
    if (outcome == RunLock::Outcome::Busy)
        throw RunInProgress{QCoreApplication::translate("Installer", "Another run of %1 is in progress (pid %2).")
                                    .arg(oneLogLine(name()))
                                    .arg(holder)};
    // A dry run changes nothing, also where it may not make the lock.
    if (outcome == RunLock::Outcome::Unavailable && !m_debugMode)
        throw InstalledRecord::unreadableMessage(
                recordPath,
                QCoreApplication::translate("Installer", "Could not lock the record's folder: %1")
                        .arg(QString::fromLocal8Bit(::strerror(error))));
}

void Installer::finishInterruptedRun()
{
    std::unique_ptr<RunJournal> journal = RunJournal::find(QFileInfo(installedRecordPath()).absolutePath());
    if (!journal)
        return;
    // What a kill left half done is finished before anything else, also by
    // a dry run: the record it reads must be true.
    FileHandler *files = FileHandler::instance();
    const bool dryRun = files->isDryRun();
    files->setDryRun(false);
    const auto dryRunAgain = qScopeGuard([files, dryRun] { files->setDryRun(dryRun); });
    if (journal->isCommitted()) {
        journal->finishCommit(m_jobs > 0 ? m_jobs : 8);
        return;
    }
    logLine(QStringLiteral("ROLLBACK: a run that was interrupted is put back"));
    InstallRun::putBack(*journal, files);
    logLine(QStringLiteral("ROLLBACK: done"));
}

void Installer::setMachineVariables()
{
    setVariable(QStringLiteral("x64"), Platform::is64Bit);
    setVariable(QStringLiteral("ProgramFiles"), Platform::programFiles());
    setVariable(QStringLiteral("DesktopFolder"), Platform::desktopFolder());
    setVariable(QStringLiteral("UserAppData"), Platform::userAppData());
    setVariable(QStringLiteral("LocalUserAppData"), Platform::localUserAppData());
    setVariable(QStringLiteral("SharedAppData"), Platform::sharedAppData());
    setVariable(QStringLiteral("HOME"), QDir::homePath());
    setVariable(QStringLiteral("Resources"), manifestDir().path() + QStringLiteral("/Resources"));
}

QByteArray Installer::manifestXml() const
{
    return ::manifestXml(*this);
}

bool Installer::writeManifest(const QString &path) const
{
    return writeFileWhole(path, manifestXml());
}

void Installer::selectForRepair()
{
    selectRecordedForRepair(this);
}

bool Installer::runInstall(ProgressMeter *meter)
{
    InstallRun run(this, meter, m_jobs, m_cancelRequested, m_keepPartial);
    m_runOutcome = run.run();
    m_rolledBack = run.rolledBack();
    m_rolledBackWhole = run.rolledBackWhole();
    m_runWasUpdate = run.updates();
    const LogHandler *log = LogHandler::instance();
    m_firstFailure = log ? log->firstFailure() : QString();
    return true;
}

void Installer::beginUninstall()
{
    setUninstallMode(true);
    setEnabled(false);
}

QList<Package *> Installer::runPackages()
{
    return InstallRun::runPackages(this);
}

QList<Package *> Installer::scheduledPackages() const
{
    return orderForRun(Package::scheduledPackages(), isUninstallMode());
}
