#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>

#include "testsupport.h"
#include "trust/trustcase.h"

namespace {

const QString company = QStringLiteral("Korvanel");
const QString productId = QStringLiteral("com.example.placed");

// A payload whose one package "main" has `body` (target, content, events).
void writeManifest(const Sandbox &sandbox, const QString &body)
{
    if (!QFileInfo::exists(sandbox.payloadPath("resources/icon.png")))
        QVERIFY(writeWholeFile(sandbox.payloadPath("resources/icon.png"), "icon"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("installer.xml"),
                           QString(R"(<installer><product><id>%1</id><name>Placed</name><version>1.0</version>
<company>%2</company></product>
<package id="main" name="Main" default="true">%3</package></installer>)")
                                   .arg(productId, company, body)
                                   .toUtf8()));
}

QString installed(const Sandbox &sandbox, const QString &relative = QString())
{
    return sandbox.systemRootPath() + "/Applications/Placed" + (relative.isEmpty() ? QString() : "/" + relative);
}

QString recordFolder(const Sandbox &sandbox)
{
    return sandbox.systemRootPath() + "/Library/Application Support/" + company + "/.installer/" + productId;
}

QString record(const Sandbox &sandbox)
{
    return QString::fromUtf8(readWholeFile(recordFolder(sandbox) + "/install.xml"));
}

ProgramRun uninstall(const Sandbox &sandbox)
{
    return runProgram(installerExecutable(), {"-quiet", "-uninstall", "-data", recordFolder(sandbox) + "/install.xml"},
                      sandbox.environment(), sandbox.workingPath());
}

QStringList errorLines(const QString &log)
{
    return log.split('\n').filter(QRegularExpression("^ERROR: "));
}

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

mode_t modeOf(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 07777;
}

// `root` and every file and folder below it, hidden ones too, that a group
// or others may write, as "path mode".
QStringList writableByOthers(const QString &root)
{
    QStringList found;
    QStringList paths{root};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    for (const QString &path : qAsConst(paths)) {
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            found.append(path + " missing");
        else if (!S_ISLNK(status.st_mode) && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            found.append(QString("%1 %2").arg(path).arg(status.st_mode & 07777, 0, 8));
    }
    return found;
}

// Sets the process's file creation mask for its lifetime; the programs it
// starts inherit it.
class CreationMask
{
public:
    explicit CreationMask(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~CreationMask() { ::umask(m_previous); }

private:
    const mode_t m_previous;
};

// Root placed payload files as the payload's modes said (0777 from a FAT
// stick), and folders and the record's files as the caller's umask said: a
// user rewrote a script that root's next uninstall ran.
void nothingPlacedIsWritableByOthers(const Sandbox &sandbox)
{
    QVERIFY(writeWholeFile(sandbox.payloadPath("files/tool.sh"), "#!/bin/sh\n"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("files/data.txt"), "data"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("files/readme.txt"), "$(ProductName)"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("files/sub/inner.txt"), "inner"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("files/user-setuid"), "#!/bin/sh\n"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("files/root-setuid"), "#!/bin/sh\n"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("Bundle.app/Contents/MacOS/Bundle"), "#!/bin/sh\n"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("Bundle.app/Contents/Info.plist"), "<plist/>"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("resources/icon.png"), "icon"));
    for (const char *file : {"files/tool.sh", "files/sub", "Bundle.app", "Bundle.app/Contents",
                             "Bundle.app/Contents/MacOS", "Bundle.app/Contents/MacOS/Bundle"})
        QVERIFY(setMode(sandbox.payloadPath(file), 0777));
    for (const char *file : {"files/data.txt", "files/readme.txt", "files/sub/inner.txt",
                             "Bundle.app/Contents/Info.plist", "resources/icon.png"})
        QVERIFY(setMode(sandbox.payloadPath(file), 0666));
    // A setuid program only root may hand out; one a user planted in the
    // payload must not come out of root's install as a root program.
    QVERIFY(::chown(QFile::encodeName(sandbox.payloadPath("files/user-setuid")).constData(), 65534, 65534) == 0);
    QVERIFY(setMode(sandbox.payloadPath("files/user-setuid"), 04777));
    QVERIFY(setMode(sandbox.payloadPath("files/root-setuid"), 04755));
    writeManifest(sandbox, R"(<target create="true">$(ProgramFiles)/Placed</target>
<content root="files"><file>tool.sh</file><file>data.txt</file><file expand="true">readme.txt</file>
<file>user-setuid</file><file>root-setuid</file><folder>sub</folder></content>
<events><copyFile><source>Bundle.app</source><dest>$(ProgramFiles)/Placed/Bundle.app</dest></copyFile></events>)");

    // The uninstaller is copied from the running bundle: one anybody may
    // write must not give a record folder anybody may write.
    const QString bundle = sandbox.filePath("Installer.app");
    const QString builtBundle = QFileInfo(installerExecutable()).absolutePath() + "/../..";
    QCOMPARE(QProcess::execute("cp", {"-a", QDir::cleanPath(builtBundle), bundle}), 0);
    QCOMPARE(QProcess::execute("chmod", {"-R", "a+w", bundle}), 0);

    ProgramRun run;
    {
        const CreationMask anybodyMayWrite(0);
        run = runProgram(bundle + "/Contents/MacOS/Installer", {"-quiet", "-payload", sandbox.payloadPath()},
                         sandbox.environment(), sandbox.workingPath());
    }
    QCOMPARE(run.exitCode, 0);

    QCOMPARE(writableByOthers(sandbox.systemRootPath() + "/Applications"), QStringList());
    QCOMPARE(writableByOthers(recordFolder(sandbox) + "/Installer.app"), QStringList());
    QCOMPARE(writableByOthers(recordFolder(sandbox) + "/icon.png"), QStringList());
    QCOMPARE(readWholeFile(installed(sandbox, "readme.txt")), QByteArray("Placed"));
    // The modes are kept otherwise: executable stays executable.
    QCOMPARE(modeOf(installed(sandbox, "tool.sh")), mode_t(0755));
    QCOMPARE(modeOf(installed(sandbox, "data.txt")), mode_t(0644));
    QCOMPARE(modeOf(installed(sandbox, "Bundle.app/Contents/MacOS/Bundle")), mode_t(0755));
    QCOMPARE(modeOf(installed(sandbox, "Bundle.app")), mode_t(0755));
    QCOMPARE(modeOf(installed(sandbox, "user-setuid")), mode_t(0755));
    QCOMPARE(modeOf(installed(sandbox, "root-setuid")), mode_t(04755));
}

// Starts an install that stops at a program of the payload, after the
// events before it are done; kills it there with SIGKILL, and the program
// too. The program writes its pid to "stopped" and waits while "stop" is in
// the sandbox.
void killAtTheStop(const Sandbox &sandbox)
{
    const QString stop = sandbox.filePath("stop");
    const QString stopped = sandbox.filePath("stopped");
    QVERIFY(writeWholeFile(stop, ""));
    QFile::remove(stopped);
    QProcess process;
    process.setProcessEnvironment(sandbox.environment());
    process.setWorkingDirectory(sandbox.workingPath());
    process.start(installerExecutable(), {"-quiet", "-payload", sandbox.payloadPath()});
    QVERIFY(process.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (readWholeFile(stopped).isEmpty() && waited.elapsed() < 20000 && process.state() == QProcess::Running)
        QTest::qWait(10);
    const QByteArray pid = readWholeFile(stopped).trimmed();
    ::kill(pid_t(process.processId()), SIGKILL);
    process.waitForFinished();
    QVERIFY2(!pid.isEmpty(), "the install never reached its stop");
    ::kill(pid_t(pid.toInt()), SIGKILL);
    QVERIFY(QFile::remove(stop));
}

// After a kill during a run with a whole-folder copy, uninstall failed for
// good ("Could not delete file") and an install moved the product's own
// folder aside. The next start puts the killed run back; a folder or file
// of the user's where the killed run had not come yet must still be moved
// aside by the install that follows.
void killAfterWholeFolderCopy(const Sandbox &sandbox)
{
    QVERIFY(writeWholeFile(sandbox.payloadPath("Tool.app/Contents/MacOS/Tool"), "tool"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("Tool.app/Contents/Info.plist"), "<plist/>"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("Docs/manual.txt"), "manual"));
    QVERIFY(writeShellScript(sandbox.payloadPath("stop.sh"),
                             QString("[ -e '%1' ] || exit 0\necho $$ > '%2'\nexec sleep 30\n")
                                     .arg(sandbox.filePath("stop"), sandbox.filePath("stopped"))
                                     .toUtf8()));
    writeManifest(sandbox,
                  QString(R"(<events>
<copyFile><source>Tool.app</source><dest>$(ProgramFiles)/Placed/Tool.app</dest></copyFile>
<run><install><command>%1</command></install></run>
<copyFile><source>Docs</source><dest>$(ProgramFiles)/Placed/Docs</dest></copyFile>
<copyFile><source>Docs/manual.txt</source><dest>$(ProgramFiles)/Placed/notes.txt</dest></copyFile></events>)")
                          .arg(sandbox.payloadPath("stop.sh")));
    QVERIFY(writeWholeFile(installed(sandbox, "Docs/mine.txt"), "mine"));
    QVERIFY(writeWholeFile(installed(sandbox, "notes.txt"), "my notes"));

    killAtTheStop(sandbox);
    QVERIFY(QFileInfo::exists(installed(sandbox, "Tool.app/Contents/MacOS/Tool")));
    QVERIFY(QFileInfo::exists(recordFolder(sandbox) + "/install.journal"));

    const ProgramRun removal = uninstall(sandbox);
    QCOMPARE(removal.exitCode, 0);
    QVERIFY(!QFileInfo::exists(installed(sandbox, "Tool.app")));
    QCOMPARE(readWholeFile(installed(sandbox, "Docs/mine.txt")), QByteArray("mine"));
    QCOMPARE(readWholeFile(installed(sandbox, "notes.txt")), QByteArray("my notes"));
    QVERIFY(!QFileInfo::exists(recordFolder(sandbox)));

    killAtTheStop(sandbox);
    const ProgramRun again = sandbox.installQuietly();
    QCOMPARE(again.exitCode, 0);
    const QStringList entries = QDir(installed(sandbox)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(entries,
             (QStringList{"Docs", "Docs.before-install", "notes.txt", "notes.txt.before-install", "Tool.app"}));
    QCOMPARE(readWholeFile(installed(sandbox, "Docs.before-install/mine.txt")), QByteArray("mine"));
    QCOMPARE(readWholeFile(installed(sandbox, "notes.txt.before-install")), QByteArray("my notes"));
    QCOMPARE(readWholeFile(installed(sandbox, "Docs/manual.txt")), QByteArray("manual"));
    QVERIFY(!record(sandbox).contains("incomplete"));
}

// On a full disk a whole-folder copy placed 1 of 6 files and ended 0, the
// package recorded complete; the uninstaller copy lacked its program, also
// with 0. A file size limit fails the large files as a full disk would.
void wholeFolderCopyFailsWhole(const Sandbox &sandbox)
{
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        QVERIFY(writeWholeFile(sandbox.payloadPath(QString("Tool.app/Contents/") + name), name));
    QVERIFY(writeWholeFile(sandbox.payloadPath("Tool.app/Contents/MacOS/large.bin"), QByteArray(200 * 1024, 'x')));
    writeManifest(sandbox, R"(<events>
<copyFile><source>Tool.app</source><dest>$(ProgramFiles)/Placed/Tool.app</dest></copyFile></events>)");

    // dash counts the limit in blocks of 512 bytes: 64 KiB.
    // Kept as far as it came, the run goes on to the uninstaller copy.
    const ProgramRun run = runProgram("/bin/sh",
                                      {"-c", "trap '' XFSZ; ulimit -f 128; exec \"$0\" \"$@\"", installerExecutable(),
                                       "-quiet", "-keep_partial", "-payload", sandbox.payloadPath()},
                                      sandbox.environment(), sandbox.workingPath());
    QCOMPARE(run.exitCode, 1);
    const QString log = sandbox.log();
    const QStringList errors = errorLines(log);
    QCOMPARE(errors.filter("Tool.app").size(), 1);
    QVERIFY2(errors.filter("Tool.app")
                     .first()
                     .startsWith(QString("ERROR: Could not copy 1 of 7 entries of %1; the first: %1/Contents/MacOS/"
                                         "large.bin (File too large)")
                                         .arg(installed(sandbox, "Tool.app"))),
             qPrintable(log));
    // The uninstaller copy of the program fails the same way, and says so.
    QCOMPARE(errors.filter(recordFolder(sandbox) + "/Installer.app; the first: ").size(), 1);
    QVERIFY2(record(sandbox).contains(R"(incomplete="true")"), qPrintable(record(sandbox)));
}

// The user's "a" was moved aside to "a.before-install", which the product
// then overwrote with its own file of that name.
void movedAsideOntoProductPath(const Sandbox &sandbox)
{
    QVERIFY(writeWholeFile(sandbox.payloadPath("files/a"), "product a"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("files/a.before-install"), "product a.before-install"));
    QVERIFY(writeWholeFile(installed(sandbox, "a"), "mine"));
    writeManifest(sandbox, R"(<target>$(ProgramFiles)/Placed</target>
<content root="files"><file>a</file><file>a.before-install</file></content>)");

    const ProgramRun run = sandbox.installQuietly();
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(readWholeFile(installed(sandbox, "a")), QByteArray("product a"));
    QCOMPARE(readWholeFile(installed(sandbox, "a.before-install")), QByteArray("product a.before-install"));
    QCOMPARE(readWholeFile(installed(sandbox, "a.before-install-2")), QByteArray("mine"));
    QVERIFY2(sandbox.log().contains(QString("FH_MOVE_ASIDE: %1 -> a.before-install-2").arg(installed(sandbox, "a"))),
             qPrintable(sandbox.log()));
}

// An uninstaller copy that an earlier version left writable by others (a lax
// umask) stayed so through every later run, and an uninstall relaunches it
// as root. One that is not wholly ours is copied again by a run that
// changes nothing else; an intact one is left as it is.
void recordCopiesNotOursAreReplaced(const Sandbox &sandbox)
{
    QVERIFY(writeWholeFile(sandbox.payloadPath("files/a.txt"), "a"));
    writeManifest(sandbox, R"(<target create="true">$(ProgramFiles)/Placed</target>
<content root="files"><file>a.txt</file></content>)");
    QCOMPARE(sandbox.installQuietly().exitCode, 0);
    const QString copy = recordFolder(sandbox) + "/Installer.app";
    const QString program = copy + "/Contents/MacOS/Installer";
    const QString icon = recordFolder(sandbox) + "/icon.png";
    const auto statusOf = [](const QString &path) {
        struct stat status = {};
        ::lstat(QFile::encodeName(path).constData(), &status);
        return status;
    };

    const struct
    {
        const char *damage;
        std::function<bool()> apply;
    } cases[] = {
            {"writable by others",
             [&] {
                 return QProcess::execute("chmod", {"-R", "a+w", copy, icon}) == 0;
             }},
            {"another user's",
             [&] {
                 return ::chown(QFile::encodeName(program).constData(), 65534, 65534) == 0
                         && ::chown(QFile::encodeName(icon).constData(), 65534, 65534) == 0;
             }},
            {"a second name",
             [&] {
                 return ::link(QFile::encodeName(program).constData(),
                               QFile::encodeName(sandbox.filePath("program-link")).constData())
                         == 0
                         && ::link(QFile::encodeName(icon).constData(),
                                   QFile::encodeName(sandbox.filePath("icon-link")).constData())
                         == 0;
             }},
    };
    for (const auto &row : cases) {
        QVERIFY2(row.apply(), row.damage);
        QCOMPARE(sandbox.installQuietly().exitCode, 0);
        QCOMPARE(writableByOthers(copy), QStringList());
        QCOMPARE(writableByOthers(icon), QStringList());
        for (const QString &path : {program, icon}) {
            const struct stat status = statusOf(path);
            QVERIFY2(S_ISREG(status.st_mode) && status.st_uid == 0 && status.st_nlink == 1,
                     qPrintable(QString("%1: %2 (uid %3, %4 links)")
                                        .arg(row.damage, path)
                                        .arg(status.st_uid)
                                        .arg(status.st_nlink)));
        }
        QCOMPARE(readWholeFile(icon), QByteArray("icon"));
    }

    const ino_t before = statusOf(program).st_ino;
    QCOMPARE(sandbox.installQuietly().exitCode, 0);
    QCOMPARE(statusOf(program).st_ino, before);
}

} // namespace

// A folder of the product's that an earlier version left open to others
// (under umask 000) let a user swap the scripts in it that the product runs
// as root. An update or repair closes the product's folders; a folder of the
// user's, there before the install, stays as the user made it.
void productFoldersLeftOpenAreClosed(const Sandbox &sandbox)
{
    QVERIFY(writeWholeFile(sandbox.payloadPath("files/a.txt"), "a"));
    writeManifest(sandbox, R"(<target create="true" cleanup="true">$(ProgramFiles)/Shared/Placed/Tool</target>
<content root="files"><file>a.txt</file></content>)");
    const QString shared = sandbox.systemRootPath() + "/Applications/Shared";
    const QString tool = shared + "/Placed/Tool";
    QVERIFY(QDir().mkpath(shared));
    QVERIFY(setMode(shared, 0777));
    QCOMPARE(sandbox.installQuietly().exitCode, 0);
    for (const QString &folder : {shared + "/Placed", tool})
        QVERIFY(setMode(folder, 0777));
    // A file of the user's keeps the folders from going with the old
    // version: the repair finds them there.
    QVERIFY(writeWholeFile(tool + "/notes.txt", "mine"));

    const ProgramRun repair = sandbox.installQuietly({"-repair"});
    QCOMPARE(repair.exitCode, 0);
    QCOMPARE(modeOf(tool), mode_t(0755));
    QCOMPARE(modeOf(shared + "/Placed"), mode_t(0755));
    QCOMPARE(modeOf(shared), mode_t(0777));
    QVERIFY2(sandbox.log().contains("FH_CLOSE_TO_OTHERS: " + tool), qPrintable(sandbox.log()));
    QCOMPARE(readWholeFile(tool + "/notes.txt"), QByteArray("mine"));
}

QVector<TrustCase> placementCases()
{
    return {
            {"nothing root places is writable by others", nothingPlacedIsWritableByOthers},
            {"a kill after a whole-folder copy leaves it removable and replaceable", killAfterWholeFolderCopy},
            {"a whole-folder copy with a failing entry fails", wholeFolderCopyFailsWhole},
            {"moving aside never takes a name the product places", movedAsideOntoProductPath},
            {"a record folder copy that is not wholly ours is copied again", recordCopiesNotOursAreReplaced},
            {"the product's folders left open by an earlier version are closed", productFoldersLeftOpenAreClosed},
    };
}
