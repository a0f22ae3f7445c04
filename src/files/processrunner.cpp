/*
 * Runs child processes to their end and turns what they leave into log lines. A command string is
 * split into words and then takes the same path as a ready argument list, so either way the
 * calling thread blocks until the child ends. FileHandler::run builds such a string and logs it
 * before the dry-run check, so a dry run still shows the command.
 */
#include "processrunner.h"

#include <QFileInfo>
#include <QProcess>

#include "files/filehandler.h"
#include "log/loghandler.h"

ProcessResult runProcess(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Nothing ever writes to a child; an open pipe would leave a program
    // that reads its input waiting for ever.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);

    ProcessResult result;
    // False also when the program never started, so the else branch covers a failed start as well
    // as a crash.
    const bool ended = process.waitForFinished(-1);
    if (ended && process.exitStatus() == QProcess::NormalExit) {
        result.finished = true;
        result.exitCode = process.exitCode();
    } else {
        result.errorString = process.errorString();
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

ProcessResult runCommandLine(const QString &commandLine)
{
    QStringList words = QProcess::splitCommand(commandLine);
    // takeFirst() needs a non-empty list; a blank command line passes on an empty program, which
    // fails to start and is reported as an error.
    const QString program = words.isEmpty() ? QString() : words.takeFirst();
    return runProcess(program, words);
}

QString processOutputText(const QByteArray &output)
{
    const int zero = output.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? output : output.left(zero));
}

void logProcessResult(const ProcessResult &result)
{
    if (!result.finished) {
        logLine(QStringLiteral("PROCESS ERROR: %1").arg(result.errorString));
        return;
    }
    if (result.exitCode != 0)
        logLine(QStringLiteral("EXIT CODE %1").arg(result.exitCode));
    const QString output = processOutputText(result.standardOutput);
    if (!output.isEmpty())
        logLine(QStringLiteral("STDOUT: %1").arg(output));
    const QString errors = processOutputText(result.standardError);
    if (!errors.isEmpty())
        logLine(QStringLiteral("STDERR: %1").arg(errors));
}

void FileHandler::run(const QString &command, const QString &arguments)
{
    QString executable = command;
    const QFileInfo commandInfo(command);
    // A bundle /Applications/Foo.app becomes /Applications/Foo.app/Contents/MacOS/Foo.
    if (commandInfo.isDir() && commandInfo.suffix() == QLatin1String("app"))
        executable = command + QLatin1String("/Contents/MacOS/") + commandInfo.baseName();

    // The quotes keep a path with blanks one word when the line is split again.
    const QString commandLine = QStringLiteral("\"%1\" %2").arg(executable, arguments);
    logLine(QStringLiteral("FH_RUN: %1").arg(commandLine));
    if (m_dryRun)
        return;
    logProcessResult(runCommandLine(commandLine));
}
