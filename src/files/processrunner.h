#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What became of one child process.
struct ProcessResult
{
    // True when the program ran and ended by itself (not by a crash or a
    // signal); exitCode and the outputs are meaningful only then.
    bool finished = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    // The toolkit's reason when the program could not start or did not end
    // normally.
    QString errorString;
};

// Starts `program` with `arguments`, waits for it without a time limit and
// collects both output streams. The child's standard input is closed (it
// reads end of file), so a program that asks for input cannot hang us.
ProcessResult runProcess(const QString &program, const QStringList &arguments);

// Splits `commandLine` the way the toolkit does for a command string (blanks
// separate, double quotes group, three double quotes make a literal one) and
// runs it with runProcess. For command texts that come from a manifest,
// where running the command is the point.
ProcessResult runCommandLine(const QString &commandLine);

// Output bytes as text: UTF-8 up to the first zero byte.
QString processOutputText(const QByteArray &output);

// Logs "EXIT CODE %1" (when not 0), "STDOUT: %1" and "STDERR: %1" (when not
// empty) for a finished process, "PROCESS ERROR: %1" otherwise.
void logProcessResult(const ProcessResult &result);
