/*
 * Runs installs and removals of small products, written as manifest snippets in the tests, and
 * checks what was done and in which order. product() loads a snippet and hangs stub events on its
 * packages; runInstall() performs them, and they note themselves in m_journal, which the test
 * compares with the expected lines. Both update tests use shell commands instead, because the old
 * version's events are read from a record file, and these commands append to ran.txt. The tests
 * share one record folder, so init() and cleanup() both remove it. init() also has to come before
 * a product is loaded, since it makes the temporary directory and sets the platform paths.
 */
#include <QRegularExpression>
#include <QtTest>

#include <memory>

#include "files/filehandler.h"
#include "logcapture.h"
#include "manifestfixture.h"
#include "platform/platform.h"
#include "recordingmeter.h"
#include "stubevent.h"

// The install run on a product loaded from a manifest, with events that
// keep a journal: order, failures, progress and cancel, removal of an older
// installed version, and the record update at the end.
class tst_InstallRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    // QtTest pairs this with order() through the _data suffix and runs order() once for each row
    // added here.
    void order_data();
    void order();
    void uninstallRemovesInReverse();
    void failingEvents_data();
    void failingEvents();
    void meterSeesEveryEvent();
    void meterCancels_data();
    void meterCancels();
    void nothingSelected();
    void updateRemovesTheOldVersionFirst();
    void updateReplacesOnlyNewerPackages_data();
    void updateReplacesOnlyNewerPackages();
    void dryRunLeavesNoRecord();

private:
    // Loads the packages and gives each package named in `eventCounts`
    // that many journal events, named after the package and numbered.
    std::unique_ptr<Installer> product(const QString &packages, const QMap<QString, int> &eventCounts,
                                       bool uninstallMode = false, bool runsOnRemove = false);
    // Appends to `package` an event that notes in the journal what it
    // performs, or fails.
    void addJournalEvent(Package *package, const QString &name, StubEvent::Failure failure = StubEvent::Failure::None,
                         bool runsOnRemove = false);
    // Worked out at each call instead of being stored, so the path is asked for after init() has
    // called initPlatformPaths().
    QString recordFolder() const { return Platform::sharedAppData() + "/.installer"; }

    // Declared first, so it is constructed before the other members and destroyed after them.
    StagingRoot m_stagingRoot;
    FileHandler m_files;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LogCapture> m_log;
    // The stub events hold a pointer to this list. The products are locals of the test functions,
    // so they are gone before the list is.
    QStringList m_journal;
};

// QtTest calls this before every test function and again before every data row, always on the same
// object.
void tst_InstallRun::init()
{
    // A new directory for every row means that ran.txt, which the scripts append to, starts out
    // missing.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    initPlatformPaths();
    // Has to stay ahead of the recursive delete: if the shared data path is not below the root in
    // the variable, QVERIFY returns here and nothing is deleted.
    QVERIFY(Platform::sharedAppData().startsWith(qEnvironmentVariable("INSTALLER_SYSTEM_ROOT")));
    // A record left by an earlier row would be found by the next load and turn a first install
    // into an update.
    QDir(recordFolder()).removeRecursively();
    m_log = std::make_unique<LogCapture>();
    // The list is a member of the one test object, so without this the lines of the previous row
    // would still be in it.
    m_journal.clear();
}

void tst_InstallRun::cleanup()
{
    // Ends the capture here. Left to the assignment in init(), the new capture would be
    // constructed while the old one still existed.
    m_log.reset();
    QDir(recordFolder()).removeRecursively();
}

std::unique_ptr<Installer> tst_InstallRun::product(const QString &packages, const QMap<QString, int> &eventCounts,
                                                   bool uninstallMode, bool runsOnRemove)
{
    auto product = loadProduct(m_dir->path(), packages, uninstallMode);
    if (!product)
        return nullptr;
    // A breadth-first walk with the list as its queue, so packages nested in groups get their
    // events too. Group is taken from the front and its child Cee is queued at the end.
    QList<Package *> walk = product->children();
    while (!walk.isEmpty()) {
        Package *package = walk.takeFirst();
        walk += package->children();
        // value() gives 0 for a name that is not in the map, so such a package gets no events; a
        // count of 2 for Zed gives Zed1 and Zed2.
        for (int number = 1; number <= eventCounts.value(package->name()); ++number)
            addJournalEvent(package, package->name() + QString::number(number), StubEvent::Failure::None, runsOnRemove);
    }
    return product;
}

void tst_InstallRun::addJournalEvent(Package *package, const QString &name, StubEvent::Failure failure,
                                     bool runsOnRemove)
{
    auto *event = new StubEvent(name, package);
    // The event writes straight into the fixture's list as it is performed, so the order of the
    // lines is the order of the run. An event set to fail leaves no line.
    event->setJournal(&m_journal);
    event->setRunsOnRemove(runsOnRemove);
    event->setFailure(failure);
    package->appendEvent(event);
}

void tst_InstallRun::order_data()
{
    QTest::addColumn<QString>("packages");
    QTest::addColumn<QStringList>("journal");

    // By name Ant would come first; its dependency on z puts Zed ahead of it.
    QTest::newRow("a needed package first, against name order")
            << R"x(<package id="a" name="Ant" default="true"><dependency>z</dependency></package>
                   <package id="z" name="Zed" default="true"/>)x"
            << QStringList{"install Zed1", "install Zed2", "install Ant1", "install Ant2"};
    // The same two packages with their places in the manifest swapped and the same result
    // expected, so manifest order must not matter.
    QTest::newRow("the other way round") << R"x(<package id="z" name="Zed" default="true"/>
                   <package id="a" name="Ant" default="true"><dependency>z</dependency></package>)x"
                                         << QStringList{"install Zed1", "install Zed2", "install Ant1", "install Ant2"};
    // Beta stands first in the manifest but Alpha runs first: where no dependency decides, the
    // name does.
    QTest::newRow("unrelated packages by name")
            << R"x(<package id="b" name="Beta" default="true"/><package id="a" name="Alpha" default="true"/>)x"
            << QStringList{"install Alpha1", "install Alpha2", "install Beta1", "install Beta2"};
    // Gamma needs Beta, which lifts Beta above Alpha. Alpha needs nothing and is needed by nobody,
    // yet still comes before Gamma.
    QTest::newRow("needed by a third package first")
            << R"x(<package id="b" name="Beta" default="true"/><package id="a" name="Alpha" default="true"/>
                   <package id="g" name="Gamma" default="true"><dependency>b</dependency></package>)x"
            << QStringList{"install Beta1",  "install Beta2",  "install Alpha1",
                           "install Alpha2", "install Gamma1", "install Gamma2"};
    // Cee needs Dee and Dee needs Eee, so the chain is followed to its end and runs as Eee, Dee,
    // Cee, the reverse of name order. Cee sits inside a group, while the packages it depends on
    // sit outside.
    QTest::newRow("a chain through a group")
            << R"x(<package id="grp" name="Group"><package id="c" name="Cee" default="true"><dependency>d</dependency></package></package>
                   <package id="d" name="Dee" default="true"><dependency>e</dependency></package>
                   <package id="e" name="Eee" default="true"/>)x"
            << QStringList{"install Eee1", "install Eee2", "install Dee1",
                           "install Dee2", "install Cee1", "install Cee2"};
    // Alpha is given two events as well, but without default="true" it is not selected, so none of
    // them may run.
    QTest::newRow("only what is selected")
            << R"x(<package id="a" name="Alpha"/><package id="b" name="Beta" default="true"/>)x"
            << QStringList{"install Beta1", "install Beta2"};
}

void tst_InstallRun::order()
{
    QFETCH(QString, packages);
    QFETCH(QStringList, journal);

    // One table of counts serves all rows, since names that a row's manifest lacks are simply not
    // looked up. The this-> is needed because the new variable already hides the method of the
    // same name in its own initializer.
    const auto product = this->product(
            packages,
            {{"Ant", 2}, {"Zed", 2}, {"Alpha", 2}, {"Beta", 2}, {"Gamma", 2}, {"Cee", 2}, {"Dee", 2}, {"Eee", 2}});
    QVERIFY(product);
    QVERIFY(product->runInstall(nullptr));
    QCOMPARE(m_journal, journal);
    const QList<Package *> scheduled = product->scheduledPackages();
    // With an empty schedule the loop below would check nothing and still pass.
    QVERIFY(!scheduled.isEmpty());
    for (Package *package : scheduled)
        QVERIFY(package->isInstalled());
}

// Removal undoes the packages that need others first, each last event
// first. A dependency cycle gives some order, and the run still ends with
// every event done once.
void tst_InstallRun::uninstallRemovesInReverse()
{
    // Beta needs Alpha, while Ex and Why need each other. The two true arguments load the product
    // in uninstall mode and let the events run on removal.
    auto product = this->product(R"x(<package id="a" name="Alpha" installed="true"/>
                                     <package id="b" name="Beta" installed="true"><dependency>a</dependency></package>
                                     <package id="x" name="Ex" installed="true"><dependency>y</dependency></package>
                                     <package id="y" name="Why" installed="true"><dependency>x</dependency></package>)x",
                                 {{"Alpha", 2}, {"Beta", 2}, {"Ex", 1}, {"Why", 1}}, true, true);
    QVERIFY(product);
    // Comes before runInstall(), which then carries out the removal; there is no separate call to
    // run it.
    product->beginUninstall();
    QVERIFY(product->runInstall(nullptr));

    // 2 + 2 + 1 + 1 events. Together with the checks below, the total shows that no event ran
    // twice or was left out.
    QCOMPARE(m_journal.size(), 6);
    // Leaves out the two packages of the cycle, whose place in the order is not fixed. filter()
    // keeps the order of the lines that remain.
    const QStringList ordered = m_journal.filter(QRegularExpression("Alpha|Beta"));
    QCOMPARE(ordered, QStringList({"remove Beta2", "remove Beta1", "remove Alpha2", "remove Alpha1"}));
    QCOMPARE(m_journal.filter("remove Ex1").size(), 1);
    QCOMPARE(m_journal.filter("remove Why1").size(), 1);
    for (Package *package : product->children())
        QVERIFY(!package->isInstalled());
}

// In the first row the run stops at the event "message", so "other" is not reached and its error
// is missing too. The line "install first" stays in the journal, because putting the run back does
// not take lines out of it.
void tst_InstallRun::failingEvents_data()
{
    QTest::addColumn<bool>("keepPartial");
    QTest::addColumn<QStringList>("performed");
    QTest::addColumn<QStringList>("errors");

    // The first failure stops the run, which is put back.
    QTest::newRow("put back") << false << QStringList{"install first"} << QStringList{"ERROR: broken message"};
    // Keeping what it did, the run goes on past each failure.
    QTest::newRow("keeping what it did") << true << QStringList{"install first", "install last"}
                                         << QStringList{"ERROR: broken message", "ERROR: UNKNOWN EXCEPTION"};
}

void tst_InstallRun::failingEvents()
{
    QFETCH(bool, keepPartial);
    QFETCH(QStringList, performed);
    QFETCH(QStringList, errors);

    const auto product = this->product(R"x(<package id="p" name="P" default="true"/>)x", {});
    QVERIFY(product);
    // product() was given no counts, so the package has no events yet. The four added here run in
    // the order they are appended: one that works, two that fail in different ways, and one that
    // works.
    Package *package = product->children().first();
    addJournalEvent(package, "first");
    addJournalEvent(package, "message", StubEvent::Failure::Message);
    addJournalEvent(package, "other", StubEvent::Failure::Other);
    addJournalEvent(package, "last");
    product->setKeepPartial(keepPartial);
    // Returns true although events fail; how the run ended is read from runRolledBack().
    QVERIFY(product->runInstall(nullptr));

    QCOMPARE(m_journal, performed);
    // The anchor matters: the ROLLBACK line also contains "ERROR: broken message", but not at its
    // start.
    QCOMPARE(m_log->lines().filter(QRegularExpression("^ERROR")), errors);
    QCOMPARE(product->runRolledBack(), !keepPartial);
    QCOMPARE(m_log->lines().contains("ROLLBACK: the run failed: ERROR: broken message"), !keepPartial);
    // When partial work is kept, the package counts as installed even though two of its four
    // events failed.
    QCOMPARE(package->isInstalled(), keepPartial);
}

void tst_InstallRun::meterSeesEveryEvent()
{
    const auto product = this->product(R"x(<package id="b" name="Beta" default="true"/>
                                           <package id="a" name="Alpha" default="true"/>
                                           <package id="c" name="Empty" default="true"/>)x",
                                       {{"Alpha", 1}, {"Beta", 2}});
    QVERIFY(product);
    RecordingMeter meter;
    QVERIFY(product->runInstall(&meter));
    // Progress counts the events finished so far out of those of the whole run, so it starts at
    // 0/3 and ends at 2/3 with no closing 3/3. Empty has no events and therefore gets no "begin"
    // line.
    QCOMPARE(meter.calls(),
             QStringList({
                     "begin Alpha",
                     "progress 0/3",
                     "status install Alpha1",
                     "begin Beta",
                     "progress 1/3",
                     "status install Beta1",
                     "progress 2/3",
                     "status install Beta2",
             }));
}

void tst_InstallRun::meterCancels_data()
{
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<QStringList>("journal");

    QTest::newRow("at once") << 0 << QStringList();
    // Progress calls 0, 1 and 2 let Alpha1, Alpha2 and Beta1 through; call 3 cancels before Beta2.
    QTest::newRow("inside the second package") << 3 << QStringList{"install Alpha1", "install Alpha2", "install Beta1"};
}

// A cancel stops before the next event and the run is put back: no package
// is installed and no record is left.
void tst_InstallRun::meterCancels()
{
    QFETCH(int, cancelAt);
    QFETCH(QStringList, journal);

    const auto product = this->product(R"x(<package id="a" name="Alpha" default="true"/>
                                           <package id="b" name="Beta" default="true"/>)x",
                                       {{"Alpha", 2}, {"Beta", 2}});
    QVERIFY(product);
    QVERIFY(QDir().mkpath(recordFolder()));
    RecordingMeter meter;
    meter.setCancelAt(cancelAt);
    QVERIFY(product->runInstall(&meter));

    QCOMPARE(m_journal, journal);
    // Progress is reported before an event and status once it goes ahead, so the call that cancels
    // has no status after it. Cancelling at 3 gives four progress calls and three status calls.
    QCOMPARE(meter.calls().filter("progress").size(), cancelAt + 1);
    QCOMPARE(meter.calls().filter("status").size(), cancelAt);
    QStringList marked;
    for (Package *package : product->children()) {
        if (package->isInstalled())
            marked.append(package->name());
    }
    QCOMPARE(marked, QStringList());
    QVERIFY(product->runRolledBack());
    QVERIFY(m_log->lines().contains("ROLLBACK: the run was cancelled"));
    QVERIFY(!QFile::exists(recordFolder() + "/install.xml"));
}

void tst_InstallRun::nothingSelected()
{
    const auto product = this->product(R"x(<package id="a" name="Alpha"/><package id="b" name="Beta"/>)x",
                                       {{"Alpha", 1}, {"Beta", 1}});
    QVERIFY(product);
    QVERIFY(QDir().mkpath(recordFolder()));
    RecordingMeter meter;
    QVERIFY(product->runInstall(&meter));
    // With no event to run, the meter is not called at all, not even with a "begin".
    QCOMPARE(meter.calls(), QStringList());
    QCOMPARE(m_journal, QStringList());
    // With no package installed, the record update deletes install.xml instead of writing one with
    // nothing in it.
    QVERIFY(m_log->lines().contains("FH_DELETE_FILE: " + recordFolder() + "/install.xml"));
}

// A raised version removes the recorded version's events, last first, from
// the record's own events, before the new ones are installed; a package of
// the same version is left alone.
void tst_InstallRun::updateRemovesTheOldVersionFirst()
{
    const QString script = m_dir->filePath("tool.sh");
    // Appends its first argument as a line to ran.txt, so the file shows the order across separate
    // processes. arg() fills in %1 with the path and leaves %s for printf.
    QVERIFY(writeWholeFile(
            script, QString("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(m_dir->filePath("ran.txt")).toUtf8()));
    // The script is started as a command itself, so it needs the execute permission.
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // %1 stands in both the opening and the closing tag, so "remove" gives a run event with a
    // remove action and no install action.
    const auto run = [&script](const QString &action, const QString &argument) {
        return QString("<run><%1><command>%2</command><args>%3</args></%1></run>").arg(action, script, argument);
    };
    // Has to be on disk before loadProduct(), which looks for the installed version. The record
    // holds remove actions and the manifest below holds install actions, so an "old-" line can
    // come from nowhere but the record.
    QVERIFY(writeWholeFile(
            recordFolder() + "/install.xml",
            QString(R"x(<installer>
        <package id="core" name="Core" version="1.0" installed="true" enabled="true"><events>%1%2</events></package>
        <package id="docs" name="Docs" version="1.0" installed="true" enabled="true"><events>%3</events></package>
        </installer>)x")
                    .arg(run("remove", "old-core-1"), run("remove", "old-core-2"), run("remove", "old-docs"))
                    .toUtf8()));

    const auto product = loadProduct(
            m_dir->path(),
            QString(R"x(
        <package id="core" name="Core" version="2.0"><events>%1%2</events></package>
        <package id="docs" name="Docs" version="1.0"><events>%3</events></package>)x")
                    .arg(run("install", "new-core-1"), run("install", "new-core-2"), run("install", "new-docs")));
    QVERIFY(product);
    QVERIFY(product->installedProduct());
    QVERIFY(product->runInstall(nullptr));

    // Neither old-docs nor new-docs may appear, since docs is 1.0 on both sides. Skipping empty
    // parts drops the one after the last line break.
    QCOMPARE(QString::fromUtf8(readWholeFile(m_dir->filePath("ran.txt"))).split('\n', Qt::SkipEmptyParts),
             QStringList({"old-core-2", "old-core-1", "new-core-1", "new-core-2"}));
    QVERIFY(product->children().at(0)->isInstalled());
    // docs ran no event in this run; it counts as installed because the record says so.
    QVERIFY(product->children().at(1)->isInstalled());
}

void tst_InstallRun::updateReplacesOnlyNewerPackages_data()
{
    QTest::addColumn<bool>("keepOldDocs");
    QTest::addColumn<QStringList>("removed");

    // docs needs app and app needs runtime, so docs is removed before runtime, while app between
    // them stays.
    QTest::newRow("both upgrades selected") << false << QStringList{"old-docs", "old-runtime"};
    QTest::newRow("docs upgrade deselected") << true << QStringList{"old-runtime"};
}

// A needed redistributable and a leaf get newer versions. Only those two old
// versions go, the packages that need the runtime stay, and both new
// versions are installed; an upgrade the user deselects keeps its old
// version on disk.
void tst_InstallRun::updateReplacesOnlyNewerPackages()
{
    QFETCH(bool, keepOldDocs);
    QFETCH(QStringList, removed);

    const QString script = m_dir->filePath("tool.sh");
    QVERIFY(writeWholeFile(
            script, QString("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(m_dir->filePath("ran.txt")).toUtf8()));
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Each package's run event logs "new-<id>" when installed and
    // "old-<id>" when removed.
    const auto package = [&script](const QString &id, const QString &version, const QString &attributes,
                                   const QString &dependency) {
        // Filled in once for installing and once for removing; %3-%4 becomes "new-docs" or
        // "old-docs".
        const QString action("<%1><command>%2</command><args>%3-%4</args></%1>");
        // All values go into one arg() call, which replaces them in a single pass, so a percent
        // sign inside an inserted action is not taken for a placeholder.
        return QString(R"x(<package id="%1" name="%1" version="%2" %3>%4<events><run>%5%6</run></events></package>)x")
                .arg(id, version, attributes,
                     dependency.isEmpty() ? QString() : "<dependency>" + dependency + "</dependency>",
                     action.arg("install", script, "new", id), action.arg("remove", script, "old", id));
    };
    QVERIFY(writeWholeFile(recordFolder() + "/install.xml",
                           ("<installer>" + package("runtime", "1.0", R"(redist="true" installed="true")", "")
                            + package("app", "1.0", R"(required="true" installed="true")", "runtime")
                            + package("plugin", "1.0", R"(installed="true")", "app")
                            + package("docs", "1.0", R"(installed="true")", "app") + "</installer>")
                                   .toUtf8()));

    // runtime goes from 1.0 to 1.1 and docs from 1.0 to 2.0; app and plugin keep their version.
    // Nothing is marked as installed here, so that state has to come from the record.
    const auto product = loadProduct(m_dir->path(),
                                     package("runtime", "1.1", R"(redist="true")", "")
                                             + package("app", "1.0", R"(required="true")", "runtime")
                                             + package("plugin", "1.0", "", "app") + package("docs", "2.0", "", "app"));
    QVERIFY(product);
    Package *runtime = findPackage(product.get(), "runtime");
    // Checked before the test changes a choice: loading alone selects the two upgrades and leaves
    // plugin, whose version is the same, unselected.
    QVERIFY(runtime->isEnabled());
    QVERIFY(findPackage(product.get(), "docs")->isEnabled());
    QVERIFY(!findPackage(product.get(), "plugin")->isEnabled());
    if (keepOldDocs)
        findPackage(product.get(), "docs")->setEnabled(false);
    QVERIFY(product->runInstall(nullptr));

    const QStringList ran
            = QString::fromUtf8(readWholeFile(m_dir->filePath("ran.txt"))).split('\n', Qt::SkipEmptyParts);
    // Compares all the "old-" lines and their order, so a removal of app or plugin would fail here
    // as well.
    QCOMPARE(ran.filter("old-"), removed);
    QVERIFY(ran.contains("new-runtime"));
    QCOMPARE(ran.contains("new-docs"), !keepOldDocs);
    QVERIFY(!ran.contains("new-plugin"));
    // This holds in both rows: docs counts as installed through its new version or, when the
    // upgrade is deselected, through the old one that was kept.
    for (const QString id : {"runtime", "app", "plugin", "docs"})
        QVERIFY2(findPackage(product.get(), id)->isInstalled(), qPrintable(id));
    const QString record = QString::fromUtf8(readWholeFile(recordFolder() + "/install.xml"));
    // plugin was neither removed nor installed by this run, and the rewritten record must still
    // list it.
    QVERIFY2(record.contains(R"(id="plugin")"), qPrintable(record));
    QVERIFY(record.contains(R"(id="runtime" name="runtime" version="1.1")"));
    // This test program lives in no application bundle: nothing is copied
    // as its uninstaller.
    const QString notABundle = FileHandler::bundleFolderPath(QCoreApplication::applicationFilePath());
    QVERIFY2(m_log->lines().filter("FH_COPY: " + notABundle + " ->").isEmpty(), qPrintable(m_log->lines().join('\n')));
}

// "-debug": the record update logs what it would do, but neither creates
// the record folder nor writes a record that would claim the packages as
// installed.
void tst_InstallRun::dryRunLeavesNoRecord()
{
    const auto product
            = this->product(R"x(<package id="a" name="Alpha" default="true"/>)x", {{"Alpha", 1}}, false, true);
    QVERIFY(product);
    m_files.setDryRun(true);
    QVERIFY(product->runInstall(nullptr));
    m_files.setDryRun(false);

    // The event is still performed and the package still marked as installed; what the dry run
    // holds back is the work on files.
    QCOMPARE(m_journal, QStringList{"install Alpha1"});
    QVERIFY(product->children().first()->isInstalled());
    QVERIFY(m_log->lines().contains("FH_COPY: " + m_dir->filePath("resources/icon.png") + " -> " + recordFolder()
                                    + "/icon.png"));
    // init() removed the folder, so if it exists now this run made it, whatever the log line above
    // says was copied.
    QVERIFY(!QFileInfo::exists(recordFolder()));
}

// Creates a QCoreApplication without a GUI, which is enough for the applicationFilePath() call
// above.
QTEST_GUILESS_MAIN(tst_InstallRun)
#include "tst_installrun.moc"
