#include "installer/installer.h"

#include "manifest/manifestreader.h"
#include "manifest/manifestwriter.h"
#include "platform/platform.h"
#include "record/durablefile.h"
#include "record/installedrecord.h"
#include "record/upgraderules.h"
#include "run/installrun.h"
#include "run/runorder.h"

Installer::Installer(bool uninstallMode, QObject *parent)
    : Product(uninstallMode, parent)
{
}

bool Installer::load(const QString &path)
{
    setManifestPath(path);
    initPlatformPaths();
    setMachineVariables();
    ManifestReader reader(this);
    if (!reader.read(path))
        return false;
    if (!isUninstallMode())
        InstalledRecord(this).read();
    if (!reader.error().isEmpty())
        throw reader.error();
    return true;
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
    m_runOutcome = InstallRun(this, meter, m_jobs, m_cancelRequested).run();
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
