#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "filetree.h"
#include "testsupport.h"
#include "trust/trustcase.h"

namespace {

// A payload of one package that places `file` in $(ProgramFiles)/Trust,
// for the product `id` of `company`.
void writePayload(const Sandbox &sandbox, const QString &company, const QString &id)
{
    QVERIFY(writeWholeFile(sandbox.payloadPath("files/a.txt"), "a"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("resources/icon.png"), "icon"));
    QVERIFY(QDir().mkpath(sandbox.systemRootPath() + "/Applications"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("installer.xml"),
                           QString(R"(<installer><product><id>%1</id><name>Trust</name><version>1.0</version>
<company>%2</company></product>
<package id="main" name="Main" default="true"><target create="true">$(ProgramFiles)/Trust</target>
<content root="files"><file>a.txt</file></content></package></installer>)")
                                   .arg(id, company)
                                   .toUtf8()));
}

QString recordFolder(const Sandbox &sandbox, const QString &company = "Korvanel",
                     const QString &id = "com.korvanel.trust")
{
    return sandbox.systemRootPath() + "/Library/Application Support/" + company + "/.installer/" + id;
}

// The permission bits of `path` itself, -1 when it is not there.
int modeOf(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// A quiet run of the payload as a caller whose umask is 000 would start it.
ProgramRun installWithOpenUmask(const Sandbox &sandbox)
{
    return runProgram(
            "/bin/sh",
            {"-c", "umask 000; exec \"$0\" \"$@\"", installerExecutable(), "-quiet", "-payload", sandbox.payloadPath()},
            sandbox.environment(), sandbox.workingPath());
}

QString recordPath(const Sandbox &sandbox)
{
    return recordFolder(sandbox) + "/install.xml";
}

ProgramRun uninstallQuietly(const Sandbox &sandbox, const QString &record)
{
    return runProgram(installerExecutable(), {"-quiet", "-uninstall", "-data", record}, sandbox.environment(),
                      sandbox.workingPath());
}

// The gate: a program that a run event starts with one word, such as
// "remove-1.0". It notes the word in the journal and, while a file
// "hold-<word>" is there, notes "waiting-<word>" and waits (20 s at most),
// so that a test can keep a run in the middle of its work.
QString gatePath(const Sandbox &sandbox, const QString &name = QString())
{
    return sandbox.filePath("gate/" + name);
}

QStringList journal(const Sandbox &sandbox)
{
    return QString::fromUtf8(readWholeFile(gatePath(sandbox, "journal"))).split('\n', Qt::SkipEmptyParts);
}

bool waitForFile(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(path) && timer.elapsed() < 20000)
        QThread::msleep(20);
    return QFileInfo::exists(path);
}

// Version `version` of the product: it places "a-<version>.txt" in
// $(ProgramFiles)/Trust and runs the gate when it is installed and removed.
void writeGatedPayload(const Sandbox &sandbox, const QString &version)
{
    QVERIFY(writeShellScript(gatePath(sandbox, "gate.sh"),
                             QString(R"(d='%1'
echo "$1" >> "$d/journal"
if [ -e "$d/hold-$1" ]; then
  touch "$d/waiting-$1"
  i=0; while [ -e "$d/hold-$1" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done
fi
)")
                                     .arg(gatePath(sandbox))
                                     .toUtf8()));
    QVERIFY(writeWholeFile(sandbox.payloadPath("files/a-" + version + ".txt"), version.toUtf8()));
    QVERIFY(writeWholeFile(sandbox.payloadPath("resources/icon.png"), "icon"));
    QVERIFY(QDir().mkpath(sandbox.systemRootPath() + "/Applications"));
    QVERIFY(writeWholeFile(
            sandbox.payloadPath("installer.xml"),
            QString(R"(<installer><product><id>com.korvanel.trust</id><name>Trust</name><version>%1</version>
<company>Korvanel</company></product>
<package id="main" name="Main" default="true"><target create="true" cleanup="true">$(ProgramFiles)/Trust</target>
<content root="files"><file>a-%1.txt</file></content>
<events><run><install><command>%2</command><args>install-%1</args></install>
<remove><command>%2</command><args>remove-%1</args></remove></run></events></package></installer>)")
                    .arg(version, gatePath(sandbox, "gate.sh"))
                    .toUtf8()));
}

// Starts the program in the sandbox with `arguments`, without waiting.
std::unique_ptr<QProcess> startProgram(const Sandbox &sandbox, const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(sandbox.environment());
    process->setWorkingDirectory(sandbox.workingPath());
    process->start(installerExecutable(), arguments);
    process->waitForStarted();
    return process;
}

int exitCodeOf(QProcess &process)
{
    if (!process.waitForFinished(60000))
        process.kill();
    process.waitForFinished();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// What must hold whichever runs met: every file of the product on disk is
// in the record, and without a record none is on disk.
void verifyEveryFileRecorded(const Sandbox &sandbox)
{
    const QString record = QString::fromUtf8(readWholeFile(recordPath(sandbox)));
    const QStringList files = QDir(sandbox.systemRootPath() + "/Applications/Trust").entryList(QDir::Files);
    for (const QString &file : files)
        QVERIFY2(record.contains("/Trust/" + file + "<"), qPrintable(file + " is not in the record:\n" + record));
}

} // namespace

QVector<TrustCase> recordCases()
{
    QVector<TrustCase> cases;

    // Products without them would share one record folder: one would take
    // over the other's record, and its uninstall remove the other.
    cases.append({"an empty company or id is a load error", [](const Sandbox &sandbox) {
                      for (const auto &identity : {qMakePair(QString(), QString("com.example.a")),
                                                   qMakePair(QString("Korvanel"), QString(" "))}) {
                          writePayload(sandbox, identity.first, identity.second);
                          const ProgramRun run = sandbox.installQuietly();
                          QCOMPARE(run.exitCode, 2);
                          QVERIFY2(run.standardError.contains("The product has no company or no id"),
                                   run.standardError.constData());
                          QVERIFY(!QFileInfo::exists(sandbox.systemRootPath() + "/Applications/Trust"));
                          QVERIFY(!QFileInfo::exists(sandbox.systemRootPath() + "/Library"));
                      }
                  }});

    // With umask 000 the record's folders were 0777 and the record 0666: a
    // user rewrote the record, and the next uninstall, as root, removed a
    // file of that user's choosing. The first write makes the folders, an
    // update writes over the record in place.
    cases.append({"the record and its folders are root's alone whatever the umask", [](const Sandbox &sandbox) {
                      writePayload(sandbox, "Korvanel", "com.korvanel.trust");
                      for (const QString &version : QStringList{"1.0", "2.0"}) {
                          QByteArray manifest = readWholeFile(sandbox.payloadPath("installer.xml"));
                          manifest.replace("<version>1.0</version>", "<version>" + version.toUtf8() + "</version>");
                          QVERIFY(writeWholeFile(sandbox.payloadPath("installer.xml"), manifest));
                          const ProgramRun run = installWithOpenUmask(sandbox);
                          QVERIFY2(run.exitCode == 0, run.standardError.constData());
                          const QString folder = recordFolder(sandbox);
                          QVERIFY(readWholeFile(folder + "/install.xml").contains(version.toUtf8()));
                          for (const QString &path : {folder + "/../..", folder + "/..", folder})
                              QCOMPARE(modeOf(path), 0755);
                          QCOMPARE(modeOf(folder + "/install.xml"), 0644);
                      }
                      // As an earlier version left it: the next run shuts others out before it reads the record.
                      QVERIFY(QFile::setPermissions(recordFolder(sandbox), QFile::Permissions(0x7777)));
                      QCOMPARE(installWithOpenUmask(sandbox).exitCode, 0);
                      QCOMPARE(modeOf(recordFolder(sandbox)), 0755);
                  }});

    // An install refused a record reached through a link, but an uninstall
    // given that record's path read it: a forged remove command ran as root.
    cases.append(
            {"an uninstall reads no record through a link or of another user's", [](const Sandbox &sandbox) {
                 writePayload(sandbox, "Korvanel", "com.korvanel.trust");
                 QCOMPARE(sandbox.installQuietly().exitCode, 0);
                 const QString victim = sandbox.filePath("victim.txt");
                 QVERIFY(writeWholeFile(victim, "mine"));
                 const QString forged = sandbox.filePath("forged/.installer/com.korvanel.trust/install.xml");
                 QVERIFY(writeWholeFile(forged,
                                        QString(R"(<installer><product><id>com.korvanel.trust</id><name>Trust</name>
<version>1.0</version><company>Korvanel</company></product>
<package id="main" name="Main" installed="true"><events>
<run><remove><command>/bin/rm</command><args>%1</args></remove></run></events></package></installer>)")
                                                .arg(victim)
                                                .toUtf8()));
                 const QString company = sandbox.systemRootPath() + "/Library/Application Support/Korvanel";
                 const QString record = recordPath(sandbox);
                 const auto refused = [&] {
                     const ProgramRun run = uninstallQuietly(sandbox, record);
                     QCOMPARE(run.exitCode, 2);
                     QVERIFY2(run.standardError.contains("The record of the installed product cannot be read"),
                              run.standardError.constData());
                     QVERIFY(QFileInfo::exists(victim));
                     QVERIFY(QFileInfo::exists(sandbox.systemRootPath() + "/Applications/Trust/a.txt"));
                 };
                 // The company folder swapped for a link, then the record itself a link.
                 QVERIFY(QFile::rename(company, company + ".moved"));
                 QVERIFY(QFile::link(sandbox.filePath("forged"), company));
                 refused();
                 QVERIFY(QFile::remove(company));
                 QVERIFY(QFile::rename(company + ".moved", company));
                 QVERIFY(QFile::remove(record));
                 QVERIFY(QFile::link(forged, record));
                 refused();
                 // The record folder swapped for one of another user's, with
                 // a record of theirs, as an ".installer" open to everyone (as
                 // an earlier version left it under umask 000) lets them.
                 QVERIFY(QFile::remove(record));
                 const QString recordFolder = QFileInfo(record).absolutePath();
                 QVERIFY(::chmod(QFile::encodeName(QFileInfo(recordFolder).absolutePath()).constData(), 0777) == 0);
                 QVERIFY(QFile::rename(recordFolder, recordFolder + ".moved"));
                 QVERIFY(QDir().mkpath(recordFolder));
                 QVERIFY(QFile::copy(forged, record));
                 for (const QString &path : {recordFolder, record})
                     QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
                 refused();
             }});

    // Two runs of one product at once each acted on a record the other
    // changed under it. First installs started together (no record folder
    // yet) install once; an update started while another runs waits for it
    // and then updates what it placed.
    cases.append({"runs started together work one after the other", [](const Sandbox &sandbox) {
                      writeGatedPayload(sandbox, "0.9");
                      std::vector<std::unique_ptr<QProcess>> together;
                      for (int run = 0; run < 4; ++run)
                          together.push_back(startProgram(sandbox, {"-quiet", "-payload", sandbox.payloadPath()}));
                      for (const auto &run : together)
                          QCOMPARE(exitCodeOf(*run), 0);
                      QCOMPARE(journal(sandbox), QStringList{"install-0.9"});
                      verifyEveryFileRecorded(sandbox);

                      writeGatedPayload(sandbox, "1.0");
                      QVERIFY(writeWholeFile(gatePath(sandbox, "hold-install-1.0"), ""));
                      const auto first = startProgram(sandbox, {"-quiet", "-payload", sandbox.payloadPath()});
                      QVERIFY(waitForFile(gatePath(sandbox, "waiting-install-1.0")));
                      writeGatedPayload(sandbox, "2.0");
                      const auto second = startProgram(sandbox, {"-quiet", "-payload", sandbox.payloadPath()});
                      QThread::msleep(1000);
                      QVERIFY(QFile::remove(gatePath(sandbox, "hold-install-1.0")));
                      QCOMPARE(exitCodeOf(*first), 0);
                      QCOMPARE(exitCodeOf(*second), 0);
                      QCOMPARE(journal(sandbox),
                               QStringList({"install-0.9", "remove-0.9", "install-1.0", "remove-1.0", "install-2.0"}));
                      verifyEveryFileRecorded(sandbox);
                      QCOMPARE(QDir(sandbox.systemRootPath() + "/Applications/Trust").entryList(QDir::Files),
                               QStringList{"a-2.0.txt"});
                  }});

    // Where the record's folders cannot be staged in a private temporary
    // folder (another file system, or one that others may write into), they
    // are made in place, where other runs see them at once. A first install
    // slowed down just after making the record folder then took another
    // run's lock file for its own, wrote its empty record over that run's
    // record, and removed it at the end: the other run's files were left
    // without a record.
    cases.append(
            {"a first install whose record folder others see at once takes no other run's lock or record",
             [](const Sandbox &sandbox) {
                 const QString strace = QStandardPaths::findExecutable("strace");
                 if (strace.isEmpty())
                     QSKIP("strace is not installed");
                 writeGatedPayload(sandbox, "1.0");
                 const QString idle = sandbox.filePath("idle");
                 QVERIFY(writeWholeFile(idle + "/installer.xml",
                                        readWholeFile(sandbox.payloadPath("installer.xml"))
                                                .replace("default=\"true\"", "default=\"false\"")));
                 QVERIFY(QDir().mkpath(sandbox.systemRootPath() + "/Library/Application Support/Korvanel/.installer"));
                 QProcessEnvironment environment = withoutLeakChecker(sandbox.environment());
                 const QString openTemporary = sandbox.filePath("open-tmp");
                 QVERIFY(QDir().mkpath(openTemporary));
                 QVERIFY(QFile::setPermissions(openTemporary, QFile::Permissions(0x7777)));
                 environment.insert("TMPDIR", openTemporary);
                 // The run that records nothing is held for three seconds
                 // after each folder it makes.
                 QProcess slowed;
                 slowed.setProcessEnvironment(environment);
                 slowed.start(strace,
                              {"-f", "-qq", "-o", "/dev/null", "-e", "trace=mkdirat", "-e",
                               "inject=mkdirat:delay_exit=3000000", installerExecutable(), "-quiet", "-payload", idle});
                 QVERIFY(slowed.waitForStarted());
                 QThread::msleep(1000);
                 QCOMPARE(sandbox.installQuietly().exitCode, 0);
                 QCOMPARE(exitCodeOf(slowed), 0);
                 QCOMPARE(journal(sandbox), QStringList{"install-1.0"});
                 QVERIFY(QFileInfo::exists(sandbox.systemRootPath() + "/Applications/Trust/a-1.0.txt"));
                 verifyEveryFileRecorded(sandbox);
                 QVERIFY(readWholeFile(recordPath(sandbox)).contains("a-1.0.txt"));
             }});

    // An update started while the uninstaller ran its last remove command:
    // both ended 0, the uninstaller removed the record the update had just
    // written, and the old remove command ran twice. Now an update that
    // waits for it in vain ends 5 and changes nothing; one that the
    // uninstall lets in within the wait installs afresh.
    cases.append(
            {"an update during an uninstall waits for it, or ends 5 changing nothing", [](const Sandbox &sandbox) {
                 writeGatedPayload(sandbox, "1.0");
                 // A dry run takes the lock too, and leaves nothing of it behind.
                 const QStringList pristine = describeTree(sandbox.systemRootPath());
                 QCOMPARE(sandbox.installQuietly({"-debug"}).exitCode, 0);
                 QCOMPARE(describeTree(sandbox.systemRootPath()), pristine);
                 QCOMPARE(sandbox.installQuietly().exitCode, 0);
                 QVERIFY(writeWholeFile(gatePath(sandbox, "hold-remove-1.0"), ""));
                 const auto uninstall = startProgram(sandbox, {"-quiet", "-uninstall", "-data", recordPath(sandbox)});
                 QVERIFY(waitForFile(gatePath(sandbox, "waiting-remove-1.0")));
                 writeGatedPayload(sandbox, "2.0");

                 const auto dryRun = startProgram(sandbox, {"-quiet", "-debug", "-payload", sandbox.payloadPath()});
                 const ProgramRun refused = sandbox.installQuietly();
                 QCOMPARE(exitCodeOf(*dryRun), 5);
                 QCOMPARE(refused.exitCode, 5);
                 const QByteArray message = "Another run of Trust is in progress (pid "
                         + QByteArray::number(uninstall->processId()) + ").";
                 QVERIFY2(refused.standardError.contains(message), refused.standardError.constData());
                 // The refused run writes its own log beside the uninstall's,
                 // which it leaves as it is.
                 const QRegularExpressionMatch beside
                         = QRegularExpression("; writing it to (.+/Installer-[0-9]+\\.log)\n")
                                   .match(QString::fromUtf8(refused.standardError));
                 QVERIFY2(beside.hasMatch(), refused.standardError.constData());
                 QVERIFY(readWholeFile(beside.captured(1)).contains(message));
                 QVERIFY(!sandbox.log().contains(QString::fromUtf8(message)));
                 QVERIFY(sandbox.log().startsWith("Installer: Trust 1.0\n"));
                 QCOMPARE(journal(sandbox), QStringList({"install-1.0", "remove-1.0"}));
                 QVERIFY(!QFileInfo::exists(sandbox.systemRootPath() + "/Applications/Trust/a-2.0.txt"));

                 // Cancelled while it waits (a second in, well before the wait ends), a
                 // run ends as cancelled, at once.
                 const auto cancelled = startProgram(sandbox, {"-quiet", "-payload", sandbox.payloadPath()});
                 QThread::msleep(1000);
                 ::kill(pid_t(cancelled->processId()), SIGTERM);
                 QVERIFY(cancelled->waitForFinished(2000));
                 QCOMPARE(exitCodeOf(*cancelled), 3);

                 const auto update = startProgram(sandbox, {"-quiet", "-payload", sandbox.payloadPath()});
                 QThread::msleep(500);
                 QVERIFY(QFile::remove(gatePath(sandbox, "hold-remove-1.0")));
                 QCOMPARE(exitCodeOf(*uninstall), 0);
                 QCOMPARE(exitCodeOf(*update), 0);
                 QCOMPARE(journal(sandbox), QStringList({"install-1.0", "remove-1.0", "install-2.0"}));
                 verifyEveryFileRecorded(sandbox);
                 QVERIFY(readWholeFile(recordPath(sandbox)).contains("a-2.0.txt"));
                 QCOMPARE(QDir(sandbox.systemRootPath() + "/Applications/Trust").entryList(QDir::Files),
                          QStringList{"a-2.0.txt"});
             }});
    return cases;
}
