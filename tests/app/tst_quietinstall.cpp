#include <QDirIterator>
#include <QElapsedTimer>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>

#include "filetree.h"
#include "testsupport.h"

// The whole program from its bundle, without a window: install, update and
// uninstall a small product in a staging system root.
class tst_QuietInstall : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstInstall();
    void logIsCurrentWhileRunning();
    void progressShowsOnlyAtATerminal();
    void quietInstallNeedsNoDisplay_data();
    void quietInstallNeedsNoDisplay();
    void secondStartChangesNothing();
    void raisedVersionReplacesOldFiles();
    void uninstallRemovesEverything();
    void uninstallKeepsWhatCannotBeRemoved();
    void userFilesSurviveUninstall();
    void controlCharacterInANameSurvivesTheRecord();
    void recordUpdateGoesOnAfterAFailure();
    void dryRunLeavesTheMachineAsItWas();
    void malformedManifestIsReportedWithoutWindow_data();
    void malformedManifestIsReportedWithoutWindow();
    void generateWritesTheProductBack();
    void damagedRecordChangesNothing();
    void manifestOrRecordThatIsNoFileIsRefused_data();
    void manifestOrRecordThatIsNoFileIsRefused();
    void cancellingSignalEndsTheProgram_data();
    void cancellingSignalEndsTheProgram();
    void workersGiveTheSerialResult();

private:
    QString payloadPath(const QString &relative = QString()) const;
    QString installedPath(const QString &relative) const;
    QString recordPath(const QString &relative = QString()) const;
    void writePayload(const QString &docsVersion = "1.0", const QString &coreFlags = QString());
    ProgramRun install(const QStringList &extraArguments = {});
    ProgramRun uninstall();
    QString log() const;

    std::unique_ptr<Sandbox> m_sandbox;
};

void tst_QuietInstall::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY2(m_sandbox->isValid(), qPrintable(m_sandbox->errorString()));
}

QString tst_QuietInstall::payloadPath(const QString &relative) const
{
    return m_sandbox->payloadPath(relative);
}

QString tst_QuietInstall::installedPath(const QString &relative) const
{
    return m_sandbox->systemRootPath() + "/Applications/Demo/" + relative;
}

QString tst_QuietInstall::recordPath(const QString &relative) const
{
    return m_sandbox->systemRootPath() + "/Library/Application Support/Korvanel/.installer/com.korvanel.demo/"
            + relative;
}

// Two packages: "core" with a content folder, and "docs", which needs it.
void tst_QuietInstall::writePayload(const QString &docsVersion, const QString &coreFlags)
{
    QVERIFY(writeWholeFile(payloadPath("core/bin/tool"), "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(payloadPath("core/bin/tool"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(writeWholeFile(payloadPath("core/lib/a.so"), "a"));
    QVERIFY(writeWholeFile(payloadPath("docs/readme.txt"), "Installed into $(ProgramFiles) for $(ProductName)\n"));
    QVERIFY(writeWholeFile(payloadPath("resources/icon.png"), "not really a picture"));
    const QString manifest = QString(R"(<?xml version="1.0"?>
<installer>
  <product>
    <id>com.korvanel.demo</id>
    <name>Demo</name>
    <version>2.1</version>
    <company>Korvanel</company>
  </product>
  <package id="core" name="Core" version="1.0" default="true" %2>
    <target create="true" cleanup="true">$(ProgramFiles)/Demo</target>
    <root>core</root>
    <content><folder>bin</folder><folder>lib</folder></content>
  </package>
  <package id="docs" name="Documentation" version="%1" default="true">
    <dependency>core</dependency>
    <events>
      <copyFile expand="true"><source>docs/readme.txt</source><dest>$(ProgramFiles)/Demo/readme.txt</dest></copyFile>
    </events>
  </package>
</installer>
)")
                                     .arg(docsVersion, coreFlags);
    QVERIFY(writeWholeFile(payloadPath("installer.xml"), manifest.toUtf8()));
}

ProgramRun tst_QuietInstall::install(const QStringList &extraArguments)
{
    return m_sandbox->installQuietly(extraArguments);
}

// Runs the uninstaller copy that the install left in the record folder.
ProgramRun tst_QuietInstall::uninstall()
{
    return runProgram(recordPath("Installer.app/Contents/MacOS/Installer"),
                      {"-quiet", "-uninstall", "-data", recordPath("install.xml")}, m_sandbox->environment());
}

QString tst_QuietInstall::log() const
{
    return m_sandbox->log();
}

void tst_QuietInstall::firstInstall()
{
    writePayload();
    const ProgramRun run = install();
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);

    QVERIFY(log().startsWith("Installer: Demo 2.1\n"));
    QVERIFY2(!log().contains("ERROR"), qPrintable(log()));
    QVERIFY(log().contains("FH_COPY: " + payloadPath("core/bin/tool") + " -> " + installedPath("bin/tool")));
    QVERIFY(QFileInfo(installedPath("bin/tool")).isExecutable());
    QCOMPARE(readWholeFile(installedPath("lib/a.so")), QByteArray("a"));
    QCOMPARE(QString::fromUtf8(readWholeFile(installedPath("readme.txt"))),
             "Installed into " + m_sandbox->systemRootPath() + "/Applications for Demo\n");

    const QString record = QString::fromUtf8(readWholeFile(recordPath("install.xml")));
    QVERIFY(record.contains(R"(<package id="core" name="Core" version="1.0" installed="true")"));
    QVERIFY(record.contains(R"(<package id="docs" name="Documentation" version="1.0" installed="true")"));
    QCOMPARE(readWholeFile(recordPath("icon.png")), QByteArray("not really a picture"));
    QVERIFY(QFileInfo(recordPath("Installer.app/Contents/MacOS/Installer")).isExecutable());
}

// A script, or a person after a crash, reads the log of a run that has not
// ended: what happened so far is in it, the line naming the product first.
void tst_QuietInstall::logIsCurrentWhileRunning()
{
    writePayload();
    QByteArray manifest = readWholeFile(payloadPath("installer.xml"));
    manifest.replace("</events>", "<run><install><command>/bin/sleep</command><args>3</args></install></run></events>");
    QVERIFY(writeWholeFile(payloadPath("installer.xml"), manifest));

    QProcess program;
    program.setProcessEnvironment(m_sandbox->environment());
    program.start(installerExecutable(), {"-quiet", "-payload", payloadPath()});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(log().contains("FH_RUN: \"/bin/sleep\""), 2500);
    QCOMPARE(program.state(), QProcess::Running);
    QVERIFY(log().startsWith("Installer: Demo 2.1\nFH_"));
    QVERIFY(log().contains("\nFH_COPY: "));
    QVERIFY(log().contains("FH_WRITE_FILE: " + installedPath("readme.txt")));
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
}

// At a terminal a quiet run shows its progress on standard error; piped
// into a script it prints nothing there.
void tst_QuietInstall::progressShowsOnlyAtATerminal()
{
    if (QStandardPaths::findExecutable("script").isEmpty())
        QSKIP("script is not installed");
    writePayload();
    const ProgramRun piped = install();
    QCOMPARE(piped.exitCode, 0);
    QVERIFY2(!piped.standardError.contains("events ("), piped.standardError.constData());

    QDir(m_sandbox->systemRootPath()).removeRecursively();
    QVERIFY(QDir().mkpath(m_sandbox->systemRootPath()));
    const QString command = QString("'%1' -quiet -payload '%2'").arg(installerExecutable(), payloadPath());
    const ProgramRun atTerminal = runProgram("script", {"-qec", command, "/dev/null"}, m_sandbox->environment());
    QCOMPARE(atTerminal.exitCode, 0);
    QVERIFY2(atTerminal.standardOutput.contains("Core: 0 of "), atTerminal.standardOutput.constData());
    QVERIFY(atTerminal.standardOutput.endsWith("\r\033[K"));
}

void tst_QuietInstall::quietInstallNeedsNoDisplay_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("commandsPlatform");
    // The commands it runs get the platform that needs no display.
    QTest::newRow("none") << QString() << "offscreen";
    // A remote shell can name a display that is gone: a window could not
    // open there, but a quiet run opens none.
    QTest::newRow("gone") << QStringLiteral(":97") << QString();
}

void tst_QuietInstall::quietInstallNeedsNoDisplay()
{
    QFETCH(QString, display);
    QFETCH(QString, commandsPlatform);
    writePayload();
    QString manifest = QString::fromUtf8(readWholeFile(payloadPath("installer.xml")));
    manifest.replace("</installer>", R"(<package id="tell" name="Tell" default="true"><events>
      <run><install><command>/bin/sh</command><args>-c "echo QPA=$QT_QPA_PLATFORM"</args></install></run>
    </events></package></installer>)");
    QVERIFY(writeWholeFile(payloadPath("installer.xml"), manifest.toUtf8()));
    QProcessEnvironment environment = m_sandbox->environment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(name);
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    const ProgramRun run = runProgram(installerExecutable(), {"-quiet", "-payload", payloadPath()}, environment);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(QFile::exists(installedPath("lib/a.so")), run.standardError.constData());
    QVERIFY2(log().contains("STDOUT: QPA=" + commandsPlatform + "\n"), qPrintable(log()));
}

// Every entry below `root` with its modification and status-change times
// to the nanosecond: a run that writes, replaces or touches anything shows.
static QStringList treeWithTimes(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            continue;
        entries.append(QString("%1 %2.%3 %4.%5")
                               .arg(path)
                               .arg(status.st_mtim.tv_sec)
                               .arg(status.st_mtim.tv_nsec)
                               .arg(status.st_ctim.tv_sec)
                               .arg(status.st_ctim.tv_nsec));
    }
    entries.sort();
    return entries;
}

// Every entry below `root` with its mode, and a file's content: what an
// install placed, and how.
static QStringList treeWithModes(const QString &root)
{
    QStringList entries = describeTree(root);
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0)
            entries.append(QString("%1 %2").arg(path).arg(status.st_mode, 0, 8));
    }
    entries.sort();
    return entries;
}

// Many files copied by eight workers give exactly what one thread gives:
// the log line for line, the record, and the files with their modes; a
// copy that fails among them is logged at its place and stops nothing, a
// copy onto a folder the product made just before replaces it, and a copy
// of a file copied before copies it. Removing them does too, also a folder
// removed before the file in it.
void tst_QuietInstall::workersGiveTheSerialResult()
{
    for (int folder = 0; folder < 6; ++folder) {
        for (int file = 0; file < 60; ++file) {
            const QString name = QString("core/f%1/file%2.txt").arg(folder).arg(file);
            QVERIFY(writeWholeFile(payloadPath(name), name.toUtf8().repeated(file)));
            if (file % 7 == 0)
                QVERIFY(QFile::setPermissions(payloadPath(name),
                                              QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup));
        }
    }
    for (int file = 0; file < 80; ++file)
        QVERIFY(writeWholeFile(payloadPath(QString("extra/e%1").arg(file)), "$(ProductName) extra\n"));
    // Copies of the extra files into folders made first, `folders` of them
    // under `base`, so that the workers take them side by side. Each package
    // below holds one order that the workers must keep, and on its own
    // would copy or remove side by side.
    const auto copies = [](const QString &base, int files, int folders) {
        QString events;
        for (int folder = 0; folder < folders; ++folder)
            events += QString("<createFolder>$(ProgramFiles)/Demo/%1%2</createFolder>").arg(base).arg(folder);
        for (int file = 0; file < files; ++file) {
            const QString source
                    = base == "extra/d" && file == 37 ? QString("extra/missing") : QString("extra/e%1").arg(file);
            events += QString(R"(<copyFile%1><source>%2</source><dest>$(ProgramFiles)/Demo/%3%4/e%5</dest></copyFile>)")
                              .arg(file % 10 == 0 ? R"( expand="true")" : "", source, base)
                              .arg(file % folders)
                              .arg(file);
        }
        return events;
    };
    // Copies of the files just copied, read through a link to their folder.
    QString throughLink;
    for (int file = 0; file < 40; ++file) {
        throughLink += QString("<copyFile><source>$(ProgramFiles)/ThroughLink/e%1</source>"
                               "<dest>$(ProgramFiles)/Demo/through/e%1</dest></copyFile>")
                               .arg(file);
    }
    QVERIFY(writeWholeFile(payloadPath("resources/icon.png"), "not really a picture"));
    const QString manifest = QString(R"(<?xml version="1.0"?>
<installer>
  <product><id>com.korvanel.demo</id><name>Demo</name><version>2.1</version><company>Korvanel</company></product>
  <package id="core" name="Core" version="1.0" default="true">
    <target create="true" cleanup="true">$(ProgramFiles)/Demo</target>
    <root>core</root>
    <content><folder>f0</folder><folder>f1</folder><folder>f2</folder><folder>f3</folder><folder>f4</folder><folder>f5</folder></content>
  </package>
  <package id="extra" name="Extra" version="1.0" default="true">
    <dependency>core</dependency>
    <events>%1</events>
  </package>
  <package id="made" name="Made" version="1.0" default="true">
    <events>
      %2
      <createFolder>$(ProgramFiles)/Demo/made/m0/sub</createFolder>
      <copyFile><source>extra/e2</source><dest>$(ProgramFiles)/Demo/made/m0/sub</dest></copyFile>
    </events>
  </package>
  <package id="again" name="Again" version="1.0" default="true">
    <events>
      %3
      <copyFile><source>$(ProgramFiles)/Demo/again/a1/e39</source><dest>$(ProgramFiles)/Demo/again/copy</dest></copyFile>
    </events>
  </package>
  <package id="within" name="Within" version="1.0" default="true">
    <events>
      <createFolder>$(ProgramFiles)/Demo/within/z</createFolder>
      <copyFile><source>$(ProgramFiles)/Within</source><dest>$(ProgramFiles)/Demo/within/copy</dest></copyFile>
      <copyFile><source>extra/e2</source><dest>$(ProgramFiles)/Demo/within/z/e2</dest></copyFile>
      <createFolder>$(ProgramFiles)/Within/sub</createFolder>
    </events>
  </package>
  <package id="through" name="Through" version="1.0" default="true">
    <events>%5%6</events>
  </package>
  <package id="late" name="Late" version="1.0" default="true">
    <events>
      <copyFile><source>extra/e3</source><dest>$(ProgramFiles)/Late/first</dest></copyFile>
      <createFolder>$(ProgramFiles)/Late</createFolder>
      %4
    </events>
  </package>
</installer>
)")
                                     .arg(copies("extra/d", 80, 4), copies("made/m", 40, 2), copies("again/a", 40, 2),
                                          copies("late/l", 40, 2), copies("through/t", 40, 1), throughLink);
    QVERIFY(writeWholeFile(payloadPath("installer.xml"), manifest.toUtf8()));

    struct Outcome
    {
        QString installLog;
        QStringList installed;
        QString record;
        QString uninstallLog;
        QStringList left;
    };
    const auto runWith = [this](const QString &jobs) {
        Outcome outcome;
        // A folder that is there already, and only made sure of after a copy
        // into it: removing it comes before removing that copy, and fails.
        const QString applications = m_sandbox->systemRootPath() + "/Applications";
        QDir().mkpath(applications + "/Late");
        // A folder copied whole while a folder is made in it, and a link
        // to a folder whose files copies replace.
        for (int file = 0; file < 2000; ++file)
            writeWholeFile(applications + QString("/Within/f%1").arg(file), "w");
        for (int file = 0; file < 40; ++file)
            writeWholeFile(applications + QString("/Demo/through/t0/e%1").arg(file), "old");
        QFile::link("Demo/through/t0", applications + "/ThroughLink");
        // Kept as far as it came, the run goes on past its failure.
        const ProgramRun installed = install({"-jobs", jobs, "-keep_partial"});
        outcome.installLog = log();
        outcome.installed = treeWithModes(m_sandbox->systemRootPath() + "/Applications");
        outcome.record = QString::fromUtf8(readWholeFile(recordPath("install.xml")));
        // A folder the user put a file in stays.
        writeWholeFile(installedPath("f3/mine.txt"), "the user's");
        const ProgramRun removed = runProgram(
                recordPath("Installer.app/Contents/MacOS/Installer"),
                {"-quiet", "-uninstall", "-jobs", jobs, "-data", recordPath("install.xml")}, m_sandbox->environment());
        outcome.uninstallLog = log();
        outcome.left = treeWithModes(m_sandbox->systemRootPath());
        QDir(m_sandbox->systemRootPath() + "/Applications").removeRecursively();
        return std::make_pair(outcome, std::make_pair(installed.exitCode, removed.exitCode));
    };
    const auto [serial, serialStatus] = runWith("1");
    const auto [parallel, parallelStatus] = runWith("8");

    // The missing source is a failure, which the status says; its file is
    // already gone when removed.
    QCOMPARE(serialStatus.first, 1);
    QCOMPARE(serialStatus.second, 0);
    QCOMPARE(parallelStatus, serialStatus);
    QVERIFY(serial.installLog.contains("FH_COPY: " + payloadPath("core/f5/file59.txt")));
    const QStringList lines = serial.installLog.split('\n');
    const int failed = lines.indexOf("ERROR: file not found");
    QVERIFY(failed > 0);
    QVERIFY2(lines.at(failed + 1).startsWith("FH_COPY: " + payloadPath("extra/e38")), qPrintable(lines.at(failed + 1)));
    QVERIFY2(lines.at(failed - 1).startsWith("FH_COPY: " + payloadPath("extra/e36")), qPrintable(lines.at(failed - 1)));
    QCOMPARE(serial.installed.filter(QRegularExpression("/extra/d[0-3]/e")).size(), 2 * 79);
    QCOMPARE(parallel.installLog.split('\n'), lines);
    QCOMPARE(serial.installed.filter(QRegularExpression("/again/copy ")).size(), 1);
    QCOMPARE(serial.installed.filter(QRegularExpression("/made/m0/sub ")).size(), 1);
    QCOMPARE(serial.installed.filter(QRegularExpression("/within/copy/sub ")).size(), 0);
    QCOMPARE(serial.installed.filter(QRegularExpression("/Demo/through/e39 ")).size(), 1);
    QCOMPARE(parallel.installed, serial.installed);
    QVERIFY(serial.record.contains(R"(incomplete="true")"));
    QCOMPARE(parallel.record.split('\n'), serial.record.split('\n'));
    QCOMPARE(parallel.uninstallLog.split('\n'), serial.uninstallLog.split('\n'));
    QCOMPARE(serial.left.filter(QRegularExpression("/f3/mine.txt ")).size(), 1);
    // Removed before the file in it, that folder is not empty yet.
    QCOMPARE(serial.left.filter(QRegularExpression("/Late ")).size(), 1);
    QCOMPARE(parallel.left, serial.left);
}

// A second start of the same product at the same versions changes nothing
// on the machine, also for a required package; "-repair" installs the
// installed packages again and puts back what went missing.
void tst_QuietInstall::secondStartChangesNothing()
{
    writePayload("1.0", R"(required="true")");
    QCOMPARE(install().exitCode, 0);
    // The log, in the temporary folder, is the only thing written anew.
    const auto machine
            = [this] { return treeWithTimes(m_sandbox->systemRootPath()) + treeWithTimes(m_sandbox->homePath()); };
    const QStringList before = machine();
    QCOMPARE(before.filter("/install.xml ").size(), 1);

    QCOMPARE(install().exitCode, 0);
    QCOMPARE(log(), "Installer: Demo 2.1\n");
    QCOMPARE(machine(), before);

    QVERIFY(QFile::remove(installedPath("lib/a.so")));
    QVERIFY(QFile::remove(recordPath("icon.png")));
    QCOMPARE(install({"-repair"}).exitCode, 0);
    QCOMPARE(readWholeFile(installedPath("lib/a.so")), QByteArray("a"));
    QCOMPARE(readWholeFile(recordPath("icon.png")), QByteArray("not really a picture"));
    QVERIFY(log().contains("FH_WRITE_FILE: " + installedPath("readme.txt")));
}

// A newer version of a package removes the old version's files first, from
// the record's events, then installs the new ones.
void tst_QuietInstall::raisedVersionReplacesOldFiles()
{
    writePayload("1.0");
    QCOMPARE(install().exitCode, 0);
    writePayload("1.1");
    QCOMPARE(install().exitCode, 0);

    const QString text = log();
    QVERIFY2(!text.contains("ERROR"), qPrintable(text));
    const int removed = text.indexOf("FH_DELETE_FILE: " + installedPath("readme.txt"));
    const int written = text.indexOf("FH_WRITE_FILE: " + installedPath("readme.txt"));
    QVERIFY2(removed > 0 && written > removed, qPrintable(text));
    QVERIFY(QFile::exists(installedPath("readme.txt")));
    QVERIFY(QString::fromUtf8(readWholeFile(recordPath("install.xml")))
                    .contains(R"(<package id="docs" name="Documentation" version="1.1" installed="true")"));
}

void tst_QuietInstall::uninstallRemovesEverything()
{
    writePayload();
    QCOMPARE(install().exitCode, 0);
    const ProgramRun run = uninstall();
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);

    QVERIFY2(!QFileInfo::exists(installedPath("")), qPrintable(log()));
    QVERIFY(!QFileInfo::exists(m_sandbox->systemRootPath() + "/Library/Application Support/Korvanel"));
    // Cleanup took the emptied parents up to the standard folders, which
    // stay even though nothing is left in them.
    for (const char *standard : {"/Applications", "/Library/Application Support"}) {
        const QDir folder(m_sandbox->systemRootPath() + standard);
        QVERIFY2(folder.exists() && folder.isEmpty(), qPrintable(folder.path()));
    }
}

// A package that cannot be removed is installed, stays when the rest is
// uninstalled, and keeps the record that says so.
void tst_QuietInstall::uninstallKeepsWhatCannotBeRemoved()
{
    writePayload("1.0", R"(removable="false")");
    QCOMPARE(install().exitCode, 0);
    QVERIFY(QFile::exists(installedPath("bin/tool")));
    QCOMPARE(uninstall().exitCode, 0);

    QVERIFY(QFile::exists(installedPath("bin/tool")));
    QVERIFY(!QFile::exists(installedPath("readme.txt")));
    const QString record = QString::fromUtf8(readWholeFile(recordPath("install.xml")));
    QVERIFY2(record.contains(R"(<package id="core" name="Core" version="1.0" installed="true")"), qPrintable(record));
    QVERIFY(!record.contains(R"(id="docs")"));
}

void tst_QuietInstall::userFilesSurviveUninstall()
{
    writePayload();
    QCOMPARE(install().exitCode, 0);
    QVERIFY(writeWholeFile(installedPath("lib/my-notes.txt"), "mine"));
    QCOMPARE(uninstall().exitCode, 0);

    QCOMPARE(readWholeFile(installedPath("lib/my-notes.txt")), QByteArray("mine"));
    QVERIFY(!QFile::exists(installedPath("lib/a.so")));
    QVERIFY(!QFile::exists(installedPath("bin")));
}

// A payload file named with a control character: uninstall removes that
// file from the record, not the user's file whose name lacks the character.
void tst_QuietInstall::controlCharacterInANameSurvivesTheRecord()
{
    const QString productName = QStringLiteral("lib/a\x01"
                                               "b");
    writePayload();
    QVERIFY(writeWholeFile(payloadPath("core/" + productName), "product"));
    QVERIFY(writeWholeFile(installedPath("lib/ab"), "mine"));
    QCOMPARE(install().exitCode, 0);
    QCOMPARE(readWholeFile(installedPath(productName)), QByteArray("product"));

    const ProgramRun run = uninstall();
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(readWholeFile(installedPath("lib/ab")), QByteArray("mine"));
    QVERIFY2(!QFileInfo::exists(installedPath(productName)), qPrintable(log()));
}

// A payload without an icon: the failed icon copy is a failure, and the run
// is put back. Keeping what it did, the uninstaller is still copied; at the
// uninstall the icon that is not there counts as removed and the rest of
// the record goes.
void tst_QuietInstall::recordUpdateGoesOnAfterAFailure()
{
    writePayload();
    QVERIFY(QFile::remove(payloadPath("resources/icon.png")));
    const ProgramRun putBack = install();
    QCOMPARE(putBack.exitCode, 1);
    QVERIFY2(log().contains("ROLLBACK: the run failed: ERROR: Could not copy file\n"), qPrintable(log()));
    QVERIFY(!QFileInfo::exists(installedPath("")));
    QVERIFY(!QFileInfo::exists(recordPath("")));

    const ProgramRun failing = install({"-keep_partial"});
    QCOMPARE(failing.exitCode, 1);
    const QString ending = "1 failure; see " + m_sandbox->tempPath() + "/Installer.log\n";
    QVERIFY2(failing.standardError.endsWith(ending.toUtf8()), failing.standardError.constData());
    QVERIFY(log().endsWith(ending));
    QVERIFY2(log().contains("FH_COPY: " + payloadPath("resources/icon.png") + " -> " + recordPath("icon.png")
                            + "\nERROR: Could not copy file\nFH_COPY: "),
             qPrintable(log()));
    QCOMPARE(log().count("ERROR"), 1);
    QVERIFY(QFile::exists(recordPath("install.xml")));
    QVERIFY(QFileInfo(recordPath("Installer.app/Contents/MacOS/Installer")).isExecutable());

    const ProgramRun run = uninstall();
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(log().contains("FH_DELETE_FILE: " + recordPath("icon.png") + "\n"
                            + "FH_DELETE_FOLDER: " + recordPath("Installer.app")),
             qPrintable(log()));
    QVERIFY2(!log().contains("ERROR"), qPrintable(log()));
    QVERIFY(!QFileInfo::exists(installedPath("")));
    QVERIFY(!QFileInfo::exists(m_sandbox->systemRootPath() + "/Library/Application Support/Korvanel"));
}

// "-debug" over an installed product with a raised version: the run only
// logs, and neither the installed files nor the record change, so a later
// real run still sees the old version installed.
void tst_QuietInstall::dryRunLeavesTheMachineAsItWas()
{
    writePayload("1.0");
    QCOMPARE(install().exitCode, 0);
    const QStringList before = describeTree(m_sandbox->systemRootPath());
    writePayload("1.1");
    QCOMPARE(install({"-debug"}).exitCode, 0);

    const QString text = QString::fromUtf8(readWholeFile(m_sandbox->homePath() + "/Installer.log"));
    QVERIFY2(text.contains("FH_WRITE_FILE: " + installedPath("readme.txt")), qPrintable(text));
    QVERIFY(text.contains("FH_COPY: " + payloadPath("resources/icon.png")));
    QCOMPARE(describeTree(m_sandbox->systemRootPath()), before);
}

void tst_QuietInstall::malformedManifestIsReportedWithoutWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("install") << QStringList{};
    QTest::newRow("generate writes nothing") << QStringList{"-generate"};
}

void tst_QuietInstall::malformedManifestIsReportedWithoutWindow()
{
    QFETCH(QStringList, arguments);

    QVERIFY(writeWholeFile(payloadPath("installer.xml"), "<installer>\n  <product>\n    <name>Demo</nme>\n"));
    const ProgramRun run = install(arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.standardError.contains("line:3 column:"), run.standardError.constData());
    QVERIFY(log().contains("line:3 column:"));
    const QString ending = "Nothing was changed; see " + m_sandbox->tempPath() + "/Installer.log\n";
    QVERIFY2(run.standardError.endsWith(ending.toUtf8()), run.standardError.constData());
    QVERIFY(!QFileInfo::exists(payloadPath("installer.xml.out")));
}

void tst_QuietInstall::generateWritesTheProductBack()
{
    writePayload();
    const ProgramRun run = install({"-generate"});
    QCOMPARE(run.exitCode, 0);
    const QString written = QString::fromUtf8(readWholeFile(payloadPath("installer.xml.out")));
    QVERIFY(written.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<installer"));
    QVERIFY(written.contains("<id>com.korvanel.demo</id>"));
    // Nothing is installed yet, so no package is written.
    QVERIFY(!written.contains("<package"));
    QVERIFY(!QFileInfo::exists(installedPath("")));
}

// A record cut off in the middle: neither the uninstaller nor a new install
// acts on the part that could be read; both say why and change nothing.
void tst_QuietInstall::damagedRecordChangesNothing()
{
    writePayload("1.0");
    QCOMPARE(install().exitCode, 0);
    const QByteArray whole = readWholeFile(recordPath("install.xml"));
    QVERIFY(writeWholeFile(recordPath("install.xml"), whole.left(whole.indexOf("<package id=\"docs\""))));
    const QStringList damaged = describeTree(m_sandbox->systemRootPath());

    const ProgramRun removal = uninstall();
    QVERIFY(removal.finished);
    QCOMPARE(removal.exitCode, 2);
    QVERIFY2(removal.standardError.contains("Premature end of document"), removal.standardError.constData());
    QCOMPARE(describeTree(m_sandbox->systemRootPath()), damaged);

    writePayload("1.1");
    const ProgramRun update = install();
    QVERIFY(update.finished);
    QCOMPARE(update.exitCode, 2);
    QVERIFY2(QString::fromUtf8(update.standardError)
                     .contains("The record of the installed product cannot be read: " + recordPath("install.xml")),
             update.standardError.constData());
    QVERIFY(log().contains("Nothing was changed."));
    QCOMPARE(describeTree(m_sandbox->systemRootPath()), damaged);
}

void tst_QuietInstall::manifestOrRecordThatIsNoFileIsRefused_data()
{
    QTest::addColumn<bool>("record");
    QTest::newRow("manifest") << false;
    QTest::newRow("record") << true;
}

// A FIFO where the manifest or the record should be: reading it would wait
// for a writer for ever. The run ends with an error and changes nothing.
void tst_QuietInstall::manifestOrRecordThatIsNoFileIsRefused()
{
    QFETCH(bool, record);

    writePayload();
    const QString fifo = record ? recordPath("install.xml") : m_sandbox->filePath("manifest.fifo");
    QVERIFY(QDir().mkpath(QFileInfo(fifo).absolutePath()));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const ProgramRun run = install(record ? QStringList() : QStringList{"-data", fifo});
    QVERIFY(run.finished);
    QVERIFY2(run.standardError.contains(record ? "The record of the installed product cannot be read"
                                               : "Could not open"),
             run.standardError.constData());
    QVERIFY(!QFileInfo::exists(installedPath("")));
    QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
}

void tst_QuietInstall::cancellingSignalEndsTheProgram_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("malformed");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("sentWhenLogged");
    QTest::addColumn<int>("exitStatus");

    // During the run event's long sleep, which is stopped; the copy after
    // it never starts.
    QTest::newRow("quiet run, terminated") << QStringList{"-quiet"} << false << int(SIGTERM) << "FH_RUN: " << 3;
    QTest::newRow("quiet run, interrupted") << QStringList{"-quiet"} << false << int(SIGINT) << "FH_RUN: " << 3;
    // The wizard before any run, and the box of a manifest that cannot be
    // read, close as if the user had closed them.
    QTest::newRow("wizard") << QStringList{} << false << int(SIGTERM) << "Installer: Demo 2.1" << 3;
    QTest::newRow("load error box") << QStringList{} << true << int(SIGINT) << "line:" << 2;
}

// A signal that asks the program to end (a fleet tool's time limit, Ctrl+C)
// cancels: the run stops before its next event, a program it runs is
// stopped, what the run did is put back, and the status and the log's last
// line say it was cancelled. A hang-up that was ignored when the
// program started (nohup) stays ignored.
void tst_QuietInstall::cancellingSignalEndsTheProgram()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, malformed);
    QFETCH(int, signal);
    QFETCH(QString, sentWhenLogged);
    QFETCH(int, exitStatus);

    writePayload();
    QByteArray manifest = readWholeFile(payloadPath("installer.xml"));
    manifest.replace("<events>", "<events><run><install><command>/bin/sleep</command><args>60</args></install></run>");
    if (malformed)
        manifest.replace("</installer>", "<package id=\"broken\"");
    QVERIFY(writeWholeFile(payloadPath("installer.xml"), manifest));

    // Started with hang-up ignored, as nohup starts it.
    QProcess program;
    program.setProcessEnvironment(m_sandbox->environment());
    program.start("/bin/sh",
                  QStringList{"-c", "trap '' HUP; exec \"$0\" \"$@\"", installerExecutable()} + arguments
                          + QStringList{"-payload", payloadPath()});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(sentWhenLogged), 10000);
    QElapsedTimer stopping;
    stopping.start();
    if (arguments.contains("-quiet")) {
        QCOMPARE(::kill(pid_t(program.processId()), SIGHUP), 0);
        QVERIFY(!program.waitForFinished(500));
    }
    QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
    QVERIFY(program.waitForFinished(20000));
    QVERIFY(stopping.elapsed() < 20000);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitStatus);

    QVERIFY(!QFile::exists(installedPath("readme.txt")));
    const QStringList lines = log().split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.last().startsWith(exitStatus == 3 ? "Cancelled; see " : "Nothing was changed; see "),
             qPrintable(log()));
    // A cancelled run is put back: what it placed, and the record it would
    // have written, are gone.
    QVERIFY(!QFile::exists(recordPath("install.xml")));
    QVERIFY(!QFile::exists(installedPath("lib/a.so")));
    QVERIFY2(log().contains("ROLLBACK: the run was cancelled\n") == arguments.contains("-quiet"), qPrintable(log()));
}

QTEST_GUILESS_MAIN(tst_QuietInstall)
#include "tst_quietinstall.moc"
