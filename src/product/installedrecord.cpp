// The record of what is installed: written after every run next to an icon
// and an uninstaller copy of the bundle, read back at the next start.

#include "product/installer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include "files/filehandler.h"
#include "log/loghandler.h"
#include "platform/platform.h"
#include "product/packageiterator.h"

QString Installer::installedRecordPath() const
{
    QDir folder(Platform::sharedAppData());
    for (const QString &part : {m_company, QStringLiteral(".installer"), m_productId})
        folder.setPath(folder.absoluteFilePath(part));
    return folder.absoluteFilePath(QStringLiteral("install.xml"));
}

bool Installer::writeManifest(const QString &path) const
{
    // Written aside and put in place only when complete, so that a full disk
    // leaves the previous record whole instead of a cut-off one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("installer"));
    writeElement(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    // Texts that XML cannot hold are escaped on the way (xmltext.h); the
    // writer's own error only flags such characters in the ids, which the
    // manifest's author chose, so only the file's own errors count here. A
    // failed flush must be checked by hand: commit() only sees errors of
    // unbuffered writes.
    if (!file.flush())
        file.cancelWriting();
    return file.commit();
}

void Installer::readInstalledRecord()
{
    const QString recordPath = installedRecordPath();
    if (!QFile::exists(recordPath))
        return;

    m_installedProduct = new Installer(true, this);
    m_installedProduct->m_keepsRecord = false;
    if (!m_installedProduct->readManifest(recordPath, false)) {
        delete m_installedProduct;
        m_installedProduct = nullptr;
        return;
    }

    QList<Package *> upgrades;
    for (Package *old : installedPackages(m_installedProduct)) {
        Package *current = findPackage(this, old->id());
        if (!current)
            continue;
        const bool newer = current->effectiveVersion() > old->effectiveVersion();
        current->setInstalled(true);
        current->setEnabled(newer);
        if (newer)
            upgrades.append(current);
    }
    // Deselecting a current package can deselect a newer one that it needs
    // when that came earlier in the record: every upgrade ends up selected.
    for (Package *upgrade : upgrades)
        upgrade->setEnabled(true);
    removeOnlyReplacedVersions();
}

// An old version is removed only when its newer version is going to be
// installed. Deselecting old packages in the record's product would take
// their dependents along, so that an update removed packages it never puts
// back; the flags are set directly instead.
void Installer::removeOnlyReplacedVersions()
{
    if (!m_installedProduct)
        return;
    for (Package *old : installedPackages(m_installedProduct)) {
        // A package the manifest no longer offers keeps its loaded state.
        const Package *current = findPackage(this, old->id());
        if (!current)
            continue;
        old->setEnabledFlag(!(current->isEnabled() && current->isUpgrade()));
    }
}

void Installer::updateRecordStep(const std::function<void()> &step) const
{
    try {
        step();
    } catch (const QString &message) {
        logLine(QCoreApplication::translate("Installer", "ERROR: %1").arg(message));
    }
}

void Installer::updateInstalledRecord()
{
    initPlatformPaths();
    // A package that cannot be removed stays installed for good, and the
    // record keeps saying so.
    int recorded = 0;
    for (const Package *package : installedPackages(const_cast<Installer *>(this))) {
        if (package->hasRemoveActions() || !package->isRemovable())
            ++recorded;
    }

    // Without anything to record, a folder that is not there stays away. A
    // dry run leaves the machine as it was: it creates and writes nothing,
    // or the next real run would take its packages for installed; the file
    // handler still logs what the update would do.
    FileHandler *files = FileHandler::instance();
    const bool dryRun = files && files->isDryRun();
    const QString recordPath = installedRecordPath();
    const QDir recordFolder(QFileInfo(recordPath).absolutePath());
    if (!recordFolder.exists() && (recorded == 0 || (!dryRun && !QDir().mkpath(recordFolder.path()))))
        return;

    const QString bundle = FileHandler::bundleFolderPath(QCoreApplication::applicationFilePath());
    const QString uninstaller = recordFolder.absoluteFilePath(QFileInfo(bundle).fileName());
    const QString icon = recordFolder.absoluteFilePath(QStringLiteral("icon.png"));

    if (recorded > 0) {
        if (!dryRun)
            writeManifest(recordPath);
        if (!m_uninstallMode) {
            updateRecordStep([&] { files->copy(m_manifestDir.absoluteFilePath(QStringLiteral("resources/icon.png")), icon); });
            // Only an application bundle serves as uninstaller. A program
            // started from elsewhere (/usr/local/bin, a test's build folder)
            // would have its three parent folders copied whole.
            if (QFileInfo(bundle).suffix() == QLatin1String("app"))
                updateRecordStep([&] { files->copy(bundle, uninstaller); });
        }
        return;
    }
    updateRecordStep([&] { files->deleteFile(recordPath); });
    updateRecordStep([&] { files->deleteFile(icon); });
    // The uninstaller copy is ours through and through, so it goes whole.
    updateRecordStep([&] { files->deleteFolder(uninstaller, true, true); });
}
