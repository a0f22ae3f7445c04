// The record of what is installed: written next to an icon and an
// uninstaller copy of the bundle, read back at the next start.
//
// What the record promises. At every moment of a run (between any two
// events, after a failure, a cancel, a kill or a full disk) the record on
// disk lists every file, folder and link that the product has placed and not
// yet removed, with the events that remove it. It holds what is on disk, not
// what the manifest offers now:
//
// - Each installed package is kept as it was installed: its version, its
//   events and the variables they expand with, at any depth of the tree, also
//   when it is no longer supported, and when the manifest no longer offers it
//   (an update then removes it). A package the run does not replace stays
//   recorded in its old form.
// - A package is recorded complete only when all its events succeeded. A
//   package whose install or removal failed or was cut short is recorded
//   "incomplete": uninstall removes what it lists, and the next run installs
//   it again.
// - Two writes keep this cheap. Before the run changes anything, the record
//   lists what is installed plus every package the run may place, the latter
//   incomplete and stamped with the moment the run started ("placedAfter").
//   After the run it is written again with the truth. A kill in between
//   leaves a record that lists a little more than is on disk: removing an
//   entry that is gone is done, and an entry at a listed path that is older
//   than the stamp was not placed by the run and stays.
// - Every write goes aside and is swapped in whole, so a full disk or a kill
//   during the write leaves the previous record as it was; a failed write is
//   logged as an error.
// - A record that cannot be read whole is never acted on.
//
// The record lives in its own product, `installedProduct`, which mirrors the
// file: the run updates it as packages are removed and installed, and that
// product is what is written.

#include "installer/installer.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "events/event.h"
#include "files/filehandler.h"
#include "files/nofollowfolders.h"
#include "platform/platform.h"
#include "model/packageiterator.h"
#include "model/variables.h"
#include "xml/xmlwriter.h"

namespace {

// The package's events as the record writes them.
QString eventsXml(const Package *package)
{
    XmlWriter writer(false);
    for (const Event *event : package->events())
        event->writeElement(writer);
    return QString::fromUtf8(writer.data());
}

// What a package's events do, with every variable expanded: two packages
// with the same definition place exactly the same things.
QString expandedDefinition(const Package *package)
{
    QString xml = eventsXml(package);
    // Whether a copy placed a folder is learned when it runs; it is not
    // part of what the package asks for.
    xml.remove(QStringLiteral(" folder=\"true\""));
    // Variables that expand without bound fail the events that use them;
    // compared as written, such a definition still differs from any other.
    try {
        return package->expandVariables(xml, false);
    } catch (const QString &) {
        return xml;
    }
}

// The names of the variables that the package's events and own variables
// refer to, directly or through other variables' values.
QSet<QString> referencedVariables(const Package *package)
{
    QString text = eventsXml(package);
    const QMap<QString, QVariant> own = package->variables();
    for (auto it = own.constBegin(); it != own.constEnd(); ++it)
        text += it.value().toString();

    // A name met again adds nothing new: its value is not expanded twice,
    // which keeps values that repeat each other from growing.
    QSet<QString> names;
    try {
        expandVariableReferences(text, false, [&names, package](const QString &name) {
            if (names.contains(name))
                return QString();
            names.insert(name);
            return package->variable(name).toString();
        });
    } catch (const QString &) {
        // Values nested too deep to follow: every variable in reach may be
        // used, so none changes under the package.
        for (const Package *scope = package; scope; scope = scope->parentPackage()) {
            const QStringList own = scope->variables().keys();
            names.unite(QSet<QString>(own.cbegin(), own.cend()));
        }
    }
    return names;
}

// Whether `name` is looked up below `top` when expanded for `package`.
bool definedBelow(const Package *package, const Package *top, const QString &name)
{
    for (const Package *scope = package; scope && scope != top; scope = scope->parentPackage()) {
        if (scope->variables().contains(name))
            return true;
    }
    return false;
}

// The fields that describe a package, without its events and children.
void copyDescription(const Package *from, Package *to)
{
    to->setId(from->id());
    to->setName(from->name());
    to->setVersion(from->version());
    to->setRequired(from->isRequired());
    to->setVisible(from->isVisible());
    to->setCustom(from->isCustom());
    to->setRemovable(from->isRemovable());
    to->setRedist(from->isRedist());
    to->setAutoSelect(from->isAutoSelect());
    to->setDependencies(from->dependencies());
    to->setRoot(from->root());
    to->setTarget(from->target());
    const QMap<QString, QVariant> variables = from->variables();
    for (auto it = variables.constBegin(); it != variables.constEnd(); ++it)
        to->setVariable(it.key(), it.value());
}

// Written aside and put in place only when complete, so that a full disk
// leaves the previous file whole instead of a cut-off one.
bool writeFileWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A failed flush must be checked by hand: commit() only sees errors of
    // unbuffered writes.
    if (file.write(bytes) != bytes.size() || !file.flush())
        file.cancelWriting();
    return file.commit();
}

// The temporary folder, with every link resolved, when folders made in it
// stay ours until they are moved; empty otherwise. That holds when it and
// each folder above it belong to us or to the system and nobody else may
// move what they hold: not writable by others, or sticky (as /tmp). A
// temporary folder that another user can change, handed down to a
// privileged run, would let that user swap the record folder.
QString privateStagingFolder()
{
    const QString folder = QFileInfo(QDir::tempPath()).canonicalFilePath();
    if (folder.isEmpty())
        return QString();
    for (QString step = folder;; step = QFileInfo(step).absolutePath()) {
        struct stat status;
        if (::lstat(QFile::encodeName(step).constData(), &status) != 0 || !S_ISDIR(status.st_mode)
            || (status.st_uid != ::geteuid() && status.st_uid != 0)
            || ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0))
            return QString();
        if (QFileInfo(step).isRoot())
            return folder;
    }
}

// Makes a folder's entries durable: a renamed file is only on the disk once
// its folder is.
void syncFolder(const QString &path)
{
    const int folder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

// The packages that make a record worth keeping: those with something to
// remove, and those that can never be removed and so stay installed for good.
int packagesToRecord(Installer *record)
{
    const QList<Package *> installed = installedPackages(record);
    return int(std::count_if(installed.cbegin(), installed.cend(), [](const Package *package) {
        return package->hasRemoveActions() || !package->isRemovable();
    }));
}

// The copy of a group in the record. Packages are recorded as leaves, each
// beside the copy of its groups: a package that has events and children
// is recorded once for its events and once as the group of its children, so
// that removing or replacing it never depends on its children's selection.
Package *groupCopy(const Package *parent, const QString &id)
{
    for (Package *child : parent->children()) {
        if (child->id() == id && !child->hasEvents())
            return child;
    }
    return nullptr;
}

} // namespace

QString Installer::installedRecordPath() const
{
    QDir folder(Platform::sharedAppData());
    for (const QString &part : {m_company, QStringLiteral(".installer"), m_productId})
        folder.setPath(folder.absoluteFilePath(part));
    return folder.absoluteFilePath(QStringLiteral("install.xml"));
}

QByteArray Installer::manifestXml() const
{
    // Texts that XML cannot hold are escaped on the way (xmltext.h).
    XmlWriter writer;
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("installer"));
    writeElement(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    return writer.data();
}

bool Installer::writeManifest(const QString &path) const
{
    return writeFileWhole(path, manifestXml());
}

void Installer::readInstalledRecord()
{
    const QString recordPath = installedRecordPath();
    // A record read only in part would make the run forget, and never
    // remove, what the rest of it lists: nothing is done with it.
    const auto unreadable = [&recordPath](const QString &reason) {
        return QCoreApplication::translate("Installer",
                                           "The record of the installed product cannot be read: %1\n%2\n"
                                           "Nothing was changed. Repair or remove the record, then start again.")
                .arg(recordPath, reason);
    };
    // The record says what the run removes: one reached through a link a
    // user planted could name any file on the machine.
    try {
        NoFollowFolders folders;
        if (folders.open(QFileInfo(recordPath).absolutePath()) < 0)
            return;
    } catch (const QString &message) {
        throw unreadable(message);
    }
    const QFileInfo recordFile(recordPath);
    if (recordFile.isSymLink())
        throw unreadable(QCoreApplication::translate("Installer", "The record is a symbolic link."));
    if (!recordFile.exists())
        return;

    try {
        if (!recordProduct()->readManifest(recordPath, false))
            throw QCoreApplication::translate("Installer", "The file cannot be opened.");
    } catch (const QString &message) {
        delete m_installedProduct;
        m_installedProduct = nullptr;
        throw unreadable(message);
    }

    deselectDeclinedPackages();
    QList<Package *> upgrades;
    for (Package *old : installedPackages(m_installedProduct)) {
        Package *current = offeredVersion(old);
        if (!current)
            continue;
        // A newer version replaces the old one; an incomplete one is
        // installed again.
        const bool replace = current->effectiveVersion() > old->effectiveVersion() || old->isIncomplete();
        current->setInstalled(true);
        current->setEnabled(replace);
        if (replace)
            upgrades.append(current);
    }
    // Deselecting a current package can deselect a newer one that it needs
    // when that came earlier in the record: every upgrade ends up selected.
    for (Package *upgrade : upgrades)
        upgrade->setEnabled(true);
    removeOnlyReplacedVersions();
}

// A default package the user left out, or removed, stays out at the next
// run: an unattended run repeated on the same machine must not bring it back.
void Installer::deselectDeclinedPackages()
{
    QList<Package *> declined;
    for (const QString &id : qAsConst(m_installedProduct->m_declinedPackages)) {
        Package *package = findPackage(this, id);
        if (package && package != this && !package->isInstalled() && !package->isRequired()) {
            package->setEnabled(false);
            declined.append(package);
        }
    }
    // Except what a package still chosen needs: one that this version adds
    // or makes required.
    for (Package *package : qAsConst(declined)) {
        if (!package->isEnabled() && package->hasEnabledDependent())
            package->setEnabled(true);
    }
}

QStringList Installer::declinedPackages() const
{
    // Walks the manifest's packages: those it no longer offers are
    // forgotten, and a package chosen again leaves the list.
    class DeclinedFinder : public PackageIterator
    {
    public:
        explicit DeclinedFinder(const QStringList &before)
            : m_before(before.cbegin(), before.cend())
        {
        }
        // A package declined earlier stays so while it is not chosen, also
        // while it is not supported; a default one is declined when it was
        // left out although it could have been chosen.
        bool visit(Package *package) override
        {
            const QString id = package->id();
            if (package->hasEvents() && !id.isEmpty() && !package->isInstalled() && !package->isRequired()
                && !package->isEnabled()
                && (m_before.contains(id) || (package->isDefault() && package->isSupported()))
                && !package->hasEnabledDependent() && !m_found.contains(id))
                m_found.append(id);
            return true;
        }
        QSet<QString> m_before;
        QStringList m_found;
    };
    DeclinedFinder finder(m_installedProduct ? m_installedProduct->m_declinedPackages : QStringList());
    for (Package *child : children())
        finder.iterate(child);
    return finder.m_found;
}

void Installer::selectForRepair()
{
    // Leaves only: selecting a package with children would select those
    // that are not installed as well; its own events run with its children.
    // A newer version on disk is left alone rather than replaced with this
    // older one.
    for (Package *package : installedPackages(this)) {
        const Package *recorded = package->recordedPackage();
        if (package->children().isEmpty() && package->isUpToDate() && recorded
            && recorded->effectiveVersion() == package->effectiveVersion())
            package->setEnabled(true);
    }
}

// The package of the manifest that corresponds to a recorded one. A
// package without an id cannot be told from any other: it matches none,
// and the product's own events are no package of the manifest's.
Package *Installer::offeredVersion(const Package *installed) const
{
    if (installed->id().isEmpty())
        return nullptr;
    Package *current = findPackage(this, installed->id());
    return current == this ? nullptr : current;
}

// Whether installing `current` must first remove the installed package of
// the same id. A package installed again exactly as it is (same version,
// same expanded events, complete) is simply copied over; anything else would
// leave the old events' files unrecorded.
bool Installer::replacesInstalled(const Package *current, const Package *installed) const
{
    return current->effectiveVersion() != installed->effectiveVersion() || installed->isIncomplete()
            || expandedDefinition(current) != expandedDefinition(installed);
}

bool Installer::supersedes(const Package *current, const Package *installed) const
{
    // A package that can never be removed stays on disk whatever the record
    // says; the newest install of it is the one worth keeping.
    return installed->id() == current->id()
            && (!installed->isRemovable() || expandedDefinition(current) == expandedDefinition(installed));
}

// An old version is removed only when a package of the same id is going to
// be installed. Deselecting old packages in the record's product would take
// their dependents along, so that an update removed packages it never puts
// back; the flags are set directly instead.
void Installer::removeOnlyReplacedVersions()
{
    if (!m_installedProduct)
        return;
    const QList<Package *> scheduledList = Package::scheduledPackages();
    const QSet<Package *> scheduled(scheduledList.cbegin(), scheduledList.cend());
    for (Package *old : installedPackages(m_installedProduct)) {
        // A package without an id (the product's own events, too) cannot be
        // told from the manifest's: it stays. One that the manifest no
        // longer offers keeps the state it was read with: removed at an
        // update, as the new version lacks it.
        if (old->id().isEmpty()) {
            old->setEnabledFlag(true);
            continue;
        }
        const Package *current = offeredVersion(old);
        if (!current)
            continue;
        old->setEnabledFlag(!(scheduled.contains(const_cast<Package *>(current)) && replacesInstalled(current, old)));
    }
}

Installer *Installer::recordProduct()
{
    if (!m_installedProduct) {
        // A run in the wizard makes it on its own thread: it belongs to the
        // product's thread all the same, as a child of the product.
        m_installedProduct = new Installer(true);
        m_installedProduct->moveToThread(thread());
        m_installedProduct->setParent(this);
        m_installedProduct->m_keepsRecord = false;
    }
    return m_installedProduct;
}

void Installer::updateRecordIdentity()
{
    Installer *record = recordProduct();
    record->m_productId = m_productId;
    record->m_company = m_company;
    record->m_productUrl = m_productUrl;
    record->m_helpUrl = m_helpUrl;
    record->setName(name());
    record->setVersion(version());

    // The record's product-wide variables become this product's. A package
    // recorded earlier keeps expanding its events as it did when it was
    // installed: the old value of each variable it uses that changes or
    // goes is given to the package itself.
    const QMap<QString, QVariant> oldValues = record->variables();
    const QMap<QString, QVariant> newValues = variables();
    QStringList changed;
    for (auto it = oldValues.constBegin(); it != oldValues.constEnd(); ++it) {
        if (!newValues.contains(it.key()) || newValues.value(it.key()) != it.value())
            changed.append(it.key());
    }
    if (!changed.isEmpty()) {
        for (Package *package : installedPackages(record)) {
            const QSet<QString> used = referencedVariables(package);
            for (const QString &name : qAsConst(changed)) {
                if (used.contains(name) && !definedBelow(package, record, name))
                    package->setVariable(name, oldValues.value(name));
            }
        }
    }
    record->setVariables(newValues);
    record->m_declinedPackages = declinedPackages();
}

Package *Installer::addRecordUnit(const Package *package, GroupCopies &groupCopies)
{
    QList<const Package *> groups;
    for (const Package *group = package->parentPackage(); group && group != this; group = group->parentPackage())
        groups.prepend(group);

    // The package goes below copies of its groups, and takes along the
    // groups' variables that its events may use, so that it expands alone
    // as it did here.
    Package *parent = recordProduct();
    QMap<QString, QVariant> inherited;
    for (const Package *group : qAsConst(groups)) {
        Package *&copy = groupCopies[qMakePair(static_cast<const Package *>(parent), group->id())];
        if (!copy)
            copy = groupCopy(parent, group->id());
        if (!copy) {
            copy = new Package;
            copyDescription(group, copy);
            parent->appendChild(copy);
        }
        parent = copy;
        const QMap<QString, QVariant> variables = group->variables();
        for (auto it = variables.constBegin(); it != variables.constEnd(); ++it)
            inherited.insert(it.key(), it.value());
    }

    auto *unit = new Package;
    for (auto it = inherited.constBegin(); it != inherited.constEnd(); ++it)
        unit->setVariable(it.key(), it.value());
    copyDescription(package, unit);
    // Inherited from the product, the version would change with the next one.
    unit->setVersion(package->effectiveVersion());
    unit->setRoot(package->effectiveRoot());
    unit->setTarget(package->effectiveTarget());
    // The events are shared, not copied: both trees live as long as this
    // product, events keep nothing of a run, and copying tens of thousands
    // of them costs more than writing them down.
    for (Event *event : package->events())
        unit->appendEvent(event);
    unit->setInstalled(true);
    parent->appendChild(unit);
    return unit;
}

bool Installer::writePendingRecord(const QList<Package *> &installs, qint64 placedAfter,
                                   QHash<const Package *, Package *> &pendingUnits)
{
    updateRecordIdentity();
    GroupCopies groupCopies;
    for (Package *package : installs) {
        Package *unit = addRecordUnit(package, groupCopies);
        unit->setIncomplete(true);
        unit->setPlacedAfter(placedAfter);
        pendingUnits.insert(package, unit);
    }
    FileHandler *files = FileHandler::instance();
    if ((files && files->isDryRun()) || packagesToRecord(m_installedProduct) == 0)
        return true;
    const QByteArray xml = m_installedProduct->manifestXml();
    if (!saveRecord(xml)) {
        for (Package *unit : qAsConst(pendingUnits))
            unit->setInstalled(false);
        pendingUnits.clear();
        return false;
    }
    m_announcedRecord = xml;
    m_announcedMark = QStringLiteral(" incomplete=\"true\" placedAfter=\"%1\"").arg(placedAfter).toUtf8();
    copyRecordFiles();
    return true;
}

// Writes the record and makes sure it is on the disk before anything that it
// lists is placed: a power loss must not leave files that no record names.
//
// Record folders that do not exist yet are made in the temporary folder
// with the record in them and moved into place whole, so that a kill never
// leaves record folders without a record, which no uninstall could remove.
bool Installer::saveRecord(const QByteArray &xml)
{
    const QString recordPath = installedRecordPath();
    const QString recordFolder = QFileInfo(recordPath).absolutePath();
    QString newFolder;
    for (QString folder = recordFolder; !QFileInfo::exists(folder); folder = QFileInfo(folder).absolutePath())
        newFolder = folder;

    // The record is written by path: no link may lead it out of the
    // application data, where a user could have planted one.
    try {
        NoFollowFolders().open(newFolder.isEmpty() ? recordFolder : QFileInfo(newFolder).absolutePath());
    } catch (const QString &message) {
        logError(message);
        logError(QCoreApplication::translate("Installer", "Could not write the record %1").arg(recordPath));
        return false;
    }

    bool written = false;
    if (newFolder.isEmpty()) {
        written = writeFileWhole(recordPath, xml);
    } else {
        const QString parent = QFileInfo(newFolder).absolutePath();
        const QString stagingFolder = privateStagingFolder();
        if (!stagingFolder.isEmpty()) {
            QTemporaryDir staging(QDir(stagingFolder).filePath(QStringLiteral("installer-record-XXXXXX")));
            const QString stagedFolder = staging.filePath(QFileInfo(newFolder).fileName());
            const QString stagedRecord = stagedFolder + recordPath.mid(newFolder.size());
            written = staging.isValid() && QDir().mkpath(QFileInfo(stagedRecord).absolutePath())
                    && writeFileWhole(stagedRecord, xml)
                    && ::rename(QFile::encodeName(stagedFolder).constData(), QFile::encodeName(newFolder).constData()) == 0;
        }
        // Another file system, or no temporary folder to use: the folders
        // are made in place.
        if (!written)
            written = QDir().mkpath(recordFolder) && writeFileWhole(recordPath, xml);
        if (written)
            syncFolder(parent);
    }
    if (!written) {
        logError(QCoreApplication::translate("Installer", "Could not write the record %1").arg(recordPath));
        return false;
    }
    syncFolder(recordFolder);
    return true;
}

void Installer::updateRecordStep(const std::function<void()> &step) const
{
    try {
        step();
    } catch (const QString &message) {
        logError(message);
    }
}

// The icon and the uninstaller copy, once a run.
void Installer::copyRecordFiles(bool onlyMissing)
{
    if (m_uninstallMode || m_recordFilesCopied)
        return;
    m_recordFilesCopied = true;
    FileHandler *files = FileHandler::instance();
    const QDir recordFolder(QFileInfo(installedRecordPath()).absolutePath());
    const QString bundle = FileHandler::bundleFolderPath(QCoreApplication::applicationFilePath());
    const QString icon = recordFolder.absoluteFilePath(QStringLiteral("icon.png"));
    if (!onlyMissing || !QFileInfo::exists(icon))
        updateRecordStep([&] { files->copy(m_manifestDir.absoluteFilePath(QStringLiteral("resources/icon.png")), icon); });
    // Only an application bundle serves as uninstaller. A program started
    // from elsewhere (/usr/local/bin, a test's build folder) would have its
    // three parent folders copied whole.
    const QString uninstaller = recordFolder.absoluteFilePath(QFileInfo(bundle).fileName());
    if (QFileInfo(bundle).suffix() == QLatin1String("app") && (!onlyMissing || !QFileInfo::exists(uninstaller)))
        updateRecordStep([&] { files->copy(bundle, uninstaller); });
}

// Whether the file at `path` holds exactly `bytes`.
static bool fileHolds(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.size() == bytes.size() && file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
}

void Installer::updateInstalledRecord()
{
    initPlatformPaths();
    // In uninstall mode this product is the record; otherwise the record's
    // product is. A package that the manifest declares installed by other
    // means is not recorded: uninstall would remove files we never placed.
    Installer *record = this;
    if (!m_uninstallMode) {
        updateRecordIdentity();
        record = m_installedProduct;
    }

    const int recorded = packagesToRecord(record);

    // Without anything to record, a folder that is not there stays away. A
    // dry run leaves the machine as it was: it creates and writes no record,
    // or the next real run would take its packages for installed; the file
    // handler still logs what the update would do.
    FileHandler *files = FileHandler::instance();
    const bool dryRun = files && files->isDryRun();
    const QString recordPath = installedRecordPath();
    const QDir recordFolder(QFileInfo(recordPath).absolutePath());
    if (recorded > 0) {
        // After a run that did exactly what it announced, the record is the
        // announced one without its marks: the same bytes, not written out
        // again from the tree, which costs more for a large product.
        QByteArray xml;
        if (!m_announcedRecord.isEmpty() && m_recordAsAnnounced)
            xml = m_announcedRecord.replace(m_announcedMark, QByteArray());
        else if (!dryRun)
            xml = record->manifestXml();
        m_announcedRecord.clear();
        // A run that changed nothing leaves the record folder as it was,
        // but puts back what is missing of it.
        const bool unchanged = !dryRun && fileHolds(recordPath, xml);
        if (dryRun || unchanged || saveRecord(xml))
            copyRecordFiles(!m_runChangedSomething);
        return;
    }
    if (!recordFolder.exists())
        return;
    const QString bundle = FileHandler::bundleFolderPath(QCoreApplication::applicationFilePath());
    const QString uninstaller = recordFolder.absoluteFilePath(QFileInfo(bundle).fileName());
    // The record goes last: a kill before leaves it to say what is left. The
    // uninstaller copy is ours through and through, so it goes whole.
    updateRecordStep([&] { files->deleteFile(recordFolder.absoluteFilePath(QStringLiteral("icon.png"))); });
    updateRecordStep([&] { files->deleteCopiedFolder(uninstaller); });
    updateRecordStep([&] { files->deleteFile(recordPath); });
    updateRecordStep([&] { files->deleteFolder(recordFolder.path(), FileHandler::CleanupEmptyParents); });
}
