#include <QtTest>

#include <csignal>

#include "filetree.h"
#include "testsupport.h"

namespace {

// The kinds of run that are killed, each from the state it starts in.
enum class Killed { Install, Update, Uninstall, Repair };

} // namespace

Q_DECLARE_METATYPE(Killed)

// The program killed with SIGKILL in the middle of a quiet install, update
// to a new layout, uninstall or repair of files and a folder copied whole, at random moments and with several
// workers: the record it leaves lets the uninstaller remove exactly what was
// placed, and starting the run again completes it.
class tst_KilledInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedRunStaysRemovableAndCompletes_data();
    void killedRunStaysRemovableAndCompletes();
    void killedUpdateIsPutBack_data();
    void killedUpdateIsPutBack();

private:
    QString payloadPath(const QString &version, const QString &relative = QString()) const
    {
        return m_sandbox.filePath("payload-" + version + "/" + relative);
    }
    QString rootPath() const { return m_sandbox.systemRootPath(); }
    QString recordPath() const
    {
        return rootPath() + "/Library/Application Support/Korvanel/.installer/com.korvanel.big/install.xml";
    }
    QString journalPath() const { return QFileInfo(recordPath()).absolutePath() + "/install.journal"; }
    QStringList installedTree() const { return describeTree(rootPath() + "/Applications"); }
    QStringList runArguments(Killed killed, int jobs) const;
    ProgramRun run(const QStringList &arguments) const;
    ProgramRun uninstall() const;
    // Starts the program and kills it `delay` milliseconds later; false when
    // it finished before, with `finishedAfter` the milliseconds it took.
    bool killAfter(const QStringList &arguments, int delay, int &finishedAfter) const;
    // Starts the program, waits for the journal of its run, and kills it
    // `delay` milliseconds later; false when it finished before, with
    // `finishedAfter` the milliseconds from the journal to the end (-1
    // when no journal was seen). `journalAfter` gets the milliseconds from
    // the start to the journal.
    bool killInRun(const QStringList &arguments, int delay, int &journalAfter, int &finishedAfter) const;
    bool runTool(const QString &program, const QStringList &arguments) const;
    void writePayload(const QString &version, const QStringList &files, const QString &packages);
    QString log() const { return QString::fromUtf8(readWholeFile(m_sandbox.tempPath() + "/Installer.log")); }

    Sandbox m_sandbox;
    QStringList m_pristine;
    QStringList m_complete1;
    QStringList m_complete2;
    // 1.0 started over a complete 2.0: 2.0, with the package 2.0 dropped.
    QStringList m_oldOverNew;
};

void tst_KilledInstall::writePayload(const QString &version, const QStringList &files, const QString &packages)
{
    QVERIFY(buildTree(payloadPath(version), files + QStringList{"resources/icon.png=icon"}));
    QVERIFY(writeWholeFile(payloadPath(version, "installer.xml"),
                           QString(R"(<installer><product><id>com.korvanel.big</id>
        <name>Big</name><version>%1</version><company>Korvanel</company></product>%2</installer>)")
                                   .arg(version, packages)
                                   .toUtf8()));
}

// A package of the content folders `folders` of `root`, placed in
// $(ProgramFiles)/Big/`target`.
static QString contentPackage(const QString &id, const QString &version, const QString &root, const QString &target,
                              const QStringList &folders)
{
    QString content;
    for (const QString &folder : folders)
        content += "<folder>" + folder + "</folder>";
    return QString(R"(<package id="%1" name="%1" version="%2" default="true">
        <target create="true" cleanup="true">$(ProgramFiles)/Big/%3</target>
        <content root="%4">%5</content></package>)")
            .arg(id, version, target, root, content);
}

// A package that copies the folder `bundle` of the payload whole to
// $(ProgramFiles)/Big Tool.app.
static QString bundlePackage(const QString &version)
{
    return QString(R"(<package id="tool" name="Tool" version="%1" default="true"><events>
        <copyFile><source>bundle/Tool.app</source><dest>$(ProgramFiles)/Big Tool.app</dest></copyFile>
        </events></package>)")
            .arg(version);
}

// The files of that folder for `version`.
static QStringList bundleFiles(const QString &version)
{
    QStringList files;
    for (int file = 0; file < 100; ++file)
        files << QString("bundle/Tool.app/Contents/Resources/r%1=%2 %3").arg(file).arg(version).arg(file);
    return files << "bundle/Tool.app/Contents/MacOS/Tool=" + version;
}

void tst_KilledInstall::initTestCase()
{
    QVERIFY2(m_sandbox.isValid(), qPrintable(m_sandbox.errorString()));
    // The standard folders are there on every machine, and stay.
    QVERIFY(QDir().mkpath(rootPath() + "/Applications"));
    QVERIFY(QDir().mkpath(rootPath() + "/Library/Application Support"));

    // 1.0: three packages, 1,500 small files in 30 folders.
    QStringList files1;
    QStringList folders1[3];
    for (int folder = 0; folder < 30; ++folder) {
        folders1[folder % 3] << QString("f%1").arg(folder);
        for (int file = 0; file < 50; ++file)
            files1 << QString("part%1/f%2/file%3.txt=%4")
                              .arg(folder % 3)
                              .arg(folder)
                              .arg(file)
                              .arg(folder * 100 + file);
    }
    QString packages1;
    for (int part = 0; part < 3; ++part)
        packages1 += contentPackage(QString("part%1").arg(part), "1.0", QString("part%1").arg(part),
                                    QString("part%1").arg(part), folders1[part]);
    writePayload("1.0", files1 + bundleFiles("1.0"), packages1 + bundlePackage("1.0"));

    // 2.0, a new layout: part0 as it was, part1's files renamed into other
    // folders and placed elsewhere, part2 gone, part3 new.
    QStringList files2;
    for (int folder = 0; folder < 30; folder += 3) {
        for (int file = 0; file < 50; ++file)
            files2 << QString("part0/f%1/file%2.txt=%3").arg(folder).arg(file).arg(folder * 100 + file);
    }
    QStringList folders2;
    for (int folder = 0; folder < 10; ++folder) {
        folders2 << QString("g%1").arg(folder);
        for (int file = 0; file < 50; ++file) {
            files2 << QString("moved/g%1/doc%2.txt=%3").arg(folder).arg(file).arg(file * 7);
            files2 << QString("new/g%1/new%2.txt=%3").arg(folder).arg(file).arg(file * 11);
        }
    }
    const QString packages2 = contentPackage("part0", "1.0", "part0", "part0", folders1[0])
            + contentPackage("part1", "2.0", "moved", "moved", folders2)
            + contentPackage("part3", "2.0", "new", "part1", folders2) + bundlePackage("2.0");
    writePayload("2.0", files2 + bundleFiles("2.0"), packages2);

    m_pristine = describeTree(rootPath());
    QCOMPARE(run({"-payload", payloadPath("1.0")}).exitCode, 0);
    m_complete1 = installedTree();
    QVERIFY(m_complete1.size() > 1500);
    QCOMPARE(run({"-payload", payloadPath("2.0")}).exitCode, 0);
    m_complete2 = installedTree();
    QCOMPARE(run({"-payload", payloadPath("1.0")}).exitCode, 0);
    m_oldOverNew = installedTree();
    QCOMPARE(uninstall().exitCode, 0);
    QCOMPARE(describeTree(rootPath()), m_pristine);
}

QStringList tst_KilledInstall::runArguments(Killed killed, int jobs) const
{
    const QStringList workers{"-jobs", QString::number(jobs)};
    switch (killed) {
    case Killed::Install:
        return QStringList{"-payload", payloadPath("1.0")} + workers;
    case Killed::Update:
        return QStringList{"-payload", payloadPath("2.0")} + workers;
    case Killed::Uninstall:
        return QStringList{"-uninstall", "-data", recordPath()} + workers;
    case Killed::Repair:
        return QStringList{"-payload", payloadPath("1.0"), "-repair"} + workers;
    }
    return {};
}

ProgramRun tst_KilledInstall::run(const QStringList &arguments) const
{
    return runProgram(installerExecutable(), QStringList{"-quiet"} + arguments, m_sandbox.environment());
}

// From the record, as its uninstaller copy would (that copy may itself be
// what the kill cut short).
ProgramRun tst_KilledInstall::uninstall() const
{
    return run({"-uninstall", "-data", recordPath()});
}

bool tst_KilledInstall::killAfter(const QStringList &arguments, int delay, int &finishedAfter) const
{
    QProcess process;
    process.setProcessEnvironment(m_sandbox.environment());
    QElapsedTimer timer;
    timer.start();
    process.start(installerExecutable(), QStringList{"-quiet"} + arguments);
    finishedAfter = delay;
    if (!process.waitForStarted())
        return false;
    if (process.waitForFinished(delay)) {
        finishedAfter = int(timer.elapsed());
        return false;
    }
    ::kill(pid_t(process.processId()), SIGKILL);
    process.waitForFinished();
    return true;
}

bool tst_KilledInstall::killInRun(const QStringList &arguments, int delay, int &journalAfter, int &finishedAfter) const
{
    QProcess process;
    process.setProcessEnvironment(m_sandbox.environment());
    QElapsedTimer timer;
    timer.start();
    process.start(installerExecutable(), QStringList{"-quiet"} + arguments);
    finishedAfter = -1;
    if (!process.waitForStarted())
        return false;
    while (!QFileInfo::exists(journalPath())) {
        if (process.waitForFinished(1))
            return false;
    }
    journalAfter = int(timer.restart());
    if (process.waitForFinished(delay)) {
        finishedAfter = int(timer.elapsed());
        return false;
    }
    ::kill(pid_t(process.processId()), SIGKILL);
    process.waitForFinished();
    return true;
}

bool tst_KilledInstall::runTool(const QString &program, const QStringList &arguments) const
{
    const ProgramRun run = runProgram(program, arguments, QProcessEnvironment::systemEnvironment());
    return run.finished && run.exitCode == 0;
}

void tst_KilledInstall::killedRunStaysRemovableAndCompletes_data()
{
    QTest::addColumn<Killed>("killed");
    QTest::addColumn<int>("jobs");
    QTest::newRow("install, 4 workers") << Killed::Install << 4;
    QTest::newRow("update to a new layout, 8 workers") << Killed::Update << 8;
    QTest::newRow("update to a new layout, 1 worker") << Killed::Update << 1;
    QTest::newRow("uninstall, 8 workers") << Killed::Uninstall << 8;
    QTest::newRow("repair, 4 workers") << Killed::Repair << 4;
}

void tst_KilledInstall::killedRunStaysRemovableAndCompletes()
{
    QFETCH(Killed, killed);
    QFETCH(int, jobs);
    const QStringList arguments = runArguments(killed, jobs);
    // What the killed run starts from: nothing, or 1.0 installed.
    const auto prepare = [this, killed] {
        if (QFile::exists(recordPath()))
            QCOMPARE(uninstall().exitCode, 0);
        QCOMPARE(describeTree(rootPath()), m_pristine);
        if (killed != Killed::Install)
            QCOMPARE(run({"-payload", payloadPath("1.0")}).exitCode, 0);
    };
    const QStringList &complete = killed == Killed::Update ? m_complete2 : m_complete1;

    prepare();
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(run(arguments).exitCode, 0);
    int duration = int(timer.elapsed());

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QString killedState = m_sandbox.filePath("killed");
    int kills = 0;
    for (int round = 0; round < 8 && kills < 3; ++round) {
        prepare();
        const int delay = 1 + int(random.bounded(quint32(duration)));
        const QString where = QString("seed %1, kill after %2 ms of %3").arg(seed).arg(delay).arg(duration);
        // A run that finished first was quicker than the one timed (which
        // may have met cold caches): the next kills come within its time.
        int finishedAfter = 0;
        if (!killAfter(arguments, delay, finishedAfter)) {
            duration = std::max(1, std::min(duration, finishedAfter));
            continue;
        }
        ++kills;
        QVERIFY(runTool("cp", {"-a", rootPath(), killedState}));

        // Uninstalling from what the kill left restores the machine.
        if (QFile::exists(recordPath())) {
            QCOMPARE(uninstall().exitCode, 0);
            QVERIFY2(!log().contains("ERROR"), qPrintable(where + "\n" + log()));
        }
        QVERIFY2(describeTree(rootPath()) == m_pristine, qPrintable(where));
        if (killed == Killed::Uninstall)
            continue;

        // From the same state, starting the run again completes it.
        QVERIFY(QDir(rootPath()).removeRecursively());
        QVERIFY(runTool("mv", {killedState, rootPath()}));
        QCOMPARE(run(arguments).exitCode, 0);
        QVERIFY2(installedTree() == complete, qPrintable(where));
        QVERIFY2(!readWholeFile(recordPath()).contains("incomplete"), qPrintable(where));
        QVERIFY2(!log().contains("FH_MOVE_ASIDE"), qPrintable(where + "\n" + log()));
    }
    QVERIFY(QDir(killedState).removeRecursively() || !QFileInfo::exists(killedState));
    QVERIFY2(kills > 0, "every run finished before its kill");
}

void tst_KilledInstall::killedUpdateIsPutBack_data()
{
    QTest::addColumn<bool>("uninstallAfter");
    QTest::addColumn<int>("jobs");
    QTest::newRow("then 1.0 started, 1 worker") << false << 1;
    QTest::newRow("then 1.0 started, 8 workers") << false << 8;
    QTest::newRow("then the uninstaller started, 8 workers") << true << 8;
}

// An update from 1.0 to 2.0 killed at a random moment, before its journal
// or between its journal and its end, is put back by the next start: a
// start of 1.0 finds 1.0 exactly as it was installed, entry by entry, and
// the uninstaller leaves nothing. Only a kill after the update committed
// (while it deleted what it had moved aside) leaves 2.0, completed. Nothing
// moved aside and no journal is ever left behind.
void tst_KilledInstall::killedUpdateIsPutBack()
{
    QFETCH(bool, uninstallAfter);
    QFETCH(int, jobs);
    const QStringList arguments = runArguments(Killed::Update, jobs);
    const auto prepare = [this] {
        if (QFile::exists(recordPath()))
            QCOMPARE(uninstall().exitCode, 0);
        QCOMPARE(describeTree(rootPath()), m_pristine);
        QCOMPARE(run({"-payload", payloadPath("1.0")}).exitCode, 0);
    };

    prepare();
    int beforeJournal = -1;
    int window = -1;
    QVERIFY2(!killInRun(arguments, 60000, beforeJournal, window) && window >= 0,
             "the update wrote no journal, or did not end within a minute");
    QVERIFY(!QFileInfo::exists(journalPath()));

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    int kills = 0;
    int rollbacks = 0;
    for (int round = 0; round < 10 && (kills < 2 || rollbacks == 0); ++round) {
        prepare();
        const QStringList installed1 = describeTreeInDetail(rootPath());
        // Every other kill comes before the journal, when the update may have
        // begun to change the record folder but not the product.
        const bool early = round % 2 == 0;
        const int delay = int(random.bounded(quint32((early ? beforeJournal : window) + 1)));
        const QString where
                = QString("seed %1, kill %2 ms after the %3").arg(seed).arg(delay).arg(early ? "start" : "journal");
        int finishedAfter = 0;
        int journalAfter = 0;
        if (early ? !killAfter(arguments, delay, finishedAfter)
                  : !killInRun(arguments, delay, journalAfter, finishedAfter)) {
            if (!early)
                window = std::max(0, std::min(window, finishedAfter));
            continue;
        }
        ++kills;

        QCOMPARE((uninstallAfter ? uninstall() : run({"-payload", payloadPath("1.0")})).exitCode, 0);
        const QString log = this->log();
        QVERIFY2(!log.contains("ERROR"), qPrintable(where + "\n" + log));
        const bool rolledBack = log.contains("ROLLBACK: a run that was interrupted is put back");
        if (rolledBack) {
            ++rollbacks;
            QVERIFY2(log.indexOf("ROLLBACK: done") > log.indexOf("ROLLBACK: a run that was interrupted"),
                     qPrintable(where + "\n" + log));
        } else if (!early) {
            // The kill found the update committed: the next kills come
            // before that moment.
            window = std::max(0, delay - 1);
        }
        const QStringList state = describeTree(rootPath());
        for (const QString &entry : state) {
            QVERIFY2(!entry.contains("/.installer-aside-") && !entry.startsWith(".installer-aside-"),
                     qPrintable(where + ": " + entry));
        }
        QVERIFY2(!QFileInfo::exists(journalPath()), qPrintable(where));
        if (uninstallAfter) {
            QVERIFY2(state == m_pristine, qPrintable(where + "\n" + treeDifference(m_pristine, state)));
            continue;
        }
        const QStringList after = describeTreeInDetail(rootPath());
        if (rolledBack || installedTree() != m_oldOverNew)
            QVERIFY2(after == installed1, qPrintable(where + "\n" + treeDifference(installed1, after)));
    }
    QVERIFY2(rollbacks > 0, "no kill fell inside an update before it committed");
}

QTEST_GUILESS_MAIN(tst_KilledInstall)
#include "tst_killedinstall.moc"
