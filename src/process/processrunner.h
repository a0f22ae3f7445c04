#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Of each output stream only the first and the last this many bytes are
// kept: a program that prints without end must not take our memory along.
constexpr int outputKeptAtEachEnd = 1024 * 1024;

// What became of one child process.
struct ProcessResult
{
    // True when the program ran and ended by itself (not by a crash or a
    // signal); exitCode and the outputs are meaningful only then.
    bool finished = false;
    int exitCode = -1;
    // Each stream whole, or, when longer than twice outputKeptAtEachEnd, its
    // head and tail of that size with the number of bytes left out between.
    QByteArray standardOutput;
    qint64 standardOutputOmitted = 0;
    QByteArray standardError;
    qint64 standardErrorOmitted = 0;
    // The toolkit's reason when the program could not start or did not end
    // normally.
    QString errorString;
};

// Starts `program` with `arguments`, waits for it without a time limit and
// collects both output streams as they come. The child's standard input is
// closed (it reads end of file), so a program that asks for input cannot
// hang us.
ProcessResult runProcess(const QString &program, const QStringList &arguments);

// Asks the program that runProcess waits for, and every later one, to end:
// it is terminated, and killed when it has not ended two seconds later. The
// run is being cancelled; a program that never ends would hold it for ever.
// Safe from a signal handler.
void cancelProcesses();

// While one lives, the programs that runProcess starts run to their end,
// cancelled or not: they undo what a cancelled run did, and stopping them
// would leave it half undone. A kill still stops them; the next start then
// undoes the run again.
class ProcessesRunToTheEnd
{
    Q_DISABLE_COPY(ProcessesRunToTheEnd)

public:
    ProcessesRunToTheEnd();
    ~ProcessesRunToTheEnd();
};

// Splits `commandLine` the way the toolkit does for a command string (blanks
// separate, double quotes group, three double quotes make a literal one) and
// runs it with runProcess. For command texts that come from a manifest,
// where running the command is the point.
ProcessResult runCommandLine(const QString &commandLine);

// The program that `command` starts: the executable inside an application
// bundle (Name.app/Contents/MacOS/Name, the name up to its first dot), else
// `command` itself.
QString commandExecutable(const QString &command);

// The arguments as one text, for the log, that runCommandLine's splitting
// reads back as them: a word in double quotes when it is empty or holds a
// blank or a quote, a quote written as three. (The splitting drops an empty
// word all the same.)
QString quotedCommandLine(const QStringList &arguments);

// Output bytes as text: UTF-8 up to the first zero byte.
QString processOutputText(const QByteArray &output);

// Logs "EXIT CODE %1" (when not 0), "STDOUT: %1" and "STDERR: %1" for each
// line of the output (none for no output; a cut-out middle is marked with
// its size on a line of its own) for a finished process,
// "PROCESS ERROR: %1" otherwise.
void logProcessResult(const ProcessResult &result);
