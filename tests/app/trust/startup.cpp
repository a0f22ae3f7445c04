#include <QtTest>

#include <csignal>

#include <unistd.h>

#include "testsupport.h"
#include "trust/trustcase.h"

namespace {

// A payload of one package that places a.txt in $(ProgramFiles)/`folder`,
// for a product called `name`, then runs `command` with the argument 5 when
// one is given, then has `moreEvents`.
void writePayload(const Sandbox &sandbox, const QString &name = "Trust", const QString &folder = "Trust",
                  const QString &command = QString(), const QString &moreEvents = QString())
{
    QVERIFY(writeWholeFile(sandbox.payloadPath("files/a.txt"), "a"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("resources/icon.png"), "icon"));
    const QString run = command.isEmpty()
            ? QString()
            : QString("<run><install><command>%1</command><args>5</args></install></run>").arg(command);
    QVERIFY(writeWholeFile(sandbox.payloadPath("installer.xml"),
                           QString(R"(<installer><product><id>trust</id><name>%1</name><version>1.0</version>
<company>Korvanel</company></product>
<package id="main" name="Main" default="true"><events>
<createFolder cleanup="true">$(ProgramFiles)/%2</createFolder>
<copyFile><source>files/a.txt</source><dest>$(ProgramFiles)/%2/a.txt</dest></copyFile>%3%4</events></package>
</installer>)")
                                   .arg(name, folder, run, moreEvents)
                                   .toUtf8()));
}

QString recordFolder(const Sandbox &sandbox)
{
    return sandbox.systemRootPath() + "/Library/Application Support/Korvanel";
}

// Lines of `log` that a script would take for lines of the run's own.
QStringList forgedLines(const QString &log)
{
    QStringList forged;
    for (const QString &line : log.split('\n')) {
        if (line.startsWith("ERROR: forged") || line.startsWith("FH_DELETE_FILE: /etc/passwd"))
            forged << line;
    }
    return forged;
}

bool canDropToNobody()
{
    return ::geteuid() == 0 && !QStandardPaths::findExecutable("setpriv").isEmpty();
}

} // namespace

QVector<TrustCase> startupCases()
{
    QVector<TrustCase> cases;

    // Thousands of threads aborted the program after the record's first
    // write; every count outside 1 to 64 is refused before anything is read.
    cases.append({"-jobs outside 1 to 64 is a usage error", [](const Sandbox &sandbox) {
                      writePayload(sandbox);
                      for (const char *jobs : {"100000", "0", "65", "-3", "x", ""}) {
                          const ProgramRun run = sandbox.installQuietly({"-jobs", jobs});
                          QCOMPARE(run.exitCode, 2);
                          QVERIFY2(run.standardError.contains("-jobs takes a number from 1 to 64"),
                                   run.standardError.constData());
                          QVERIFY(!QFileInfo::exists(sandbox.systemRootPath() + "/Applications/Trust"));
                          QVERIFY(!QFileInfo::exists(recordFolder(sandbox)));
                      }
                      QCOMPARE(sandbox.installQuietly({"-jobs", "64"}).exitCode, 0);
                  }});

    // A signal that comes before the handlers could be set is held, as the
    // starter here holds it (blocked, and sent before the program starts),
    // and cancels once they are: the program ends with 3 and changes
    // nothing.
    cases.append({"a signal in the first milliseconds cancels", [](const Sandbox &sandbox) {
                      if (QStandardPaths::findExecutable("python3").isEmpty())
                          QSKIP("python3 is not installed");
                      writePayload(sandbox, "Trust", "Trust", "/bin/sleep");
                      const QString holder = sandbox.filePath("holder.py");
                      QVERIFY(writeWholeFile(holder,
                                             "import os, signal, sys\n"
                                             "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})\n"
                                             "os.kill(os.getpid(), signal.SIGTERM)\n"
                                             "os.execv(sys.argv[1], sys.argv[1:])\n"));
                      const QStringList program{installerExecutable(), "-quiet", "-payload", sandbox.payloadPath()};
                      const ProgramRun held = runProgram("python3", QStringList{holder} + program,
                                                         sandbox.environment(), sandbox.workingPath());
                      QCOMPARE(held.exitCode, 3);
                      QVERIFY(!QFileInfo::exists(sandbox.systemRootPath() + "/Applications/Trust"));
                      QVERIFY(!QFileInfo::exists(recordFolder(sandbox)));
                  }});

    // Names, paths and file names come from the manifest and from users:
    // a line break in them cannot start a line of the log.
    cases.append({"a line break in a name or path cannot forge a log line", [](const Sandbox &sandbox) {
                      writePayload(sandbox, "Trust\nERROR: forged name", "Trust\nFH_DELETE_FILE: /etc/passwd");
                      const ProgramRun install = sandbox.installQuietly();
                      QCOMPARE(install.exitCode, 0);
                      const QString log = sandbox.log();
                      QVERIFY2(log.startsWith("Installer: Trust\\nERROR: forged name 1.0\n"), qPrintable(log));
                      QVERIFY2(forgedLines(log).isEmpty(), qPrintable(log));
                      QVERIFY2(log.contains("Trust\\nFH_DELETE_FILE: /etc/passwd/a.txt"), qPrintable(log));

                      const QString folder
                              = sandbox.systemRootPath() + "/Applications/Trust\nFH_DELETE_FILE: /etc/passwd";
                      QVERIFY(writeWholeFile(folder + "/mine\nERROR: forged by a user", "mine"));
                      const QString record = recordFolder(sandbox) + "/.installer/trust/install.xml";
                      const ProgramRun uninstall = sandbox.installQuietly({"-uninstall", "-data", record});
                      QCOMPARE(uninstall.exitCode, 0);
                      QVERIFY2(forgedLines(sandbox.log()).isEmpty(), qPrintable(sandbox.log()));
                  }});

    // Another user's folder at the log's path in a shared temporary folder:
    // the log goes beside it, and the last line says where.
    cases.append(
            {"a folder at the log path sends the log beside it", [](const Sandbox &sandbox) {
                 writePayload(sandbox);
                 const QString planted = sandbox.tempPath() + "/Installer.log";
                 QVERIFY(QDir().mkpath(planted));
                 QCOMPARE(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
                 const ProgramRun run = sandbox.installQuietly();
                 QCOMPARE(run.exitCode, 0);
                 const QList<QByteArray> lines = run.standardError.trimmed().split('\n');
                 QVERIFY2(lines.last().startsWith("Done; see " + QFile::encodeName(sandbox.tempPath()) + "/Installer-"),
                          run.standardError.constData());
                 const QString written = QString::fromUtf8(lines.last().mid(int(qstrlen("Done; see "))));
                 QVERIFY2(readWholeFile(written).startsWith("Installer: Trust 1.0\n"), qPrintable(written));
                 QVERIFY(QFileInfo(planted).isDir());
             }});

    // sudo refusing ends with 1, and that was taken for the privileged
    // copy's status.
    cases.append({"a refused administrator helper ends with 4 and says so", [](const Sandbox &sandbox) {
                      if (!canDropToNobody())
                          QSKIP("dropping to an unprivileged user needs root and setpriv");
                      writePayload(sandbox);
                      QVERIFY(QFile::setPermissions(sandbox.tempPath(), QFile::Permissions(0x7777)));
                      QProcessEnvironment environment = sandbox.environment();
                      environment.remove("INSTALLER_SYSTEM_ROOT");
                      environment.insert("INSTALLER_ELEVATE", "/bin/false");
                      const ProgramRun run
                              = runProgram("setpriv",
                                           {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                            installerExecutable(), "-quiet", "-payload", sandbox.payloadPath()},
                                           environment);
                      QCOMPARE(run.exitCode, 4);
                      QVERIFY2(run.standardError.endsWith("Administrator rights were refused.\n"),
                               run.standardError.constData());
                  }});

    // A worker the system will not start (a process limit, a busy
    // machine) aborted the program once the record was first written; the
    // run goes on with the threads it gets, down to none. The limit counts
    // the processes of a user of the test's own, which nothing else runs as.
    cases.append({"a run goes on with the threads the system gives it", [](const Sandbox &sandbox) {
                      if (!canDropToNobody() || QStandardPaths::findExecutable("prlimit").isEmpty())
                          QSKIP("a user of its own needs root, setpriv and prlimit");
                      QStringList files;
                      for (int file = 0; file < 40; ++file)
                          files << QString("<createFolder>$(ProgramFiles)/Trust/f%1</createFolder>").arg(file)
                                << QString("<copyFile><source>files/a.txt</source>"
                                           "<dest>$(ProgramFiles)/Trust/f%1/a.txt</dest></copyFile>")
                                           .arg(file);
                      writePayload(sandbox, "Trust", "Trust", QString(), files.join(QString()));
                      for (const QString &path : {sandbox.path(), sandbox.homePath(), sandbox.tempPath(),
                                                  sandbox.systemRootPath(), sandbox.workingPath()})
                          QVERIFY(QFile::setPermissions(path, QFile::Permissions(0x7777)));
                      const ProgramRun run = runProgram("prlimit",
                                                        {"--nproc=1", "setpriv", "--reuid=61234", "--regid=61234",
                                                         "--clear-groups", "--", installerExecutable(), "-quiet",
                                                         "-jobs", "8", "-payload", sandbox.payloadPath()},
                                                        withoutLeakChecker(sandbox.environment()));
                      QVERIFY2(run.exitCode == 0, run.standardError.constData());
                      for (int file = 0; file < 40; ++file)
                          QVERIFY(QFileInfo::exists(
                                  QString("%1/Applications/Trust/f%2/a.txt").arg(sandbox.systemRootPath()).arg(file)));
                  }});
    return cases;
}
