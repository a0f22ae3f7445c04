#include "processrunner.h"

#include <algorithm>
#include <atomic>

#include <QFileInfo>
#include <QProcess>

#include "log/loghandler.h"

namespace {

// Keeps the head and the tail of a stream read in pieces.
class OutputKeeper
{
public:
    void append(const QByteArray &bytes)
    {
        const int toHead = qMin(outputKeptAtEachEnd - m_head.size(), bytes.size());
        m_head += bytes.left(toHead);
        m_tail += bytes.mid(toHead);
        // Trimmed only once it holds twice the tail, so that each byte is
        // moved a bounded number of times.
        if (m_tail.size() >= 2 * outputKeptAtEachEnd)
            trimTail();
    }

    // The head and the tail; the number of bytes left out between them.
    QByteArray bytes()
    {
        trimTail();
        return m_head + m_tail;
    }
    qint64 omitted() const { return m_omitted; }

private:
    void trimTail()
    {
        const int excess = m_tail.size() - outputKeptAtEachEnd;
        if (excess <= 0)
            return;
        m_tail.remove(0, excess);
        m_omitted += excess;
    }

    QByteArray m_head;
    QByteArray m_tail;
    qint64 m_omitted = 0;
};

// The output as logged: its text, with a line in place of a cut-out middle.
QString loggedOutput(const QByteArray &bytes, qint64 omitted)
{
    if (omitted == 0)
        return processOutputText(bytes);
    const QByteArray head = bytes.left(outputKeptAtEachEnd);
    if (head.contains('\0'))
        return processOutputText(head);
    return QString::fromUtf8(head) + QStringLiteral("\n[... %1 bytes left out ...]\n").arg(omitted)
            + processOutputText(bytes.mid(outputKeptAtEachEnd));
}

// A word as the command line splitter reads it back.
QString quotedWord(const QString &word)
{
    const bool plain = !word.isEmpty()
            && std::none_of(word.cbegin(), word.cend(), [](QChar c) { return c.isSpace() || c == QLatin1Char('"'); });
    if (plain)
        return word;
    return QLatin1Char('"') + QString(word).replace(QLatin1Char('"'), QLatin1String("\"\"\"")) + QLatin1Char('"');
}

std::atomic<bool> processesCancelled{false};
std::atomic<int> runningToTheEnd{0};

} // namespace

ProcessesRunToTheEnd::ProcessesRunToTheEnd()
{
    ++runningToTheEnd;
}

ProcessesRunToTheEnd::~ProcessesRunToTheEnd()
{
    --runningToTheEnd;
}

void cancelProcesses()
{
    processesCancelled.store(true);
}

ProcessResult runProcess(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Nothing ever writes to a child; an open pipe would leave a program
    // that reads its input waiting for ever.
    process.setStandardInputFile(QProcess::nullDevice());
    // Read as it comes, also while waiting below, so that only what is kept
    // is held.
    OutputKeeper output;
    OutputKeeper errors;
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [&] { output.append(process.readAllStandardOutput()); });
    QObject::connect(&process, &QProcess::readyReadStandardError,
                     [&] { errors.append(process.readAllStandardError()); });
    process.start(program, arguments, QIODevice::ReadOnly);

    ProcessResult result;
    // Waits in slices to see a cancel.
    bool ended = false;
    while (!ended && process.state() != QProcess::NotRunning) {
        if (processesCancelled.load() && runningToTheEnd.load() == 0) {
            process.terminate();
            if (!process.waitForFinished(2000))
                process.kill();
            ended = process.waitForFinished(-1);
            break;
        }
        ended = process.waitForFinished(100);
    }
    if (ended && process.exitStatus() == QProcess::NormalExit) {
        result.finished = true;
        result.exitCode = process.exitCode();
    } else {
        result.errorString = process.errorString();
    }
    output.append(process.readAllStandardOutput());
    errors.append(process.readAllStandardError());
    result.standardOutput = output.bytes();
    result.standardOutputOmitted = output.omitted();
    result.standardError = errors.bytes();
    result.standardErrorOmitted = errors.omitted();
    return result;
}

ProcessResult runCommandLine(const QString &commandLine)
{
    QStringList words = QProcess::splitCommand(commandLine);
    const QString program = words.isEmpty() ? QString() : words.takeFirst();
    return runProcess(program, words);
}

QString commandExecutable(const QString &command)
{
    const QFileInfo commandInfo(command);
    if (commandInfo.isDir() && commandInfo.suffix() == QLatin1String("app"))
        return command + QLatin1String("/Contents/MacOS/") + commandInfo.baseName();
    return command;
}

QString quotedCommandLine(const QStringList &arguments)
{
    QStringList words;
    for (const QString &argument : arguments)
        words.append(quotedWord(argument));
    return words.join(QLatin1Char(' '));
}

QString processOutputText(const QByteArray &output)
{
    const int zero = output.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? output : output.left(zero));
}

// A program's output, a log line for each of its lines, each behind
// `label`: what the program printed cannot pass for a line of ours.
static void logOutputLines(const QString &label, const QString &output)
{
    if (output.isEmpty())
        return;
    QStringList lines = output.split(QLatin1Char('\n'));
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    for (const QString &line : qAsConst(lines))
        logLine(label + line);
}

void logProcessResult(const ProcessResult &result)
{
    if (!result.finished) {
        logLine(QStringLiteral("PROCESS ERROR: %1").arg(result.errorString));
        return;
    }
    if (result.exitCode != 0)
        logLine(QStringLiteral("EXIT CODE %1").arg(result.exitCode));
    logOutputLines(QStringLiteral("STDOUT: "), loggedOutput(result.standardOutput, result.standardOutputOmitted));
    logOutputLines(QStringLiteral("STDERR: "), loggedOutput(result.standardError, result.standardErrorOmitted));
}
