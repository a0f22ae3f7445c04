#include <memory>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "logcapture.h"
#include "process/processrunner.h"
#include "testsupport.h"

// Every test program prints its arguments one per line in brackets, so the
// log shows how the argument text was split.

class tst_ProcessRunner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void processResult();
    void quotedCommandLineSplitsBack_data();
    void quotedCommandLineSplitsBack();
    void longOutputKeepsHeadAndTail_data();
    void longOutputKeepsHeadAndTail();

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    // Writes an executable shell script.
    void writeScript(const QString &relative, const QByteArray &body);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LogCapture> m_log;
};

void tst_ProcessRunner::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    m_log = std::make_unique<LogCapture>();
}

void tst_ProcessRunner::cleanup()
{
    m_log.reset();
    m_dir.reset();
}

void tst_ProcessRunner::writeScript(const QString &relative, const QByteArray &body)
{
    QVERIFY(writeShellScript(path(relative), body));
}

void tst_ProcessRunner::processResult()
{
    // The shared runner keeps each argument whole, whatever it holds.
    writeScript(QStringLiteral("tool"), printArgumentsScript + "echo warning >&2\nexit 4\n");
    const ProcessResult result
            = runProcess(path(QStringLiteral("tool")), {QStringLiteral("a \"b\" c"), QStringLiteral("it's")});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 4);
    QCOMPARE(result.standardOutput, QByteArray("[a \"b\" c]\n[it's]\n"));
    QCOMPARE(result.standardError, QByteArray("warning\n"));
    QVERIFY(m_log->lines().isEmpty());

    const ProcessResult missing = runProcess(path(QStringLiteral("missing")), {});
    QVERIFY(!missing.finished);
    QVERIFY(!missing.errorString.isEmpty());
}

void tst_ProcessRunner::quotedCommandLineSplitsBack_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("plain words") << QStringList{"a", "-b", "c=d"};
    QTest::newRow("blank, tab and line break inside a word") << QStringList{"two words", "tab\there", "line\nbreak"};
    QTest::newRow("quotes alone, at the ends and three in a row")
            << QStringList{"\"", "\"start", "end\"", "in\"\"\"side", "\" \""};
    QTest::newRow("no arguments") << QStringList{};
}

// The log shows a program's arguments as a command line; read back, it
// gives the same arguments.
void tst_ProcessRunner::quotedCommandLineSplitsBack()
{
    QFETCH(QStringList, arguments);
    QCOMPARE(QProcess::splitCommand(quotedCommandLine(arguments)), arguments);
}

void tst_ProcessRunner::longOutputKeepsHeadAndTail_data()
{
    QTest::addColumn<QByteArray>("redirect");
    QTest::addColumn<int>("middle");

    QTest::newRow("both ends exactly: kept whole") << QByteArray() << 0;
    QTest::newRow("one byte more: cut") << QByteArray() << 1;
    QTest::newRow("standard error, megabytes cut") << QByteArray(">&2") << 3 * 1024 * 1024;
}

// Only the first and the last megabyte of a stream are kept, and the log
// says how much was left out between them.
void tst_ProcessRunner::longOutputKeepsHeadAndTail()
{
    QFETCH(QByteArray, redirect);
    QFETCH(int, middle);

    const auto bytesOf = [](char c, int count) {
        return QByteArray("head -c ") + QByteArray::number(count) + " /dev/zero | tr '\\0' " + c + ";";
    };
    writeScript(QStringLiteral("tool"),
                "{ " + bytesOf('h', outputKeptAtEachEnd) + bytesOf('m', middle) + bytesOf('t', outputKeptAtEachEnd)
                        + " } " + redirect + "\n");

    const ProcessResult result = runProcess(path(QStringLiteral("tool")), {});
    QVERIFY(result.finished);
    const bool toError = !redirect.isEmpty();
    const QByteArray kept = toError ? result.standardError : result.standardOutput;
    const qint64 omitted = toError ? result.standardErrorOmitted : result.standardOutputOmitted;
    const QByteArray head(outputKeptAtEachEnd, 'h');
    const QByteArray tail(outputKeptAtEachEnd, 't');
    QCOMPARE(omitted, qint64(middle));
    QVERIFY(kept == head + tail);
    QVERIFY((toError ? result.standardOutput : result.standardError).isEmpty());

    logProcessResult(result);
    const QString label = toError ? "STDERR: " : "STDOUT: ";
    // The cut, on a line of its own, parts the head from the tail.
    QStringList expected{label + QString::fromLatin1(head + tail)};
    if (middle != 0) {
        expected = QStringList{label + QString::fromLatin1(head),
                               label + QString("[... %1 bytes left out ...]").arg(middle),
                               label + QString::fromLatin1(tail)};
    }
    QCOMPARE(m_log->lines().size(), expected.size());
    QVERIFY(m_log->lines() == expected);
}

QTEST_GUILESS_MAIN(tst_ProcessRunner)
#include "tst_processrunner.moc"
