#pragma once

#include <QDir>
#include <QByteArray>
#include <QHash>

#include <atomic>
#include <functional>
#include <memory>

#include "files/filehandler.h"
#include "model/package.h"

class ProgressMeter;

// The product: the root of the package tree, with its identity, the mode
// flags of this run, the loader of the manifest, the installed-state record
// and the install run.
class Installer : public Package
{
    Q_OBJECT
    Q_DISABLE_COPY(Installer)

public:
    explicit Installer(bool uninstallMode, QObject *parent = nullptr);

    QString manifestPath() const { return m_manifestPath; }
    QDir manifestDir() const { return m_manifestDir; }
    QString company() const { return m_company; }
    QString productUrl() const { return m_productUrl; }
    QString helpUrl() const { return m_helpUrl; }
    QString productId() const { return m_productId; }
    QString destRoot() const { return m_destRoot; }
    void setDestRoot(const QString &destRoot) { m_destRoot = destRoot; }
    bool isDebugMode() const { return m_debugMode; }
    void setDebugMode(bool debugMode) { m_debugMode = debugMode; }
    bool isNoRedist() const { return m_noRedist; }
    void setNoRedist(bool noRedist) { m_noRedist = noRedist; }
    bool isUninstallMode() const override { return m_uninstallMode; }
    bool keepsRecord() const { return m_keepsRecord; }
    Installer *installedProduct() const { return m_installedProduct; }

    // Loading.
    bool load(const QString &path);
    bool readManifest(const QString &path, bool readInstalledState);
    void readProduct(QXmlStreamReader &reader);

    // The installed-state record.
    QString installedRecordPath() const;
    QByteArray manifestXml() const;
    bool writeManifest(const QString &path) const;
    void readInstalledRecord();
    void updateInstalledRecord();
    // Selects every package the record holds as offered, so that the run
    // installs it again over what may have been damaged since.
    void selectForRepair();

    // The install run.
    bool runInstall(ProgressMeter *meter);
    // How many threads copy files side by side; 0, the default, for one per
    // processor, at most eight. 1 gives a serial run, and so does a dry run.
    int jobs() const { return m_jobs; }
    void setJobs(int jobs) { m_jobs = jobs; }
    // How the last run ended: not started, to its end, or cancelled.
    enum class RunOutcome { NotRun, Finished, Cancelled };
    RunOutcome runOutcome() const { return m_runOutcome; }
    // Stops the run before its next event, as a meter's cancel does. Safe
    // from any thread and from a signal handler; it holds for every later
    // run of this product.
    void requestCancel() { m_cancelRequested.store(true); }
    void beginUninstall();
    // What a run would do now, in run order: the installed packages it
    // replaces or removes, then the packages it installs.
    QList<Package *> runPackages();
    // Logs a failure of the run, or of its record, as "ERROR: %1".
    static void logError(const QString &message);

    Installer *installer() const override;
    QList<Package *> scheduledPackages() const override;
    void readElement(QXmlStreamReader &reader) override;
    void readChildElement(QXmlStreamReader &reader) override;
    void writeChildren(XmlWriter &writer) const override;

private:
    void setMachineVariables();
    // How the run's file handler tells the product's entries from the
    // user's: changed since `runStarted`, in the record folder, or where a
    // recorded package placed them, leaving out the record's packages this
    // run only `announced`.
    FileHandler::PlacedCheck placedByProductCheck(qint64 runStarted,
                                                  const std::shared_ptr<const QSet<Package *>> &announced) const;
    // Marks which installed packages of the record the run removes: those
    // that a package about to be installed replaces.
    void removeOnlyReplacedVersions();
    bool replacesInstalled(const Package *current, const Package *installed) const;
    Package *offeredVersion(const Package *installed) const;
    // Whether a complete install of `current` makes the recorded
    // `installed`, which the run kept, redundant.
    bool supersedes(const Package *current, const Package *installed) const;
    // The product that mirrors the record, created empty before a first
    // install; never null afterwards outside uninstall mode.
    Installer *recordProduct();
    // Takes over the identity and variables of this product into the record
    // product, keeping old packages' expansions as they were, and notes the
    // packages the user declined.
    void updateRecordIdentity();
    // Adds a copy of `package` (installed, complete) to the record product,
    // below copies of its groups. `groupCopies` remembers the copies found
    // or made, by their parent in the record and their id: a product of
    // many groups would otherwise search them for every package.
    using GroupCopies = QHash<QPair<const Package *, QString>, Package *>;
    Package *addRecordUnit(const Package *package, GroupCopies &groupCopies);
    // Before the run changes anything: the record lists what is installed
    // and everything the run may place. False when it cannot be written.
    bool writePendingRecord(const QList<Package *> &installs, qint64 placedAfter,
                            QHash<const Package *, Package *> &pendingUnits);
    bool saveRecord(const QByteArray &xml);
    // The icon and the uninstaller copy; `onlyMissing` when the run changed
    // nothing, so that a repeated run leaves them untouched.
    void copyRecordFiles(bool onlyMissing = false);
    // The ids of the packages the user chose not to have, for the record:
    // defaults left out and packages removed, as long as they stay so.
    QStringList declinedPackages() const;
    void deselectDeclinedPackages();
    // One child of the "product" element: the identity texts.
    void readProductChild(QXmlStreamReader &reader);
    void writeProduct(XmlWriter &writer) const;
    // Record updates may fail half-way; each failure is logged and the
    // update goes on with the rest.
    void updateRecordStep(const std::function<void()> &step) const;

    QString m_manifestPath;
    QDir m_manifestDir{QString()};
    QString m_company;
    QString m_productUrl;
    QString m_helpUrl;
    QString m_destRoot;
    QString m_productId;
    bool m_debugMode = false;
    int m_jobs = 0;
    bool m_noRedist = false;
    bool m_uninstallMode;
    bool m_keepsRecord = true;
    RunOutcome m_runOutcome = RunOutcome::NotRun;
    std::atomic<bool> m_cancelRequested{false};
    // Whether the last run performed any event.
    bool m_runChangedSomething = false;
    // Of a record product: the packages the user declined (see
    // declinedPackages), kept so that the next run leaves them out.
    QStringList m_declinedPackages;
    bool m_recordFilesCopied = false;
    // The record written before the run, and the mark its packages carry
    // while they are being installed; whether the run did all it announced.
    QByteArray m_announcedRecord;
    QByteArray m_announcedMark;
    bool m_recordAsAnnounced = false;
    Installer *m_installedProduct = nullptr;
};
