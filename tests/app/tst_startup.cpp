#include <QtTest>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include "testsupport.h"

// End-to-end checks of the program's start: where the log goes, and how an
// ordinary user's start hands over to a privileged copy.
class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void logLocation_data();
    void logLocation();
    void relaunch_data();
    void relaunch();
    void relaunchHandsOnCancellingSignals();
    void relaunchMarkOnlyInTheStartersFile_data();
    void relaunchMarkOnlyInTheStartersFile();
    void helpAndVersionLoadNothing_data();
    void helpAndVersionLoadNothing();
};

// For the folders and files that the test's unprivileged user must reach.
static const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

void tst_Startup::logLocation_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("inHome");

    QTest::newRow("quiet") << QStringList{"-quiet"} << false;
    QTest::newRow("wizard mode") << QStringList{} << false;
    QTest::newRow("debug") << QStringList{"-debug", "-quiet"} << true;
}

// Without a manifest the program ends silently with 0, leaving an empty log.
void tst_Startup::logLocation()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, inHome);

    Sandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorString()));
    arguments << "-payload" << sandbox.filePath("no payload");

    const ProgramRun run = runProgram(installerExecutable(), arguments, sandbox.environment());
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);

    const QString homeLog = sandbox.homePath() + "/Installer.log";
    const QString tempLog = sandbox.tempPath() + "/Installer.log";
    QCOMPARE(QFileInfo::exists(homeLog), inHome);
    QCOMPARE(QFileInfo::exists(tempLog), !inHome);
    QCOMPARE(QFileInfo(inHome ? homeLog : tempLog).size(), 0);
}

void tst_Startup::relaunch_data()
{
    QTest::addColumn<QString>("helper");
    QTest::addColumn<bool>("stagingRoot");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("relativePath");
    QTest::addColumn<bool>("helperCalled");
    // The privileged copy's status is the program's when the copy ran; a
    // helper that ends without starting it ends the program with 4,
    // whatever its own status.
    QTest::addColumn<int>("exitStatus");

    const QStringList quietData{"-quiet", "-data", "/no such/installer.xml"};
    // The copy finds no manifest named: it ends with 2 itself.
    QTest::newRow("helper gets the same arguments") << "starter" << false << quietData << false << true << 2;
    QTest::newRow("no arguments") << "starter" << false << QStringList() << false << true << 0;
    // The helper runs from another folder, so a relative program path would
    // name nothing there.
    QTest::newRow("started by a relative path, handed on as an absolute one")
            << "starter" << false << quietData << true << true << 2;
    QTest::newRow("arguments with blanks and quotes stay words")
            << "starter" << false << QStringList{"-payload", "a \"b\" 'c' $(d)", "-agree"} << false << true << 0;
    // A value option left without its value at the end takes nothing of
    // ours.
    QTest::newRow("a value option last") << "starter" << false
                                         << QStringList{"-quiet", "-payload", "/no such payload", "-data"} << false
                                         << true << 0;
    // Statuses beyond today's are handed on as they are.
    QTest::newRow("the copy's status handed on, whatever it is")
            << "starter 5" << false << quietData << false << true << 5;
    QTest::newRow("sudo refusing ends with 1") << "/bin/false" << false << quietData << false << false << 4;
    QTest::newRow("pkexec refusing ends with 127") << "refuser" << false << quietData << false << false << 4;
    QTest::newRow("helper missing") << "/no/such/helper" << false << quietData << false << false << 4;
    QTest::newRow("debug asks for nothing")
            << "starter" << false << QStringList{"-debug", "-quiet"} << false << false << 0;
    // The named manifest is not there: the program ends with 2 itself.
    QTest::newRow("staging root asks for nothing") << "starter" << true << quietData << false << false << 2;
}

// Runs the program as an unprivileged user with a stand-in elevation helper
// that records the words it was given and starts the copy they name, in the
// sandbox (optionally ending with a status of its own afterwards, as sudo
// may).
void tst_Startup::relaunch()
{
    QFETCH(QString, helper);
    QFETCH(bool, stagingRoot);
    QFETCH(QStringList, arguments);
    QFETCH(bool, relativePath);
    QFETCH(bool, helperCalled);
    QFETCH(int, exitStatus);

    if (::geteuid() != 0)
        QSKIP("dropping to an unprivileged user needs root");
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        QSKIP("setpriv is not installed");

    Sandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorString()));
    for (const QString &folder : {sandbox.path(), sandbox.homePath(), sandbox.tempPath(), sandbox.systemRootPath()})
        QVERIFY(QFile::setPermissions(folder, everyone));

    const QString record = sandbox.filePath("helper-arguments");
    const QString starter = sandbox.filePath("starter");
    QVERIFY(writeWholeFile(starter,
                           QString("#!/bin/sh\nfor word in \"$@\"; do printf '%s\\n' \"$word\"; done > '%1'\n"
                                   "INSTALLER_SYSTEM_ROOT='%2' \"$@\"\nstatus=$?\n"
                                   "[ -n \"$HELPER_STATUS\" ] && exit \"$HELPER_STATUS\"\nexit $status\n")
                                   .arg(record, sandbox.systemRootPath())
                                   .toUtf8()));
    QVERIFY(QFile::setPermissions(starter, everyone));
    const QString refuser = sandbox.filePath("refuser");
    QVERIFY(writeWholeFile(refuser, "#!/bin/sh\nexit 127\n"));
    QVERIFY(QFile::setPermissions(refuser, everyone));

    QProcessEnvironment environment = sandbox.environment();
    if (!stagingRoot)
        environment.remove("INSTALLER_SYSTEM_ROOT");
    const QStringList helperWords = helper.split(' ');
    if (helperWords.size() > 1)
        environment.insert("HELPER_STATUS", helperWords.at(1));
    const QString helperName = helperWords.first();
    environment.insert("INSTALLER_ELEVATE",
                       helperName == "starter"           ? starter
                               : helperName == "refuser" ? refuser
                                                         : helperName);

    QStringList asNobody{"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    if (relativePath) {
        const QFileInfo program(installerExecutable());
        asNobody << "/bin/sh"
                 << "-c"
                 << R"(cd "$1" && name=$2 && shift 2 && exec ./"$name" "$@")"
                 << "sh" << program.absolutePath() << program.fileName();
    } else {
        asNobody << installerExecutable();
    }
    const ProgramRun run = runProgram("setpriv", asNobody + arguments, environment);
    QVERIFY2(run.finished, run.standardError.constData());
    QCOMPARE(run.exitCode, exitStatus);
    const bool refused = !stagingRoot && !arguments.contains("-debug") && exitStatus == 4;
    QCOMPARE(run.standardError.endsWith("Administrator rights were refused.\n"), refused);

    QCOMPARE(QFileInfo::exists(record), helperCalled);
    if (helperCalled) {
        // The copy's mark file comes first, in a private folder of the
        // starting user's temporary folder.
        const QStringList words = QString::fromUtf8(readWholeFile(record)).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(words.mid(0, 2), (QStringList{installerExecutable(), "-relaunch-mark"}));
        QVERIFY2(words.value(2).startsWith(sandbox.tempPath() + "/Installer-"), qPrintable(words.value(2)));
        QCOMPARE(words.mid(3), arguments);
    }
    // The mark and its folder are gone.
    QCOMPARE(QDir(sandbox.tempPath()).entryList({"Installer-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
}

// A tool that signals only the copy without rights (the one it started)
// still cancels the privileged copy's run, and gets its status back.
void tst_Startup::relaunchHandsOnCancellingSignals()
{
    if (::geteuid() != 0)
        QSKIP("dropping to an unprivileged user needs root");
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        QSKIP("setpriv is not installed");

    Sandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorString()));
    QVERIFY(writeWholeFile(sandbox.payloadPath("installer.xml"), R"(<installer>
  <product><id>p</id><name>Demo</name><version>1.0</version><company>Korvanel</company></product>
  <package id="slow" name="Slow" default="true"><events>
    <run><install><command>/bin/sleep</command><args>60</args></install></run>
  </events></package>
</installer>)"));
    // The stand-in helper grants nothing: it starts the copy in the sandbox.
    const QString helper = sandbox.filePath("helper");
    QVERIFY(writeWholeFile(
            helper,
            QString("#!/bin/sh\nINSTALLER_SYSTEM_ROOT='%1' exec \"$@\"\n").arg(sandbox.systemRootPath()).toUtf8()));
    for (const QString &path : {sandbox.path(), sandbox.homePath(), sandbox.tempPath(), sandbox.systemRootPath(),
                                sandbox.payloadPath(), sandbox.payloadPath("installer.xml"), helper})
        QVERIFY(QFile::setPermissions(path, everyone));

    QProcessEnvironment environment = sandbox.environment();
    environment.remove("INSTALLER_SYSTEM_ROOT");
    environment.insert("INSTALLER_ELEVATE", helper);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start("setpriv",
                  {"--reuid=65534", "--regid=65534", "--clear-groups", "--", installerExecutable(), "-quiet",
                   "-payload", sandbox.payloadPath()});
    QVERIFY(program.waitForStarted());
    const QString log = sandbox.tempPath() + "/Installer.log";
    QTRY_VERIFY_WITH_TIMEOUT(readWholeFile(log).contains("FH_RUN: "), 10000);
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 3);
    QVERIFY(readWholeFile(log).contains("Cancelled; see "));
}

void tst_Startup::relaunchMarkOnlyInTheStartersFile_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("marked");
    QTest::newRow("the starter's empty file") << "empty, nobody's" << true;
    QTest::newRow("an empty file of a user's in a folder others may enter") << "empty, nobody's, shared" << false;
    QTest::newRow("root's empty file") << "empty, root's" << false;
    QTest::newRow("a file with content") << "full, nobody's" << false;
    QTest::newRow("a link to the starter's file") << "link" << false;
    QTest::newRow("a second name of the starter's file") << "hard link" << false;
}

// The option is a word of the command line, and root reads it: it writes
// only into an empty file of an ordinary user's with one name, in a private
// folder of that user's, never through a link.
void tst_Startup::relaunchMarkOnlyInTheStartersFile()
{
    QFETCH(QString, planted);
    QFETCH(bool, marked);
    if (::geteuid() != 0)
        QSKIP("files of other users need root");

    Sandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorString()));
    // The starter makes its file in a folder of its own that nobody else
    // may enter.
    const QString folder = sandbox.filePath("private");
    const QString target = folder + "/target";
    QVERIFY(writeWholeFile(target, planted.startsWith("full") ? "precious" : ""));
    if (!planted.contains("root")) {
        for (const QString &path : {folder, target})
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), planted.contains("shared") ? 0755 : 0700), 0);
    QString mark = target;
    if (planted == "link") {
        mark = folder + "/mark";
        QVERIFY(QFile::link(target, mark));
    } else if (planted == "hard link") {
        mark = folder + "/mark";
        QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(mark).constData()), 0);
    }
    const QByteArray before = readWholeFile(target);

    const ProgramRun run = sandbox.installQuietly({"-relaunch-mark", mark, "-version"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(readWholeFile(target), marked ? QByteArray("ran\n") : before);
}

void tst_Startup::helpAndVersionLoadNothing_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("printed");
    QTest::newRow("-help") << "-help"
                           << "  -quiet            install without a window\n";
    QTest::newRow("--help") << "--help"
                            << "Exit status: 0 done, 1 a failure was logged";
    QTest::newRow("-version") << "-version"
                              << "Installer 1.0\n";
}

// Asked for help or the version, the program answers and ends: it reads no
// manifest (here a broken one), asks for no rights and writes no log.
void tst_Startup::helpAndVersionLoadNothing()
{
    QFETCH(QString, option);
    QFETCH(QString, printed);

    Sandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorString()));
    QVERIFY(writeWholeFile(sandbox.payloadPath("installer.xml"), "<installer><product>"));
    const ProgramRun run = sandbox.installQuietly({option});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(QString::fromUtf8(run.standardOutput).contains(printed), run.standardOutput.constData());
    QVERIFY2(!run.standardError.contains("line:"), run.standardError.constData());
    QVERIFY(!QFileInfo::exists(sandbox.tempPath() + "/Installer.log"));
}

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
