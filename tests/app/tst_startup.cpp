#include <QtTest>

#include <csignal>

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
    QTest::addColumn<bool>("logWritten");
    // The privileged copy's status is the program's; a helper that cannot
    // start it, or whose user said no (126, 127), ends it with 4.
    QTest::addColumn<int>("exitStatus");

    const QStringList quietData{"-quiet", "-data", "/no such/installer.xml"};
    QTest::newRow("helper gets the same arguments") << "recorder" << false << quietData << false << true << false << 0;
    QTest::newRow("no arguments") << "recorder" << false << QStringList() << false << true << false << 0;
    // The helper runs from another folder, so a relative program path would
    // name nothing there.
    QTest::newRow("started by a relative path, handed on as an absolute one")
            << "recorder" << false << quietData << true << true << false << 0;
    QTest::newRow("arguments with blanks and quotes stay words")
            << "recorder" << false << QStringList{"-payload", "a \"b\" 'c' $(d)", "-agree"} << false << true << false
            << 0;
    QTest::newRow("privileged copy's status handed on")
            << "/bin/false" << false << quietData << false << false << false << 1;
    QTest::newRow("helper refuses") << "refuser" << false << quietData << false << false << false << 4;
    QTest::newRow("helper missing") << "/no/such/helper" << false << quietData << false << false << false << 4;
    QTest::newRow("debug asks for nothing")
            << "recorder" << false << QStringList{"-debug", "-quiet"} << false << false << true << 0;
    // The named manifest is not there: the program ends with 2 itself.
    QTest::newRow("staging root asks for nothing") << "recorder" << true << quietData << false << false << true << 2;
}

// Runs the program as an unprivileged user with a stand-in elevation helper
// that records the words it was given.
void tst_Startup::relaunch()
{
    QFETCH(QString, helper);
    QFETCH(bool, stagingRoot);
    QFETCH(QStringList, arguments);
    QFETCH(bool, relativePath);
    QFETCH(bool, helperCalled);
    QFETCH(bool, logWritten);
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
    const QString recorder = sandbox.filePath("recorder");
    QVERIFY(writeWholeFile(
            recorder,
            QString("#!/bin/sh\nfor word in \"$@\"; do printf '%s\\n' \"$word\"; done > '%1'\n").arg(record).toUtf8()));
    QVERIFY(QFile::setPermissions(recorder, everyone));
    const QString refuser = sandbox.filePath("refuser");
    QVERIFY(writeWholeFile(refuser, "#!/bin/sh\nexit 127\n"));
    QVERIFY(QFile::setPermissions(refuser, everyone));

    QProcessEnvironment environment = sandbox.environment();
    if (!stagingRoot)
        environment.remove("INSTALLER_SYSTEM_ROOT");
    environment.insert("INSTALLER_ELEVATE", helper == "recorder" ? recorder : helper == "refuser" ? refuser : helper);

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

    QCOMPARE(QFileInfo::exists(record), helperCalled);
    if (helperCalled) {
        const QStringList expected = QStringList{installerExecutable()} + arguments;
        QCOMPARE(QString::fromUtf8(readWholeFile(record)).split('\n', Qt::SkipEmptyParts), expected);
    }
    const bool debug = arguments.contains("-debug");
    const QString log = (debug ? sandbox.homePath() : sandbox.tempPath()) + "/Installer.log";
    QCOMPARE(QFileInfo::exists(log), logWritten);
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
