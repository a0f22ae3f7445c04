#include "record/installedrecord.h"

#include <algorithm>
#include <functional>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/filehandler.h"
#include "files/nofollowfolders.h"
#include "log/loghandler.h"
#include "log/logtext.h"
#include "manifest/manifestreader.h"
#include "manifest/manifestwriter.h"
#include "model/packageiterator.h"
#include "model/product.h"
#include "model/variables.h"
#include "platform/platform.h"
#include "record/durablefile.h"
#include "record/runlock.h"
#include "record/upgraderules.h"

namespace {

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

// The packages that make a record worth keeping: those with something to
// remove, and those that can never be removed and so stay installed for good.
int packagesToRecord(Product *record)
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

// Record updates may fail half-way; each failure is logged and the
// update goes on with the rest.
void updateRecordStep(const std::function<void()> &step)
{
    try {
        step();
    } catch (const QString &message) {
        logError(message);
    }
}

// Whether the file at `path` holds exactly `bytes`.
bool fileHolds(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.size() == bytes.size() && file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
}

// Whether the icon or the uninstaller copy at `path`, a file or a folder as
// `isFolder` says, may stay as it is. An uninstall runs that copy as root:
// one that another user owns or may write, or that a second name (a hard
// link) leads into from elsewhere, could have been made to run anything.
bool keptAsOurs(const QString &path, bool isFolder)
{
    QByteArray encoded = QFile::encodeName(path);
    char *roots[] = {encoded.data(), nullptr};
    FTS *tree = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!tree)
        return false;
    bool ours = true;
    errno = 0;
    for (FTSENT *entry = ::fts_read(tree); entry && ours; entry = ::fts_read(tree)) {
        const struct stat *status = entry->fts_statp;
        switch (entry->fts_info) {
        case FTS_DP:
            continue;
        case FTS_D:
        case FTS_F:
        case FTS_SL:
        case FTS_SLNONE:
        case FTS_DEFAULT:
            break;
        default: // unreadable, a cycle, no status
            ours = false;
            continue;
        }
        if (entry->fts_level == FTS_ROOTLEVEL && entry->fts_info != (isFolder ? FTS_D : FTS_F))
            ours = false;
        else if (!ownedByUsOrRoot(*status))
            ours = false;
        // A link's own mode means nothing and cannot be changed.
        else if (!S_ISLNK(status->st_mode)
                 && ((status->st_mode & othersWriteBits) != 0 || (!S_ISDIR(status->st_mode) && status->st_nlink > 1)))
            ours = false;
    }
    if (errno != 0)
        ours = false;
    ::fts_close(tree);
    return ours;
}

} // namespace

InstalledRecord::InstalledRecord(Product *product)
    : m_product(product)
{
}

// A record read only in part would make the run forget, and never remove,
// what the rest of it lists: nothing is done with it.
QString InstalledRecord::unreadableMessage(const QString &recordPath, const QString &reason)
{
    return QCoreApplication::translate("Installer",
                                       "The record of the installed product cannot be read: %1\n%2\n"
                                       "Nothing was changed. Repair or remove the record, then start again.")
            .arg(oneLogLine(recordPath), reason);
}

QByteArray InstalledRecord::emptyRecord(const Product *product)
{
    Product record(true);
    record.setProductId(product->productId());
    record.setCompany(product->company());
    record.setName(product->name());
    record.setVersion(product->version());
    return manifestXml(record);
}

bool InstalledRecord::open(const QString &recordPath, QFile &file)
{
    // The record says what the run removes: one reached through a link a
    // user planted could name any file on the machine.
    const QFileInfo record(recordPath);
    NoFollowFolders folders;
    int folder = -1;
    try {
        folder = folders.open(record.absolutePath());
    } catch (const QString &message) {
        throw unreadableMessage(recordPath, oneLogLine(message));
    }
    if (folder < 0)
        return false;
    // Not blocking: a FIFO at the record's name would wait for a writer
    // for ever.
    const int fd = ::openat(folder, QFile::encodeName(record.fileName()).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return false;
    if (fd < 0 && errno == ELOOP)
        throw unreadableMessage(recordPath, QCoreApplication::translate("Installer", "The record is a symbolic link."));
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0
        || !file.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        throw unreadableMessage(recordPath, QCoreApplication::translate("Installer", "The file cannot be opened."));
    }
    const QString stranger = writableByOthers(recordPath, folders, fd, status);
    if (!stranger.isEmpty()) {
        file.close();
        throw unreadableMessage(recordPath,
                                QCoreApplication::translate("Installer", "%1 may have been changed by another user.")
                                        .arg(oneLogLine(stranger)));
    }
    return true;
}

// Whoever may write into the record, or into a folder on its way below the
// standard folder, could have made it say what the run removes and runs.
// Each must be ours (or root's) and closed to others; one of ours that is
// open, as an earlier version left them under a lax umask, is closed now
// (not in a dry run, which changes nothing). Gives the first that belongs
// to another user, or that cannot be closed; empty when all are ours.
QString InstalledRecord::writableByOthers(const QString &recordPath, NoFollowFolders &folders, int record,
                                          const struct stat &recordStatus)
{
    const FileHandler *files = FileHandler::instance();
    const bool mayClose = !(files && files->isDryRun());
    const auto closeToOthers
            = [mayClose](int fd, const struct stat &status) { return mayClose && removeOthersWrite(fd, status); };
    if (!ownedByUsOrRoot(recordStatus) || (othersMayChange(recordStatus) && !closeToOthers(record, recordStatus)))
        return recordPath;
    for (QString folder = QFileInfo(recordPath).absolutePath(); !folders.isStandardFolderOrAbove(folder);
         folder = QFileInfo(folder).absolutePath()) {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status;
        const bool trusted = fd >= 0 && ::fstat(fd, &status) == 0 && ownedByUsOrRoot(status)
                && (!othersMayChange(status) || closeToOthers(fd, status));
        if (fd >= 0)
            ::close(fd);
        if (!trusted)
            return folder;
    }
    // What was read is what now lies at the path: nobody could have put
    // something else there since.
    struct stat atPath;
    if (::lstat(QFile::encodeName(recordPath).constData(), &atPath) != 0 || atPath.st_dev != recordStatus.st_dev
        || atPath.st_ino != recordStatus.st_ino)
        return recordPath;
    return QString();
}

void InstalledRecord::read()
{
    const QString recordPath = m_product->installedRecordPath();
    QFile file;
    if (!open(recordPath, file))
        return;
    try {
        ManifestReader reader(recordProduct());
        reader.read(file);
        if (!reader.error().isEmpty())
            throw reader.error();
    } catch (const QString &message) {
        delete m_product->installedProduct();
        m_product->setInstalledProduct(nullptr);
        throw unreadableMessage(recordPath, message);
    }

    reconcileWithRecord(m_product);
}

Product *InstalledRecord::recordProduct()
{
    if (!m_product->installedProduct()) {
        // A run in the wizard makes it on its own thread: it belongs to the
        // product's thread all the same, as a child of the product.
        auto *record = new Product(true);
        record->moveToThread(m_product->thread());
        m_product->setInstalledProduct(record);
    }
    return m_product->installedProduct();
}

void InstalledRecord::updateRecordIdentity()
{
    Product *record = recordProduct();
    record->setProductId(m_product->productId());
    record->setCompany(m_product->company());
    record->setProductUrl(m_product->productUrl());
    record->setHelpUrl(m_product->helpUrl());
    record->setName(m_product->name());
    record->setVersion(m_product->version());

    // The record's product-wide variables become this product's. A package
    // recorded earlier keeps expanding its events as it did when it was
    // installed: the old value of each variable it uses that changes or
    // goes is given to the package itself.
    const QMap<QString, QVariant> oldValues = record->variables();
    const QMap<QString, QVariant> newValues = m_product->variables();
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
    record->setDeclinedPackages(currentlyDeclinedPackages(m_product));
}

Package *InstalledRecord::addRecordUnit(const Package *package, GroupCopies &groupCopies)
{
    QList<const Package *> groups;
    for (const Package *group = package->parentPackage(); group && group != m_product; group = group->parentPackage())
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

void InstalledRecord::announce(const QList<Package *> &installs, QHash<const Package *, Package *> &pendingUnits)
{
    updateRecordIdentity();
    GroupCopies groupCopies;
    // One number for the run, that no other attribute's text can hold.
    const qint64 mark = qint64(QRandomGenerator::system()->generate64() >> 2) + 1;
    for (Package *package : installs) {
        Package *unit = addRecordUnit(package, groupCopies);
        unit->setIncomplete(true);
        unit->setRunMark(mark);
        pendingUnits.insert(package, unit);
    }
    m_announcedMark = QStringLiteral(" incomplete=\"true\" runMark=\"%1\"").arg(mark).toUtf8();
}

void InstalledRecord::writeAnnouncedRecord()
{
    FileHandler *files = FileHandler::instance();
    if ((files && files->isDryRun()) || packagesToRecord(m_product->installedProduct()) == 0)
        return;
    m_announcedRecord = manifestXml(*m_product->installedProduct());
}

// Writes the record and makes sure it is on the disk before anything that it
// lists is placed: a power loss must not leave files that no record names.
//
// Record folders that do not exist yet are made with the record in them and
// appear whole (see makeRecordFoldersWhole), so that a kill never leaves
// record folders without a record, which no uninstall could remove.
bool InstalledRecord::saveRecord(const QByteArray &xml)
{
    const QString recordPath = m_product->installedRecordPath();
    const auto fill = [&xml](int folder) {
        if (!writeFileWholeAt(folder, QStringLiteral("install.xml"), xml))
            return false;
        syncFolderAt(folder);
        return true;
    };
    try {
        // Another run that made the same folders meanwhile has them written
        // by the time we look again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            NoFollowFolders folders;
            QStringList missing;
            const int existing = openDeepestFolder(folders, QFileInfo(recordPath).absolutePath(), missing);
            if (existing >= 0 && makeRecordFoldersWhole(existing, missing, fill))
                return true;
            if (existing < 0 || errno != EEXIST)
                break;
        }
    } catch (const QString &message) {
        // The record is never written through a link: a user could have
        // planted one to lead it out of the application data.
        logError(message);
    }
    logError(QCoreApplication::translate("Installer", "Could not write the record %1").arg(recordPath));
    return false;
}

// The icon and the uninstaller copy, once a run.
bool InstalledRecord::copyRecordFiles(bool onlyMissing)
{
    if (m_product->isUninstallMode() || m_recordFilesCopied)
        return false;
    m_recordFilesCopied = true;
    FileHandler *files = FileHandler::instance();
    const QDir recordFolder(QFileInfo(m_product->installedRecordPath()).absolutePath());
    const QString bundle = FileHandler::bundleFolderPath(QCoreApplication::applicationFilePath());
    const QString icon = recordFolder.absoluteFilePath(QStringLiteral("icon.png"));
    bool copied = false;
    // A copy that is not wholly ours is copied again, whole: the file
    // handler replaces what lies in the record folder.
    if (!onlyMissing || !keptAsOurs(icon, false)) {
        copied = true;
        updateRecordStep([&] {
            files->copy(m_product->manifestDir().absoluteFilePath(QStringLiteral("resources/icon.png")), icon);
        });
    }
    // Only an application bundle serves as uninstaller. A program started
    // from elsewhere (/usr/local/bin, a test's build folder) would have its
    // three parent folders copied whole.
    const QString uninstaller = recordFolder.absoluteFilePath(QFileInfo(bundle).fileName());
    if (QFileInfo(bundle).suffix() == QLatin1String("app") && (!onlyMissing || !keptAsOurs(uninstaller, true))) {
        copied = true;
        updateRecordStep([&] { files->copy(bundle, uninstaller); });
    }
    return copied;
}

void InstalledRecord::update(Changes changes, RecordRemoval removal)
{
    initPlatformPaths();
    // In uninstall mode this product is the record; otherwise the record's
    // product is. A package that the manifest declares installed by other
    // means is not recorded: uninstall would remove files we never placed.
    Product *record = m_product;
    if (!m_product->isUninstallMode()) {
        updateRecordIdentity();
        record = m_product->installedProduct();
    }

    const int recorded = packagesToRecord(record);

    // Without anything to record, a folder that is not there stays away. A
    // dry run leaves the machine as it was: it creates and writes no record,
    // or the next real run would take its packages for installed; the file
    // handler still logs what the update would do.
    FileHandler *files = FileHandler::instance();
    const bool dryRun = files && files->isDryRun();
    const QString recordPath = m_product->installedRecordPath();
    const QDir recordFolder(QFileInfo(recordPath).absolutePath());
    if (recorded > 0) {
        // After a run that did exactly what it announced, the record is the
        // announced one without its marks: the same bytes, not written out
        // again from the tree, which costs more for a large product.
        QByteArray xml;
        if (!m_announcedRecord.isEmpty() && changes == Changes::AsAnnounced)
            xml = m_announcedRecord.replace(m_announcedMark, QByteArray());
        else if (!dryRun)
            xml = manifestXml(*record);
        m_announcedRecord.clear();
        // A run that changed nothing leaves the record folder as it was,
        // but puts back what is missing of it or no longer wholly ours.
        const bool unchanged = !dryRun && fileHolds(recordPath, xml);
        if (!(dryRun || unchanged || saveRecord(xml)))
            return;
        // These come after the run's last sync: without one of their own, a
        // power cut could leave a complete record beside a truncated
        // uninstaller, which later runs would keep.
        if (copyRecordFiles(changes == Changes::None) && !files->syncChanges())
            logError(QCoreApplication::translate("Installer", "The disk reported a failed write of the files in %1.")
                             .arg(recordFolder.path()));
        return;
    }
    // A record made only for the run lock goes with the lock.
    RunLock *lock = RunLock::held();
    if (!recordFolder.exists() || (lock && lock->recordIsPlaceholder()))
        return;
    // What the record folder holds goes once the run has committed: until
    // then a kill puts the run back, and the record says nothing is left.
    if (removal == RecordRemoval::AfterCommit) {
        if (!dryRun) {
            const QByteArray empty = emptyRecord(m_product);
            if (!fileHolds(recordPath, empty))
                saveRecord(empty);
        }
        m_removalPending = true;
        return;
    }
    removeRecord();
}

void InstalledRecord::removeRecord()
{
    m_removalPending = false;
    FileHandler *files = FileHandler::instance();
    const bool dryRun = files && files->isDryRun();
    const QString recordPath = m_product->installedRecordPath();
    const QDir recordFolder(QFileInfo(recordPath).absolutePath());
    RunLock *lock = RunLock::held();
    const QString bundle = FileHandler::bundleFolderPath(QCoreApplication::applicationFilePath());
    const QString uninstaller = recordFolder.absoluteFilePath(QFileInfo(bundle).fileName());
    // The record goes last: a kill before leaves it to say what is left. The
    // uninstaller copy is ours through and through, so it goes whole.
    updateRecordStep([&] { files->deleteFile(recordFolder.absoluteFilePath(QStringLiteral("icon.png"))); });
    updateRecordStep([&] { files->deleteCopiedFolder(uninstaller); });
    updateRecordStep([&] { files->deleteFile(recordPath); });
    // Held on to until the program ends; another run that waits for it
    // makes a lock of its own.
    if (lock && !dryRun)
        lock->removeFile();
    updateRecordStep([&] { files->deleteFolder(recordFolder.path(), FileHandler::CleanupEmptyParents); });
}
