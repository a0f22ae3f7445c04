/*
 * Checks how log lines get from the code that logs them into a file, and how the file log deals
 * with a path that is already occupied. LogHandler registers itself as the global instance and
 * emits message for a line; FileLog::log, connected to that signal or called directly, writes it.
 * Where a test compares the finished file, the FileLog sits in an inner scope, because its
 * destruction completes the content before it is read back. The last test instead points standard
 * error at a file to see what messageHandler prints.
 */
#include <QtTest>

#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/filelog.h"
#include "log/loghandler.h"
#include "log/messagehandler.h"
#include "testsupport.h"

class tst_Log : public QObject
{
    Q_OBJECT

private slots:
    void linesAsTheyAre_data();
    void linesAsTheyAre();
    void truncatedAtStart();
    void linesReachTheFileWhileItIsOpen();
    void queuedLinesFromAnotherThreadReachTheFile();
    void linesFromTwoThreadsAtOnceReachTheFile();
    void unwritableFolderIsReported();
    void pathThatCannotBeReplacedSendsTheLogBeside();
    void plantedPathIsReplacedNotFollowed_data();
    void plantedPathIsReplacedNotFollowed();
    void handlerInstance();
    void toolkitMessagesGoToStandardErrorAsTheyAre();
};

void tst_Log::linesAsTheyAre_data()
{
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("one line") << QStringList{"FH_COPY: a -> b"} << QByteArray("FH_COPY: a -> b\n");
    // No text can start a line of its own, nor end one early for a reader
    // that splits at other breaks; backslashes stay as they are.
    QTest::newRow("line breaks escaped") << QStringList{"FH_COPY: a\nERROR: forged -> b\r\n"}
                                         << QByteArray("FH_COPY: a\\nERROR: forged -> b\\r\\n\n");
    QTest::newRow("other control characters escaped")
            << QStringList{QString("tab\there, bell\a, escape\x1b[2J, delete\x7f, ") + QChar(0x85) + QChar(0x2028)
                           + QChar(0x2029)}
            << QByteArray("tab\\there, bell\\x07, escape\\x1b[2J, delete\\x7f, \\x85\\u2028\\u2029\n");
    // The backslash itself is not escaped, so a typed \n and an escaped line break look alike in
    // the file.
    QTest::newRow("backslashes as they are") << QStringList{"C:\\new\\x41"} << QByteArray("C:\\new\\x41\n");
    QTest::newRow("empty message") << QStringList{"x", "", "y"} << QByteArray("x\n\ny\n");
    QTest::newRow("UTF-8") << QStringList{"ERROR: Zürich ✓"} << QString("ERROR: Zürich ✓\n").toUtf8();
}

void tst_Log::linesAsTheyAre()
{
    QFETCH(QStringList, messages);
    QFETCH(QByteArray, content);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath("Installer.log");
    {
        FileLog fileLog(path);
        for (const QString &message : messages)
            fileLog.log(message);
    }
    QCOMPARE(readWholeFile(path), content);
}

// A crash must leave the log up to the moment before it: lines reach the
// file within a second, and the line that names the product stays first.
void tst_Log::linesReachTheFileWhileItIsOpen()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath("Installer.log");
    FileLog fileLog(path);
    // From here on lines are held back until writeFirst() puts its own line ahead of them.
    fileLog.holdLines();
    fileLog.log("PROCESS ERROR: a finder while loading");
    // qWait() runs the event loop, so a timed write due in these 700 ms would happen; the file has
    // to stay empty all the same.
    QTest::qWait(700);
    QCOMPARE(readWholeFile(path), QByteArray());

    fileLog.writeFirst("Installer: Demo 1.0");
    fileLog.log("FH_COPY: a -> b");
    // The log is still open, so the content has to come from a write while running, not from
    // closing. The macro keeps the event loop going while it polls.
    QTRY_COMPARE_WITH_TIMEOUT(
            readWholeFile(path),
            QByteArray("Installer: Demo 1.0\nPROCESS ERROR: a finder while loading\nFH_COPY: a -> b\n"), 1000);
}

void tst_Log::truncatedAtStart()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath("Installer.log");
    QVERIFY(writeWholeFile(path, "an older run\n"));
    {
        FileLog fileLog(path);
        fileLog.log("new");
    }
    QCOMPARE(readWholeFile(path), QByteArray("new\n"));
}

// A line logged on another thread is delivered only by the main thread's
// event loop; lines still in flight when the log closes must not be lost.
void tst_Log::queuedLinesFromAnotherThreadReachTheFile()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath("Installer.log");
    {
        // Declared before the handler and so destroyed after it: calls still queued for the log
        // outlive their sender and have to be written during the log's destruction.
        FileLog fileLog(path);
        LogHandler handler;
        connect(&handler, &LogHandler::message, &fileLog, &FileLog::log, Qt::QueuedConnection);

        QThread *worker = QThread::create([] {
            for (int i = 0; i < 100; ++i)
                LogHandler::instance()->log(QString("line %1").arg(i));
        });
        worker->start();
        // wait() blocks without running the event loop, so the 100 lines stay queued, and the line
        // from main, queued as well, comes behind them.
        QVERIFY(worker->wait(10000));
        delete worker;
        handler.log("from main");
    }
    QStringList expected;
    for (int i = 0; i < 100; ++i)
        expected << QString("line %1").arg(i);
    expected << "from main"
             << "";
    QCOMPARE(QString::fromUtf8(readWholeFile(path)).split('\n'), expected);
}

// The program hands every line to the log on the thread that logs it: two
// threads logging at once lose no line and keep each one's order.
void tst_Log::linesFromTwoThreadsAtOnceReachTheFile()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath("Installer.log");
    const int count = 20000;
    {
        FileLog fileLog(path);
        LogHandler handler;
        // A direct connection runs FileLog::log in the thread that emits, so both loops can be
        // inside it at the same time and it has to guard its own state.
        connect(&handler, &LogHandler::message, &fileLog, &FileLog::log, Qt::DirectConnection);
        QThread *worker = QThread::create([] {
            for (int i = 0; i < count; ++i)
                LogHandler::instance()->log(QString("worker %1").arg(i));
        });
        worker->start();
        for (int i = 0; i < count; ++i)
            handler.log(QString("main %1").arg(i));
        QVERIFY(worker->wait(10000));
        delete worker;
    }
    const QStringList lines = QString::fromUtf8(readWholeFile(path)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2 * count);
    for (const QString &who : {QString("main"), QString("worker")}) {
        QStringList expected;
        for (int i = 0; i < count; ++i)
            expected << QString("%1 %2").arg(who).arg(i);
        // The filter keeps the file's order, so each thread's lines are compared in sequence,
        // while how the two interleave is left open.
        QCOMPARE(lines.filter(QRegularExpression("^" + who + " ")), expected);
    }
}

void tst_Log::unwritableFolderIsReported()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    // The tests run as root, which may write anywhere: a folder that does not
    // exist is the folder nobody can write into.
    const QString path = dir.filePath("missing/Installer.log");
    {
        FileLog fileLog(path);
        QVERIFY(!fileLog.isOpen());
        QVERIFY(fileLog.path().isEmpty());
        QVERIFY(!fileLog.openError().isEmpty());
        fileLog.log("lost");
    }
    QVERIFY(!QFileInfo::exists(path));
}

// A folder at the log's path (another user's, in a shared temporary folder)
// is neither removed nor silences the log: it goes beside it, under a name
// of its own, made afresh even when that name is taken too.
void tst_Log::pathThatCannotBeReplacedSendsTheLogBeside()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath("Installer.log");
    // A folder with something in it cannot be removed by a plain rmdir, and its content shows
    // later that it was left alone.
    QVERIFY(QDir().mkpath(path + "/inside"));
    const QString byPid = dir.filePath(QString("Installer-%1.log").arg(::getpid()));

    // The first pass leaves the file named after the process id behind; the second swaps it for a
    // dangling link, so a log opened through that name would create victim.
    for (const bool pidNameTaken : {false, true}) {
        if (pidNameTaken)
            QVERIFY(QFile::remove(byPid) && QFile::link(dir.filePath("victim"), byPid));
        QString written;
        {
            FileLog fileLog(path);
            QVERIFY(fileLog.isOpen());
            // An open log can still carry an error: it tells why the wanted path was not used,
            // here that it is a directory.
            QCOMPARE(fileLog.openError(), QString::fromLocal8Bit(std::strerror(EISDIR)));
            written = fileLog.path();
            fileLog.log("ours");
        }
        QVERIFY(QFileInfo(path + "/inside").isDir());
        if (pidNameTaken) {
            // With the shorter name taken, six more word characters follow the process id, as in
            // Installer-4711-aB3xYz.log. The folder part is escaped since it may hold characters
            // special to the pattern.
            QVERIFY2(QRegularExpression(QRegularExpression::escape(dir.filePath("Installer-"))
                                        + QString("%1-\\w{6}\\.log$").arg(::getpid()))
                             .match(written)
                             .hasMatch(),
                     qPrintable(written));
            QVERIFY(!QFileInfo::exists(dir.filePath("victim")));
        } else {
            QCOMPARE(written, byPid);
        }
        QCOMPARE(readWholeFile(written), QByteArray("ours\n"));
        QCOMPARE(QFileInfo(written).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
    }
}

void tst_Log::plantedPathIsReplacedNotFollowed_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("symbolic link") << "symlink";
    QTest::newRow("hard link") << "hardlink";
    QTest::newRow("someone else's file") << "foreign";
    QTest::newRow("dangling symbolic link") << "dangling";
}

void tst_Log::plantedPathIsReplacedNotFollowed()
{
    QFETCH(QString, planted);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString victim = dir.filePath("system-file");
    const QByteArray precious("must survive\n");
    // Truncating the planted path in place would empty this file through the symbolic or the hard
    // link.
    QVERIFY(writeWholeFile(victim, precious));
    const QString path = dir.filePath("Installer.log");
    const QByteArray nativePath = QFile::encodeName(path);

    if (planted == "symlink") {
        QVERIFY(QFile::link(victim, path));
    } else if (planted == "hardlink") {
        QCOMPARE(::link(QFile::encodeName(victim).constData(), nativePath.constData()), 0);
    } else if (planted == "dangling") {
        // Creating a file through a dangling link makes its target, so if would-be-created exists
        // afterwards, the link was followed.
        QVERIFY(QFile::link(dir.filePath("would-be-created"), path));
    } else {
        QVERIFY(writeWholeFile(path, precious));
        if (::geteuid() != 0)
            QSKIP("only root can plant a file owned by someone else");
        QCOMPARE(::chown(nativePath.constData(), 65534, 65534), 0);
    }

    {
        FileLog fileLog(path);
        fileLog.log("ours");
    }
    QCOMPARE(readWholeFile(victim), precious);
    QVERIFY(!QFileInfo::exists(dir.filePath("would-be-created")));
    struct stat info;
    // lstat() looks at the entry itself, where stat() would follow a link. A hard link is a
    // regular file too, so it takes the link count of 1 to rule it out, and the owner to rule out
    // the foreign file.
    QCOMPARE(::lstat(nativePath.constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(info.st_nlink, nlink_t(1));
    QCOMPARE(info.st_uid, ::geteuid());
    QCOMPARE(readWholeFile(path), QByteArray("ours\n"));
}

void tst_Log::handlerInstance()
{
    // Holds only as long as the tests before this one have destroyed their own handlers.
    QVERIFY(!LogHandler::instance());
    {
        LogHandler handler;
        QCOMPARE(LogHandler::instance(), &handler);
        QSignalSpy messages(&handler, &LogHandler::message);
        logLine("through the global instance");
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QString("through the global instance"));
    }
    QVERIFY(!LogHandler::instance());
    logLine("no handler: dropped without a crash");
}

// The toolkit's messages reach standard error as UTF-8, whatever their type,
// without a line break of their own.
void tst_Log::toolkitMessagesGoToStandardErrorAsTheyAre()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath("stderr");
    const int captured = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(captured >= 0);
    // Bytes still buffered from earlier output would otherwise end up in the captured file.
    fflush(stderr);
    const int savedStandardError = ::dup(STDERR_FILENO);
    ::dup2(captured, STDERR_FILENO);
    ::close(captured);

    const QtMessageHandler previous = qInstallMessageHandler(messageHandler);
    qWarning("one");
    qDebug("two");
    qCritical("Zürich ✓");
    // The earlier handler comes back before the comparison, so later messages take their usual
    // way.
    qInstallMessageHandler(previous);

    // Flushed while the descriptor still points at the file: anything left in the buffer would go
    // to the real standard error.
    fflush(stderr);
    ::dup2(savedStandardError, STDERR_FILENO);
    ::close(savedStandardError);
    QCOMPARE(readWholeFile(path), QString("onetwoZürich ✓").toUtf8());
}

// Sets up a core application, which gives qWait() its event loop without needing a display.
QTEST_GUILESS_MAIN(tst_Log)
#include "tst_log.moc"
