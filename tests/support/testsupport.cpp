/*
 * Gives the tests a throwaway folder tree and runs programs inside it. A Sandbox makes its
 * subfolders once, hands out paths below its temporary folder and builds an environment whose
 * variables point there. Quiet installs go through runProgram, which starts the process and leaves
 * the waiting and collecting to waitForProgram. The file helpers report failure by their return
 * value alone.
 */
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

Sandbox::Sandbox()
{
    if (!m_dir.isValid())
        return;
    QDir root(m_dir.path());
    // The payload folder is not made here: payloadPath only names it, and files written there with
    // writeWholeFile create it.
    root.mkpath(QStringLiteral("home"));
    root.mkpath(QStringLiteral("tmp"));
    root.mkpath(QStringLiteral("root"));
    root.mkpath(QStringLiteral("cwd"));
}

QString Sandbox::payloadPath(const QString &relative) const
{
    const QString payload = m_dir.filePath(QStringLiteral("payload"));
    return relative.isEmpty() ? payload : payload + QLatin1Char('/') + relative;
}

QString Sandbox::log() const
{
    return QString::fromUtf8(readWholeFile(tempPath() + QStringLiteral("/Installer.log")));
}

QProcessEnvironment Sandbox::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), homePath());
    environment.insert(QStringLiteral("TMPDIR"), tempPath());
    environment.insert(QStringLiteral("INSTALLER_SYSTEM_ROOT"), systemRootPath());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The program speaks the system's language: the tests read English.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // LANGUAGE can name preferred languages ahead of LC_ALL, so a value left from the caller's
    // session could still change the texts.
    environment.remove(QStringLiteral("LANGUAGE"));
    return environment;
}

ProgramRun Sandbox::installQuietly(const QStringList &extraArguments) const
{
    return runProgram(installerExecutable(),
                      QStringList{QStringLiteral("-quiet"), QStringLiteral("-payload"), payloadPath()} + extraArguments,
                      environment(), workingPath());
}

QProcessEnvironment withoutLeakChecker(QProcessEnvironment environment)
{
    const QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // Added last, so it wins over an earlier detect_leaks: verbosity=1 becomes
    // verbosity=1:detect_leaks=0, and an unset variable just detect_leaks=0.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       options + (options.isEmpty() ? QString() : QStringLiteral(":"))
                               + QStringLiteral("detect_leaks=0"));
    return environment;
}

QString installerExecutable()
{
    return QStringLiteral(INSTALLER_BUNDLE_EXECUTABLE);
}

ProgramRun runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                      const QString &workingDirectory)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    // The child shares the test's own standard input instead of a pipe that nobody here would
    // close.
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start(program, arguments);
    return waitForProgram(process);
}

ProgramRun waitForProgram(QProcess &process)
{
    ProgramRun run;
    run.finished = process.waitForFinished(60000);
    if (!run.finished) {
        process.kill();
        // The second wait lets the killed process end, so that its exit status and last output can
        // be read below.
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    return run;
}

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeWholeFile(const QString &path, const QByteArray &data)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

const QByteArray printArgumentsScript = "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n";

bool writeShellScript(const QString &path, const QByteArray &body)
{
    // Permissions come after the write, since the file must exist; they replace the old ones and
    // leave read, write and execute to the owner only.
    return writeWholeFile(path, "#!/bin/sh\n" + body)
            && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
