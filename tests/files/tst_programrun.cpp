/*
 * Starts small shell scripts through FileHandler::run and compares the captured log with the lines
 * a run should leave there. A data row gives the script or file layout; the test writes it into a
 * temporary folder, hands it to the handler and reads the lines back from the capture. The folder,
 * the capture and the handler are rebuilt around each row, so no file, logged line or dry-run
 * setting carries over to the next run.
 */
#include <memory>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "files/filehandler.h"
#include "logcapture.h"
#include "testsupport.h"

// Every test program prints its arguments one per line in brackets, so the
// log shows how the argument text was split.

class tst_ProgramRun : public QObject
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

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    // Writes an executable shell script.
    void writeScript(const QString &relative, const QByteArray &body);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<FileHandler> m_handler;
};

void tst_ProgramRun::init()
{
    // Qt Test calls this before each data row. The capture is set up ahead of the handler and
    // released after it in cleanup(), so it covers the handler's whole life.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    m_log = std::make_unique<LogCapture>();
    m_handler = std::make_unique<FileHandler>();
}

void tst_ProgramRun::cleanup()
{
    m_handler.reset();
    m_log.reset();
    m_dir.reset();
}

void tst_ProgramRun::writeScript(const QString &relative, const QByteArray &body)
{
    // A failed QVERIFY returns only from this helper: the test is marked as failed, but the caller
    // carries on with a script that may not be there.
    QVERIFY(writeShellScript(path(relative), body));
}

void tst_ProgramRun::run_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("arguments");
    // The arguments as the run line must show them. The argument " b becomes an opening quote,
    // three quotes for its own one, then a blank, b and a closing quote: """" b".
    QTest::addColumn<QString>("loggedArguments");
    QTest::addColumn<QStringList>("logged");

    QTest::newRow("exit code only") << QByteArray("exit 3\n") << QStringList() << "" << QStringList{"EXIT CODE 3"};
    QTest::newRow("output, exit code 0 not logged")
            << QByteArray("echo hello\n") << QStringList() << "" << QStringList{"STDOUT: hello"};
    // The script writes err between out and more, yet the log has the exit code first, then
    // standard output as a block, then standard error.
    QTest::newRow("both streams and a code")
            << QByteArray("echo out; echo err >&2; echo more; exit 2\n") << QStringList() << ""
            << QStringList{"EXIT CODE 2", "STDOUT: out", "STDOUT: more", "STDERR: err"};
    // Each line of the output is a line of the log behind the label: a
    // line the program prints cannot pass for one of ours.
    QTest::newRow("a line of the output that looks like ours")
            << QByteArray("printf 'done\\nERROR: forged\\n\\nlast'\n") << QStringList() << ""
            << QStringList{"STDOUT: done", "STDOUT: ERROR: forged", "STDOUT: ", "STDOUT: last"};
    QTest::newRow("output ends at a zero byte")
            << QByteArray("printf 'ab\\0cd'\n") << QStringList() << "" << QStringList{"STDOUT: ab"};
    // The log quotes an argument the way a command line would be split
    // again: blanks grouped in double quotes, a quote written as three.
    QTest::newRow("arguments stay whole, logged as a command line")
            << printArgumentsScript << QStringList{"plain", "two words", "a \"quote\" inside", "\"", "\" b", "last"}
            << "plain \"two words\" \"a \"\"\"quote\"\"\" inside\" \"\"\"\"\" \"\"\"\" b\" last"
            << QStringList{"STDOUT: [plain]", "STDOUT: [two words]", "STDOUT: [a \"quote\" inside]",
                           "STDOUT: [\"]",    "STDOUT: [\" b]",      "STDOUT: [last]"};
    // Calling QString::arg() on text that already holds the output would replace the %1 or %2 in
    // it.
    QTest::newRow("placeholders in the output kept")
            << QByteArray("echo '%1 %2'\n") << QStringList() << "" << QStringList{"STDOUT: %1 %2"};
    // With the input left open, read and cat would block and the run would not end; here both meet
    // the end of input at once.
    QTest::newRow("input is closed, no waiting")
            << QByteArray("if read line; then echo \"read $line\"; else echo 'end of input'; fi\ncat\n")
            << QStringList() << "" << QStringList{"STDOUT: end of input"};
    // $$ is the shell's own process id, so the program dies by a signal and no exit code line is
    // expected.
    QTest::newRow("crash reported") << QByteArray("kill -KILL $$\n") << QStringList() << ""
                                    << QStringList{"PROCESS ERROR: Process crashed"};
}

void tst_ProgramRun::run()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, arguments);
    QFETCH(QString, loggedArguments);
    QFETCH(QStringList, logged);

    writeScript(QStringLiteral("folder with blanks/tool"), script);
    const QString program = path(QStringLiteral("folder with blanks/tool"));

    m_handler->run(program, arguments);

    // One call fills both markers, so a %2 inside the path would stay as it is. Without arguments
    // the line still ends in the blank after the closing quote.
    const QString runLine = QStringLiteral("FH_RUN: \"%1\" %2").arg(program, loggedArguments);
    QCOMPARE(m_log->lines(), QStringList(runLine) + logged);
    // What the log shows is what the arguments were.
    QCOMPARE(QProcess::splitCommand(loggedArguments), arguments);
}

void tst_ProgramRun::runBundle_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("executable");

    QTest::newRow("bundle runs its executable") << QStringList{"Tool.app/Contents/MacOS/Tool"} << "Tool.app"
                                                << "Tool.app/Contents/MacOS/Tool";
    QTest::newRow("dotted bundle: name up to the first dot")
            << QStringList{"My.Tool.app/Contents/MacOS/My"} << "My.Tool.app"
            << "My.Tool.app/Contents/MacOS/My";
    // The suffix alone does not make a bundle: here the path is a file, not a folder.
    QTest::newRow("plain file named .app runs as it is") << QStringList{"plain.app"} << "plain.app"
                                                         << "plain.app";
    QTest::newRow("other suffix runs as it is")
            << QStringList{"Tool.App/Contents/MacOS/Tool", "Tool.App/run"} << "Tool.App/run"
            << "Tool.App/run";
}

void tst_ProgramRun::runBundle()
{
    QFETCH(QStringList, layout);
    QFETCH(QString, command);
    QFETCH(QString, executable);

    for (const QString &file : layout)
        writeScript(file, "echo \"$(basename \"$0\") ran with $1\"\n");

    // The script prints the name it was started under, so choosing another file of the layout
    // shows in the output as well as in the run line.
    m_handler->run(path(command), {QStringLiteral("x")});

    const QString name = QFileInfo(executable).fileName();
    QCOMPARE(m_log->lines(),
             (QStringList{QStringLiteral("FH_RUN: \"%1\" x").arg(path(executable)),
                          QStringLiteral("STDOUT: %1 ran with x").arg(name)}));
}

void tst_ProgramRun::runMissingProgram()
{
    m_handler->run(path(QStringLiteral("missing")), {});
    QCOMPARE(m_log->lines().size(), 2);
    QVERIFY2(m_log->lines().at(1).startsWith(QLatin1String("PROCESS ERROR: ")), qPrintable(m_log->lines().at(1)));
    QVERIFY(m_log->lines().at(1).size() > int(qstrlen("PROCESS ERROR: ")));
}

void tst_ProgramRun::dryRunStartsNothing()
{
    // The script would leave a file named ran beside itself, which betrays a start even if the log
    // showed none.
    writeScript(QStringLiteral("tool"), "touch \"$(dirname \"$0\")/ran\"\n");
    m_handler->setDryRun(true);
    m_handler->run(path(QStringLiteral("tool")), {QStringLiteral("a"), QStringLiteral("b")});
    QCOMPARE(m_log->lines(), QStringList(QStringLiteral("FH_RUN: \"%1\" a b").arg(path(QStringLiteral("tool")))));
    QVERIFY(!QFile::exists(path(QStringLiteral("ran"))));
}

QTEST_GUILESS_MAIN(tst_ProgramRun)
#include "tst_programrun.moc"
