#include <QtTest>

#include <functional>
#include <memory>

#include <csignal>
#include <sys/resource.h>

#include "files/filehandler.h"
#include "filetree.h"
#include "logcapture.h"
#include "manifest/manifestwriter.h"
#include "manifestfixture.h"
#include "platform/platform.h"
#include "recordingmeter.h"
#include "stubevent.h"

namespace {

// Appends to `package` an event that runs a piece of the test in the middle
// of a run, and nothing when removed.
void addHookEvent(Package *package, const QString &name, std::function<void()> hook)
{
    auto *event = new StubEvent(name, package);
    event->setInstallHook(std::move(hook));
    event->setRunsOnRemove(false);
    package->appendEvent(event);
}

} // namespace

// The installed-state record through install, update, failure, cancel and
// uninstall: whatever happens, it lists everything the product placed, and
// uninstalling from it removes exactly that.
class tst_InstalledRecord : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void packagesAtAnyDepthAreRecorded();
    void unsupportedPackageStaysRecorded();
    void sameVersionWithOtherEventsKeepsItsOldFiles();
    void deselectedUpgradeKeepsTheOldVersionRecorded();
    void failedPackageIsInstalledAgain();
    void cancelledRunRecordsWhatItPlaced_data();
    void cancelledRunRecordsWhatItPlaced();
    void failedRecordWriteIsLogged();
    void unreadableRecordIsNeverActedOn_data();
    void unreadableRecordIsNeverActedOn();
    void updatesKeepTheRecordTrue_data();
    void updatesKeepTheRecordTrue();
    void runAgainAfterCancelRemovesNothingTwice();
    void startingAgainKeepsWhatHasNoId();
    void usersFolderWhereAFileWasPlacedSurvives();
    void onlyWhatTheProductPlacedMakesRoom();
    void recordFoldersAreNotStagedWhereOthersCanWrite();
    void installedPackagesAreNotInstalledAgain_data();
    void installedPackagesAreNotInstalledAgain();
    void declinedPackagesStayOut_data();
    void declinedPackagesStayOut();
    void declinedPackagesComeBackWhenNeeded_data();
    void declinedPackagesComeBackWhenNeeded();
    void removingEverythingForgetsTheChoices();
    void repairInstallsTheInstalledPackagesAgain();

private:
    QString payload(const QString &relative = QString()) const { return m_dir->filePath("payload/" + relative); }
    QString installed(const QString &relative) const { return Platform::programFiles() + "/Demo/" + relative; }
    QString recordPath() const { return Platform::sharedAppData() + "/Acme/.installer/demo/install.xml"; }
    QString record() const { return QString::fromUtf8(readWholeFile(recordPath())); }
    QStringList machine() const { return describeTree(qEnvironmentVariable("INSTALLER_SYSTEM_ROOT")); }
    // Loads the manifest with `packages` from the payload folder, with the
    // files that the content entries `files` name.
    std::unique_ptr<Installer> load(const QString &packages, const QString &version = "1.0");
    std::unique_ptr<Installer> install(const QString &packages, const QString &version = "1.0",
                                       bool keepPartial = false);
    void uninstall();

    StagingRoot m_stagingRoot;
    FileHandler m_files;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LogCapture> m_log;
    QStringList m_empty;
};

void tst_InstalledRecord::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    initPlatformPaths();
    QVERIFY(Platform::sharedAppData().startsWith(qEnvironmentVariable("INSTALLER_SYSTEM_ROOT")));
    QDir(Platform::sharedAppData()).removeRecursively();
    QDir(Platform::programFiles()).removeRecursively();
    QVERIFY(QDir().mkpath(Platform::sharedAppData()));
    QVERIFY(QDir().mkpath(Platform::programFiles()));
    m_empty = machine();
    m_log = std::make_unique<LogCapture>();
    QVERIFY(buildTree(payload(), {"files/a.txt=a", "files/b.txt=b", "files/c.txt=c", "resources/icon.png=icon"}));
}

void tst_InstalledRecord::cleanup()
{
    m_log.reset();
    QDir(Platform::sharedAppData()).removeRecursively();
    QDir(Platform::programFiles()).removeRecursively();
}

std::unique_ptr<Installer> tst_InstalledRecord::load(const QString &packages, const QString &version)
{
    const QString product = QString("<product><id>demo</id><name>Demo</name><version>%1</version>"
                                    "<company>Acme</company></product>")
                                    .arg(version);
    return loadProduct(payload(), product + packages);
}

std::unique_ptr<Installer> tst_InstalledRecord::install(const QString &packages, const QString &version,
                                                        bool keepPartial)
{
    auto product = load(packages, version);
    if (product) {
        product->setKeepPartial(keepPartial);
        product->runInstall(nullptr);
    }
    return product;
}

// Uninstalls from the record, as the uninstaller copy does.
void tst_InstalledRecord::uninstall()
{
    Installer product(true);
    QVERIFY(product.load(recordPath()));
    product.beginUninstall();
    QVERIFY(product.runInstall(nullptr));
}

static QString copyEvents(const QStringList &files)
{
    QString events;
    for (const QString &file : files)
        events += QString("<copyFile><source>files/%1</source><dest>$(ProgramFiles)/Demo/%1</dest></copyFile>")
                          .arg(file);
    return events;
}

static QString package(const QString &id, const QString &version, const QStringList &files,
                       const QString &attributes = "default=\"true\"", const QString &children = QString())
{
    return QString(R"(<package id="%1" name="%1" version="%2" %3>%4<events>%5</events></package>)")
            .arg(id, version, attributes, children, copyEvents(files));
}

static const QString demoFolder = R"(<package id="folder" name="Folder" default="true">
    <target create="true" cleanup="true">$(ProgramFiles)/Demo</target></package>)";

// A package two group levels down is recorded, so uninstall removes its
// files and the next start sees it installed.
void tst_InstalledRecord::packagesAtAnyDepthAreRecorded()
{
    const QString manifest = demoFolder + R"(<package id="outer" name="Outer"><package id="inner" name="Inner">)"
            + package("deep", "1.0", {"a.txt"}) + "</package></package>";
    const auto first = install(manifest);
    QVERIFY(QFile::exists(installed("a.txt")));
    QVERIFY2(record().contains(R"(id="deep" name="deep" version="1.0" installed="true")"), qPrintable(record()));
    // Made from the record announced before the run, it is what the tree says.
    QCOMPARE(readWholeFile(recordPath()), manifestXml(*first->installedProduct()));

    const auto again = load(manifest);
    QVERIFY(findPackage(again.get(), "deep")->isInstalled());
    QVERIFY(again->runPackages().isEmpty());

    uninstall();
    QCOMPARE(machine(), m_empty);
}

// The host application went away, so the plug-in is no longer supported;
// its files are still there and stay recorded until uninstalled.
void tst_InstalledRecord::unsupportedPackageStaysRecorded()
{
    const QString host = Platform::programFiles() + "/Host.app";
    QVERIFY(QDir().mkpath(host));
    const QString manifest = demoFolder
            + package("plugin", "1.0", {"a.txt"}, R"(default="true")",
                      R"(<supported expression="exists">$(ProgramFiles)/Host.app</supported>)");
    install(manifest);
    QVERIFY(QFile::exists(installed("a.txt")));
    QVERIFY(QDir(host).removeRecursively());

    const auto again = install(manifest);
    QVERIFY(!findPackage(again.get(), "plugin")->isSupported());
    QVERIFY2(record().contains(R"(id="plugin")"), qPrintable(record()));
    uninstall();
    QCOMPARE(machine(), m_empty);
}

// The same version offered again with fewer events: the record keeps the
// events that placed the files, so uninstall removes them all.
void tst_InstalledRecord::sameVersionWithOtherEventsKeepsItsOldFiles()
{
    install(demoFolder + package("docs", "1.0", {"a.txt", "b.txt"}));
    install(demoFolder + package("docs", "1.0", {"a.txt"}));
    QVERIFY(QFile::exists(installed("b.txt")));
    QVERIFY2(record().contains("$(ProgramFiles)/Demo/b.txt"), qPrintable(record()));

    // Chosen explicitly, it replaces the installed one as a whole.
    const auto chosen = load(demoFolder + package("docs", "1.0", {"a.txt"}));
    findPackage(chosen.get(), "docs")->setEnabled(true);
    chosen->runInstall(nullptr);
    QVERIFY(QFile::exists(installed("a.txt")));
    QVERIFY(!QFile::exists(installed("b.txt")));
    QVERIFY(!record().contains("b.txt"));

    uninstall();
    QCOMPARE(machine(), m_empty);
}

// An upgrade the user deselects leaves the old version on disk, and the
// record keeps saying so: version and events of the old one.
void tst_InstalledRecord::deselectedUpgradeKeepsTheOldVersionRecorded()
{
    install(demoFolder + package("docs", "1.0", {"a.txt", "b.txt"}));
    const auto update = load(demoFolder + package("docs", "2.0", {"c.txt"}), "2.0");
    Package *docs = findPackage(update.get(), "docs");
    QVERIFY(docs->isEnabled());
    docs->setEnabled(false);
    update->runInstall(nullptr);

    QVERIFY(QFile::exists(installed("b.txt")));
    QVERIFY(!QFile::exists(installed("c.txt")));
    const QString text = record();
    QVERIFY2(text.contains(R"(id="docs" name="docs" version="1.0" installed="true")"), qPrintable(text));
    QVERIFY(text.contains("<version>2.0</version>"));
    QVERIFY(!text.contains("c.txt"));

    uninstall();
    QCOMPARE(machine(), m_empty);
}

// Every event of a package fails: a file of the user's stands where its
// folder must go. Put back, the run leaves the machine as it was. Keeping
// what it did, the package is recorded incomplete, the user's file survives
// an uninstall, and once the cause is gone the next run installs the
// package again.
void tst_InstalledRecord::failedPackageIsInstalledAgain()
{
    QVERIFY(buildTree(payload(), {"files/sub/a.txt=a", "files/sub/b.txt=b"}));
    const QString manifest = package("docs", "1.0", {"sub/a.txt", "sub/b.txt"});
    QVERIFY(writeWholeFile(installed("sub"), "the user's"));
    const QStringList before = machine();
    QVERIFY(install(manifest)->runRolledBack());
    QCOMPARE(machine(), before);

    install(manifest, "1.0", true);
    QVERIFY(!m_log->lines().filter("ERROR: ").isEmpty());
    QVERIFY2(record().contains(R"(id="docs" name="docs" version="1.0" installed="true" incomplete="true")"),
             qPrintable(record()));
    uninstall();
    QCOMPARE(readWholeFile(installed("sub")), QByteArray("the user's"));
    QVERIFY(!QFile::exists(recordPath()));

    install(manifest, "1.0", true);
    QVERIFY(record().contains(R"(incomplete="true")"));
    QVERIFY(QFile::remove(installed("sub")));
    QVERIFY(QDir().mkpath(installed("sub")));
    const auto repair = load(manifest);
    QVERIFY(findPackage(repair.get(), "docs")->isEnabled());
    repair->runInstall(nullptr);
    QCOMPARE(readWholeFile(installed("sub/b.txt")), QByteArray("b"));
    QVERIFY2(!record().contains("incomplete"), qPrintable(record()));
    QVERIFY(record().contains(R"(id="docs" name="docs" version="1.0" installed="true")"));
}

void tst_InstalledRecord::cancelledRunRecordsWhatItPlaced_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<QStringList>("placed");
    QTest::addColumn<QStringList>("notPlaced");
    // The product's own folder is made first, as event 0.
    QTest::newRow("one folder") << copyEvents({"a.txt", "b.txt", "c.txt"}) << 2 << QStringList{"a.txt"}
                                << QStringList{"b.txt", "c.txt"};
    // Copies into three folders run on several workers: those the cancel
    // came before never start.
    QString spread;
    for (const char *folder : {"x", "y", "z"})
        spread += QString("<createFolder>$(ProgramFiles)/Demo/%1</createFolder>").arg(folder);
    spread += "<copyFile><source>files/a.txt</source><dest>$(ProgramFiles)/Demo/x/a.txt</dest></copyFile>"
              "<copyFile><source>files/b.txt</source><dest>$(ProgramFiles)/Demo/y/b.txt</dest></copyFile>"
              "<copyFile><source>files/c.txt</source><dest>$(ProgramFiles)/Demo/z/c.txt</dest></copyFile>";
    QTest::newRow("three folders") << spread << 5 << QStringList{"x", "y", "z", "x/a.txt"}
                                   << QStringList{"y/b.txt", "z/c.txt"};
}

// A cancel in the middle of a package, of a run that keeps what it did:
// what it placed stays recorded and is removed by uninstall; packages it
// never reached are not recorded. Put back, the run leaves nothing.
void tst_InstalledRecord::cancelledRunRecordsWhatItPlaced()
{
    QFETCH(QString, events);
    QFETCH(int, cancelAt);
    QFETCH(QStringList, placed);
    QFETCH(QStringList, notPlaced);
    auto product = load(
            demoFolder
            + QString(R"(<package id="docs" name="docs" version="1.0" default="true"><events>%1</events></package>)")
                      .arg(events)
            + package("zlast", "1.0", {"../zlast.txt"}));
    QVERIFY(buildTree(payload(), {"zlast.txt=z"}));
    RecordingMeter meter;
    meter.setCancelAt(cancelAt);
    product->setKeepPartial(true);
    product->runInstall(&meter);
    for (const QString &path : placed)
        QVERIFY2(QFileInfo::exists(installed(path)), qPrintable(path));
    for (const QString &path : notPlaced)
        QVERIFY2(!QFileInfo::exists(installed(path)), qPrintable(path));
    const QString text = record();
    QVERIFY2(text.contains(R"(id="docs" name="docs" version="1.0" installed="true" incomplete="true")"),
             qPrintable(text));
    QVERIFY(!text.contains("zlast"));

    uninstall();
    QCOMPARE(machine(), m_empty);

    auto putBack = load(
            demoFolder
            + QString(R"(<package id="docs" name="docs" version="1.0" default="true"><events>%1</events></package>)")
                      .arg(events)
            + package("zlast", "1.0", {"../zlast.txt"}));
    RecordingMeter again;
    again.setCancelAt(cancelAt);
    putBack->runInstall(&again);
    QVERIFY(putBack->runRolledBack());
    QCOMPARE(machine(), m_empty);
}

// The disk fills up during the run: the record cannot be written, which is
// an error in the log, and the run is put back.
void tst_InstalledRecord::failedRecordWriteIsLogged()
{
    auto product = load(demoFolder + package("docs", "1.0", {"a.txt"}));
    Package *docs = findPackage(product.get(), "docs");
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit previous;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    addHookEvent(docs, "fill the disk", [] {
        struct rlimit tiny
        {
            16, RLIM_INFINITY
        };
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    });
    product->runInstall(nullptr);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &previous), 0);

    QVERIFY2(m_log->lines().contains("ERROR: Could not write the record " + recordPath()),
             qPrintable(m_log->lines().join('\n')));
    QVERIFY(product->runRolledBack());
    QCOMPARE(machine(), m_empty);
}

void tst_InstalledRecord::unreadableRecordIsNeverActedOn_data()
{
    QTest::addColumn<int>("keptBytes");
    QTest::newRow("cut off") << 200;
    QTest::newRow("empty") << 0;
}

// A damaged record is neither used for uninstalling nor silently replaced
// at an install: loading refuses it and nothing is changed.
void tst_InstalledRecord::unreadableRecordIsNeverActedOn()
{
    QFETCH(int, keptBytes);

    install(demoFolder + package("docs", "1.0", {"a.txt", "b.txt"}));
    const QByteArray whole = readWholeFile(recordPath());
    QVERIFY(whole.size() > keptBytes);
    QVERIFY(writeWholeFile(recordPath(), whole.left(keptBytes)));
    const QStringList damaged = machine();

    Installer uninstaller(true);
    QVERIFY(!thrownMessage([&] { uninstaller.load(recordPath()); }).isEmpty());
    const QString refused = thrownMessage([&] { load(demoFolder + package("docs", "2.0", {"a.txt"})); });
    QVERIFY2(refused.contains("The record of the installed product cannot be read: " + recordPath()),
             qPrintable(refused));
    QCOMPARE(machine(), damaged);
}

void tst_InstalledRecord::updatesKeepTheRecordTrue_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("installedAfter");

    QTest::newRow("a package with events and child packages")
            << demoFolder + package("app", "1.0", {"a.txt", "b.txt"})
            << demoFolder + package("app", "2.0", {"a.txt"}, R"(default="true")", package("plugin", "2.0", {"c.txt"}))
            << QStringList{"a.txt", "c.txt"};
    QTest::newRow("the same id in two groups")
            << demoFolder + R"(<package id="g1" name="G1">)" + package("dup", "1.0", {"a.txt"})
                    + R"(</package><package id="g2" name="G2">)" + package("dup", "1.0", {"b.txt"}) + "</package>"
            << demoFolder + R"(<package id="g1" name="G1">)" + package("dup", "1.0", {"a.txt"})
                    + R"(</package><package id="g2" name="G2">)" + package("dup", "1.0", {"b.txt"}) + "</package>"
            << QStringList{"a.txt", "b.txt"};
    QTest::newRow("events of the product itself select nothing")
            << demoFolder + package("p", "1.0", {"a.txt"}) + package("opt", "1.0", {"c.txt"}, "")
                    + "<events><createFolder>$(ProgramFiles)/Top</createFolder></events>"
            << demoFolder + package("p", "2.0", {"a.txt"}) + package("opt", "1.0", {"c.txt"}, "")
                    + "<events><createFolder>$(ProgramFiles)/Top</createFolder></events>"
            << QStringList{"a.txt"};
    QTest::newRow("a bundle copied whole is replaced") << demoFolder
                    + R"(<package id="b" name="b" version="1.0" default="true"><events><copyFile>)"
                      "<source>bundle.app</source><dest>$(ProgramFiles)/Demo/bundle.app</dest></copyFile></events></"
                      "package>"
                                                       << demoFolder
                    + R"(<package id="b" name="b" version="2.0" default="true"><events><copyFile>)"
                      "<source>bundle.app</source><dest>$(ProgramFiles)/Demo/bundle.app</dest></copyFile></events></"
                      "package>" << QStringList{"bundle.app"};
}

// Updates over packages whose shape the record has to keep apart: each
// leaves exactly the new version's files, and uninstall removes them all.
void tst_InstalledRecord::updatesKeepTheRecordTrue()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, installedAfter);

    QVERIFY(buildTree(payload(), {"bundle.app/Contents/Info.plist=plist"}));
    install(first);
    m_log->clear();
    install(second, "2.0");
    QVERIFY2(m_log->lines().filter("ERROR").isEmpty(), qPrintable(m_log->lines().join('\n')));
    QCOMPARE(QDir(installed("")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), installedAfter);
    QVERIFY2(!record().contains("incomplete"), qPrintable(record()));

    uninstall();
    QVERIFY2(machine() == m_empty, qPrintable(machine().join(' ') + "\n" + m_log->lines().join('\n')));
}

// The wizard starts the run again after a cancel. Put back, the run starts
// over from the installed version. Keeping what it did, what the first run
// removed is not removed again, even when the user now keeps the package.
void tst_InstalledRecord::runAgainAfterCancelRemovesNothingTwice()
{
    install(demoFolder + package("p", "1.0", {"a.txt"}) + package("q", "1.0", {"b.txt"}));
    const QStringList installedOne = machine();
    auto putBack = load(demoFolder + package("p", "2.0", {"a.txt"}) + package("q", "2.0", {"b.txt"}), "2.0");
    RecordingMeter cancelling;
    cancelling.setCancelAt(5);
    putBack->runInstall(&cancelling);
    QVERIFY(putBack->runRolledBack());
    QCOMPARE(machine(), installedOne);
    putBack->runInstall(nullptr);
    QVERIFY(!putBack->runRolledBack());
    QVERIFY2(record().contains(R"(id="q" name="q" version="2.0" installed="true")"), qPrintable(record()));
    QCOMPARE(readWholeFile(installed("b.txt")), QByteArray("b"));

    uninstall();
    install(demoFolder + package("p", "1.0", {"a.txt"}) + package("q", "1.0", {"b.txt"}));
    auto update = load(demoFolder + package("p", "2.0", {"a.txt"}) + package("q", "2.0", {"b.txt"}), "2.0");
    // Removes q, p and the folder of 1.0, installs the folder and p of 2.0,
    // and stops before q.
    RecordingMeter meter;
    meter.setCancelAt(5);
    update->setKeepPartial(true);
    update->runInstall(&meter);
    QVERIFY(QFile::exists(installed("a.txt")));
    QVERIFY(!QFile::exists(installed("b.txt")));

    m_log->clear();
    findPackage(update.get(), "p")->setEnabled(false);
    update->runInstall(nullptr);
    QVERIFY2(m_log->lines().filter("a.txt").isEmpty(), qPrintable(m_log->lines().join('\n')));
    QCOMPARE(readWholeFile(installed("a.txt")), QByteArray("a"));
    QCOMPARE(readWholeFile(installed("b.txt")), QByteArray("b"));

    uninstall();
    QCOMPARE(machine(), m_empty);
}

// The product's own events and a chosen package without an id cannot be
// matched with the manifest's packages; starting the same version again
// keeps what they placed, and uninstall still removes it.
void tst_InstalledRecord::startingAgainKeepsWhatHasNoId()
{
    const QString manifest = demoFolder + R"(<package name="Zed" version="1.0"><events>)" + copyEvents({"b.txt"})
            + "</events></package><events><createFolder>$(ProgramFiles)/Top</createFolder></events>";
    auto first = load(manifest);
    for (Package *package : first->children()) {
        if (package->id().isEmpty())
            package->setEnabled(true);
    }
    first->runInstall(nullptr);
    QVERIFY(QFile::exists(installed("b.txt")));
    QVERIFY(QFileInfo(Platform::programFiles() + "/Top").isDir());

    m_log->clear();
    install(manifest);
    QVERIFY2(m_log->lines().filter("FH_DELETE").isEmpty(), qPrintable(m_log->lines().join('\n')));
    QVERIFY(QFile::exists(installed("b.txt")));
    QVERIFY(QFileInfo(Platform::programFiles() + "/Top").isDir());

    uninstall();
    QCOMPARE(machine(), m_empty);
}

// Only a copy that placed a folder takes a folder away at uninstall.
void tst_InstalledRecord::usersFolderWhereAFileWasPlacedSurvives()
{
    install(demoFolder + package("docs", "1.0", {"a.txt"}));
    QVERIFY(QFile::remove(installed("a.txt")));
    QVERIFY(writeWholeFile(installed("a.txt/notes.txt"), "mine"));
    uninstall();
    QCOMPARE(readWholeFile(installed("a.txt/notes.txt")), QByteArray("mine"));
}

// Where a copy goes, what the product placed makes room and what the user
// put there is moved aside: a folder the product only made sure of is no
// place of its own, while a folder it made in this run, or copied whole,
// goes whole, with what the system added to it.
void tst_InstalledRecord::onlyWhatTheProductPlacedMakesRoom()
{
    QVERIFY(buildTree(payload(), {"files/Tool.app/run=1", "files/Projects/sample.txt=s"}));
    const QString folderCopy = R"(<package id="tool" name="Tool" version="%1" default="true">
        <target create="true">$(ProgramFiles)/Demo/Tool.app</target>
        <events><copyFile><source>files/Tool.app</source><dest>$(ProgramFiles)/Demo/Tool.app</dest></copyFile>
        </events></package>)";
    install(demoFolder + QString(folderCopy).arg("1.0"));
    QVERIFY(QFileInfo(installed("Tool.app/run")).isFile());
    QVERIFY(QDir(installed("")).entryList(QStringList("*.before-install*"), QDir::AllEntries).isEmpty());

    // Finder's leftovers in the product's folder, the user's files in a
    // folder that the product only made.
    QVERIFY(buildTree(installed(""), {"Tool.app/.DS_Store=d", "Projects/thesis.txt=mine"}));
    install(demoFolder + QString(folderCopy).arg("1.1") + R"(<package id="samples" name="Samples" default="true">
        <events><copyFile><source>files/Projects</source><dest>$(ProgramFiles)/Demo/Projects</dest></copyFile>
        </events></package>)");

    QCOMPARE(readWholeFile(installed("Tool.app/run")), QByteArray("1"));
    QVERIFY(!QFileInfo::exists(installed("Tool.app/.DS_Store")));
    QCOMPARE(readWholeFile(installed("Projects/sample.txt")), QByteArray("s"));
    QCOMPARE(readWholeFile(installed("Projects.before-install/thesis.txt")), QByteArray("mine"));
    QCOMPARE(QDir(installed("")).entryList(QStringList("*.before-install*"), QDir::AllEntries),
             QStringList("Projects.before-install"));
}

// A temporary folder that others may write into is not used to make the
// record folders: whoever can write there could swap them before they are
// moved into place. They are made in place instead.
void tst_InstalledRecord::recordFoldersAreNotStagedWhereOthersCanWrite()
{
    const QString shared = m_dir->filePath("shared-tmp");
    QVERIFY(QDir().mkpath(shared));
    QVERIFY(QFile::setPermissions(shared, QFile::Permissions(0x7777)));
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(shared));
    install(demoFolder + package("docs", "1.0", {"a.txt"}));
    qputenv("TMPDIR", previous);

    QVERIFY(record().contains(R"(id="docs")"));
    QVERIFY(QDir(shared).isEmpty());
    QVERIFY(m_log->lines().filter("ERROR").isEmpty());
}

// The packages below copy into the folder that "folder" makes.
static const QString needsFolder = "<dependency>folder</dependency>";

static QStringList idsOf(const QList<Package *> &packages)
{
    QStringList ids;
    for (const Package *package : packages)
        ids.append(package->id());
    return ids;
}

void tst_InstalledRecord::installedPackagesAreNotInstalledAgain_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QStringList>("runs");

    const QString core = package("core", "1.0", {"a.txt"}, R"(required="true")", needsFolder);
    const QString docs = package("docs", "1.0", {"b.txt"}, "", "<dependency>core</dependency>");
    QTest::newRow("required, and needed by an installed package")
            << core + package("docs", "1.0", {"b.txt"}, R"(default="true")", "<dependency>core</dependency>")
            << QString() << QStringList() << QStringList();
    QTest::newRow("needed by a package chosen now")
            << core + docs << QString() << QStringList{"docs"} << QStringList{"docs"};
    QTest::newRow("needed by an upgrade")
            << core + package("docs", "1.0", {"b.txt"}, R"(default="true")", "<dependency>core</dependency>")
            << core + package("docs", "2.0", {"c.txt"}, R"(default="true")", "<dependency>core</dependency>")
            << QStringList() << QStringList{"docs", "docs"};
    // A redistributable installed as offered still serves the packages that
    // need it, and an upgrade of it is installed for them.
    QTest::newRow("upgrade needed by installed packages only")
            << package("runtime", "1.0", {"c.txt"}, R"(redist="true" default="true")", needsFolder)
                    + package("app", "1.0", {"a.txt"}, R"(required="true")", "<dependency>runtime</dependency>")
            << package("runtime", "1.1", {"c.txt"}, R"(redist="true" default="true")", needsFolder)
                    + package("app", "1.0", {"a.txt"}, R"(required="true")", "<dependency>runtime</dependency>")
            << QStringList() << QStringList{"runtime", "runtime"};
}

// A package installed as offered is not installed again because it is
// required, or because a package chosen now needs it; a second start
// of the same product has nothing to do.
void tst_InstalledRecord::installedPackagesAreNotInstalledAgain()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, runs);

    install(demoFolder + first);
    const QByteArray recordBefore = readWholeFile(recordPath());
    const auto again = load(demoFolder + (second.isEmpty() ? first : second));
    for (const QString &id : chosen)
        findPackage(again.get(), id)->setEnabled(true);
    // The old version of an upgrade goes first.
    QCOMPARE(idsOf(again->runPackages()), runs);
    if (runs.isEmpty()) {
        const QStringList before = machine();
        again->runInstall(nullptr);
        QCOMPARE(machine(), before);
        QCOMPARE(readWholeFile(recordPath()), recordBefore);
    }
}

void tst_InstalledRecord::declinedPackagesStayOut_data()
{
    QTest::addColumn<bool>("removedByUninstall");
    QTest::newRow("left out at the first install") << false;
    QTest::newRow("removed by the uninstaller, the rest kept") << true;
}

// A default package the user did not want stays out of later runs, with
// what only it needed, until the user chooses it again.
void tst_InstalledRecord::declinedPackagesStayOut()
{
    QFETCH(bool, removedByUninstall);

    const QString manifest = demoFolder + package("core", "1.0", {"a.txt"}, R"(default="true")", needsFolder)
            + package("helper", "1.0", {"b.txt"}, "", needsFolder)
            + package("extra", "1.0", {"c.txt"}, R"(default="true")", "<dependency>helper</dependency>");
    if (removedByUninstall) {
        auto all = load(manifest);
        findPackage(all.get(), "extra")->setEnabled(true);
        all->runInstall(nullptr);
        QVERIFY(QFile::exists(installed("c.txt")));
        Installer uninstaller(true);
        QVERIFY(uninstaller.load(recordPath()));
        uninstaller.beginUninstall();
        for (const QString id : {"folder", "core"})
            findPackage(&uninstaller, id)->setEnabled(true);
        uninstaller.runInstall(nullptr);
    } else {
        auto first = load(manifest);
        findPackage(first.get(), "extra")->setEnabled(false);
        first->runInstall(nullptr);
    }
    QVERIFY(QFile::exists(installed("a.txt")));
    QVERIFY(!QFile::exists(installed("b.txt")));
    QVERIFY(!QFile::exists(installed("c.txt")));
    QVERIFY2(record().contains("<declined>extra</declined>"), qPrintable(record()));

    const auto again = load(manifest);
    QVERIFY(!findPackage(again.get(), "extra")->isEnabled());
    QVERIFY(!findPackage(again.get(), "helper")->isEnabled());
    QVERIFY(again->runPackages().isEmpty());
    again->runInstall(nullptr);
    QVERIFY(record().contains("<declined>extra</declined>"));

    const auto chosen = load(manifest);
    findPackage(chosen.get(), "extra")->setEnabled(true);
    chosen->runInstall(nullptr);
    QVERIFY(QFile::exists(installed("c.txt")));
    QVERIFY(!record().contains("declined"));
    QVERIFY(findPackage(load(manifest).get(), "extra")->isInstalled());

    uninstall();
    QCOMPARE(machine(), m_empty);
}

void tst_InstalledRecord::declinedPackagesComeBackWhenNeeded_data()
{
    QTest::addColumn<QString>("secondExtra");
    QTest::addColumn<bool>("comesBack");

    const QString helper = package("helper", "1.0", {"b.txt"}, R"(default="true")", needsFolder);
    QTest::newRow("needed by a package the new version adds")
            << helper + package("extra", "1.0", {"c.txt"}, R"(default="true")", "<dependency>helper</dependency>")
            << true;
    QTest::newRow("required by the new version")
            << package("helper", "1.0", {"b.txt"}, R"(required="true")", needsFolder) << true;
    // Not supported for one run, it stays declined for the next.
    QTest::newRow("not supported for a while")
            << package("helper", "1.0", {"b.txt"}, R"(default="true")", needsFolder + "<supported>false</supported>")
            << false;
}

// A declined package comes back when a package still chosen needs it, and
// it is not forgotten while it cannot be chosen.
void tst_InstalledRecord::declinedPackagesComeBackWhenNeeded()
{
    QFETCH(QString, secondExtra);
    QFETCH(bool, comesBack);

    const QString core = demoFolder + package("core", "1.0", {"a.txt"}, R"(default="true")", needsFolder);
    const QString helper = package("helper", "1.0", {"b.txt"}, R"(default="true")", needsFolder);
    auto first = load(core + helper);
    findPackage(first.get(), "helper")->setEnabled(false);
    first->runInstall(nullptr);
    QVERIFY2(record().contains("<declined>helper</declined>"), qPrintable(record()));

    install(core + secondExtra);
    QCOMPARE(QFile::exists(installed("b.txt")), comesBack);
    QCOMPARE(record().contains("<declined>helper</declined>"), !comesBack);
    if (!comesBack) {
        const auto again = load(core + helper);
        QVERIFY(!findPackage(again.get(), "helper")->isEnabled());
    }
}

// An uninstall that removes everything it can, although a package that
// cannot be removed keeps the record, leaves no choice behind: the next
// install is a first one.
void tst_InstalledRecord::removingEverythingForgetsTheChoices()
{
    const QString manifest = demoFolder
            + package("core", "1.0", {"a.txt"}, R"(default="true" removable="false")", needsFolder)
            + package("docs", "1.0", {"b.txt"}, R"(default="true")", needsFolder);
    install(manifest);
    uninstall();
    QVERIFY(QFile::exists(installed("a.txt")));
    QVERIFY(!QFile::exists(installed("b.txt")));
    QVERIFY2(!record().contains("declined"), qPrintable(record()));

    install(manifest);
    QVERIFY(QFile::exists(installed("b.txt")));
}

// Repair installs every installed package again: what was removed since
// comes back, and the record lists the same.
void tst_InstalledRecord::repairInstallsTheInstalledPackagesAgain()
{
    // A package with events and children: only its installed child, and so
    // itself, are installed again, not the child the user left out.
    const QString group
            = QString(R"(<package id="group" name="group" version="1.0" default="true">%1%2%3</package>)")
                      .arg(needsFolder, package("child", "1.0", {"c.txt"}, R"(default="true")", needsFolder),
                           package("declined", "1.0", {"d.txt"}, R"(default="true")", needsFolder))
                      .replace("</package></package>",
                               "</package><events><createFolder>$(ProgramFiles)/Demo/g</createFolder>"
                               "</events></package>");
    const QString manifest = demoFolder + package("core", "1.0", {"a.txt"}, R"(required="true")", needsFolder)
            + package("docs", "1.0", {"b.txt"}, R"(default="true")", needsFolder)
            + package("extra", "1.0", {"c.txt"}, "", needsFolder) + group;
    auto first = load(manifest);
    findPackage(first.get(), "declined")->setEnabled(false);
    first->runInstall(nullptr);
    QVERIFY(QFile::exists(installed("c.txt")));
    const QByteArray recordBefore = readWholeFile(recordPath());
    QVERIFY(QFile::remove(installed("a.txt")));
    QVERIFY(writeWholeFile(installed("b.txt"), "damaged"));

    const auto repair = load(manifest);
    repair->selectForRepair();
    QCOMPARE(idsOf(repair->runPackages()), QStringList({"folder", "child", "core", "docs", "group"}));
    repair->runInstall(nullptr);
    QCOMPARE(readWholeFile(installed("a.txt")), QByteArray("a"));
    QCOMPARE(readWholeFile(installed("b.txt")), QByteArray("b"));
    QVERIFY(!QFile::exists(installed("d.txt")));
    // The same entries, those installed again now last.
    const auto sortedLines = [](const QByteArray &text) {
        QList<QByteArray> lines = text.split('\n');
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    QCOMPARE(sortedLines(readWholeFile(recordPath())), sortedLines(recordBefore));

    // An older installer repairs nothing it would downgrade.
    const auto older = load(QString(manifest).replace(R"(id="docs" name="docs" version="1.0")",
                                                      R"(id="docs" name="docs" version="0.9")"));
    older->selectForRepair();
    QVERIFY(!idsOf(older->runPackages()).contains("docs"));
}

QTEST_GUILESS_MAIN(tst_InstalledRecord)
#include "tst_installedrecord.moc"
