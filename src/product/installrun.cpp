// The install run: performs the events of the scheduled packages in
// dependency order, removing old versions first, and updates the record.

#include "product/installer.h"

#include <QCoreApplication>

#include "events/event.h"
#include "log/loghandler.h"
#include "product/installeventcontext.h"
#include "product/progressmeter.h"
#include "product/runorder.h"

namespace {

struct ScheduledWork
{
    Package *package;
    QList<Event *> events;
};

QList<ScheduledWork> scheduleWork(const QList<Package *> &packages, int &total)
{
    QList<ScheduledWork> work;
    total = 0;
    for (Package *package : packages) {
        QList<Event *> events;
        if (package->installer()->isUninstallMode()) {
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
            work.append({package, events});
        }
    }
    return work;
}

void performEvent(Package *package, Event *event, EventContext &context)
{
    try {
        if (package->isEnabled()) {
            if (event->runsOnInstall())
                event->install(context);
        } else if (event->runsOnRemove()) {
            event->remove(context);
        }
    } catch (const QString &message) {
        logLine(QCoreApplication::translate("Installer", "ERROR: %1").arg(message));
    } catch (...) {
        logLine(QCoreApplication::translate("Installer", "ERROR: UNKNOWN EXCEPTION"));
    }
}

} // namespace

void Installer::beginUninstall()
{
    m_uninstallMode = true;
    setEnabled(false);
}

bool Installer::runInstall(ProgressMeter *meter)
{
    // The selection may have changed since loading (the component page).
    removeOnlyReplacedVersions();
    QList<Package *> packages;
    if (m_installedProduct)
        packages = m_installedProduct->scheduledPackages();
    packages += scheduledPackages();

    int total = 0;
    const QList<ScheduledWork> work = scheduleWork(packages, total);

    int done = 0;
    bool cancelled = false;
    for (const ScheduledWork &item : work) {
        InstallEventContext context(item.package, meter);
        if (meter)
            meter->beginPackage(item.package);
        for (int j = 0; j < item.events.size(); ++j) {
            if (meter && !meter->progress(done + j, total)) {
                cancelled = true;
                break;
            }
            performEvent(item.package, item.events.at(j), context);
        }
        if (cancelled)
            break;
        done += item.events.size();
        item.package->setInstalled(item.package->isEnabled());
    }

    if (m_keepsRecord)
        updateInstalledRecord();
    return true;
}

QList<Package *> Installer::scheduledPackages() const
{
    return orderForRun(Package::scheduledPackages(), m_uninstallMode);
}
