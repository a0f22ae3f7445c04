// The install run: performs the events of the scheduled packages in
// dependency order, removing old versions first, and keeps the record of
// what is installed true while it does.

#include "product/installer.h"

#include <algorithm>
#include <optional>

#include <QCoreApplication>

#include "events/event.h"
#include "files/filehandler.h"
#include "log/loghandler.h"
#include "product/installeventcontext.h"
#include "product/packageiterator.h"
#include "product/progressmeter.h"
#include "product/runorder.h"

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
    int total = 0;
    const QList<ScheduledWork> work = scheduleWork(runPackages(), total);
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
    // file system's clock has passed it.
    QHash<const Package *, Package *> pendingUnits;
    if (m_keepsRecord && !m_uninstallMode) {
        QList<Package *> installs;
        for (const ScheduledWork &item : work) {
            if (!item.removes)
                installs.append(item.package);
        }
        if (!installs.isEmpty()) {
            const qint64 started = FileHandler::fileClockReading();
            if (!writePendingRecord(installs, started, pendingUnits))
                return true;
            FileHandler::waitForFileClockPast(started);
        }
    }
    const QList<Package *> announcedUnits = pendingUnits.values();
    // A copy that turns out to place a folder says so in the record.
    FileHandler *files = FileHandler::instance();
    const int folderCopies = files ? files->folderCopies() : 0;
    bool superseded = false;

    int done = 0;
    bool cancelled = false;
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
        for (int j = 0; j < item.events.size(); ++j) {
            if (meter && !meter->progress(done + j, total)) {
                cancelled = true;
                break;
            }
            if (!performEvent(item, item.events.at(j), context))
                ++failures;
            ++performed;
        }

        if (item.removes) {
            // Whatever is left of a package stays recorded, to be removed by
            // a later run; a new version is still installed beside it.
            if (failures > 0 || (cancelled && performed > 0)) {
                package->setIncomplete(true);
            } else if (!cancelled) {
                package->setInstalled(false);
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

QList<Package *> Installer::scheduledPackages() const
{
    return orderForRun(Package::scheduledPackages(), m_uninstallMode);
}
