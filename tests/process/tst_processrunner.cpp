#include <memory>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "files/filehandler.h"
#include "process/processrunner.h"
#include "logcapture.h"
#include "testsupport.h"

// Every test program prints its arguments one per line in brackets, so the
// log shows how the argument text was split.
static const QByteArray printArguments = "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n";

class tst_ProcessRunner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void run_data();
    void run();
    void runBundle_data();
    void runBundle();
    void runMissingProgram();
    void dryRunStartsNothing();
    void processResult();
    void longOutputKeepsHeadAndTail_data();
    void longOutputKeepsHeadAndTail();

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    // Writes an executable shell script.
    void writeScript(const QString &relative, const QByteArray &body);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<FileHandler> m_handler;
};

void tst_ProcessRunner::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    m_log = std::make_unique<LogCapture>();
    m_handler = std::make_unique<FileHandler>();
}

void tst_ProcessRunner::cleanup()
{
    m_handler.reset();
    m_log.reset();
    m_dir.reset();
}

void tst_ProcessRunner::writeScript(const QString &relative, const QByteArray &body)
{
    QVERIFY(writeWholeFile(path(relative), "#!/bin/sh\n" + body));
    QVERIFY(QFile::setPermissions(path(relative), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void tst_ProcessRunner::run_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("loggedArguments");
    QTest::addColumn<QStringList>("logged");

    QTest::newRow("exit code only") << QByteArray("exit 3\n") << QStringList() << "" << QStringList{"EXIT CODE 3"};
    QTest::newRow("output, exit code 0 not logged") << QByteArray("echo hello\n") << QStringList() << ""
                                                    << QStringList{"STDOUT: hello\n"};
    QTest::newRow("both streams and a code")
            << QByteArray("echo out; echo err >&2; echo more; exit 2\n") << QStringList() << ""
            << QStringList{"EXIT CODE 2", "STDOUT: out\nmore\n", "STDERR: err\n"};
    QTest::newRow("output ends at a zero byte") << QByteArray("printf 'ab\\0cd'\n") << QStringList() << ""
                                                << QStringList{"STDOUT: ab"};
    // The log quotes an argument the way a command line would be split
    // again: blanks grouped in double quotes, a quote written as three.
    QTest::newRow("arguments stay whole, logged as a command line")
            << printArguments << QStringList{"plain", "two words", "a \"quote\" inside", "\"", "\" b", "last"}
            << "plain \"two words\" \"a \"\"\"quote\"\"\" inside\" \"\"\"\"\" \"\"\"\" b\" last"
            << QStringList{"STDOUT: [plain]\n[two words]\n[a \"quote\" inside]\n[\"]\n[\" b]\n[last]\n"};
    QTest::newRow("placeholders in the output kept")
            << QByteArray("echo '%1 %2'\n") << QStringList() << "" << QStringList{"STDOUT: %1 %2\n"};
    QTest::newRow("input is closed, no waiting")
            << QByteArray("if read line; then echo \"read $line\"; else echo 'end of input'; fi\ncat\n")
            << QStringList() << "" << QStringList{"STDOUT: end of input\n"};
    QTest::newRow("crash reported") << QByteArray("kill -KILL $$\n") << QStringList() << ""
                                    << QStringList{"PROCESS ERROR: Process crashed"};
}

void tst_ProcessRunner::run()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, arguments);
    QFETCH(QString, loggedArguments);
    QFETCH(QStringList, logged);

    writeScript(QStringLiteral("folder with blanks/tool"), script);
    const QString program = path(QStringLiteral("folder with blanks/tool"));

    m_handler->run(program, arguments);

    const QString runLine = QStringLiteral("FH_RUN: \"%1\" %2").arg(program, loggedArguments);
    QCOMPARE(m_log->lines(), QStringList(runLine) + logged);
    // What the log shows is what the arguments were.
    QCOMPARE(QProcess::splitCommand(loggedArguments), arguments);
}

void tst_ProcessRunner::runBundle_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("executable");

    QTest::newRow("bundle runs its executable")
            << QStringList{"Tool.app/Contents/MacOS/Tool"} << "Tool.app" << "Tool.app/Contents/MacOS/Tool";
    QTest::newRow("dotted bundle: name up to the first dot")
            << QStringList{"My.Tool.app/Contents/MacOS/My"} << "My.Tool.app" << "My.Tool.app/Contents/MacOS/My";
    QTest::newRow("plain file named .app runs as it is")
            << QStringList{"plain.app"} << "plain.app" << "plain.app";
    QTest::newRow("other suffix runs as it is")
            << QStringList{"Tool.App/Contents/MacOS/Tool", "Tool.App/run"} << "Tool.App/run" << "Tool.App/run";
}

void tst_ProcessRunner::runBundle()
{
    QFETCH(QStringList, layout);
    QFETCH(QString, command);
    QFETCH(QString, executable);

    for (const QString &file : layout)
        writeScript(file, "echo \"$(basename \"$0\") ran with $1\"\n");

    m_handler->run(path(command), {QStringLiteral("x")});

    const QString name = QFileInfo(executable).fileName();
    QCOMPARE(m_log->lines(), (QStringList{QStringLiteral("FH_RUN: \"%1\" x").arg(path(executable)),
                                          QStringLiteral("STDOUT: %1 ran with x\n").arg(name)}));
}

void tst_ProcessRunner::runMissingProgram()
{
    m_handler->run(path(QStringLiteral("missing")), {});
    QCOMPARE(m_log->lines().size(), 2);
    QVERIFY2(m_log->lines().at(1).startsWith(QLatin1String("PROCESS ERROR: ")), qPrintable(m_log->lines().at(1)));
    QVERIFY(m_log->lines().at(1).size() > int(qstrlen("PROCESS ERROR: ")));
}

void tst_ProcessRunner::dryRunStartsNothing()
{
    writeScript(QStringLiteral("tool"), "touch \"$(dirname \"$0\")/ran\"\n");
    m_handler->setDryRun(true);
    m_handler->run(path(QStringLiteral("tool")), {QStringLiteral("a"), QStringLiteral("b")});
    QCOMPARE(m_log->lines(), QStringList(QStringLiteral("FH_RUN: \"%1\" a b").arg(path(QStringLiteral("tool")))));
    QVERIFY(!QFile::exists(path(QStringLiteral("ran"))));
}

void tst_ProcessRunner::processResult()
{
    // The shared runner keeps each argument whole, whatever it holds.
    writeScript(QStringLiteral("tool"), printArguments + "echo warning >&2\nexit 4\n");
    const ProcessResult result = runProcess(path(QStringLiteral("tool")),
                                            {QStringLiteral("a \"b\" c"), QStringLiteral("it's")});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 4);
    QCOMPARE(result.standardOutput, QByteArray("[a \"b\" c]\n[it's]\n"));
    QCOMPARE(result.standardError, QByteArray("warning\n"));
    QVERIFY(m_log->lines().isEmpty());

    const ProcessResult missing = runProcess(path(QStringLiteral("missing")), {});
    QVERIFY(!missing.finished);
    QVERIFY(!missing.errorString.isEmpty());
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
    writeScript(QStringLiteral("tool"), "{ " + bytesOf('h', outputKeptAtEachEnd) + bytesOf('m', middle)
                                                + bytesOf('t', outputKeptAtEachEnd) + " } " + redirect + "\n");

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
    const QString cut = middle == 0 ? QString() : QString("\n[... %1 bytes left out ...]\n").arg(middle);
    QCOMPARE(m_log->lines().size(), 1);
    QVERIFY(m_log->lines().first() == label + QString::fromLatin1(head) + cut + QString::fromLatin1(tail));
}

QTEST_GUILESS_MAIN(tst_ProcessRunner)
#include "tst_processrunner.moc"
