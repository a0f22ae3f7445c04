#include <algorithm>

#include <QtTest>

#include <QStandardPaths>

#include "testsupport.h"
#include "trust/trustcase.h"

namespace {

// A payload of one package whose target, $(HOME)/Documents/Tool, is made and
// cleaned up, with a file in it; `extraEvents` go after the file.
void writeToolPayload(const Sandbox &sandbox, const QString &extraEvents = QString())
{
    QVERIFY(writeWholeFile(sandbox.payloadPath("files/a.txt"), "a"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("resources/icon.png"), "icon"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("installer.xml"),
                           QString(R"(<installer><product><id>com.example.tool</id><name>Tool</name>
<version>1.0</version><company>Korvanel</company></product>
<package id="main" name="Main" default="true">
<target create="true" cleanup="true">$(HOME)/Documents/Tool</target>
<content root="files"><file>a.txt</file></content>%1</package></installer>)")
                                   .arg(extraEvents)
                                   .toUtf8()));
}

QString recordPath(const Sandbox &sandbox)
{
    return sandbox.systemRootPath() + "/Library/Application Support/Korvanel/.installer/com.example.tool/install.xml";
}

QString recordFolder(const Sandbox &sandbox)
{
    return QFileInfo(recordPath(sandbox)).absolutePath();
}

ProgramRun uninstall(const Sandbox &sandbox)
{
    return runProgram(installerExecutable(), {"-quiet", "-uninstall", "-data", recordPath(sandbox)},
                      sandbox.environment(), sandbox.workingPath());
}

// The system calls of a quiet install traced into `trace`, one line each,
// with the children's.
ProgramRun tracedInstall(const Sandbox &sandbox, const QString &strace, const QString &trace,
                         const QStringList &extraArguments = {})
{
    return runProgram(strace,
                      QStringList{"-f", "-qq", "-o", trace, "-e",
                                  "trace=openat,syncfs,fsync,fdatasync,rename,renameat,renameat2",
                                  installerExecutable(), "-quiet", "-payload", sandbox.payloadPath()}
                              + extraArguments,
                      withoutLeakChecker(sandbox.environment()), sandbox.workingPath());
}

// The index of the first and the last line of `lines` that holds `text`;
// -1 for none.
int firstLineWith(const QStringList &lines, const QString &text)
{
    for (int index = 0; index < lines.size(); ++index) {
        if (lines.at(index).contains(text))
            return index;
    }
    return -1;
}

int lastLineWith(const QStringList &lines, const QString &text)
{
    for (int index = lines.size() - 1; index >= 0; --index) {
        if (lines.at(index).contains(text))
            return index;
    }
    return -1;
}

} // namespace

QVector<TrustCase> durabilityCases()
{
    QVector<TrustCase> cases;

    // The user's own folders, empty ones too, are not the product's to
    // remove: neither the target that was there nor a folder above it. A
    // repair finds the folders the first install made and keeps them the
    // product's.
    cases.append({"cleanup keeps the folders that were there before the install", [](const Sandbox &sandbox) {
                      const QString documents = sandbox.homePath() + "/Documents";
                      const QString tool = documents + "/Tool";
                      writeToolPayload(sandbox);
                      for (const bool repair : {false, true}) {
                          for (const QString &existing : {tool, documents}) {
                              const QString where = QString("%1 was there%2").arg(existing, repair ? ", repaired" : "");
                              QVERIFY(QDir().mkpath(existing));
                              QCOMPARE(sandbox.installQuietly().exitCode, 0);
                              QVERIFY2(QFileInfo::exists(tool + "/a.txt"), qPrintable(where));
                              if (repair)
                                  QCOMPARE(sandbox.installQuietly({"-repair"}).exitCode, 0);
                              QCOMPARE(uninstall(sandbox).exitCode, 0);
                              QVERIFY2(!QFileInfo::exists(tool + "/a.txt"), qPrintable(where));
                              QVERIFY2(QFileInfo(existing).isDir(), qPrintable(where));
                              // What the install made went with it.
                              QVERIFY2(QFileInfo::exists(tool) == (existing == tool), qPrintable(where));
                              QVERIFY2(QDir(documents).removeRecursively(), qPrintable(where));
                          }
                      }
                  }});

    // The journal of the run says which folders were there: an install
    // killed half-way must not turn them into the product's.
    cases.append({"cleanup keeps a folder that was there after a killed install", [](const Sandbox &sandbox) {
                      const QString killer = sandbox.filePath("kill-installer.sh");
                      QVERIFY(writeShellScript(killer, "kill -KILL $PPID\n"));
                      writeToolPayload(sandbox,
                                       QString("<run><install><command>%1</command></install></run>").arg(killer));
                      const QString tool = sandbox.homePath() + "/Documents/Tool";
                      QVERIFY(QDir().mkpath(tool));
                      const ProgramRun killed = sandbox.installQuietly();
                      QCOMPARE(killed.exitCode, -1);
                      QVERIFY(QFileInfo::exists(tool + "/a.txt"));
                      QVERIFY(QFileInfo::exists(QFileInfo(recordPath(sandbox)).path() + "/install.journal"));
                      QCOMPARE(uninstall(sandbox).exitCode, 0);
                      QVERIFY(!QFileInfo::exists(tool + "/a.txt"));
                      QVERIFY(QFileInfo(tool).isDir());
                  }});

    // A killed run is put back by the next start: a folder it made goes, one
    // that was there before stays, also through the next install and its
    // uninstall.
    cases.append({"cleanup after a killed run keeps only the folders that run made", [](const Sandbox &sandbox) {
                      const QString vendor = sandbox.systemRootPath() + "/Applications/Vendor";
                      const QString marker = sandbox.filePath("kill");
                      const QString killer = sandbox.filePath("kill-installer.sh");
                      QVERIFY(writeShellScript(
                              killer, QString("[ -e '%1' ] || exit 0\nkill -KILL $PPID\n").arg(marker).toUtf8()));
                      const QString kill = QString("<run><install><command>%1</command></install></run>").arg(killer);
                      const QString makeFolder
                              = "<createFolder cleanup=\"true\">$(ProgramFiles)/Vendor/Tool</createFolder>";
                      const struct
                      {
                          const char *name;
                          QString events;
                          bool vendorWasThere;
                      } rows[] = {
                              {"made by the killed run", makeFolder + kill, false},
                              {"there before the killed run", kill + makeFolder, true},
                      };
                      for (const auto &row : rows) {
                          writeToolPayload(sandbox, "<events>" + row.events + "</events>");
                          if (row.vendorWasThere)
                              QVERIFY(QDir().mkpath(vendor));
                          QVERIFY(writeWholeFile(marker, ""));
                          QCOMPARE(sandbox.installQuietly().exitCode, -1);
                          QVERIFY2(QFileInfo::exists(vendor + "/Tool") != row.vendorWasThere, row.name);

                          QVERIFY(QFile::remove(marker));
                          QCOMPARE(sandbox.installQuietly().exitCode, 0);
                          QVERIFY2(QFileInfo::exists(vendor + "/Tool"), row.name);
                          QCOMPARE(uninstall(sandbox).exitCode, 0);
                          QVERIFY2(!QFileInfo::exists(vendor + "/Tool"), row.name);
                          QVERIFY2(QFileInfo::exists(vendor) == row.vendorWasThere, row.name);
                          QVERIFY(!QFileInfo::exists(recordPath(sandbox)));
                      }
                  }});

    // A power cut cannot be staged here; what can be seen is that the files
    // placed are synced after the last of them is made and before the final
    // record is put in place, and that a dry run syncs nothing.
    cases.append(
            {"placed files reach the disk before the record says complete", [](const Sandbox &sandbox) {
                 const QString strace = QStandardPaths::findExecutable("strace");
                 if (strace.isEmpty())
                     QSKIP("strace is not installed");
                 writeToolPayload(sandbox);
                 const QString trace = sandbox.filePath("trace");
                 const ProgramRun run = tracedInstall(sandbox, strace, trace);
                 QCOMPARE(run.exitCode, 0);
                 const QStringList lines = QString::fromUtf8(readWholeFile(trace)).split('\n');
                 const int placed = lastLineWith(lines, "\"a.txt\", O_WRONLY|O_CREAT|O_EXCL");
                 const int synced = firstLineWith(lines, "syncfs(");
                 const int recorded = lastLineWith(lines, "install.xml\") = 0");
                 QVERIFY2(placed >= 0 && synced >= 0 && recorded >= 0,
                          qPrintable(QString("file %1, sync %2, record %3").arg(placed).arg(synced).arg(recorded)));
                 QVERIFY2(placed < synced && synced < recorded,
                          qPrintable(QString("file %1, sync %2, record %3").arg(placed).arg(synced).arg(recorded)));

                 // A repair performs every event again, in a dry run only in the log.
                 QCOMPARE(tracedInstall(sandbox, strace, trace, {"-repair", "-debug"}).exitCode, 0);
                 const QByteArray dryRun = readWholeFile(trace);
                 QVERIFY(dryRun.contains("openat("));
                 QVERIFY2(!dryRun.contains("syncfs("), dryRun.constData());
             }});

    // The uninstaller copy and the icon are put back after the run's last
    // sync, by a run that changes nothing else: a power cut must not leave
    // a truncated uninstaller, which later runs keep, beside the record. A
    // dry run that would put them back syncs nothing.
    cases.append({"an uninstaller copy put back reaches the disk", [](const Sandbox &sandbox) {
                      const QString strace = QStandardPaths::findExecutable("strace");
                      if (strace.isEmpty())
                          QSKIP("strace is not installed");
                      writeToolPayload(sandbox);
                      QCOMPARE(sandbox.installQuietly().exitCode, 0);
                      const auto removeCopies = [&sandbox] {
                          return QDir(recordFolder(sandbox) + "/Installer.app").removeRecursively()
                                  && QFile::remove(recordFolder(sandbox) + "/icon.png");
                      };
                      const QString trace = sandbox.filePath("trace");

                      QVERIFY(removeCopies());
                      QCOMPARE(tracedInstall(sandbox, strace, trace).exitCode, 0);
                      const QStringList lines = QString::fromUtf8(readWholeFile(trace)).split('\n');
                      const int program = lastLineWith(lines, "\"Installer\", O_WRONLY|O_CREAT");
                      const int icon = lastLineWith(lines, "\"icon.png\", O_WRONLY|O_CREAT");
                      const int synced = lastLineWith(lines, "syncfs(");
                      QVERIFY2(program >= 0 && icon >= 0 && synced > std::max(program, icon),
                               qPrintable(QString("program %1, icon %2, sync %3").arg(program).arg(icon).arg(synced)));

                      QVERIFY(removeCopies());
                      QCOMPARE(tracedInstall(sandbox, strace, trace, {"-debug"}).exitCode, 0);
                      const QByteArray dryRun = readWholeFile(trace);
                      QVERIFY(dryRun.contains("openat("));
                      QVERIFY2(!dryRun.contains("syncfs("), dryRun.constData());
                  }});
    return cases;
}
