#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <memory>

#include "filetree.h"
#include "testsupport.h"

namespace {

// How the run that must be put back ends.
enum class Ending {
    CommandFails, // its last event, a command, ends with 1
    PayloadMissesFile, // a copy in the middle of its events names a file the payload lacks
    Terminated, // SIGTERM while its last event, a command, is running
    DiskFull, // a copy in the middle of its events finds no room for its file
};

const QString productFolder = QStringLiteral("Applications/Tool");

unsigned modeOf(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? unsigned(status.st_mode & 07777) : 0;
}

} // namespace

Q_DECLARE_METATYPE(Ending)

// The whole program, run quietly from its bundle in a sandbox: a run that
// fails or is cancelled leaves the system root and the home folder exactly
// as it found them, entry by entry (kind, mode, bytes or link target,
// modification time), with the record byte for byte, and has run the
// counterparts of the commands it ran, newest first. The product's
// commands append to a trace outside the compared folders, so the trace
// shows which of them ran, and in which order.
class tst_Rollback : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void failedRunIsPutBack_data();
    void failedRunIsPutBack();
    void keepPartialKeepsWhatTheRunDid();
    void leftoverOfAKillBeforeTheJournalGoes_data();
    void leftoverOfAKillBeforeTheJournalGoes();
    void userFileSavedAgainDuringTheRunIsMovedAside();
    void userFileChangedAfterAKillStaysTheUsers_data();
    void userFileChangedAfterAKillStaysTheUsers();

private:
    QString payloadPath(const QString &version) const { return m_sandbox->filePath("payload-" + version); }
    QString rootPath(const QString &relative) const { return m_sandbox->systemRootPath() + "/" + relative; }
    QString recordPath() const
    {
        return rootPath("Library/Application Support/Korvanel/.installer/com.korvanel.tool/install.xml");
    }
    QString tracePath() const { return m_sandbox->filePath("trace.txt"); }
    // Written by the waiting command once it runs: its process id.
    QString startedPath() const { return m_sandbox->filePath("started"); }
    // While this file exists, the waiting command waits.
    QString waitFlagPath() const { return m_sandbox->filePath("wait"); }

    // The product's payload of `version`: its files, and a manifest with one
    // package whose events are `events`.
    void writePayload(const QString &version, const QString &events);
    // The events of the product in 1.0, and in 2.0 ending with `ending`.
    QString events1() const;
    QString events2(Ending ending) const;
    QString traceEvent(const QString &version) const;

    ProgramRun install(const QString &version, const QStringList &extraArguments = {}) const;
    // An install where no file can grow beyond 64 KiB, as on a disk that is
    // nearly full: moving aside and back needs no room.
    ProgramRun installOnAFullDisk(const QString &version) const;
    ProgramRun uninstall() const;
    // Starts an install of `version`, waits for the waiting command to
    // start, and sends the program `signal` (the waiting command, too, when
    // the program cannot stop it any more).
    ProgramRun installAndSignal(const QString &version, int signal) const;

    // The system root and the home folder, entry by entry, without the logs.
    QStringList state() const;
    QStringList trace() const;
    QString log() const { return m_sandbox->log(); }

    std::unique_ptr<Sandbox> m_sandbox;
};

void tst_Rollback::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY2(m_sandbox->isValid(), qPrintable(m_sandbox->errorString()));
    // The standard folders are there on every machine.
    QVERIFY(QDir().mkpath(rootPath("Applications")));
    QVERIFY(QDir().mkpath(rootPath("Library/Application Support")));
    QVERIFY(QDir().mkpath(m_sandbox->homePath() + "/Desktop"));
    QVERIFY(writeShellScript(m_sandbox->filePath("bin/trace.sh"),
                             QString("printf '%s\\n' \"$1\" >> '%1'\n").arg(tracePath()).toUtf8()));
    QVERIFY(writeShellScript(m_sandbox->filePath("bin/wait.sh"),
                             QString("[ -e '%1' ] || exit 0\nprintf '%s' $$ > '%2'\nexec sleep 30\n")
                                     .arg(waitFlagPath(), startedPath())
                                     .toUtf8()));
    QVERIFY(writeShellScript(
            m_sandbox->filePath("bin/resave.sh"),
            QString("printf 'saved again' > '%1'\n").arg(rootPath(productFolder + "/c.txt")).toUtf8()));
}

void tst_Rollback::writePayload(const QString &version, const QString &events)
{
    // Every version carries every file, with its own contents; the events
    // choose. Tool.app is copied whole: 2.0 changes, keeps, drops and adds
    // files in it.
    const QString payload = payloadPath(version);
    QVERIFY(QDir(payload).removeRecursively());
    QVERIFY(buildTree(payload,
                      {"resources/icon.png=icon " + version, "files/a.txt=a " + version, "files/b.txt=b " + version,
                       "files/c.txt=c " + version, "files/guide.txt=guide",
                       "bundle/Tool.app/Contents/MacOS/Tool=tool " + version,
                       "bundle/Tool.app/Contents/Resources/kept.txt=kept",
                       "bundle/Tool.app/Contents/Resources/only-" + version + ".txt=" + version}));
    QVERIFY(writeWholeFile(payload + "/files/large.bin", QByteArray(200 * 1024, 'x')));
    QVERIFY(writeWholeFile(payload + "/installer.xml",
                           QString(R"(<installer><product><id>com.korvanel.tool</id><name>Tool</name>
<version>%1</version><company>Korvanel</company></product>
<package id="app" name="App" version="%1" default="true">
<target create="true" cleanup="true">$(ProgramFiles)/Tool</target>
<events>%2</events></package></installer>)")
                                   .arg(version, events)
                                   .toUtf8()));
}

QString tst_Rollback::traceEvent(const QString &version) const
{
    return QString("<run><install><command>%1</command><args>register-%2</args></install>"
                   "<remove><command>%1</command><args>unregister-%2</args></remove></run>")
            .arg(m_sandbox->filePath("bin/trace.sh"), version);
}

// 1.0: files, one in a folder of its own, a folder copied whole, a link in
// the home folder, and a command with a remove command.
QString tst_Rollback::events1() const
{
    return R"(<createFolder cleanup="true">$(ProgramFiles)/Tool/docs</createFolder>
<copyFile><source>files/a.txt</source><dest>$(ProgramFiles)/Tool/a.txt</dest></copyFile>
<copyFile><source>files/b.txt</source><dest>$(ProgramFiles)/Tool/b.txt</dest></copyFile>
<copyFile><source>files/guide.txt</source><dest>$(ProgramFiles)/Tool/docs/guide.txt</dest></copyFile>
<copyFile><source>bundle/Tool.app</source><dest>$(ProgramFiles)/Tool/Tool.app</dest></copyFile>
<createLink type="symlink"><source>$(ProgramFiles)/Tool/Tool.app</source><dest>$(DesktopFolder)/Tool</dest></createLink>)"
            + traceEvent("1.0");
}

// 2.0: a.txt changed, b.txt dropped, the guide moved to another folder, a
// new c.txt, Tool.app changed, the link pointing elsewhere, its own
// command; then the `ending`.
QString tst_Rollback::events2(Ending ending) const
{
    QString events = R"(<createFolder cleanup="true">$(ProgramFiles)/Tool/manual</createFolder>
<copyFile><source>files/a.txt</source><dest>$(ProgramFiles)/Tool/a.txt</dest></copyFile>
<copyFile><source>files/c.txt</source><dest>$(ProgramFiles)/Tool/c.txt</dest></copyFile>
<copyFile><source>files/guide.txt</source><dest>$(ProgramFiles)/Tool/manual/guide.txt</dest></copyFile>
<copyFile><source>bundle/Tool.app</source><dest>$(ProgramFiles)/Tool/Tool.app</dest></copyFile>
<createLink type="symlink"><source>$(ProgramFiles)/Tool/Tool.app/Contents/MacOS/Tool</source><dest>$(DesktopFolder)/Tool</dest></createLink>)";
    const QString copy("<copyFile><source>files/%1</source><dest>$(ProgramFiles)/Tool/%1</dest></copyFile>");
    if (ending == Ending::PayloadMissesFile)
        events += copy.arg("missing.txt");
    if (ending == Ending::DiskFull)
        events += copy.arg("large.bin");
    events += traceEvent("2.0");
    if (ending == Ending::CommandFails)
        events += "<run><install><command>/bin/false</command></install></run>";
    if (ending == Ending::Terminated)
        events += QString("<run><install><command>%1</command></install></run>")
                          .arg(m_sandbox->filePath("bin/wait.sh"));
    return events;
}

ProgramRun tst_Rollback::install(const QString &version, const QStringList &extraArguments) const
{
    return runProgram(installerExecutable(), QStringList{"-quiet", "-payload", payloadPath(version)} + extraArguments,
                      m_sandbox->environment(), m_sandbox->workingPath());
}

ProgramRun tst_Rollback::installOnAFullDisk(const QString &version) const
{
    // dash counts the limit in blocks of 512 bytes.
    return runProgram("/bin/sh",
                      {"-c", "trap '' XFSZ; ulimit -f 128; exec \"$0\" \"$@\"", installerExecutable(), "-quiet",
                       "-payload", payloadPath(version)},
                      m_sandbox->environment(), m_sandbox->workingPath());
}

ProgramRun tst_Rollback::uninstall() const
{
    return runProgram(installerExecutable(), {"-quiet", "-uninstall", "-data", recordPath()}, m_sandbox->environment(),
                      m_sandbox->workingPath());
}

ProgramRun tst_Rollback::installAndSignal(const QString &version, int signal) const
{
    QFile::remove(startedPath());
    QProcess process;
    process.setProcessEnvironment(m_sandbox->environment());
    process.setWorkingDirectory(m_sandbox->workingPath());
    process.start(installerExecutable(), {"-quiet", "-payload", payloadPath(version)});
    ProgramRun run;
    if (!process.waitForStarted())
        return run;
    QElapsedTimer waited;
    waited.start();
    while (readWholeFile(startedPath()).isEmpty() && process.state() == QProcess::Running && waited.elapsed() < 30000)
        QThread::msleep(5);
    const pid_t waiting = pid_t(readWholeFile(startedPath()).toInt());
    ::kill(pid_t(process.processId()), signal);
    const ProgramRun ended = waitForProgram(process);
    // A killed program leaves the command it waited for running.
    if (waiting > 0 && signal == SIGKILL)
        ::kill(waiting, SIGKILL);
    return ended;
}

QStringList tst_Rollback::state() const
{
    QStringList entries;
    for (const QString &folder : {QString("root"), QString("home")}) {
        const QStringList described = describeTreeInDetail(m_sandbox->filePath(folder), {"Installer*.log"});
        for (const QString &entry : described)
            entries.append(folder + "/" + entry);
    }
    return entries;
}

QStringList tst_Rollback::trace() const
{
    return QString::fromUtf8(readWholeFile(tracePath())).split('\n', Qt::SkipEmptyParts);
}

void tst_Rollback::failedRunIsPutBack_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("counterparts");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("sentence");

    // In an update, 1.0's remove command runs before 2.0's events; putting
    // back runs 2.0's remove command (when its install command ran), then
    // 1.0's install command.
    const QStringList both{"unregister-1.0", "register-2.0", "unregister-2.0", "register-1.0"};
    QTest::newRow("update whose last command fails")
            << true << Ending::CommandFails << 1 << both << "ROLLBACK: the run failed: EXIT CODE 1"
            << "The update failed; the previous state was restored.";
    // The failure stops the run: 2.0's command never runs.
    QTest::newRow("update whose payload misses a file")
            << true << Ending::PayloadMissesFile << 1 << QStringList{"unregister-1.0", "register-1.0"}
            << "ROLLBACK: the run failed: ERROR: "
            << "The update failed; the previous state was restored.";
    QTest::newRow("update that finds the disk full")
            << true << Ending::DiskFull << 1 << QStringList{"unregister-1.0", "register-1.0"}
            << "ROLLBACK: the run failed: ERROR: "
            << "The update failed; the previous state was restored.";
    QTest::newRow("update terminated while a command runs")
            << true << Ending::Terminated << 3 << both << "ROLLBACK: the run was cancelled"
            << "The update was cancelled; the previous state was restored.";
    QTest::newRow("first install whose last command fails")
            << false << Ending::CommandFails << 1 << QStringList{"register-2.0", "unregister-2.0"}
            << "ROLLBACK: the run failed: EXIT CODE 1"
            << "The installation failed; the previous state was restored.";
}

void tst_Rollback::failedRunIsPutBack()
{
    QFETCH(bool, update);
    QFETCH(Ending, ending);
    QFETCH(int, status);
    QFETCH(QStringList, counterparts);
    QFETCH(QString, reason);
    QFETCH(QString, sentence);

    if (update) {
        writePayload("1.0", events1());
        QCOMPARE(install("1.0").exitCode, 0);
        QCOMPARE(trace(), QStringList{"register-1.0"});
        QVERIFY(QFile::remove(tracePath()));
        // What the user added beside the product, and a file of the user's
        // where 2.0 places c.txt, with one moved aside by an earlier run.
        QVERIFY(buildTree(rootPath(productFolder),
                          {"notes.txt=the user's notes", "c.txt=the user's c", "c.txt.before-install=an earlier c"}));
        QVERIFY(QFile::setPermissions(rootPath(productFolder + "/c.txt"), QFile::ReadOwner | QFile::WriteOwner));
    }
    writePayload("2.0", events2(ending));
    QVERIFY(writeWholeFile(waitFlagPath(), ""));
    const QStringList before = state();
    const QByteArray recordBefore = readWholeFile(recordPath());
    QCOMPARE(QFileInfo::exists(recordPath()), update);

    const ProgramRun run = ending == Ending::Terminated ? installAndSignal("2.0", SIGTERM)
            : ending == Ending::DiskFull                ? installOnAFullDisk("2.0")
                                                        : install("2.0");
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, status);

    // Equal entry by entry: also no `.installer-aside-*` entry and no
    // journal left, and without a record before, no record folder.
    const QStringList after = state();
    QVERIFY2(after == before, qPrintable(treeDifference(before, after)));
    QCOMPARE(readWholeFile(recordPath()), recordBefore);
    const QString log = this->log();
    QVERIFY2(trace() == counterparts, qPrintable(trace().join(", ") + "\n" + log));
    QVERIFY2(log.contains(reason) && log.indexOf("ROLLBACK: done") > log.indexOf(reason), qPrintable(log));
    QVERIFY2(run.standardError.contains(sentence.toUtf8()), run.standardError.constData());
}

// With -keep_partial a failed update keeps what it did, as runs did before
// they were put back: 2.0's files stay, its package is recorded incomplete
// so that the next run installs it again, and nothing is left moved aside.
void tst_Rollback::keepPartialKeepsWhatTheRunDid()
{
    writePayload("1.0", events1());
    QCOMPARE(install("1.0").exitCode, 0);
    QVERIFY(QFile::remove(tracePath()));
    writePayload("2.0", events2(Ending::CommandFails));

    const ProgramRun run = install("2.0", {"-keep_partial"});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(readWholeFile(rootPath(productFolder + "/a.txt")), QByteArray("a 2.0"));
    QCOMPARE(readWholeFile(rootPath(productFolder + "/c.txt")), QByteArray("c 2.0"));
    QVERIFY(!QFileInfo::exists(rootPath(productFolder + "/b.txt")));
    QCOMPARE(QFileInfo(m_sandbox->homePath() + "/Desktop/Tool").symLinkTarget(),
             rootPath(productFolder + "/Tool.app/Contents/MacOS/Tool"));
    const QByteArray record = readWholeFile(recordPath());
    QVERIFY2(record.contains("version=\"2.0\"") && record.contains("incomplete=\"true\""), record.constData());
    QCOMPARE(trace(), (QStringList{"unregister-1.0", "register-2.0"}));
    QVERIFY2(!log().contains("ROLLBACK"), qPrintable(log()));
    for (const QString &entry : state()) {
        QVERIFY2(!entry.contains("/.installer-aside-"), qPrintable(entry));
        QVERIFY2(!entry.contains("/install.journal "), qPrintable(entry));
    }
}

void tst_Rollback::leftoverOfAKillBeforeTheJournalGoes_data()
{
    QTest::addColumn<bool>("uninstallAfter");
    QTest::newRow("then uninstalled") << true;
    QTest::newRow("then installed again") << false;
}

// An update keeps the record as it was under a second name before it
// writes its journal; a kill between the two leaves that name and no
// journal. The next start, whatever it does, leaves nothing of it: the
// uninstaller removes the whole record folder, and a start that changes
// nothing finds the state as it was.
void tst_Rollback::leftoverOfAKillBeforeTheJournalGoes()
{
    QFETCH(bool, uninstallAfter);
    const QStringList pristine = describeTree(m_sandbox->systemRootPath());
    writePayload("1.0", events1());
    QCOMPARE(install("1.0").exitCode, 0);
    // Names and contents only: making and removing the second name changes
    // the record folder's time.
    const QStringList installed = describeTree(m_sandbox->systemRootPath());
    const QString secondName = QFileInfo(recordPath()).absolutePath() + "/install.xml.before";
    QCOMPARE(::link(QFile::encodeName(recordPath()).constData(), QFile::encodeName(secondName).constData()), 0);

    if (uninstallAfter) {
        QCOMPARE(uninstall().exitCode, 0);
        QCOMPARE(describeTree(m_sandbox->systemRootPath()), pristine);
    } else {
        QCOMPARE(install("1.0").exitCode, 0);
        QCOMPARE(describeTree(m_sandbox->systemRootPath()), installed);
    }
}

// A user's file where the product places one, saved again by its owner
// while the run is busy with an earlier event, is still the user's: the
// run moves it aside instead of taking it for its own.
void tst_Rollback::userFileSavedAgainDuringTheRunIsMovedAside()
{
    const QString userFile = rootPath(productFolder + "/c.txt");
    QVERIFY(writeWholeFile(userFile, "the user's c"));
    writePayload("1.0",
                 QString("<run><install><command>%1</command></install></run>"
                         "<copyFile><source>files/c.txt</source><dest>$(ProgramFiles)/Tool/c.txt</dest></copyFile>")
                         .arg(m_sandbox->filePath("bin/resave.sh")));

    QCOMPARE(install("1.0").exitCode, 0);
    QVERIFY2(log().contains("FH_MOVE_ASIDE: " + userFile + " -> c.txt.before-install"), qPrintable(log()));
    QCOMPARE(readWholeFile(userFile + ".before-install"), QByteArray("saved again"));
    QCOMPARE(readWholeFile(userFile), QByteArray("c 1.0"));
}

void tst_Rollback::userFileChangedAfterAKillStaysTheUsers_data()
{
    QTest::addColumn<bool>("uninstallAfter");
    QTest::newRow("then uninstalled") << true;
    QTest::newRow("then installed again") << false;
}

// A first install killed while an early command runs never reached the
// user's file at a place it copies to. Its owner then changes the file's
// mode, which makes it look changed after the run began: it stays the
// user's through the recovery, an uninstall keeps it, and an install moves
// it aside.
void tst_Rollback::userFileChangedAfterAKillStaysTheUsers()
{
    QFETCH(bool, uninstallAfter);
    const QString userFile = rootPath(productFolder + "/c.txt");
    QVERIFY(writeWholeFile(userFile, "the user's c"));
    QVERIFY(QFile::setPermissions(userFile,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    writePayload("1.0",
                 QString("<run><install><command>%1</command></install></run>"
                         "<copyFile><source>files/c.txt</source><dest>$(ProgramFiles)/Tool/c.txt</dest></copyFile>")
                         .arg(m_sandbox->filePath("bin/wait.sh")));
    QStringList before = state();
    QVERIFY(writeWholeFile(waitFlagPath(), ""));

    QCOMPARE(installAndSignal("1.0", SIGKILL).exitCode, -1);
    QCOMPARE(readWholeFile(userFile), QByteArray("the user's c"));
    QVERIFY(QFile::setPermissions(userFile, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::remove(waitFlagPath()));
    // What the user now has: the file as it was, with its new mode.
    const QString userEntry = "root/" + productFolder + "/c.txt file 0644 ";
    for (QString &entry : before) {
        if (entry.startsWith(userEntry))
            entry.replace(" 0644 ", " 0600 ");
    }

    if (uninstallAfter) {
        if (QFileInfo::exists(recordPath()))
            QCOMPARE(uninstall().exitCode, 0);
        QVERIFY2(!log().contains("FH_DELETE_FILE: " + userFile), qPrintable(log()));
        // The uninstall took away the record folders that the killed run's
        // lock had made: the time of the folder that held them, which
        // nothing kept, is the one entry that may differ.
        const auto withoutRecordHolderTime = [](QStringList entries) {
            for (QString &entry : entries) {
                if (entry.startsWith("root/Library/Application Support folder "))
                    entry = entry.left(entry.lastIndexOf(' '));
            }
            return entries;
        };
        const QStringList after = withoutRecordHolderTime(state());
        before = withoutRecordHolderTime(before);
        QVERIFY2(after == before, qPrintable(treeDifference(before, after)));
    } else {
        QCOMPARE(install("1.0").exitCode, 0);
        QVERIFY2(log().contains("FH_MOVE_ASIDE: " + userFile + " -> c.txt.before-install"), qPrintable(log()));
        QCOMPARE(readWholeFile(userFile + ".before-install"), QByteArray("the user's c"));
        QCOMPARE(modeOf(userFile + ".before-install"), 0600u);
        QCOMPARE(readWholeFile(userFile), QByteArray("c 1.0"));
    }
}

QTEST_GUILESS_MAIN(tst_Rollback)
#include "tst_rollback.moc"
