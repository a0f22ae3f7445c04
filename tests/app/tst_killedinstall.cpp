#include <QtTest>

#include <csignal>

#include "filetree.h"
#include "testsupport.h"

// The program killed with SIGKILL in the middle of a quiet install, at
// random moments: the record it leaves lets the uninstaller remove exactly
// what was placed, and a new start completes the product.
class tst_KilledInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedInstallStaysRemovableAndRepairable();

private:
    QString payloadPath(const QString &relative = QString()) const { return m_sandbox.filePath("payload/" + relative); }
    QString rootPath() const { return m_sandbox.systemRootPath(); }
    QString recordPath() const
    {
        return rootPath() + "/Library/Application Support/Korvanel/.installer/com.korvanel.big/install.xml";
    }
    QStringList installedTree() const { return describeTree(rootPath() + "/Applications"); }
    ProgramRun install() const;
    ProgramRun uninstall() const;
    // Starts an install and kills it `delay` milliseconds later; false when
    // it finished before.
    bool killInstallAfter(int delay) const;
    bool runTool(const QString &program, const QStringList &arguments) const;

    Sandbox m_sandbox;
};

void tst_KilledInstall::initTestCase()
{
    QVERIFY2(m_sandbox.isValid(), qPrintable(m_sandbox.errorString()));
    // Three packages, 3,000 small files in 30 folders.
    QStringList files;
    for (int folder = 0; folder < 30; ++folder) {
        for (int file = 0; file < 100; ++file)
            files << QString("part%1/f%2/file%3.txt=%4").arg(folder % 3).arg(folder).arg(file).arg(folder * 100 + file);
    }
    files << "resources/icon.png=icon";
    // The standard folders are there on every machine, and stay.
    QVERIFY(QDir().mkpath(rootPath() + "/Applications"));
    QVERIFY(QDir().mkpath(rootPath() + "/Library/Application Support"));
    QVERIFY(buildTree(payloadPath(), files));
    QString packages;
    for (int part = 0; part < 3; ++part) {
        packages += QString(R"(<package id="part%1" name="Part %1" default="true">
            <target create="true" cleanup="true">$(ProgramFiles)/Big/part%1</target>
            <content root="part%1">%2</content></package>)")
                            .arg(part)
                            .arg([part] {
                                QString folders;
                                for (int folder = part; folder < 30; folder += 3)
                                    folders += QString("<folder>f%1</folder>").arg(folder);
                                return folders;
                            }());
    }
    QVERIFY(writeWholeFile(payloadPath("installer.xml"),
                           QString(R"(<installer><product><id>com.korvanel.big</id>
        <name>Big</name><version>1.0</version><company>Korvanel</company></product>%1</installer>)")
                                   .arg(packages)
                                   .toUtf8()));
}

ProgramRun tst_KilledInstall::install() const
{
    return runProgram(installerExecutable(), {"-quiet", "-payload", payloadPath()}, m_sandbox.environment());
}

// From the record, as its uninstaller copy would (that copy may itself be
// what the kill cut short).
ProgramRun tst_KilledInstall::uninstall() const
{
    return runProgram(installerExecutable(), {"-quiet", "-uninstall", "-data", recordPath()}, m_sandbox.environment());
}

bool tst_KilledInstall::killInstallAfter(int delay) const
{
    QProcess process;
    process.setProcessEnvironment(m_sandbox.environment());
    process.start(installerExecutable(), {"-quiet", "-payload", payloadPath()});
    if (!process.waitForStarted())
        return false;
    if (process.waitForFinished(delay))
        return false;
    ::kill(pid_t(process.processId()), SIGKILL);
    process.waitForFinished();
    return true;
}

bool tst_KilledInstall::runTool(const QString &program, const QStringList &arguments) const
{
    const ProgramRun run = runProgram(program, arguments, QProcessEnvironment::systemEnvironment());
    return run.finished && run.exitCode == 0;
}

void tst_KilledInstall::killedInstallStaysRemovableAndRepairable()
{
    const QStringList pristine = describeTree(rootPath());
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(install().exitCode, 0);
    const int duration = int(timer.elapsed());
    const QStringList complete = installedTree();
    QVERIFY(complete.size() > 3000);
    QCOMPARE(uninstall().exitCode, 0);
    QCOMPARE(describeTree(rootPath()), pristine);

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QString killed = m_sandbox.filePath("killed");
    int kills = 0;
    for (int round = 0; round < 8 && kills < 5; ++round) {
        const int delay = 1 + int(random.bounded(quint32(duration)));
        const QString where = QString("seed %1, kill after %2 ms of %3").arg(seed).arg(delay).arg(duration);
        if (!killInstallAfter(delay)) {
            QCOMPARE(uninstall().exitCode, 0);
            continue;
        }
        ++kills;
        QVERIFY(runTool("cp", {"-a", rootPath(), killed}));

        // Uninstalling from what the kill left restores the machine.
        if (QFile::exists(recordPath())) {
            const ProgramRun run = uninstall();
            QCOMPARE(run.exitCode, 0);
            const QString log = QString::fromUtf8(readWholeFile(m_sandbox.tempPath() + "/Installer.log"));
            QVERIFY2(!log.contains("ERROR"), qPrintable(where + "\n" + log));
        }
        QVERIFY2(describeTree(rootPath()) == pristine, qPrintable(where));

        // From the same state, a new start gives the whole product.
        QVERIFY(QDir(rootPath()).removeRecursively());
        QVERIFY(runTool("mv", {killed, rootPath()}));
        QCOMPARE(install().exitCode, 0);
        QVERIFY2(installedTree() == complete, qPrintable(where));
        QVERIFY2(!readWholeFile(recordPath()).contains("incomplete"), qPrintable(where));
        QCOMPARE(uninstall().exitCode, 0);
        QVERIFY2(describeTree(rootPath()) == pristine, qPrintable(where));
    }
    QVERIFY2(kills > 0, "every run finished before its kill");
}

QTEST_GUILESS_MAIN(tst_KilledInstall)
#include "tst_killedinstall.moc"
