/*
 * Runs a FileHandler against real temporary folders and compares three things: the folder tree as
 * text lines, the lines logged, and the message thrown. Before each test, and each row of its
 * table, init() makes a new folder, log capture and handler, while the stand for the system root
 * is made once and shared. Tests describe the starting tree to buildTree, make the change, often
 * through thrownBy, and read the tree back with describeTree. In these lines "name/" is a folder,
 * "name=text" a file with its content and "name->target" a link. "{d}" stands for the test folder,
 * whose name differs each time.
 */
#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "files/filehandler.h"
#include "filetree.h"
#include "logcapture.h"
#include "testsupport.h"

// Lets a table row name the call to make, which dryRunChangesNothing() then picks in its switch.
// The two kinds of link are separate values because their log lines differ.
enum class Operation {
    Copy,
    DeleteFolder,
    CreateFolder,
    CreateSymlink,
    CreateAlias,
    DeleteFile,
    DeleteLink,
    WriteFile,
    Run
};
// Test columns store their values in a QVariant, which needs the type declared. The same goes for
// the other enums and the function type used in tables.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(FileHandler::FolderRemoval)
using FileChange = std::function<void(FileHandler &, const QString &)>;
// With a function as a column, a row can hold several calls in a given order, which a single enum
// value could not express.
Q_DECLARE_METATYPE(FileChange)

static const QString nothingThrown = QStringLiteral("<nothing thrown>");

// The message an operation throws, or nothingThrown.
static QString thrownBy(const std::function<void()> &operation)
{
    // FileHandler reports failures by throwing a QString, so only that type is caught. An
    // exception of another type passes through and fails the test.
    try {
        operation();
    } catch (const QString &message) {
        return message;
    }
    // A text no operation uses as its message, so that "threw an empty message" and "threw
    // nothing" stay different.
    return nothingThrown;
}

// Keeps writes of this process below `bytes` for its lifetime, as a full disk
// would: writes beyond it fail instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    // Takes effect for the whole process, log and test output included when those go to files.
    // Keep the object's scope as short as the one operation it is meant for.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Set before the limit is lowered. The signal's default action ends the process, so a
        // write between the two steps must not find it still in force.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limited = m_previous;
        // Only the soft limit is lowered. A process without root's rights may raise its soft limit
        // up to the hard one, but could not raise a lowered hard limit again, and the destructor
        // needs the way back.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        // In the reverse order of the constructor: the signal stays ignored until large writes are
        // allowed again.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    // The values found on entry, put back as they were; a limit that was already set outside the
    // test stays in force.
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

// QtTest finds initTestCase, init and cleanup by their names, so they run at their times although
// two tests are declared before them. A handler in one test cannot carry its settings, such as a
// dry run or a set-aside, into the next.
class tst_FileHandler : public QObject
{
    Q_OBJECT

private slots:
    void setAsideKeepsWhatARunReplaces_data();
    void setAsideKeepsWhatARunReplaces();
    void initTestCase();
    void init();
    void cleanup();

    void dryRunChangesNothing_data();
    void dryRunChangesNothing();
    void dryRunStillReadsAndFinds();

    void copyFile_data();
    void copyFile();
    void copyFileFromOtherFileSystem();
    void copyOntoExisting_data();
    void copyOntoExisting();
    void copyFolder();
    void copyFolderEndsOnLinkLoops();
    void copyFolderFailsWhenAnEntryFails();
    void modesGivenWhateverTheMaskSays_data();
    void modesGivenWhateverTheMaskSays();
    void copyRefused_data();
    void copyRefused();
    void entryInTheWay_data();
    void entryInTheWay();
    void movedAsidePastNamesTheRunPlaces();
    void linkOnTheWayIsRefused_data();
    void linkOnTheWayIsRefused();
    void standardFoldersStay();
    void folderMadeAgainBetweenChanges();
    void sourceFolderReplacedBetweenCopies();
    void systemLinksAtTheRootAreFollowed();
    void programBehindALinkIsNotRun();
    void standardFolderSpeltOtherwiseStays();

    void deleteFolder_data();
    void deleteFolder();
    void deleteFolderCleanup_data();
    void deleteFolderCleanup();
    void deleteFolderCleanupStopsAtStandardFolders_data();
    void deleteFolderCleanupStopsAtStandardFolders();
    void deleteFolderNeverReachesThroughLinks();

    void createFolder_data();
    void createFolder();
    void createFolderFailure();
    void createSymlink_data();
    void createSymlink();

    void deleteFileAndLink_data();
    void deleteFileAndLink();

    void readFile();
    void writeFile();
    void writeFileFailure_data();
    void writeFileFailure();

    void size_data();
    void size();

private:
    // Gives the absolute path of an entry in the test folder, which is how the tests name files to
    // the handler, while the tree lines stay relative.
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    // Replaces "{d}" with the test folder.
    QString expand(const QString &text) const { return QString(text).replace(QLatin1String("{d}"), m_dir->path()); }
    // Expands each line of an expected log or tree. It works on a copy, so lists shared by several
    // rows keep their "{d}".
    QStringList expand(const QStringList &texts) const
    {
        QStringList expanded;
        for (const QString &text : texts)
            expanded.append(expand(text));
        return expanded;
    }
    // Lists hidden entries too, so leftovers under a dotted name cannot go unnoticed: the
    // set-aside rows count on seeing .installer-aside-t-0 here.
    QStringList tree() const { return describeTree(m_dir->path()); }

    // The standard folders lie below it; cleanup must stop at them.
    std::unique_ptr<QTemporaryDir> m_systemRoot;
    // One folder for each test or row. Every path the handler gets from path() lies in it, and it
    // is removed with all its contents in cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<FileHandler> m_handler;
};

namespace {

// Numbers places in the order they are met, as a run's journal numbers
// those it did not foresee, and keeps the user's entries moved aside.
class NumberingSetAside : public SetAside
{
public:
    // The "t" is the run's part of the names: entries go aside as .installer-aside-t-0,
    // .installer-aside-t-1 and so on.
    NumberingSetAside()
        : SetAside("t")
    {
    }
    // The same path gets the same number however often it is asked for. The first place asked
    // about gets 0, the next new one 1, and the expected names in the table follow from that.
    int placeIndex(const QString &path) override
    {
        if (!places.contains(path))
            places.append(path);
        return int(places.indexOf(path));
    }
    // Records the place's number and the new name as one text, such as "0 user.before-install".
    // The file's status is of no interest to these tests.
    bool noteUserAside(int index, const QByteArray &name, const struct stat &) override
    {
        userAsides.append(QString::number(index) + ' ' + QString::fromLatin1(name));
        return true;
    }
    // The list is the numbering: an entry's position is its number, so nothing may be removed or
    // reordered.
    QStringList places;
    QStringList userAsides;
};

} // namespace

void tst_FileHandler::setAsideKeepsWhatARunReplaces_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<FileChange>("change");
    QTest::addColumn<QStringList>("result");
    // Only entries that the handler takes for the user's are expected here. The product's own go
    // aside without being noted, so their rows have an empty list.
    QTest::addColumn<QStringList>("userAsides");

    using Change = FileChange;
    // "app/placed" counts as the product's by the test's rule and is the first place met, so the
    // old file ends as .installer-aside-t-0 in the same folder, and the new one takes its name.
    QTest::newRow("a product file replaced")
            << QStringList{"src=new", "app/placed=old"}
            << Change([](FileHandler &files, const QString &d) { files.copy(d + "/src", d + "/app/placed"); })
            << QStringList{"app/", "app/.installer-aside-t-0=old", "app/placed=new", "src=new"} << QStringList{};
    // The second copy replaces a file that the first one made. There is nothing from before the
    // run to bring back, so no aside entry appears, although the place held a file.
    QTest::newRow("what the run made is replaced without a trace")
            << QStringList{"src=new", "other=other", "app/"} << Change([](FileHandler &files, const QString &d) {
                   files.copy(d + "/other", d + "/app/placed");
                   files.copy(d + "/src", d + "/app/placed");
               })
            << QStringList{"app/", "app/placed=new", "other=other", "src=new"} << QStringList{};
    // The path ends in "/user", which the test's rule calls the user's. It gets a name the user
    // can find and not a hidden one, and is noted under place 0.
    QTest::newRow("a user's file moved aside, noted first")
            << QStringList{"src=new", "app/user=mine"}
            << Change([](FileHandler &files, const QString &d) { files.copy(d + "/src", d + "/app/user"); })
            << QStringList{"app/", "app/user.before-install=mine", "app/user=new", "src=new"}
            << QStringList{"0 user.before-install"};
    // The link itself is moved, with its text unchanged. That it points to nothing shows that its
    // target was not looked up.
    QTest::newRow("a link at the place")
            << QStringList{"src=new", "app/link->elsewhere"}
            << Change([](FileHandler &files, const QString &d) { files.copy(d + "/src", d + "/app/link"); })
            << QStringList{"app/", "app/.installer-aside-t-0->elsewhere", "app/link=new", "src=new"} << QStringList{};
    // Each removal has its own place, so the file gets 0 and the link 1. The last call removes
    // something that does not exist, which is no error and leaves no aside entry.
    QTest::newRow("files and links removed")
            << QStringList{"app/a=a", "app/l->a"} << Change([](FileHandler &files, const QString &d) {
                   files.deleteFile(d + "/app/a");
                   files.deleteLink(d + "/app/l");
                   files.deleteFile(d + "/app/gone");
               })
            << QStringList{"app/", "app/.installer-aside-t-0=a", "app/.installer-aside-t-1->a"} << QStringList{};
    // The folder keeps its contents, the hidden file included, under its new name. Contents are
    // not given numbers of their own.
    QTest::newRow("a folder copied whole goes aside whole")
            << QStringList{"app/Tool.app/x=x", "app/Tool.app/.hidden=h"}
            << Change([](FileHandler &files, const QString &d) { files.deleteCopiedFolder(d + "/app/Tool.app"); })
            << QStringList{"app/", "app/.installer-aside-t-0/", "app/.installer-aside-t-0/.hidden=h",
                           "app/.installer-aside-t-0/x=x"}
            << QStringList{};
    // A folder that holds nothing but what the run moved aside is empty to
    // it, and goes aside too, up through the parents a cleanup removes.
    QTest::newRow("folders emptied by the run go aside, with their parents")
            << QStringList{"app/sub/a=a", "stays=s"} << Change([](FileHandler &files, const QString &d) {
                   // The numbers show the order: a goes aside as 0 inside sub, sub as 1 inside
                   // app, and app as 2 at the top. Each later move takes the earlier ones along,
                   // which gives the nesting in the result. The cleanup ends there because "stays"
                   // holds the folder above.
                   files.deleteFile(d + "/app/sub/a");
                   files.deleteFolder(d + "/app/sub", FileHandler::CleanupEmptyParents);
               })
            << QStringList{".installer-aside-t-2/", ".installer-aside-t-2/.installer-aside-t-1/",
                           ".installer-aside-t-2/.installer-aside-t-1/.installer-aside-t-0=a", "stays=s"}
            << QStringList{};
    // The aside entry does not count as content but "mine" does, so app is not empty and neither
    // it nor a parent goes.
    QTest::newRow("a folder with the user's file in it stays")
            << QStringList{"app/a=a", "app/mine=mine"} << Change([](FileHandler &files, const QString &d) {
                   files.deleteFile(d + "/app/a");
                   files.deleteFolder(d + "/app", FileHandler::CleanupEmptyParents);
               })
            << QStringList{"app/", "app/.installer-aside-t-0=a", "app/mine=mine"} << QStringList{};
}

// In a run that can be put back, nothing the run replaces or removes is
// destroyed: it is moved aside in its folder, under the name of its place.
void tst_FileHandler::setAsideKeepsWhatARunReplaces()
{
    QFETCH(QStringList, setup);
    QFETCH(FileChange, change);
    QFETCH(QStringList, result);
    QFETCH(QStringList, userAsides);

    QVERIFY(buildTree(m_dir->path(), setup));
    // Shared between the handler and this function, which reads the recorded names after the
    // change.
    const auto setAside = std::make_shared<NumberingSetAside>();
    m_handler->setSetAside(setAside);
    // Stands in for the product's record: all paths are the product's except those ending in
    // "/user". It is asked about full paths.
    m_handler->setPlacedByProduct([this](const QString &entry, bool) { return !entry.endsWith("/user"); });
    // Whatever the change throws becomes the compared text, so a failure shows the handler's
    // message and not a stray exception.
    QCOMPARE(thrownBy([&] { change(*m_handler, m_dir->path()); }), nothingThrown);
    QCOMPARE(tree(), result);
    QCOMPARE(setAside->userAsides, userAsides);
}

void tst_FileHandler::initTestCase()
{
    // The standard folders are fixed at their first use, so this comes first.
    m_systemRoot = std::make_unique<QTemporaryDir>();
    // Checked before the path is used: with an invalid folder the variable below would be set to
    // nothing useful for the whole program.
    QVERIFY2(m_systemRoot->isValid(), qPrintable(m_systemRoot->errorString()));
    // From here on the standard folders lie below this folder, such as its "Applications". The
    // name is passed as the bytes the file system uses.
    qputenv("INSTALLER_SYSTEM_ROOT", QFile::encodeName(m_systemRoot->path()));
}

void tst_FileHandler::init()
{
    // Runs before each row and not only before each function, so rows cannot see each other's
    // files.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    // In place before the handler exists, so that no line the handler logs can be missed.
    m_log = std::make_unique<LogCapture>();
    m_handler = std::make_unique<FileHandler>();
}

void tst_FileHandler::cleanup()
{
    // In the reverse order of init(): the handler goes first, as it may still hold a folder open
    // that the last line removes.
    m_handler.reset();
    m_log.reset();
    m_dir.reset();
}

void tst_FileHandler::dryRunChangesNothing_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // A dry run still logs what it would do, one line for each operation. "{d}" is filled in by
    // the test.
    QTest::addColumn<QString>("logged");

    QTest::newRow("copy") << Operation::Copy << "file.txt"
                          << "copy.txt"
                          << "FH_COPY: {d}/file.txt -> {d}/copy.txt";
    // Shows that only the request is logged. A real copy onto a folder would go on to remove it or
    // move it aside, with a line of its own.
    QTest::newRow("copy onto a folder logs no removal") << Operation::Copy << "file.txt"
                                                        << "folder"
                                                        << "FH_COPY: {d}/file.txt -> {d}/folder";
    QTest::newRow("delete folder") << Operation::DeleteFolder << "folder"
                                   << ""
                                   << "FH_DELETE_FOLDER: {d}/folder";
    QTest::newRow("create folder") << Operation::CreateFolder << "new/deep"
                                   << ""
                                   << "FH_CREATE_FOLDER: {d}/new/deep";
    // In the row, first is the link and second its target, the order of the log line. createLink()
    // takes them the other way round.
    QTest::newRow("symbolic link: link, type, target") << Operation::CreateSymlink << "file.txt"
                                                       << "folder"
                                                       << "FH_CREATE_LINK: {d}/file.txt (symlink) -> {d}/folder";
    QTest::newRow("alias") << Operation::CreateAlias << "alias"
                           << "file.txt"
                           << "FH_CREATE_LINK: {d}/alias (alias) -> {d}/file.txt";
    QTest::newRow("delete file") << Operation::DeleteFile << "file.txt"
                                 << ""
                                 << "FH_DELETE_FILE: {d}/file.txt";
    // Outside a dry run a missing file is no failure either, so the row shows that both behave
    // alike.
    QTest::newRow("delete missing file throws nothing") << Operation::DeleteFile << "missing"
                                                        << ""
                                                        << "FH_DELETE_FILE: {d}/missing";
    QTest::newRow("delete link") << Operation::DeleteLink << "link"
                                 << ""
                                 << "FH_DELETE_LINK: {d}/link";
    QTest::newRow("write file") << Operation::WriteFile << "file.txt"
                                << ""
                                << "FH_WRITE_FILE: {d}/file.txt";
    // Were the script started, it would create "made" next to itself and the tree comparison would
    // show it. The program's path is quoted in the log, the argument is not.
    QTest::newRow("run starts nothing") << Operation::Run << "script.sh"
                                        << "made"
                                        << "FH_RUN: \"{d}/script.sh\" made";
}

void tst_FileHandler::dryRunChangesNothing()
{
    QFETCH(Operation, operation);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, logged);

    // The tree has something for each operation to destroy: a file with old text, a folder with
    // contents, a link and a script that leaves a trace.
    QVERIFY(buildTree(m_dir->path(),
                      {"file.txt=old", "folder/sub/inner.txt=x", "link->file.txt",
                       "script.sh=#!/bin/sh\ntouch \"$(dirname \"$0\")/$1\"\n"}));
    // The script must be able to run, or its not running would prove nothing about the dry run.
    QVERIFY(QFile::setPermissions(path("script.sh"), QFile::ReadOwner | QFile::ExeOwner));
    const QStringList before = tree();
    m_handler->setDryRun(true);

    const QString a = path(first);
    // Rows with one operand leave second empty. The cases that use b are the copy and the two
    // links; Run passes second itself.
    const QString b = path(second);
    const QString thrown = thrownBy([&] {
        switch (operation) {
        case Operation::Copy:
            m_handler->copy(a, b);
            break;
        case Operation::DeleteFolder:
            // Asked to remove the most it can, contents and empty parents, so that a dry run that
            // lets something through would be seen.
            m_handler->deleteFolder(a, FileHandler::Recursive | FileHandler::CleanupEmptyParents);
            break;
        case Operation::CreateFolder:
            m_handler->createFolder(a, false);
            break;
        case Operation::CreateSymlink:
            m_handler->createLink(b, a, FileHandler::Symlink);
            break;
        case Operation::CreateAlias:
            m_handler->createLink(b, a, FileHandler::Alias);
            break;
        case Operation::DeleteFile:
            m_handler->deleteFile(a);
            break;
        case Operation::DeleteLink:
            m_handler->deleteLink(a);
            break;
        case Operation::WriteFile:
            // The text differs from the "old" in the file, so that a write would show in the tree.
            m_handler->writeFile(a, "new", QFile::ReadOwner);
            break;
        case Operation::Run:
            // A bare name and not a path, because the script joins its argument to its own folder.
            m_handler->run(a, {second});
            break;
        }
    });

    QCOMPARE(thrown, nothingThrown);
    // The full list is compared, so an extra line fails as much as a missing one.
    QCOMPARE(m_log->lines(), QStringList(expand(logged)));
    QCOMPARE(tree(), before);
}

void tst_FileHandler::dryRunStillReadsAndFinds()
{
    QVERIFY(buildTree(m_dir->path(), {"file.txt=content"}));
    m_handler->setDryRun(true);
    // In a dry run exists() says yes even to a path that is not there. The same question after the
    // dry run is switched off gets the true answer.
    QVERIFY(m_handler->exists(path("missing")));
    // Reading changes nothing and so is really done: callers get the content, not an empty text.
    QCOMPARE(m_handler->readFile(path("file.txt")), QByteArray("content"));
    // The seven bytes of "content". The log comparison below also shows that asking for a size
    // logs nothing.
    QCOMPARE(m_handler->size(path("file.txt")), qint64(7));
    QCOMPARE(m_log->lines(), QStringList(expand("FH_READ_FILE: {d}/file.txt")));

    // The setting can be taken back on the same handler, and the very next question is answered
    // from the disk again.
    m_handler->setDryRun(false);
    QVERIFY(m_handler->exists(path("file.txt")));
    QVERIFY(!m_handler->exists(path("missing")));
}

void tst_FileHandler::copyFile_data()
{
    QTest::addColumn<int>("size");
    // 3145745 bytes. The 17 beyond the round number leave an uneven rest, which shows a copy that
    // handles full blocks alone.
    QTest::newRow("larger than a read buffer") << 3 * 1024 * 1024 + 17;
    // Copied in pieces that go on to the disk one by one; the last is short.
    QTest::newRow("several pieces") << 2 * 8 * 1024 * 1024 + 17;
}

void tst_FileHandler::copyFile()
{
    QFETCH(int, size);
    // With a pattern that shows misplaced blocks.
    QByteArray data;
    // The content is "0 1 2 3 " and so on, different at each position, so that swapped or repeated
    // blocks are noticed. The loop ends after the number that reaches the size, so the file may be
    // a few bytes longer than asked.
    for (int i = 0; data.size() < size; ++i)
        data.append(QByteArray::number(i)).append(' ');
    QVERIFY(writeWholeFile(path("source.bin"), data));
    // Qt reports the owner's rights and those of the current user apart. The comparison below is
    // for equality, so both sets have to be named.
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
            | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup;
    QVERIFY(QFile::setPermissions(path("source.bin"), permissions));

    m_handler->copy(path("source.bin"), path("copy.bin"));

    QCOMPARE(readWholeFile(path("copy.bin")), data);
    // The copy takes the source's mode, the execute bits included. There are no write rights for
    // group or others here, as the handler would drop those.
    QCOMPARE(QFileInfo(path("copy.bin")).permissions(), permissions);
    QCOMPARE(m_log->lines(), QStringList(expand("FH_COPY: {d}/source.bin -> {d}/copy.bin")));
}

void tst_FileHandler::copyFileFromOtherFileSystem()
{
    // The kernel copy refuses files of another file system (and those of
    // /proc claim a size of 0); the plain read and write must take over.
    m_handler->copy(QStringLiteral("/proc/self/status"), path("status"));
    // Only the start is compared, as the text describes the running process and changes between
    // two readings. An empty copy, the likely result of trusting the size, fails this check.
    QVERIFY(readWholeFile(path("status")).startsWith("Name:"));
}

void tst_FileHandler::copyOntoExisting_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("source");
    // Each row expects one line: replacing a link at the destination is not logged as a removal.
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<QStringList>("result");

    const QStringList fileCopied{"FH_COPY: {d}/source.txt -> {d}/destination"};
    // Opening the destination for writing, or asking whether it is a folder, would follow the
    // link. The link has to be replaced by a file, with the folder it pointed to left alone.
    QTest::newRow("link to an outside folder replaced, the folder kept")
            << QStringList{"outside/precious.txt=keep", "destination->outside"} << "source.txt" << fileCopied
            << QStringList{"destination=new", "outside/", "outside/precious.txt=keep", "source.txt=new"};
    // A write through the link would put "new" into outside.txt. The expected tree keeps "keep"
    // there.
    QTest::newRow("link to an outside file replaced, the file kept")
            << QStringList{"outside.txt=keep", "destination->outside.txt"} << "source.txt" << fileCopied
            << QStringList{"destination=new", "outside.txt=keep", "source.txt=new"};
    // Creating the destination through the link would make nowhere.txt, a file in a place nobody
    // named. It must not appear.
    QTest::newRow("dangling link replaced, its target not created")
            << QStringList{"destination->nowhere.txt"} << "source.txt" << fileCopied
            << QStringList{"destination=new", "source.txt=new"};
    // The folder copy must not add a.txt to the outside folder: destination becomes a real folder
    // with its own a.txt.
    QTest::newRow("folder onto a link to an outside folder")
            << QStringList{"outside/precious.txt=keep", "destination->outside", "tree/a.txt=a"} << "tree"
            << QStringList{"FH_COPY: {d}/tree -> {d}/destination"}
            << QStringList{
                       "destination/", "destination/a.txt=a", "outside/", "outside/precious.txt=keep", "source.txt=new",
                       "tree/",        "tree/a.txt=a"};
}

void tst_FileHandler::copyOntoExisting()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, source);
    QFETCH(QStringList, logged);
    QFETCH(QStringList, result);

    // source.txt is in each tree, including the row that copies a folder, so it appears in all the
    // expected results.
    QVERIFY(buildTree(m_dir->path(), QStringList{"source.txt=new"} + setup));
    m_handler->copy(path(source), path("destination"));

    QCOMPARE(tree(), result);
    QCOMPARE(m_log->lines(), expand(logged));
}

void tst_FileHandler::copyFolder()
{
    // Hidden entries of several kinds: a file at the top, a folder at the top and a folder inside
    // an ordinary one. Leaving them out must work at each depth. The empty folder checks the
    // opposite case.
    QVERIFY(buildTree(m_dir->path(),
                      {"source/b.txt=b", "source/A.txt=a", "source/.hidden=h", "source/sub/c.txt=c",
                       "source/sub/.hiddensub/d.txt=d", "source/.hiddendir/e.txt=e", "source/empty/"}));
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
            | QFile::WriteUser | QFile::ExeUser;
    // The other files keep their default mode, so this one shows that modes are carried over file
    // by file.
    QVERIFY(QFile::setPermissions(path("source/b.txt"), executable));

    // "out" and "out/deep" do not exist yet. A folder copy makes the missing parents, whereas
    // copying a single file into a missing folder is refused, as copyRefused shows.
    m_handler->copy(path("source"), path("out/deep/copy"));

    // None of the dotted entries arrive, and the empty folder does.
    QCOMPARE(describeTree(path("out/deep/copy")), (QStringList{"A.txt=a", "b.txt=b", "empty/", "sub/", "sub/c.txt=c"}));
    QCOMPARE(QFileInfo(path("out/deep/copy/b.txt")).permissions(), executable);
    // One line for the whole copy; the entries are not logged one by one.
    QCOMPARE(m_log->lines(), QStringList(expand("FH_COPY: {d}/source -> {d}/out/deep/copy")));
}

void tst_FileHandler::copyFolderEndsOnLinkLoops()
{
    // Links are followed as the folder listing does, except those that lead
    // back up into the walk or into the copy being written.
    QVERIFY(buildTree(m_dir->path(),
                      {"outside/o.txt=o", "source/real/file.txt=f", "source/real/up->..", "source/self->.",
                       "source/out->../outside", "source/into-copy->../copy"}));

    m_handler->copy(path("source"), path("copy"));

    // "out" points outside the source but does not lead back, so it is followed and becomes a real
    // folder with o.txt. The other three links would never end, up through the source or into the
    // growing copy, and leave nothing behind.
    QCOMPARE(describeTree(path("copy")), (QStringList{"out/", "out/o.txt=o", "real/", "real/file.txt=f"}));
}

void tst_FileHandler::copyFolderFailsWhenAnEntryFails()
{
    QVERIFY(buildTree(m_dir->path(), {"source/a.txt=a", "source/b.txt=b", "source/sub/c.txt=c"}));
    // 64 KiB is far above the limit of 1000 bytes, while the other files hold one byte each. The
    // source has five entries below it, and with the folder itself these are the six in the
    // message.
    QVERIFY(writeWholeFile(path("source/big.bin"), QByteArray(64 * 1024, 'x')));

    QString thrown;
    {
        // As a full disk would, once a few small files are written.
        const FileSizeLimit limit(1000);
        // The limit ends with the block, so the comparisons and the test's own output are written
        // without it.
        thrown = thrownBy([&] { m_handler->copy(path("source"), path("copy")); });
    }

    // A part of a folder is no copy of it; the rest is copied all the same,
    // so that the folder goes whole on removal.
    QCOMPARE(thrown, expand("Could not copy 1 of 6 entries of {d}/copy; the first: {d}/copy/big.bin (File too large)"));
    // big.bin is missing altogether and not there in part. The entries sorted after it, sub and
    // c.txt, show that the copy went on after the failure.
    QCOMPARE(describeTree(path("copy")), (QStringList{"a.txt=a", "b.txt=b", "sub/", "sub/c.txt=c"}));
}

// Names the way by which something gets onto the disk, as each has to set the mode by itself: a
// single file, a file or the folders in a folder copy, a written text, and parents made on the
// way.
enum class Placed { File, FileInWholeFolder, WholeFolder, Template, MadeFolders };
Q_DECLARE_METATYPE(Placed)

// We run as root: nothing placed may be written by others, whatever the
// payload's modes (0777 from a FAT stick) or the creation mask say, and a
// setuid program comes only from a payload file that is root's. Otherwise
// the payload's mode is kept exactly.
void tst_FileHandler::modesGivenWhateverTheMaskSays_data()
{
    QTest::addColumn<Placed>("placed");
    QTest::addColumn<int>("sourceMode");
    // Whether the payload file belongs to root or to another user. It matters to the rows with a
    // setuid or setgid bit; the others use root.
    QTest::addColumn<bool>("sourceIsRoots");
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("expected");

    // The write bits of group and others are taken away and the rest is kept: 0777 becomes 0755,
    // and 0666 in the next row becomes 0644.
    QTest::newRow("file 0777") << Placed::File << 0777 << true << 0 << 0755;
    QTest::newRow("file 0666") << Placed::File << 0666 << true << 0 << 0644;
    // A file simply created with 0750 under the mask 077 would get 0700. The group's rights must
    // still arrive, so the mode has to be set on the file itself.
    QTest::newRow("file 0750 under a strict mask") << Placed::File << 0750 << true << 077 << 0750;
    // The payload's file is root's and nobody else may write it, so the setuid bit stays.
    QTest::newRow("setuid file of root") << Placed::File << 04755 << true << 022 << 04755;
    // Two rules at once: the owner is not root, so the 04000 goes, and the write bits for group
    // and others go too, leaving 0755.
    QTest::newRow("setuid file of another user") << Placed::File << 04777 << false << 022 << 0755;
    // The setgid bit follows the same rule as setuid: 02775 loses the 02000 and the group's write
    // bit.
    QTest::newRow("setgid file of another user") << Placed::File << 02775 << false << 0 << 0755;
    QTest::newRow("file in a whole folder") << Placed::FileInWholeFolder << 0666 << true << 0 << 0644;
    QTest::newRow("setuid file of another user in a whole folder")
            << Placed::FileInWholeFolder << 04777 << false << 0 << 0755;
    QTest::newRow("whole folder's folders") << Placed::WholeFolder << 0777 << true << 0 << 0755;
    // The mask alone would leave 0700, and other users could not enter the program's folder.
    QTest::newRow("whole folder's folders under a strict mask") << Placed::WholeFolder << 0777 << true << 077 << 0755;
    QTest::newRow("template 0666") << Placed::Template << 0666 << true << 0 << 0644;
    // Folders made on the way have no source to take a mode from, so the first column means
    // nothing in this row and the next. They get 0755 under either mask.
    QTest::newRow("folders made") << Placed::MadeFolders << 0 << true << 0 << 0755;
    QTest::newRow("folders made under a strict mask") << Placed::MadeFolders << 0 << true << 077 << 0755;
}

void tst_FileHandler::modesGivenWhateverTheMaskSays()
{
    QFETCH(Placed, placed);
    QFETCH(int, sourceMode);
    QFETCH(bool, sourceIsRoots);
    QFETCH(int, mask);
    QFETCH(int, expected);
    // Asked before anything is built, since the chown below would fail for an ordinary user.
    if (::geteuid() != 0)
        QSKIP("Owners and setuid bits are given only by root");

    QVERIFY(buildTree(m_dir->path(), {"source/sub/file=data"}));
    const QByteArray sourceFile = QFile::encodeName(path("source/sub/file"));
    // The owner is changed before the mode is set, because a change of owner can clear the setuid
    // and setgid bits.
    QVERIFY(::chown(sourceFile.constData(), sourceIsRoots ? 0 : 65534, sourceIsRoots ? 0 : 65534) == 0);
    QVERIFY(::chmod(sourceFile.constData(), mode_t(sourceMode)) == 0);
    // The folders are open to all on the source side, so that 0755 on the copies can only come
    // from the handler.
    for (const char *folder : {"source", "source/sub"})
        QVERIFY(::chmod(QFile::encodeName(path(folder)).constData(), 0777) == 0);

    // Set after the source is built, so the mask affects only what the handler makes.
    const mode_t previousMask = ::umask(mode_t(mask));
    // The mask belongs to the process. The guard puts it back even when a check below returns
    // early; otherwise the later tests would run under it.
    const auto maskBack = qScopeGuard([previousMask] { ::umask(previousMask); });
    // The handler reads the mask when it is made, as the program's is.
    m_handler = std::make_unique<FileHandler>();
    QStringList checked;
    switch (placed) {
    case Placed::File:
        m_handler->copy(path("source/sub/file"), path("placed"));
        // Each case lists what to look at below, relative to the test folder.
        checked = QStringList{"placed"};
        break;
    case Placed::FileInWholeFolder:
        m_handler->copy(path("source"), path("out/copy"));
        checked = QStringList{"out/copy/sub/file"};
        break;
    case Placed::WholeFolder:
        m_handler->copy(path("source"), path("out/copy"));
        // "out" is included although it is only a parent of the copy: it too was made by the
        // handler.
        checked = QStringList{"out", "out/copy", "out/copy/sub"};
        break;
    case Placed::Template:
        // A template has no file to copy from. The caller passes the mode as Qt's permission
        // flags, which have no setuid bit.
        m_handler->writeFile(path("placed"), "text", QFile::permissions(path("source/sub/file")));
        checked = QStringList{"placed"};
        break;
    case Placed::MadeFolders:
        m_handler->createFolder(path("out/deep/folder"), false);
        // All three levels, as a mode set on the last folder alone would leave its parents to the
        // mask.
        checked = QStringList{"out", "out/deep", "out/deep/folder"};
        break;
    }

    for (const QString &entry : qAsConst(checked)) {
        struct stat status;
        // lstat looks at the entry itself. With stat, a link left in its place would be judged by
        // its target.
        QVERIFY(::lstat(QFile::encodeName(path(entry)).constData(), &status) == 0);
        // 07777 cuts off the file type and keeps the setuid, setgid and sticky bits. Both sides
        // are turned into octal text, so a failure shows 755 and not 493.
        QCOMPARE(QString::number(status.st_mode & 07777, 8), QString::number(expected, 8));
    }
}

void tst_FileHandler::copyRefused_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("message");

    // The source has to be opened before anything happens to the destination, or a failed copy
    // would cost the existing file.
    QTest::newRow("missing source, destination kept") << "missing"
                                                      << "file.txt"
                                                      << "Could not copy file";
    // A single file does not get missing parents made for it; its folder must be there.
    QTest::newRow("destination folder missing") << "file.txt"
                                                << "nowhere/copy.txt"
                                                << "Could not copy file";
    // Making room for the new file would remove the source before it is read. The file has to keep
    // its content.
    QTest::newRow("file onto itself") << "file.txt"
                                      << "file.txt"
                                      << "Could not copy file";
    // Comparing the two paths as text is not enough: "folder/../file.txt" is the same file under
    // another spelling.
    QTest::newRow("file onto itself, other spelling") << "file.txt"
                                                      << "folder/../file.txt"
                                                      << "Could not copy file";
    QTest::newRow("folder onto itself") << "folder"
                                        << "folder"
                                        << "Could not copy a folder into itself";
    // Without the refusal, the walk through the source would meet the copy it is writing.
    QTest::newRow("folder into itself") << "folder"
                                        << "folder/sub/copy"
                                        << "Could not copy a folder into itself";
    // The link leads to the source folder, so this would also be a copy into itself. The message
    // shows that the link on the way is noticed first.
    QTest::newRow("folder into itself through a link") << "folder"
                                                       << "to-folder/copy"
                                                       << "Refused to pass through the symbolic link {d}/to-folder";
    // Here the source is the link. It is followed to the folder it names, and the destination lies
    // below that.
    QTest::newRow("folder through a link onto itself") << "to-folder"
                                                       << "folder/sub"
                                                       << "Could not copy a folder into itself";
}

void tst_FileHandler::copyRefused()
{
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(QString, message);

    QVERIFY(buildTree(m_dir->path(), {"file.txt=keep", "folder/sub/inner.txt=keep", "to-folder->folder"}));
    const QStringList before = tree();

    QCOMPARE(thrownBy([&] { m_handler->copy(path(source), path(destination)); }), expand(message));
    QCOMPARE(tree(), before);
    // The request is logged although it is refused, so the log names the copy that failed.
    QCOMPARE(m_log->lines(), QStringList(expand("FH_COPY: {d}/" + source + " -> {d}/" + destination)));
}

// The three operations that put an entry at a given path. All have to treat what is already there
// by the same rules.
enum class Placing { Copy, Template, Link };
Q_DECLARE_METATYPE(Placing)

// What is found where a file, a template or a link goes: the product's own
// entry makes room; the user's is moved aside to a free name, never
// destroyed; a link goes, never what it points to.
void tst_FileHandler::entryInTheWay_data()
{
    QTest::addColumn<Placing>("placing");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<bool>("placedByProduct");
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<QStringList>("result");

    // Shared by the rows that copy. What is done about the entry in the way is logged after it, as
    // the joined lists show.
    const QStringList copied{"FH_COPY: {d}/source.txt -> {d}/dest"};
    const QStringList moved{"FH_MOVE_ASIDE: {d}/dest -> dest.before-install"};
    // The old text is the longer one, so writing into the old file without cutting it would leave
    // a rest behind "new".
    QTest::newRow("copy over the product's file") << Placing::Copy << QStringList{"dest=old and longer"} << true
                                                  << copied << QStringList{"dest=new", "source.txt=new"};
    // Replacing a folder is logged as a removal, while replacing a file in the row above is not.
    QTest::newRow("copy over the product's folder")
            << Placing::Copy << QStringList{"dest/inner.txt=x"} << true
            << (copied + QStringList{"FH_DELETE_FOLDER: {d}/dest"}) << QStringList{"dest=new", "source.txt=new"};
    // The user's text is kept next to the new file, and the log names the new name without its
    // folder.
    QTest::newRow("copy moves the user's file aside")
            << Placing::Copy << QStringList{"dest=mine"} << false << (copied + moved)
            << QStringList{"dest.before-install=mine", "dest=new", "source.txt=new"};
    // dest.before-install is already taken, perhaps by an earlier run, and must not be
    // overwritten. The number starts at 2.
    QTest::newRow("copy moves the user's folder aside, to a free name")
            << Placing::Copy << QStringList{"dest/mine.txt=m", "dest.before-install=older"} << false
            << (copied + QStringList{"FH_MOVE_ASIDE: {d}/dest -> dest.before-install-2"})
            << QStringList{"dest.before-install-2/", "dest.before-install-2/mine.txt=m", "dest.before-install=older",
                           "dest=new", "source.txt=new"};
    // For a template, too, the request is logged first and the move after it.
    QTest::newRow("template moves the user's file aside")
            << Placing::Template << QStringList{"dest=mine"} << false
            << (QStringList{"FH_WRITE_FILE: {d}/dest"} + moved)
            << QStringList{"dest.before-install=mine", "dest=new", "source.txt=new"};
    // The link is not the product's here, yet it is replaced and not moved aside. Only the link is
    // lost; the file it points to stays.
    QTest::newRow("template replaces a link, its target kept")
            << Placing::Template << QStringList{"outside.txt=keep", "dest->outside.txt"} << false
            << QStringList{"FH_WRITE_FILE: {d}/dest"} << QStringList{"dest=new", "outside.txt=keep", "source.txt=new"};
    // Opening the path for writing would create nowhere.txt through the link.
    QTest::newRow("template replaces a dangling link, its target not made")
            << Placing::Template << QStringList{"dest->nowhere.txt"} << false << QStringList{"FH_WRITE_FILE: {d}/dest"}
            << QStringList{"dest=new", "source.txt=new"};
    QTest::newRow("link moves the user's file aside")
            << Placing::Link << QStringList{"dest=mine"} << false
            << (QStringList{"FH_CREATE_LINK: {d}/dest (symlink) -> {d}/source.txt"} + moved)
            << QStringList{"dest->{d}/source.txt", "dest.before-install=mine", "source.txt=new"};
    // As with a copy, the product's own file simply makes room and no move is logged.
    QTest::newRow("link replaces the product's file")
            << Placing::Link << QStringList{"dest=old"} << true
            << QStringList{"FH_CREATE_LINK: {d}/dest (symlink) -> {d}/source.txt"}
            << QStringList{"dest->{d}/source.txt", "source.txt=new"};
}

void tst_FileHandler::entryInTheWay()
{
    QFETCH(Placing, placing);
    QFETCH(QStringList, setup);
    QFETCH(bool, placedByProduct);
    QFETCH(QStringList, logged);
    QFETCH(QStringList, result);

    QVERIFY(buildTree(m_dir->path(), QStringList{"source.txt=new"} + setup));
    // The handler is told about one path only. The comparison with path("dest") also shows that it
    // asks with the full path it was given.
    m_handler->setPlacedByProduct([&](const QString &entry, bool) { return entry == path("dest") && placedByProduct; });
    switch (placing) {
    case Placing::Copy:
        m_handler->copy(path("source.txt"), path("dest"));
        break;
    case Placing::Template:
        m_handler->writeFile(path("dest"), "new", QFile::ReadOwner | QFile::WriteOwner);
        break;
    case Placing::Link:
        m_handler->createLink(path("source.txt"), path("dest"), FileHandler::Symlink);
        break;
    }

    QCOMPARE(tree(), expand(result));
    QCOMPARE(m_log->lines(), expand(logged));
}

// The user's entry is moved aside to a name that is free on disk and that
// the run does not place: otherwise the run would overwrite it, or fill it.
void tst_FileHandler::movedAsidePastNamesTheRunPlaces()
{
    // No rule for the product's files is set here, and the handler then takes "dest" for the
    // user's. The names are tried in order: the plain one and -2 belong to the run, -3 exists on
    // disk, so -4 is the first that is free.
    QVERIFY(buildTree(m_dir->path(), {"source.txt=new", "dest=mine", "dest.before-install-3=older"}));
    // Neither of these two names exists on disk yet. A check of the disk alone would choose the
    // first, and the run would later place its own file there.
    m_handler->setPlacedByRun([&](const QString &entry) {
        return entry == path("dest.before-install") || entry == path("dest.before-install-2");
    });

    m_handler->copy(path("source.txt"), path("dest"));

    QCOMPARE(tree(),
             (QStringList{"dest.before-install-3=older", "dest.before-install-4=mine", "dest=new", "source.txt=new"}));
    QCOMPARE(m_log->lines(),
             expand(QStringList{"FH_COPY: {d}/source.txt -> {d}/dest",
                                "FH_MOVE_ASIDE: {d}/dest -> dest.before-install-4"}));
}

// Lists one value for each kind of change, those that remove as well as those that write, as each
// must check the way to its entry.
enum class Change { Copy, Template, Link, CreateFolder, DeleteFile, DeleteLink, DeleteFolder };
Q_DECLARE_METATYPE(Change)

// A folder of the way that is a link, to a folder elsewhere or a dangling
// one: every change below it is refused and touches nothing there, whether
// it writes, makes or removes.
void tst_FileHandler::linkOnTheWayIsRefused_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("through");

    // Two targets for seven changes give 14 rows. A dangling link needs its own rows because
    // nothing exists behind it, which could be taken for a missing folder to be made.
    for (const QString &through : {QStringLiteral("planted"), QStringLiteral("dangling")}) {
        const QList<QPair<const char *, Change>> changes{{"copy", Change::Copy},
                                                         {"template", Change::Template},
                                                         {"link", Change::Link},
                                                         {"create folder", Change::CreateFolder},
                                                         {"delete file", Change::DeleteFile},
                                                         {"delete link", Change::DeleteLink},
                                                         {"delete folder", Change::DeleteFolder}};
        for (const auto &change : changes) {
            // The row's name is a temporary text that lasts until the end of the statement;
            // newRow() keeps a copy of it.
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(change.first), through)))
                    << change.second << through;
        }
    }
}

void tst_FileHandler::linkOnTheWayIsRefused()
{
    QFETCH(Change, change);
    QFETCH(QString, through);

    // A folder outside the test folder, so that damage done through the link would hit something
    // that is not the product's.
    QTemporaryDir elsewhere;
    QVERIFY(buildTree(elsewhere.path(), {"victim.txt=precious", "sub/victim.txt=precious", "link->victim.txt"}));
    QVERIFY(buildTree(m_dir->path(), {"source.txt=s", "product/"}));
    const QString target = through == QLatin1String("planted") ? elsewhere.path() : path("nowhere");
    // The link has the name "planted" in both cases; only its target differs. "nowhere" is not
    // created by the test.
    QVERIFY(QFile::link(target, path("product/planted")));
    const QStringList before = describeTree(elsewhere.path());

    // Each removal gets an entry that it could really remove, a folder, a link or a file. The
    // refusal is then due to the way and not to the entry being of the wrong kind.
    const QString entry = path("product/planted/")
            + (change == Change::DeleteFolder         ? "sub"
                       : change == Change::DeleteLink ? "link"
                                                      : "victim.txt");
    const QString message = thrownBy([&] {
        switch (change) {
        case Change::Copy:
            m_handler->copy(path("source.txt"), entry);
            break;
        case Change::Template:
            m_handler->writeFile(entry, "x", QFile::ReadOwner);
            break;
        case Change::Link:
            m_handler->createLink(path("source.txt"), entry, FileHandler::Symlink);
            break;
        case Change::CreateFolder:
            // One level deeper than the others, so that the way goes on behind the link.
            m_handler->createFolder(entry + "/inner", false);
            break;
        case Change::DeleteFile:
            m_handler->deleteFile(entry);
            break;
        case Change::DeleteLink:
            m_handler->deleteLink(entry);
            break;
        case Change::DeleteFolder:
            m_handler->deleteFolder(entry, FileHandler::Recursive | FileHandler::CleanupEmptyParents);
            break;
        }
    });

    // One message for all rows, naming the link and not the entry. Even removals complain,
    // although a missing entry is otherwise no error to them.
    QCOMPARE(message, "Refused to pass through the symbolic link " + path("product/planted"));
    QCOMPARE(describeTree(elsewhere.path()), before);
    // For the dangling link this shows that no folder was made at the place it points to. In the
    // other rows the path is not used at all.
    QVERIFY(!QFileInfo::exists(path("nowhere")));
}

// The machine's folders are never removed or replaced, whatever is asked:
// not when empty, not when they are links, not by cleanup from below.
void tst_FileHandler::standardFoldersStay()
{
    // One standard folder below the test's system root and one below the user's home, as they are
    // found in different ways.
    const QString programFiles = m_systemRoot->path() + "/Applications";
    const QString desktop = QDir::homePath() + "/Desktop";
    QVERIFY(QDir().mkpath(programFiles + "/Vendor"));
    QVERIFY(QDir().mkpath(QDir::homePath() + "/Elsewhere"));
    // Clears a link or file left there by an earlier run. A real folder is not removed by this;
    // the link below then cannot be made and the test stops.
    QFile::remove(desktop);
    QVERIFY(QFile::link(QDir::homePath() + "/Elsewhere", desktop));
    // The link lies outside the temporary folders, so nothing else would remove it.
    const auto removeDesktop = qScopeGuard([&] { QFile::remove(desktop); });
    // The handler is told that everything is the product's. What is kept below is kept only
    // because it is a standard folder.
    m_handler->setPlacedByProduct([](const QString &, bool) { return true; });

    // Vendor goes, being an ordinary folder. Applications is then empty, and the cleanup still has
    // to stop there.
    m_handler->deleteFolder(programFiles + "/Vendor", FileHandler::Recursive | FileHandler::CleanupEmptyParents);
    m_handler->deleteFolder(programFiles, FileHandler::Recursive);
    m_handler->deleteLink(desktop);
    m_handler->deleteFolder(desktop, FileHandler::Recursive);
    // Elsewhere, createFolder() puts a real folder in the place of a link. For a standard folder
    // the link stays, and nothing is thrown.
    m_handler->createFolder(desktop, false);
    // A file cannot be placed and the folder kept at once, so this is an error, while the requests
    // to remove are passed over and logged.
    QCOMPARE(thrownBy([&] { m_handler->writeFile(desktop, "x", QFile::ReadOwner); }),
             "Could not replace the standard folder " + desktop);

    QVERIFY(QFileInfo(programFiles).isDir());
    QVERIFY(!QFileInfo::exists(programFiles + "/Vendor"));
    QCOMPARE(QFileInfo(desktop).symLinkTarget(), QDir::homePath() + "/Elsewhere");
    // Looks at the FH_KEEP lines alone. The order is that of the calls: the programs folder first
    // and then the desktop twice.
    QCOMPARE(m_log->lines().filter("FH_KEEP"),
             (QStringList{"FH_KEEP: " + programFiles, "FH_KEEP: " + desktop, "FH_KEEP: " + desktop}));
}

// The handler keeps the last folder it changed open; when someone else
// removes that folder and makes it again, the next changes reach the new one.
void tst_FileHandler::folderMadeAgainBetweenChanges()
{
    QVERIFY(buildTree(m_dir->path(), {"source.txt=s", "folder/"}));
    // Goes round the handler, as another program would. The path stays the same but the folder
    // behind it is a new one, so a folder kept open by the handler is now a removed one.
    const auto makeAgain = [&] {
        QVERIFY(QDir(path("folder")).removeRecursively());
        QVERIFY(buildTree(m_dir->path(), {"folder/mine.txt=m", "folder/link->mine.txt"}));
    };

    // Makes the handler open the folder for the first time. Each later change meets a folder that
    // was replaced since the last.
    m_handler->copy(path("source.txt"), path("folder/a.txt"));
    makeAgain();
    // Creating an entry in a folder that has been removed fails, so a handler that used its old
    // one would throw here.
    m_handler->copy(path("source.txt"), path("folder/b.txt"));
    makeAgain();
    m_handler->writeFile(path("folder/c.txt"), "c", QFile::ReadOwner);
    makeAgain();
    m_handler->createLink(path("source.txt"), path("folder/d"), FileHandler::Symlink);
    makeAgain();
    // The file exists only in the new folder; looked up in the old one it would count as missing,
    // and that raises no error.
    m_handler->deleteFile(path("folder/mine.txt"));
    makeAgain();
    m_handler->deleteLink(path("folder/link"));

    // The folder was made again before the last call, so only the removed link is missing. What
    // the earlier calls wrote went with the folders they were in.
    QCOMPARE(tree(), (QStringList{"folder/", "folder/mine.txt=m", "source.txt=s"}));
}

// Sources are opened through the folder of the one before; a source folder
// that a program run moves away, or that someone removes and makes again,
// gives the file now at the source's path. So does one reached through a
// link that the handler replaces with another link or with a folder.
void tst_FileHandler::sourceFolderReplacedBetweenCopies()
{
    QVERIFY(buildTree(m_dir->path(), {"one/a.txt=one", "two/a.txt=two", "via->one"}));
    // Leaves the handler with the folder "one" open, reached by the name "via".
    m_handler->copy(path("via/a.txt"), path("first.txt"));
    // The handler itself changes where "via" leads, so what it remembers about that name no longer
    // holds.
    m_handler->createLink(path("two"), path("via"), FileHandler::Symlink);
    m_handler->copy(path("via/a.txt"), path("second.txt"));
    m_handler->createFolder(path("via"), false);
    // The link has become an empty real folder. A folder remembered from before would still find
    // a.txt and hide the change.
    QVERIFY_EXCEPTION_THROWN(m_handler->copy(path("via/a.txt"), path("third.txt")), QString);
    QCOMPARE(readWholeFile(path("first.txt")), QByteArray("one"));
    QCOMPARE(readWholeFile(path("second.txt")), QByteArray("two"));
    QVERIFY(!QFileInfo::exists(path("third.txt")));

    QVERIFY(buildTree(m_dir->path(), {"payload/a.txt=first", "payload/b.txt=b"}));
    // Copies the other file first, only to make the handler open the payload folder.
    m_handler->copy(path("payload/b.txt"), path("b1.txt"));
    // The test folder is passed as $0, so its name needs no quoting in the script. The old folder
    // lives on as payload.old with "first" in it, which is what a folder still held open would
    // give. The copy after this relies on the program having ended.
    m_handler->run("/bin/sh",
                   {"-c", "cd \"$0\" && mv payload payload.old && mkdir payload && echo moved > payload/a.txt",
                    m_dir->path()});
    m_handler->copy(path("payload/a.txt"), path("a1.txt"));
    // This change is made without the handler, unlike the program it started itself, so it gets no
    // hint that the folder was replaced.
    QVERIFY(QDir(path("payload")).removeRecursively());
    QVERIFY(buildTree(m_dir->path(), {"payload/a.txt=made again"}));
    m_handler->copy(path("payload/a.txt"), path("a2.txt"));

    // The line feed comes from echo.
    QCOMPARE(readWholeFile(path("a1.txt")), QByteArray("moved\n"));
    QCOMPARE(readWholeFile(path("a2.txt")), QByteArray("made again"));
}

// The system's own links at its root (/etc on macOS, /bin on merged
// systems) lead where they always did; a link one level deeper does not.
void tst_FileHandler::systemLinksAtTheRootAreFollowed()
{
    if (::geteuid() != 0)
        QSKIP("only root makes links that count as the system's");
    const QString root = m_systemRoot->path();
    // Two links of the same kind at different depths: "etc" directly at the root, and "local" one
    // level below it. The targets are relative and stay inside the root.
    QVERIFY(buildTree(root, {"private/etc/", "usr/real/", "etc->private/etc", "usr/local->real"}));
    QVERIFY(buildTree(m_dir->path(), {"source.txt=s"}));

    // Nothing is thrown here, although the way passes through a link that would be refused
    // anywhere else.
    m_handler->copy(path("source.txt"), root + "/etc/tool.conf");
    QCOMPARE(thrownBy([&] { m_handler->copy(path("source.txt"), root + "/usr/local/tool.conf"); }),
             "Refused to pass through the symbolic link " + root + "/usr/local");

    // The file is found at the real place, so the link was followed and not replaced by a folder.
    QCOMPARE(readWholeFile(root + "/private/etc/tool.conf"), QByteArray("s"));
    QVERIFY(!QFileInfo::exists(root + "/usr/real/tool.conf"));
}

// A program of the product's that a link replaced, or that a link leads
// to, is not started: the link may lead to anything.
void tst_FileHandler::programBehindALinkIsNotRun()
{
    const QString programs = m_systemRoot->path() + "/Applications";
    // The script leaves a file behind when it runs, which is the only sign the test needs.
    QVERIFY(writeWholeFile(path("evil.sh"), "#!/bin/sh\ntouch '" + path("ran").toUtf8() + "'\n"));
    QVERIFY(QFile::setPermissions(path("evil.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Two ways for a link to come in: "tool" is itself a link to the script, and "Linked" is a
    // folder link on the way to it. Both lie below the programs folder.
    QVERIFY(buildTree(programs,
                      {"Vendor/Tool/", "Vendor/tool->" + path("evil.sh"), "Vendor/Linked->" + m_dir->path()}));

    // The two cases have different messages: here the program itself is the link, below a folder
    // of its way is one.
    QCOMPARE(thrownBy([&] { m_handler->run(programs + "/Vendor/tool", {}); }),
             "Refused to run the symbolic link " + programs + "/Vendor/tool");
    QCOMPARE(thrownBy([&] { m_handler->run(programs + "/Vendor/Linked/evil.sh", {}); }),
             "Refused to pass through the symbolic link " + programs + "/Vendor/Linked");
    // Asked before the run that is allowed, since that one makes the same file.
    QVERIFY(!QFileInfo::exists(path("ran")));
    // Started by its own path, outside the product's folders, it runs.
    m_handler->run(path("evil.sh"), {});
    // Also shows that the script works. Without this, a broken script would make the refusals
    // above look right.
    QVERIFY(QFileInfo::exists(path("ran")));
}

// A standard folder reached by another name (a second mount here; another
// case on a file system that ignores case) is still the machine's.
void tst_FileHandler::standardFolderSpeltOtherwiseStays()
{
    const QString programs = m_systemRoot->path() + "/Applications";
    QVERIFY(buildTree(programs, {"Suite/tool=t"}));
    // The mount point is an ordinary folder in the test folder, with a path that has nothing in
    // common with that of the standard folder.
    QVERIFY(QDir().mkpath(path("mounted")));
    // Mounting needs rights that many systems do not give a test. Any result other than 0,
    // including a mount program that cannot be started, skips the test.
    if (QProcess::execute("mount", {"--bind", programs, path("mounted")}) != 0)
        QSKIP("no bind mount here");
    // Has to happen before cleanup() removes the test folder, since that removal would otherwise
    // go through the mount into the programs folder.
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {path("mounted")}); });

    // Comparing paths would not recognise the folder here. It has to be known by what it is on the
    // disk.
    m_handler->deleteFolder(path("mounted"), FileHandler::Recursive);
    QCOMPARE(thrownBy([&] { m_handler->writeFile(path("mounted"), "x", QFile::ReadOwner); }),
             "Could not replace the standard folder " + path("mounted"));

    // The contents are checked too: keeping the folder but emptying it would be no better.
    QCOMPARE(readWholeFile(programs + "/Suite/tool"), QByteArray("t"));
    QCOMPARE(m_log->lines().filter("FH_KEEP"), QStringList("FH_KEEP: " + path("mounted")));
}

void tst_FileHandler::deleteFolder_data()
{
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<FileHandler::FolderRemoval>("how");
    QTest::addColumn<QStringList>("result");

    // No flag set: the folder goes only if it is empty.
    const FileHandler::FolderRemoval emptyOnly;
    const FileHandler::FolderRemoval recursive(FileHandler::Recursive);
    // The link points to nothing, so a removal that asks whether its target exists would overlook
    // it and fail to empty the folder.
    const QStringList visible{"target/a.txt=a", "target/sub/b.txt=b", "target/broken->nowhere"};
    QTest::newRow("empty, not recursive") << QStringList{"target/"} << emptyOnly << QStringList{};
    QTest::newRow("empty, recursive") << QStringList{"target/"} << recursive << QStringList{};
    QTest::newRow("contents, recursive") << visible << recursive << QStringList{};
    // A folder with contents is left whole, and this is not an error.
    QTest::newRow("contents spared when not recursive")
            << visible << emptyOnly
            << QStringList{"target/", "target/a.txt=a", "target/broken->nowhere", "target/sub/", "target/sub/b.txt=b"};
    // The visible entries are removed all the same. What remains is the folder with the hidden
    // file alone, so this removal is partial and not all or nothing.
    QTest::newRow("hidden file keeps the folder")
            << (visible + QStringList{"target/.hidden=h"}) << recursive << QStringList{"target/", "target/.hidden=h"};
    // With the second flag hidden files, folders and links go at each depth, and so does the
    // folder itself.
    QTest::newRow("hidden entries too, in inner folders as well")
            << (visible + QStringList{"target/.hidden=h", "target/sub/.hidden/x=x", "target/.link->nowhere"})
            << (FileHandler::Recursive | FileHandler::HiddenEntriesToo) << QStringList{};
    // Already gone counts as done, so a removal can be repeated.
    QTest::newRow("missing folder") << QStringList{} << recursive << QStringList{};
}

void tst_FileHandler::deleteFolder()
{
    QFETCH(QStringList, contents);
    QFETCH(FileHandler::FolderRemoval, how);
    QFETCH(QStringList, result);

    QVERIFY(buildTree(m_dir->path(), contents));
    // The rows whose folder stays expect no message either. A caller has to look at the disk to
    // learn whether it went.
    QCOMPARE(thrownBy([&] { m_handler->deleteFolder(path("target"), how); }), nothingThrown);
    QCOMPARE(tree(), result);
    QCOMPARE(m_log->lines(), QStringList(expand("FH_DELETE_FOLDER: {d}/target")));
}

void tst_FileHandler::deleteFolderCleanup_data()
{
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<FileHandler::FolderRemoval>("how");
    QTest::addColumn<QStringList>("result");
    // How many folders may go, counted upwards from the folder named: 2 allows target and c, 0
    // allows none. The rows with -1 show no such limit.
    QTest::addColumn<int>("removable");

    const FileHandler::FolderRemoval both = FileHandler::Recursive | FileHandler::CleanupEmptyParents;
    const FileHandler::FolderRemoval recursiveOnly(FileHandler::Recursive);
    const FileHandler::FolderRemoval cleanupOnly(FileHandler::CleanupEmptyParents);
    // target, c and b are removed in turn, each being empty by then. The file in a ends the climb.
    QTest::newRow("cleanup stops at the first parent that holds something")
            << QStringList{"a/keep.txt=k", "a/b/c/target/x.txt=x"} << both << QStringList{"a/", "a/keep.txt=k"} << -1;
    QTest::newRow("without cleanup the parents stay")
            << QStringList{"a/keep.txt=k", "a/b/c/target/x.txt=x"} << recursiveOnly
            << QStringList{"a/", "a/b/", "a/b/c/", "a/keep.txt=k"} << -1;
    // The folder is not emptied, as the recursive flag is missing. It stays, and so the parents
    // are not even considered.
    QTest::newRow("a folder that stays removes no parent")
            << QStringList{"a/keep.txt=k", "a/b/c/target/x.txt=x"} << cleanupOnly
            << QStringList{"a/", "a/b/", "a/b/c/", "a/b/c/target/", "a/b/c/target/x.txt=x", "a/keep.txt=k"} << -1;
    // A stopped run may have made the parents but not the folder itself.
    QTest::newRow("a missing folder still removes its empty parents")
            << QStringList{"a/keep.txt=k", "a/b/c/"} << cleanupOnly << QStringList{"a/", "a/keep.txt=k"} << -1;
    // c is a file here, so nothing can lie below it. The path is treated as missing, and the climb
    // ends at once because c is not an empty folder.
    QTest::newRow("a folder below a file is missing and removes nothing")
            << QStringList{"a/keep.txt=k", "a/b/c=x"} << both << QStringList{"a/", "a/b/", "a/b/c=x", "a/keep.txt=k"}
            << -1;
    // The folders above those the product made were there before: empty
    // or not, they stay.
    QTest::newRow("cleanup stops at the folders that were there")
            << QStringList{"a/b/c/target/x.txt=x"} << both << QStringList{"a/", "a/b/"} << 2;
    // With 0 the folder named may not go either, and its contents are left as well, although the
    // recursive flag is set.
    QTest::newRow("a folder that was there stays, emptied of nothing")
            << QStringList{"a/b/c/target/x.txt=x"} << both
            << QStringList{"a/", "a/b/", "a/b/c/", "a/b/c/target/", "a/b/c/target/x.txt=x"} << 0;
    // target does not exist but uses up one of the two, and c the other. b stays although it is
    // empty; otherwise the limit would reach one folder too far.
    QTest::newRow("a missing folder counts as one of those made")
            << QStringList{"a/b/c/"} << cleanupOnly << QStringList{"a/", "a/b/"} << 2;
}

void tst_FileHandler::deleteFolderCleanup()
{
    QFETCH(QStringList, contents);
    QFETCH(FileHandler::FolderRemoval, how);
    QFETCH(QStringList, result);
    QFETCH(int, removable);

    QVERIFY(buildTree(m_dir->path(), contents));
    // The path is the same in each row; only what exists of it differs.
    m_handler->deleteFolder(path("a/b/c/target"), how, removable);
    QCOMPARE(tree(), result);
}

void tst_FileHandler::deleteFolderCleanupStopsAtStandardFolders_data()
{
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("result");

    // Sub and Tool are empty and go. Applications is empty after that as well and stays, which
    // only its being a standard folder explains.
    QTest::newRow("up to the programs folder")
            << QStringList{"Applications/Tool/Sub/"} << "Applications/Tool/Sub/missing" << QStringList{"Applications/"};
    QTest::newRow("the empty programs folder itself stays")
            << QStringList{"Applications/"} << "Applications/missing" << QStringList{"Applications/"};
    // The folder is two levels below the root, so both it and Library above it stay.
    QTest::newRow("up to the shared support folder")
            << QStringList{"Library/Application Support/Maker/"} << "Library/Application Support/Maker/missing"
            << QStringList{"Library/", "Library/Application Support/"};
    // Library is not the folder named as standard, but one lies below it. It stays even when that
    // one does not exist at the time.
    QTest::newRow("a folder above a standard folder stays")
            << QStringList{"Library/"} << "Library/missing" << QStringList{"Library/"};
}

void tst_FileHandler::deleteFolderCleanupStopsAtStandardFolders()
{
    QFETCH(QStringList, contents);
    QFETCH(QString, folder);
    QFETCH(QStringList, result);

    const QString root = m_systemRoot->path();
    // The root is shared by all tests and may still hold what earlier ones put there. It is
    // emptied and made again under the same path, since the standard folders were fixed to that
    // path at the start.
    QVERIFY(QDir(root).removeRecursively() && QDir().mkpath(root));
    QVERIFY(buildTree(root, contents));
    // The folder named is missing in each row, so what is removed goes by the cleanup alone.
    m_handler->deleteFolder(root + "/" + folder, FileHandler::Recursive | FileHandler::CleanupEmptyParents);
    QCOMPARE(describeTree(root), result);
}

void tst_FileHandler::deleteFolderNeverReachesThroughLinks()
{
    // Written in the order in which the tree is described, so the list serves as the setup and as
    // the expected result.
    const QStringList outside{"outside/", "outside/deep/", "outside/deep/x.txt=x", "outside/precious.txt=p"};
    QVERIFY(buildTree(m_dir->path(), outside));
    // Links to a folder, to a file, to a folder from one level deeper, and one back up into the
    // folder being removed. Following the last would go round in a circle.
    QVERIFY(buildTree(m_dir->path(),
                      {"target/to-folder->../outside", "target/to-file->../outside/precious.txt",
                       "target/sub/to-deep->../../outside/deep", "target/sub/up->..", "folder-link->outside"}));

    // The links count as entries to remove, so target ends up empty and goes, while what they
    // point to is untouched.
    m_handler->deleteFolder(path("target"), FileHandler::Recursive);
    QCOMPARE(tree(), QStringList{"folder-link->outside"} + outside);

    // A link given as the folder goes itself; where it points is left alone.
    m_handler->deleteFolder(path("folder-link"), FileHandler::Recursive | FileHandler::CleanupEmptyParents);
    QCOMPARE(tree(), outside);
}

void tst_FileHandler::createFolder_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("folder");
    // Whether the folder is to be made for the user. It does not change the expected tree.
    QTest::addColumn<bool>("asUser");
    QTest::addColumn<QStringList>("result");

    QTest::newRow("missing parents created")
            << QStringList{} << "a/b/c" << false << QStringList{"a/", "a/b/", "a/b/c/"};
    QTest::newRow("as the user") << QStringList{} << "mine" << true << QStringList{"mine/"};
    // Asking for a folder that exists is no error, and its contents stay. The request is still
    // logged.
    QTest::newRow("existing folder left as it is")
            << QStringList{"a/x.txt=x"} << "a" << false << QStringList{"a/", "a/x.txt=x"};
    // The path leads to a folder, but through a link. The link is replaced, so the product's files
    // land in a folder of its own and not in the outside one.
    QTest::newRow("link replaced by a real folder") << QStringList{"outside/x.txt=x", "a->outside"} << "a" << false
                                                    << QStringList{"a/", "outside/", "outside/x.txt=x"};
    QTest::newRow("dangling link replaced") << QStringList{"a->nowhere"} << "a" << false << QStringList{"a/"};
}

void tst_FileHandler::createFolder()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, folder);
    QFETCH(bool, asUser);
    QFETCH(QStringList, result);

    QVERIFY(buildTree(m_dir->path(), setup));
    m_handler->createFolder(path(folder), asUser);
    QCOMPARE(tree(), result);
    QCOMPARE(m_log->lines(), QStringList(expand("FH_CREATE_FOLDER: {d}/" + folder)));
}

void tst_FileHandler::createFolderFailure()
{
    QVERIFY(buildTree(m_dir->path(), {"file=x"}));
    // "file" is no folder, so nothing can be made below it. The file in the way is neither removed
    // nor moved aside for this.
    QCOMPARE(thrownBy([&] { m_handler->createFolder(path("file/sub"), false); }),
             QStringLiteral("Could not create directory"));
}

void tst_FileHandler::createSymlink_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("result");

    // The link holds the target's full path as it was given, hence the "{d}" in the expected line.
    QTest::newRow("new link") << QStringList{} << QStringList{"link->{d}/target.txt", "target.txt=t"};
    // Asking whether the path exists follows the link and says no, while making a link there would
    // fail. The old link has to be seen as an entry of its own.
    QTest::newRow("dangling link replaced")
            << QStringList{"link->nowhere"} << QStringList{"link->{d}/target.txt", "target.txt=t"};
    // The new link takes the old one's place and is not made inside the folder it points to.
    QTest::newRow("link to a folder replaced, the folder kept")
            << QStringList{"outside/x.txt=x", "link->outside"}
            << QStringList{"link->{d}/target.txt", "outside/", "outside/x.txt=x", "target.txt=t"};
}

void tst_FileHandler::createSymlink()
{
    QFETCH(QStringList, setup);
    QFETCH(QStringList, result);

    QVERIFY(buildTree(m_dir->path(), QStringList{"target.txt=t"} + setup));
    // The target comes first and the link second; the log line names them the other way round.
    m_handler->createLink(path("target.txt"), path("link"), FileHandler::Symlink);
    QCOMPARE(tree(), expand(result));
    QCOMPARE(m_log->lines(), QStringList(expand("FH_CREATE_LINK: {d}/link (symlink) -> {d}/target.txt")));
}

void tst_FileHandler::deleteFileAndLink_data()
{
    QTest::addColumn<bool>("link");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("result");

    // The tree after a call that removes nothing. "dangling" is not in it, because that entry
    // exists in its own row only and is removed there.
    const QStringList untouched{"file.txt=f", "folder/", "link->file.txt"};
    // 300 characters are more than common file systems allow for a name, so the system answers
    // with an error other than "not found".
    const QString tooLong(300, QLatin1Char('n'));
    QTest::newRow("file") << false << "file.txt" << nothingThrown << QStringList{"folder/", "link->file.txt"};
    QTest::newRow("missing file is done") << false << "missing" << nothingThrown << untouched;
    // The system reports "not a directory" here and not "not found". Both mean that the file is
    // not there.
    QTest::newRow("below a file is done") << false << "file.txt/inner" << nothingThrown << untouched;
    QTest::newRow("folder is no file") << false << "folder"
                                       << "Could not delete file" << untouched;
    // Only the errors that prove a file missing count as done; others must reach the caller.
    QTest::newRow("name too long is no missing file") << false << tooLong << "Could not delete file" << untouched;
    QTest::newRow("link, its target kept") << true << "link" << nothingThrown << QStringList{"file.txt=f", "folder/"};
    // The link is removed although its target does not exist, so the check must be on the link
    // itself.
    QTest::newRow("dangling link") << true << "dangling" << nothingThrown << untouched;
    QTest::newRow("missing link is done") << true << "missing" << nothingThrown << untouched;
    // Compare "below a file" above: a link on the way is refused and not taken as missing, even
    // for a removal.
    QTest::newRow("below a link is refused") << true << "link/inner"
                                             << "Refused to pass through the symbolic link {d}/link" << untouched;
    // A folder raises an error while a plain file, in the row below, is passed over quietly.
    QTest::newRow("folder is no link") << true << "folder"
                                       << "Could not delete link" << untouched;
    // The path was a link when it was recorded or is asked for as one, but a file is there now. It
    // is kept, nothing is thrown, and an FH_KEEP line says so.
    QTest::newRow("a file is no link and stays") << true << "file.txt" << nothingThrown << untouched;
}

void tst_FileHandler::deleteFileAndLink()
{
    QFETCH(bool, link);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(QStringList, result);

    QVERIFY(buildTree(m_dir->path(), {"file.txt=f", "folder/", "link->file.txt", "dangling->nowhere"}));
    // The tree is the same in each row, so the extra link is taken away again where it is not the
    // subject.
    if (name != QLatin1String("dangling"))
        QVERIFY(QFile::remove(path("dangling")));

    QCOMPARE(thrownBy([&] {
                 if (link)
                     m_handler->deleteLink(path(name));
                 else
                     m_handler->deleteFile(path(name));
             }),
             expand(message));
    QCOMPARE(tree(), result);
    const QString logged = link ? "FH_DELETE_LINK: {d}/" : "FH_DELETE_FILE: {d}/";
    QStringList lines(expand(logged + name));
    // The one row with a second line in the log.
    if (link && name == QLatin1String("file.txt"))
        lines.append(expand("FH_KEEP: {d}/" + name));
    QCOMPARE(m_log->lines(), lines);
}

void tst_FileHandler::readFile()
{
    QVERIFY(buildTree(m_dir->path(), {"file.txt=line one\nline two"}));
    QCOMPARE(m_handler->readFile(path("file.txt")), QByteArray("line one\nline two"));
    // A missing file is an error for reading, unlike for removing.
    QCOMPARE(thrownBy([&] { m_handler->readFile(path("missing")); }), QStringLiteral("Could not read file"));
    // The line is written before the file is opened, as the failed reading has one too.
    QCOMPARE(m_log->lines(), expand(QStringList{"FH_READ_FILE: {d}/file.txt", "FH_READ_FILE: {d}/missing"}));
}

void tst_FileHandler::writeFile()
{
    QVERIFY(buildTree(m_dir->path(), {"existing.txt=a much longer old text"}));
    // Without this the existing file would count as the user's and be moved aside, and the tree
    // below would have a third entry.
    m_handler->setPlacedByProduct([](const QString &, bool) { return true; });
    const QFile::Permissions permissions
            = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup;

    m_handler->writeFile(path("new.txt"), "new", permissions);
    // The new text is shorter than the old, so anything left of the old file would show after
    // "short".
    m_handler->writeFile(path("existing.txt"), "short", permissions);

    QCOMPARE(tree(), (QStringList{"existing.txt=short", "new.txt=new"}));
    // The mode asked for arrives complete, group right included, as nothing in it lets others
    // write.
    QCOMPARE(QFileInfo(path("new.txt")).permissions(), permissions);
    QCOMPARE(m_log->lines(), expand(QStringList{"FH_WRITE_FILE: {d}/new.txt", "FH_WRITE_FILE: {d}/existing.txt"}));
}

void tst_FileHandler::writeFileFailure_data()
{
    QTest::addColumn<QString>("name");
    // 0 stands for no limit at all, not for a limit of zero bytes.
    QTest::addColumn<int>("sizeLimit");
    QTest::addColumn<int>("dataSize");

    QTest::newRow("missing folder") << "nowhere/file.txt" << 0 << 10;
    // The folder behind the link exists, so the write would succeed if the way were not checked.
    // This row expects the refusal's message and not the general one.
    QTest::newRow("a link on the way") << "to-folder/file.txt" << 0 << 10;
    // 65536 bytes against a limit of 1000, so the failure comes while the data is being written.
    QTest::newRow("disk full during a large write") << "file.txt" << 1000 << 64 * 1024;
    // Small enough for the file's buffer: the failure only shows when the
    // buffer is written out.
    QTest::newRow("disk full while flushing") << "file.txt" << 1000 << 4000;
}

void tst_FileHandler::writeFileFailure()
{
    QFETCH(QString, name);
    QFETCH(int, sizeLimit);
    QFETCH(int, dataSize);

    QVERIFY(buildTree(m_dir->path(), {"folder/", "to-folder->folder"}));
    const QByteArray data(dataSize, 'x');
    QString thrown;
    {
        // Kept in a pointer because only some rows need it. The block ends its life before the
        // comparisons, so the limit does not affect the test's own output.
        std::unique_ptr<FileSizeLimit> limit;
        if (sizeLimit > 0)
            limit = std::make_unique<FileSizeLimit>(rlim_t(sizeLimit));
        thrown = thrownBy([&] { m_handler->writeFile(path(name), data, QFile::ReadOwner | QFile::WriteOwner); });
    }
    // The two failing writes with a limit and the missing folder share one message; the link on
    // the way has its own.
    QCOMPARE(thrown,
             name.startsWith("to-folder") ? "Refused to pass through the symbolic link " + path("to-folder")
                                          : QStringLiteral("Could not create file"));
    // No file.txt in part, and no temporary file under another name: a failed write leaves the
    // folder as it was.
    QCOMPARE(tree(), (QStringList{"folder/", "to-folder->folder"}));
}

void tst_FileHandler::size_data()
{
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<qint64>("expected");

    // A missing path has the size 0 and raises no error.
    QTest::newRow("missing path") << QStringList{} << qint64(0);
    QTest::newRow("plain file") << QStringList{"target=0123456789"} << qint64(10);
    // a and b give 3 + 4 = 7. The hidden file and the file in the hidden folder, 10 bytes each,
    // are left out, as a folder copy leaves them out.
    QTest::newRow("hidden entries left out")
            << QStringList{"target/a=abc", "target/sub/b=abcd", "target/.h=0123456789", "target/.hd/x=0123456789"}
            << qint64(7);
    // Only the 3 bytes of a count. Whether a link leads to an outside folder or to an outside file
    // makes no difference.
    QTest::newRow("links leaving the folder not counted")
            << QStringList{"target/a=abc", "outside/big=0123456789", "target/out->../outside",
                           "target/out-file->../outside/big"}
            << qint64(3);
    // Each file counts once, 3 + 4 = 7. Following either link would count the same files again
    // without end.
    QTest::newRow("links looping back not followed")
            << QStringList{"target/a=abc", "target/sub/b=abcd", "target/sub/up->..", "target/self->."} << qint64(7);
    // What a link inside the folder leads to is counted a second time: 3 + 4 for the files, 4
    // through "again" and 3 through "a-link" make 14.
    QTest::newRow("links inside the folder followed")
            << QStringList{"target/a=abc", "target/sub/b=abcd", "target/again->sub", "target/a-link->a"} << qint64(14);
    // The folder named may itself be a link and is followed, so the rule about leaving the folder
    // applies from its target on.
    QTest::newRow("the folder given through a link") << QStringList{"real/a=abc", "target->real"} << qint64(3);
}

void tst_FileHandler::size()
{
    QFETCH(QStringList, contents);
    QFETCH(qint64, expected);

    QVERIFY(buildTree(m_dir->path(), contents));
    QCOMPARE(m_handler->size(path("target")), expected);
}

// Needs no display, as a QCoreApplication is enough for files and processes. The moc output is
// included because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(tst_FileHandler)
#include "tst_filehandler.moc"
