/*
 * Runs installer events against files in a temporary folder and compares the outcome in up to
 * three places: the files on disk, the status lines the context received and the lines captured
 * from the log. Before a test function or data row, init() builds a new folder, product, package
 * and recording context, and cleanup() takes them down again afterwards. Events are constructed
 * directly or from an XML element through event(), then install() or remove() is called with the
 * shared context. Errors reach the checks as exception texts through thrownMessage(), where an
 * empty string stands for no exception. Functions ending in _data supply the rows for the test of
 * the same name.
 */
#include <QtTest>

#include <memory>

#include "events/copyfileevent.h"
#include "events/createfolderevent.h"
#include "events/eventcontext.h"
#include "files/filehandler.h"
#include "filetree.h"
#include "logcapture.h"
#include "manifestfixture.h"
#include "platform/platform.h"
#include "testsupport.h"

namespace {

// An event context that keeps the status lines the events send.
class RecordingContext : public EventContext
{
public:
    using EventContext::EventContext;
    // Lets a test play a quiet run: with shows set to false, noStatusLineWhereNoneShows() expects
    // status() not to be called at all.
    bool showsStatus() const override { return shows; }
    void status(const QString &text) override { statusLines.append(text); }
    bool shows = true;
    // Grows until a test clears it. Tests that install first and then check the removal empty it
    // in between, so that only the removal's lines are compared.
    QStringList statusLines;
};

} // namespace

// Performing the five events on real files: what each writes, removes and
// reports, through a context on a package whose payload lies in a
// temporary folder.
class tst_Events : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // QtTest calls a _data function once, before init() has run for the first row, so m_dir is not
    // available there. That is why the rows write "%DIR%", "{root}" or "{home}" and leave it to
    // the test body to put in the real paths.
    void copy_data();
    void copy();
    void copyInDryRun();
    void noStatusLineWhereNoneShows();
    void copyTemplate_data();
    void copyTemplate();
    void copyTemplateKeepsPermissions();
    void removeCopiedFile();

    void createFolder();
    void removeFolder_data();
    void removeFolder();
    void cleanupKeepsStandardFolders_data();
    void cleanupKeepsStandardFolders();

    void createLinkType_data();
    void createLinkType();
    void createLinkReplacesExistingFile();
    void createLinkNeedsItsSource();
    void createLinkTakesRelativeSourceAsItStands();
    void removeLink();
    void deleteLink();

    void runEvent_data();
    void runEvent();
    void runEventKeepsValuesInTheirArguments();

    void pathsThatAreNotPathsAreRefused_data();
    void pathsThatAreNotPathsAreRefused();
    void pathsExpandAsTheirPackageExpandsThem();

private:
    // Depends on m_dir, so it can be used only between init() and cleanup(). The file does not
    // have to exist.
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    // A path written with "%DIR%" for the test's temporary folder.
    QString resolved(const QString &text) const { return QString(text).replace("%DIR%", m_dir->path()); }
    // Takes ownership of the event that eventFromXml() returns. "%DIR%" is filled in before
    // parsing, while references such as $(Outside) stay in the text for the event to expand. Tests
    // with a local variable named event must call this as this->event(), because the local hides
    // the method.
    std::unique_ptr<Event> event(const QString &xml) const
    {
        return std::unique_ptr<Event>(eventFromXml(resolved(xml)));
    }

    // This and m_files live as long as the test object, while the members behind smart pointers
    // are made anew for each test. State set on m_files therefore carries over to the next test
    // unless cleanup() resets it.
    StagingRoot m_stagingRoot;
    FileHandler m_files;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<Installer> m_product;
    // Borrowed from m_product and not deleted here; it is valid from init() until cleanup() resets
    // the product.
    Package *m_package = nullptr;
    std::unique_ptr<RecordingContext> m_context;
};

// QtTest calls this before each test function and before each data row, so rows cannot see one
// another's files or variables. A failing check here makes QtTest skip the test body.
void tst_Events::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    QVERIFY(QDir(m_dir->path()).mkpath("target"));
    // The same kind of file is placed inside and outside the package's root, with different text,
    // so a copy shows by its content which of the two places the source was looked up in.
    QVERIFY(writeWholeFile(path("payload/data/a.txt"), "payload a"));
    QVERIFY(writeWholeFile(path("elsewhere/b.txt"), "elsewhere b"));

    // The root "payload" is relative to the folder passed in, so a source such as data/a.txt is
    // expected at payload/data/a.txt below the temporary folder.
    m_product = loadProduct(m_dir->path(), R"x(<package id="p" name="P"><root>payload</root></package>)x");
    QVERIFY(m_product);
    // value(0) returns a null pointer when the product has no children, which the next check
    // reports instead of the test crashing.
    m_package = m_product->children().value(0);
    QVERIFY(m_package);
    m_package->setVariable("Name", "Demo");
    // The value holds a reference of its own, so expanding $(Nested) takes two steps: first
    // "$(Name) 2", then "Demo 2".
    m_package->setVariable("Nested", "$(Name) 2");
    m_package->setVariable("Data", "data");
    // An absolute path in a variable: a path starting with $(Outside) becomes absolute only
    // through expansion.
    m_package->setVariable("Outside", path("elsewhere"));
    m_context = std::make_unique<RecordingContext>(m_package);
    // Created last, after the folder, product and context are set up, so the exact comparisons of
    // log lines concern what the test itself does.
    m_log = std::make_unique<LogCapture>();
}

// QtTest runs this after a failed test too, so the dry-run switch is turned off even when
// copyInDryRun() stops halfway. The context is released before the product because it was built on
// a package belonging to that product, and the folder goes last, once nothing built on it remains.
void tst_Events::cleanup()
{
    m_files.setDryRun(false);
    m_log.reset();
    m_context.reset();
    m_product.reset();
    m_dir.reset();
}

// In "existing" and "written", a null QByteArray means that there is no file, which differs from
// an empty file. The first row starts without a destination; "existing destination replaced"
// starts with one that contains "old".
void tst_Events::copy_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("message");

    QTest::newRow("relative source inside the package's root")
            << "data/a.txt" << QByteArray() << QByteArray("payload a") << QString();
    QTest::newRow("absolute source as it is")
            << "%DIR%/elsewhere/b.txt" << QByteArray() << QByteArray("elsewhere b") << QString();
    QTest::newRow("variable to a relative path")
            << "$(Data)/a.txt" << QByteArray() << QByteArray("payload a") << QString();
    QTest::newRow("variable to an absolute path")
            << "$(Outside)/b.txt" << QByteArray() << QByteArray("elsewhere b") << QString();
    QTest::newRow("existing destination replaced")
            << "data/a.txt" << QByteArray("old") << QByteArray("payload a") << QString();
    // The old destination must outlive the failure, so the source has to be found missing before
    // the destination is removed or opened for writing.
    QTest::newRow("missing source writes nothing")
            << "data/none.txt" << QByteArray("old") << QByteArray("old") << "file not found";
}

void tst_Events::copy()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, written);
    QFETCH(QString, message);

    const QString dest = path("target/copy.txt");
    // isNull() and not isEmpty(), so that a row could also ask for an existing file of zero
    // length.
    if (!existing.isNull())
        QVERIFY(writeWholeFile(dest, existing));
    // The last argument selects a plain copy; with true, as in copyTemplate(), variables in the
    // content are expanded.
    CopyFileEvent event(resolved(source), resolved("%DIR%/target/copy.txt"), false);

    QCOMPARE(thrownMessage([&] { event.install(*m_context); }), message);
    // The line is expected in the missing-source row as well, so the event reports its status
    // before it discovers that the source is not there.
    QCOMPARE(m_context->statusLines, QStringList{"Copying file " + dest + "..."});
    QCOMPARE(QFile::exists(dest), !written.isNull());
    if (!written.isNull())
        QCOMPARE(readWholeFile(dest), written);
}

// A run that shows no status (a quiet one) gets no line made for it; the
// copy and its log line are the same.
void tst_Events::noStatusLineWhereNoneShows()
{
    m_context->shows = false;
    CopyFileEvent event(resolved("data/a.txt"), resolved("%DIR%/target/copy.txt"), false);
    event.install(*m_context);
    QCOMPARE(readWholeFile(path("target/copy.txt")), QByteArray("payload a"));
    // Exactly one copy line: leaving out the status must neither drop the log entry nor double it.
    QCOMPARE(m_log->lines().filter("FH_COPY: ").size(), 1);
    event.remove(*m_context);
    QVERIFY(!QFile::exists(path("target/copy.txt")));
    QCOMPARE(m_context->statusLines, QStringList());
}

// A dry run logs what it would do and changes nothing; every source counts
// as present.
void tst_Events::copyInDryRun()
{
    // m_context is never handed m_files, so the test relies on this switch reaching the handler
    // the events work with. For the same reason it would affect later tests if cleanup() did not
    // turn it off.
    m_files.setDryRun(true);
    // Outside a dry run this source fails with "file not found", as the last row of copy_data()
    // shows; here no exception is expected.
    CopyFileEvent missing("data/none.txt", path("target/none.txt"), false);
    QCOMPARE(thrownMessage([&] { missing.install(*m_context); }), QString());
    CopyFileEvent plain("data/a.txt", path("target/a.txt"), false);
    plain.install(*m_context);
    // A template is logged as a read followed by a write, not as a copy, so three events give four
    // log lines below.
    CopyFileEvent expanded("data/a.txt", path("target/t.txt"), true);
    expanded.install(*m_context);

    QCOMPARE(m_log->lines(),
             QStringList({
                     "FH_COPY: " + path("payload/data/none.txt") + " -> " + path("target/none.txt"),
                     "FH_COPY: " + path("payload/data/a.txt") + " -> " + path("target/a.txt"),
                     "FH_READ_FILE: " + path("payload/data/a.txt"),
                     "FH_WRITE_FILE: " + path("target/t.txt"),
             }));
    // init() creates the target folder empty, so a single entry here would mean that the dry run
    // wrote something.
    QCOMPARE(QDir(path("target")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void tst_Events::copyTemplate_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("value filled") << QByteArray("for $(Name)!\n") << QByteArray("for Demo!\n");
    QTest::newRow("value with its own reference") << QByteArray("$(Nested)") << QByteArray("Demo 2");
    // In file content an undefined variable is left as written. Paths are stricter: there it is an
    // error, as pathsThatAreNotPathsAreRefused() checks.
    QTest::newRow("unknown reference kept") << QByteArray("x $(Missing) y") << QByteArray("x $(Missing) y");
    // The length is given because the constructor would otherwise stop at the NUL: "ab", the NUL,
    // the 7 characters of $(Name) and " cd" make 2 + 1 + 7 + 3 = 13 bytes. Only "ab" is written,
    // so both the NUL and what follows it are dropped.
    QTest::newRow("NUL ends the text") << QByteArray("ab\0$(Name) cd", 13) << QByteArray("ab");
    // The literal is split before the "e" because a hex escape takes in as many hex digits as
    // follow; joined together, \x9fe would be read as one escape.
    QTest::newRow("UTF-8 kept") << QByteArray("gr\xc3\xbc\xc3\x9f"
                                              "e $(Name)")
                                << QByteArray("gr\xc3\xbc\xc3\x9f"
                                              "e Demo");
    QTest::newRow("empty template") << QByteArray("") << QByteArray("");
}

void tst_Events::copyTemplate()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, written);

    QVERIFY(writeWholeFile(path("payload/template.txt"), content));
    // At 34 characters the old text is longer than the longest expected result, which has 14, so a
    // write that failed to truncate the file would leave a tail and fail the comparison.
    QVERIFY(writeWholeFile(path("target/out.txt"), "an older, longer file that must go"));
    CopyFileEvent event("template.txt", path("target/out.txt"), true);
    event.install(*m_context);
    QCOMPARE(readWholeFile(path("target/out.txt")), written);
}

// A template is read and written again instead of being copied, so the source's permissions do not
// come along by themselves and have to be applied to the new file.
void tst_Events::copyTemplateKeepsPermissions()
{
    const QFile::Permissions script
            = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup;
    // Without a write bit, the destination has to receive its content before it receives these
    // permissions.
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QVector<QFile::Permissions> cases{script, readOnly};
    for (const QFile::Permissions permissions : cases) {
        QVERIFY(writeWholeFile(path("payload/tool.sh"), "#!/bin/sh\necho $(Name)\n"));
        QVERIFY(QFile::setPermissions(path("payload/tool.sh"), permissions));
        // The permission value makes the name different in each pass, so the second pass does not
        // meet the first pass's destination.
        const QString dest = path(QString("target/tool-%1.sh").arg(int(permissions)));
        CopyFileEvent event("tool.sh", dest, true);
        event.install(*m_context);
        QCOMPARE(readWholeFile(dest), QByteArray("#!/bin/sh\necho Demo\n"));
        // On Unix, Qt also reports what the current user may do, in the User bits, next to the
        // Owner bits. Those are masked out because the expected sets name only owner, group and
        // others.
        QCOMPARE(QFile::permissions(dest) & ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 permissions);
        // The next pass then creates the source afresh instead of opening a file that still has
        // the previous pass's permissions.
        QFile::remove(path("payload/tool.sh"));
    }
}

// Removal deletes the destination without needing the payload; a
// destination that is already gone is done.
void tst_Events::removeCopiedFile()
{
    CopyFileEvent event("data/a.txt", "$(Outside)/../target/a.txt", false);
    event.install(*m_context);
    QVERIFY(QFile::exists(path("target/a.txt")));
    // With the whole payload gone, a removal that looked up or checked its source would fail here.
    QVERIFY(QDir(path("payload")).removeRecursively());
    m_context->statusLines.clear();
    m_log->clear();

    event.remove(*m_context);
    QVERIFY(!QFile::exists(path("target/a.txt")));
    // The ".." remains in the expected path: variables are expanded, but the path is not shortened
    // before it goes to the status line and the log.
    const QString dest = path("elsewhere") + "/../target/a.txt";
    QCOMPARE(m_context->statusLines, QStringList{"Removing file " + dest + "..."});
    QCOMPARE(m_log->lines(), QStringList{"FH_DELETE_FILE: " + dest});

    QCOMPARE(thrownMessage([&] { event.remove(*m_context); }), QString());
}

void tst_Events::createFolder()
{
    // Neither target/a nor target/a/b exists yet, so one event has to create both levels, and it
    // is expected to log a single line for them.
    const std::unique_ptr<Event> event = this->event("<createFolder>$(Outside)/../target/a/b</createFolder>");
    const QString folder = path("elsewhere") + "/../target/a/b";
    event->install(*m_context);
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(m_context->statusLines, QStringList{"Creating folder " + folder + "..."});
    QCOMPARE(m_log->lines(), QStringList{"FH_CREATE_FOLDER: " + folder});

    // Already there: no error, nothing changes.
    QVERIFY(writeWholeFile(folder + "/kept.txt", "kept"));
    QCOMPARE(thrownMessage([&] { event->install(*m_context); }), QString());
    QCOMPARE(readWholeFile(folder + "/kept.txt"), QByteArray("kept"));
}

// Names in "files" and "remaining" are relative to the program-files folder, and a trailing slash
// marks a folder. "files" are written after installation, so they stand for things the installer
// did not put there.
void tst_Events::removeFolder_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("remaining");

    // Hides the path() method inside this function, which could not be used here anyway because
    // m_dir does not exist yet.
    const QString path = "$(ProgramFiles)/Vendor/Tool/Data";
    const auto element = [&path](const QString &attributes) {
        return QString("<createFolder %1>%2</createFolder>").arg(attributes, path);
    };
    QTest::newRow("removed, parents left") << element("") << QStringList() << QStringList{"Vendor/", "Vendor/Tool/"};
    QTest::newRow("delete false keeps it") << element(R"x(delete="false")x") << QStringList()
                                           << QStringList{"Vendor/", "Vendor/Tool/", "Vendor/Tool/Data/"};
    // The spelling "True" does not count as true, so the folder is kept just as with "false".
    QTest::newRow("delete spelt True keeps it") << element(R"x(delete="True")x") << QStringList()
                                                << QStringList{"Vendor/", "Vendor/Tool/", "Vendor/Tool/Data/"};
    QTest::newRow("cleanup takes empty parents") << element(R"x(cleanup="true")x") << QStringList() << QStringList();
    // Data and then Tool are removed because they are empty; Vendor still contains other.txt, so
    // the climb ends there.
    QTest::newRow("cleanup stops at a parent in use")
            << element(R"x(cleanup="true")x") << QStringList{"Vendor/other.txt"}
            << QStringList{"Vendor/", "Vendor/other.txt"};
    // A folder that is not empty is left alone without an exception, and since the attempt was
    // made, the status line is still expected.
    QTest::newRow("a user's file keeps it without recurse")
            << element("") << QStringList{"Vendor/Tool/Data/mine.txt"}
            << QStringList{"Vendor/", "Vendor/Tool/", "Vendor/Tool/Data/", "Vendor/Tool/Data/mine.txt"};
    QTest::newRow("recurse empties it first") << element(R"x(recurse="true" cleanup="true")x")
                                              << QStringList{"Vendor/Tool/Data/sub/mine.txt"} << QStringList();
}

// The program-files folder itself is never taken by cleanup, even when the
// removal leaves it empty.
void tst_Events::removeFolder()
{
    QFETCH(QString, element);
    QFETCH(QStringList, files);
    QFETCH(QStringList, remaining);

    initPlatformPaths();
    const QString programFiles = Platform::programFiles();
    // QVERIFY returns from the test when it fails, so the recursive deletion on the next line is
    // reached only for a path that begins with the value of INSTALLER_SYSTEM_ROOT.
    QVERIFY(programFiles.startsWith(qEnvironmentVariable("INSTALLER_SYSTEM_ROOT")));
    // This folder lies outside m_dir, so cleanup() does not clear it. It is emptied here and again
    // at the end so that the listing contains only what this row made.
    QDir(programFiles).removeRecursively();

    const std::unique_ptr<Event> event = this->event(element);
    event->install(*m_context);
    for (const QString &file : files)
        QVERIFY(writeWholeFile(programFiles + "/" + file, "x"));
    m_context->statusLines.clear();
    event->remove(*m_context);

    QStringList found;
    QDirIterator it(programFiles, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = QDir(programFiles).relativeFilePath(it.next());
        found.append(it.fileInfo().isDir() ? entry + "/" : entry);
    }
    // QDirIterator promises no particular order, so the list is sorted to match the rows, which
    // are written in sorted order.
    found.sort();
    QCOMPARE(found, remaining);
    QVERIFY(QFileInfo(programFiles).isDir());

    // The rows that mention delete= are the ones that keep the folder, and for them the event must
    // be silent. In the others the line is expected even if the folder turns out to be in use and
    // stays.
    const bool removes = !element.contains("delete=");
    QCOMPARE(m_context->statusLines,
             removes ? QStringList{"Removing folder " + programFiles + "/Vendor/Tool/Data..."} : QStringList());
    QDir(programFiles).removeRecursively();
}

void tst_Events::cleanupKeepsStandardFolders_data()
{
    QTest::addColumn<QString>("standard");
    QTest::addColumn<bool>("homeThroughLink");

    QTest::newRow("system root") << "{root}" << false;
    QTest::newRow("program files") << "{root}/Applications" << false;
    QTest::newRow("shared application data") << "{root}/Library/Application Support" << false;
    // Library is not itself on the list of rows as a standard folder but contains one,
    // Library/Application Support, and must be kept for that reason.
    QTest::newRow("above a standard folder") << "{root}/Library" << false;
    QTest::newRow("home") << "{home}" << false;
    QTest::newRow("user application data") << "{home}/Library/Application Support" << false;
    QTest::newRow("desktop") << "{home}/Desktop" << false;
    // HOME then names the link while the event's path uses the real folder, so comparing the two
    // as text would not recognise them as the same place.
    QTest::newRow("desktop, the home folder named through a link") << "{home}/Desktop" << true;
}

// Cleanup removes the emptied parents of a removed folder up to, and never
// including, the machine's standard folders, which the installer did not
// create, even when nothing else is left in them.
void tst_Events::cleanupKeepsStandardFolders()
{
    QFETCH(QString, standard);
    QFETCH(bool, homeThroughLink);

    const QString root = qEnvironmentVariable("INSTALLER_SYSTEM_ROOT");
    QVERIFY(!root.isEmpty());
    const QString home = path("home");
    QVERIFY(QDir().mkpath(home));
    if (homeThroughLink)
        QVERIFY(QFile::link(home, path("home-link")));
    const QByteArray previousHome = qgetenv("HOME");
    // The guard restores HOME on every way out of the function, including the early return of a
    // failed check; otherwise later tests would go on with a home folder that has been deleted.
    const auto restoreHome = qScopeGuard([&previousHome] { qputenv("HOME", previousHome); });
    qputenv("HOME", QFile::encodeName(homeThroughLink ? path("home-link") : home));

    standard.replace("{root}", root).replace("{home}", home);
    // Two levels below the standard folder: the event removes Product, cleanup then finds Vendor
    // empty and takes it, and the next parent up is the one that must stay.
    const QString folder = standard + "/Vendor/Product";
    // The first folder made for this case, taken away again at the end.
    QString created = folder;
    // Climbs until the parent exists. If {root}/Applications is missing, created moves from
    // Product to Vendor to Applications and stops there, because the root exists.
    while (!QFileInfo::exists(QFileInfo(created).absolutePath()))
        created = QFileInfo(created).absolutePath();
    // Deletes only below the system root; the slash in the comparison keeps the root itself out.
    // Folders under the test's home need no handling here, as they disappear with m_dir.
    const auto removeCreated = qScopeGuard([&] {
        if (created.startsWith(root + "/"))
            QDir(created).removeRecursively();
    });
    QVERIFY(writeWholeFile(folder + "/file.txt", "x"));
    // Vendor must be the only entry, hidden ones included. With anything else present the standard
    // folder would survive merely because it is not empty, and the test would prove nothing.
    QCOMPARE(QDir(standard).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"Vendor"});

    // The folder was made by hand, so remove() is called without an install() before it. recurse
    // is needed because file.txt would otherwise keep the folder in place.
    event(QString(R"x(<createFolder cleanup="true" recurse="true">%1</createFolder>)x").arg(folder))
            ->remove(*m_context);

    // Vendor being gone shows that cleanup did climb, and the check after it shows that it stopped
    // in time.
    QVERIFY(!QFileInfo::exists(standard + "/Vendor"));
    QVERIFY(QFileInfo(standard).isDir());
}

void tst_Events::createLinkType_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("typeName");

    QTest::newRow("none") << ""
                          << "alias";
    QTest::newRow("alias") << R"x(type="alias")x"
                           << "alias";
    QTest::newRow("capital letter") << R"x(type="Symlink")x"
                                    << "alias";
    QTest::newRow("trailing blank") << R"x(type="symlink ")x"
                                    << "alias";
    QTest::newRow("symlink") << R"x(type="symlink")x"
                             << "symlink";
}

// Only the exact "symlink" makes a symbolic link; everything else asks the
// bundle's alias maker (which a test program has none of, so only the log
// line shows the kind).
void tst_Events::createLinkType()
{
    QFETCH(QString, attribute);
    QFETCH(QString, typeName);

    // arg() replaces only numbered markers, so "%DIR%" passes through it untouched and is filled
    // in by event().
    const std::unique_ptr<Event> event = this->event(
            QString("<createLink %1><source>$(Outside)/b.txt</source><dest>%DIR%/target/link</dest></createLink>")
                    .arg(attribute));
    event->install(*m_context);
    const QString source = path("elsewhere/b.txt");
    const QString link = path("target/link");
    // Looks at the first line only, so further log lines in the alias rows do not matter; value(0)
    // yields an empty string if nothing was logged.
    QCOMPARE(m_log->lines().value(0), QString("FH_CREATE_LINK: %1 (%2) -> %3").arg(link, typeName, source));
    QCOMPARE(m_context->statusLines, QStringList{"Creating link " + link + "..."});
    if (typeName == "symlink") {
        QCOMPARE(QFileInfo(link).symLinkTarget(), source);
        QCOMPARE(readWholeFile(link), QByteArray("elsewhere b"));
    }
}

void tst_Events::createLinkReplacesExistingFile()
{
    QVERIFY(writeWholeFile(path("target/link"), "in the way"));
    // Uses the element name link and puts dest before source, so this also covers the second
    // spelling and the free order of the child elements.
    const std::unique_ptr<Event> event = this->event(
            R"x(<link type="symlink"><dest>%DIR%/target/link</dest><source>%DIR%/elsewhere/b.txt</source></link>)x");
    event->install(*m_context);
    QVERIFY(QFileInfo(path("target/link")).isSymLink());
    QCOMPARE(readWholeFile(path("target/link")), QByteArray("elsewhere b"));

    // A link over a link: the old one goes, its target stays.
    const std::unique_ptr<Event> again = this->event(
            R"x(<link type="symlink"><dest>%DIR%/target/link</dest><source>%DIR%/payload/data/a.txt</source></link>)x");
    again->install(*m_context);
    QCOMPARE(readWholeFile(path("target/link")), QByteArray("payload a"));
    // Had the event written through the old link instead of replacing it, this file would have
    // changed.
    QCOMPARE(readWholeFile(path("elsewhere/b.txt")), QByteArray("elsewhere b"));
}

// Pins down the order inside install(): the status line comes first, then the source check, and
// only after that the log line and the removal of whatever occupies the link's place. With a later
// check the file "stays" would be lost.
void tst_Events::createLinkNeedsItsSource()
{
    QVERIFY(writeWholeFile(path("target/link"), "stays"));
    const std::unique_ptr<Event> event = this->event(
            R"x(<createLink type="symlink"><source>%DIR%/nothing</source><dest>%DIR%/target/link</dest></createLink>)x");
    QCOMPARE(thrownMessage([&] { event->install(*m_context); }), QString("file not found"));
    QCOMPARE(m_context->statusLines, QStringList{"Creating link " + path("target/link") + "..."});
    QCOMPARE(m_log->lines(), QStringList());
    QCOMPARE(readWholeFile(path("target/link")), QByteArray("stays"));
}

// Link sources are not payload paths: a relative one is not looked up in
// the package's root folder, and the link keeps it as written.
void tst_Events::createLinkTakesRelativeSourceAsItStands()
{
    const std::unique_ptr<Event> event = this->event(
            R"x(<createLink type="symlink"><source>data/a.txt</source><dest>%DIR%/target/link</dest></createLink>)x");
    const QString previous = QDir::currentPath();
    // Relative sources are looked up from the current folder, which is made the same as the link's
    // folder so that the link's text, data/a.txt, leads to the same file in both readings.
    QVERIFY(QDir::setCurrent(path("target")));
    // init() has put data/a.txt into the payload, so this first attempt would succeed if the
    // package's root were searched. The message is stored and compared after the current folder
    // has been restored, because a failing QCOMPARE returns at once.
    const QString message = thrownMessage([&] { event->install(*m_context); });
    QVERIFY(writeWholeFile(path("target/data/a.txt"), "beside the link"));
    const QString second = thrownMessage([&] { event->install(*m_context); });
    QVERIFY(QDir::setCurrent(previous));

    QCOMPARE(message, QString("file not found"));
    QCOMPARE(second, QString());
    // symLinkTarget() returns an absolute path, resolving the link's relative text against the
    // folder that contains the link.
    QCOMPARE(QFile::symLinkTarget(path("target/link")), path("target/data/a.txt"));
    QCOMPARE(readWholeFile(path("target/link")), QByteArray("beside the link"));
}

void tst_Events::removeLink()
{
    const std::unique_ptr<Event> event = this->event(
            R"x(<createLink type="symlink"><source>%DIR%/elsewhere/b.txt</source><dest>%DIR%/target/link</dest></createLink>)x");
    event->install(*m_context);
    m_context->statusLines.clear();
    m_log->clear();

    event->remove(*m_context);
    // isSymLink() examines the link itself, while exists() would follow it and also report false
    // for a link that is still there but whose target is missing.
    QVERIFY(!QFileInfo(path("target/link")).isSymLink());
    QVERIFY(QFile::exists(path("elsewhere/b.txt")));
    QCOMPARE(m_context->statusLines, QStringList{"Removing link " + path("target/link") + "..."});
    QCOMPARE(m_log->lines(), QStringList{"FH_DELETE_LINK: " + path("target/link")});
    QCOMPARE(thrownMessage([&] { event->remove(*m_context); }), QString());
}

void tst_Events::deleteLink()
{
    // Made directly through Qt, since this event creates nothing: its install() is what deletes
    // the link.
    QVERIFY(QFile::link(path("elsewhere/b.txt"), path("target/link")));
    const std::unique_ptr<Event> event = this->event("<deleteLink>$(Outside)/../target/link</deleteLink>");
    const QString link = path("elsewhere") + "/../target/link";

    event->install(*m_context);
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(QFile::exists(path("elsewhere/b.txt")));
    QCOMPARE(m_context->statusLines, QStringList{"Deleting link " + link + "..."});
    QCOMPARE(m_log->lines(), QStringList{"FH_DELETE_LINK: " + link});
    QCOMPARE(thrownMessage([&] { event->install(*m_context); }), QString());

    // Removing its package does nothing at all.
    QVERIFY(QFile::link(path("elsewhere/b.txt"), path("target/link")));
    m_context->statusLines.clear();
    m_log->clear();
    event->remove(*m_context);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(m_context->statusLines, QStringList());
    QCOMPARE(m_log->lines(), QStringList());
}

void tst_Events::runEvent_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<bool>("runsOnInstall");
    QTest::addColumn<bool>("runsOnRemove");
    QTest::addColumn<QStringList>("statusLines");
    QTest::addColumn<QStringList>("written");

    // Only used to spell the expected status lines; the commands themselves say $(Tool), which
    // runEvent() sets to the same script.
    const QString script = "%DIR%/tool.sh";
    QTest::newRow("install only") << "<run><install><command>$(Tool)</command><args>installed</args></install></run>"
                                  << true << false << QStringList{"Running command " + script + "..."}
                                  << QStringList{"installed"};
    QTest::newRow("remove only") << "<run><remove><command>$(Tool)</command><args>removed</args></remove></run>"
                                 << false << true << QStringList{"Running command " + script + "..."}
                                 << QStringList{"removed"};
    // The remove part is written first in the element, yet install comes first in the results: the
    // order follows the calls and not the XML.
    QTest::newRow("both, in their order")
            << "<run><remove><command>$(Tool)</command><args>removed</args></remove>"
               "<install><command>$(Tool)</command><args>installed</args></install></run>"
            << true << true << QStringList{"Running command " + script + "...", "Running command " + script + "..."}
            << QStringList{"installed", "removed"};
    QTest::newRow("status text expanded")
            << R"x(<run><install status="Setting up $(Name)"><command>$(Tool)</command><args>$(Name)</args></install></run>)x"
            << true << false << QStringList{"Setting up Demo"} << QStringList{"Demo"};
    QTest::newRow("empty status as none")
            << R"x(<run><install status=""><command>$(Tool)</command><args>x</args></install></run>)x" << true << false
            << QStringList{"Running command " + script + "..."} << QStringList{"x"};
    // The tool records its first argument only, so "with blank" shows that the quotes kept the two
    // words together and were themselves taken off.
    QTest::newRow("quoted argument stays one")
            << R"x(<run><install><command>$(Tool)</command><args>"with blank" second</args></install></run>)x" << true
            << false << QStringList{"Running command " + script + "..."} << QStringList{"with blank"};
    // A missing command and an empty one count alike: both runsOnInstall() and runsOnRemove() are
    // false, so the test calls neither method and the tool leaves no output.
    QTest::newRow("no command, nothing to do")
            << "<run><install><args>x</args></install><remove><command></command></remove></run>" << false << false
            << QStringList() << QStringList();
}

// The events run what the run would call them for; the tool appends its
// first argument to a file.
void tst_Events::runEvent()
{
    QFETCH(QString, element);
    QFETCH(bool, runsOnInstall);
    QFETCH(bool, runsOnRemove);
    QFETCH(QStringList, statusLines);
    QFETCH(QStringList, written);

    const QString script = path("tool.sh");
    // arg() fills in only %1, the output file; the %s is left for the shell's printf. Output is
    // appended, so a row that runs the tool twice gives two lines in the order of the runs.
    QVERIFY(writeWholeFile(script,
                           QString("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(path("ran.txt")).toUtf8()));
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_package->setVariable("Tool", script);

    const std::unique_ptr<Event> event = this->event(element);
    QCOMPARE(event->runsOnInstall(), runsOnInstall);
    QCOMPARE(event->runsOnRemove(), runsOnRemove);
    // Follows the caller's side of the contract: install() and remove() are called only if the
    // event says that it has something to run.
    if (event->runsOnInstall())
        event->install(*m_context);
    if (event->runsOnRemove())
        event->remove(*m_context);

    QStringList expectedStatus;
    for (const QString &line : statusLines)
        expectedStatus.append(resolved(line));
    QCOMPARE(m_context->statusLines, expectedStatus);
    const QString ran = QString::fromUtf8(readWholeFile(path("ran.txt")));
    QCOMPARE(ran.split('\n', Qt::SkipEmptyParts), written);
    // Each run writes one line to the output file, so the number of logged runs must equal the
    // number of expected lines.
    QCOMPARE(m_log->lines().filter("FH_RUN: \"" + script + "\" ").size(), written.size());
    // The script ends successfully, and for such a run no line about an exit code is expected.
    QCOMPARE(m_log->lines().filter("EXIT CODE").size(), 0);
}

// A variable's value is data: a quote or blank in it neither ends its
// argument nor starts another, while quotes written in the argument text
// still group words.
void tst_Events::runEventKeepsValuesInTheirArguments()
{
    const QString script = path("args.sh");
    // Prints each argument in brackets on a line of its own, so the output shows exactly where one
    // argument ends and the next begins.
    QVERIFY(writeWholeFile(script,
                           QString("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '%1'\n")
                                   .arg(path("args.txt"))
                                   .toUtf8()));
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_package->setVariable("Tool", script);
    // The value is a" "--injected. Put between the quotes of the argument text before splitting,
    // it would close the first argument and open another one.
    m_package->setVariable("Quote", "a\" \"--injected");
    m_package->setVariable("Blanks", "two words");

    // Four arguments are expected. Expanding first and splitting afterwards would give six: a,
    // --injected, two, words, the path and -v. So the text has to be split before the values are
    // put in.
    const std::unique_ptr<Event> event = this->event(
            R"x(<run><install><command>$(Tool)</command><args>"$(Quote)" $(Blanks) "$(Outside)/My App/x" -v</args></install></run>)x");
    event->install(*m_context);

    QCOMPARE(QString::fromUtf8(readWholeFile(path("args.txt"))),
             "[a\" \"--injected]\n[two words]\n[" + path("elsewhere") + "/My App/x]\n[-v]\n");
    // The log shows the command line in quoted form: a quote inside a value is written as three,
    // an argument containing blanks is wrapped in quotes, and -v stays bare.
    QCOMPARE(m_log->lines().first(),
             "FH_RUN: \"" + script + "\" \"a\"\"\" \"\"\"--injected\" \"two words\" \"" + path("elsewhere")
                     + "/My App/x\" -v");
}

// A context expands the variable at the head of many paths once; each
// path still comes out as its package expands it, the second time too.
void tst_Events::pathsExpandAsTheirPackageExpandsThem()
{
    // The mix covers a variable alone, one followed by text without a slash, two in a row, a
    // second one further along, a stray closing bracket and no variable at all. For example,
    // $(Name)$(Data)/x gives Demodata/x, which is relative and so belongs under the payload.
    const QStringList paths{"$(Outside)/b.txt", "$(Outside)/c/d.txt", "$(Outside)",         "$(Nested) tail",
                            "$(Name)$(Data)/x", "$(Data)/x)y",        "$(Outside)/$(Name)", "data/a.txt"};
    // The second round asks for the same paths again, when a value remembered from the first round
    // could be used.
    for (int round = 0; round < 2; ++round) {
        for (const QString &written : paths) {
            const QString expected = m_package->expandVariables(written, false);
            QCOMPARE(m_context->sourcePath(written),
                     QDir::isAbsolutePath(expected) ? expected : path("payload") + "/" + expected);
        }
    }
}

void tst_Events::pathsThatAreNotPathsAreRefused_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<bool>("removes");
    QTest::addColumn<QString>("message");

    // The two-argument form of arg() fills both places in one pass, so nothing in the inserted
    // path can be mistaken for a marker.
    const QString undefined = "The path \"%1\" uses the variable $(%2), which has no value.";
    const QString relative = "The path \"%1\" is not absolute.";
    QTest::newRow("copy: misspelt variable in the destination")
            << "<copyFile><source>data/a.txt</source><dest>$(ProgramFile)/Tool/a.txt</dest></copyFile>" << false
            << undefined.arg("$(ProgramFile)/Tool/a.txt", "ProgramFile");
    // This message quotes the path after expansion, data/a.txt, whereas the message about an
    // undefined variable quotes it as written.
    QTest::newRow("copy: variable of a relative destination")
            << "<copyFile><source>data/a.txt</source><dest>$(Data)/a.txt</dest></copyFile>" << false
            << relative.arg("data/a.txt");
    QTest::newRow("copy: undefined variable in the source")
            << "<copyFile><source>$(Nothing)/a.txt</source><dest>%DIR%/target/a.txt</dest></copyFile>" << false
            << undefined.arg("$(Nothing)/a.txt", "Nothing");
    // Joined to the package's root, an empty source would name the payload folder itself, so it
    // gets an error of its own.
    QTest::newRow("copy: empty source") << "<copyFile><source></source><dest>%DIR%/target/all</dest></copyFile>"
                                        << false << "The source path is empty.";
    QTest::newRow("copy removal: relative destination")
            << "<copyFile><source>data/a.txt</source><dest>target/a.txt</dest></copyFile>" << true
            << relative.arg("target/a.txt");
    // $(Broken) is defined, but its value refers to $(Nope). The message quotes the path as
    // written and names the inner variable, the one that really lacks a value.
    QTest::newRow("folder: undefined variable inside a value")
            << "<createFolder>$(Broken)/sub</createFolder>" << false << undefined.arg("$(Broken)/sub", "Nope");
    QTest::newRow("folder removal: relative path")
            << "<createFolder>target/sub</createFolder>" << true << relative.arg("target/sub");
    // Only the destination has to be absolute; createLinkTakesRelativeSourceAsItStands() shows
    // that a relative source is allowed.
    QTest::newRow("link: relative destination")
            << "<createLink type=\"symlink\"><source>%DIR%/elsewhere/b.txt</source><dest>link</dest></createLink>"
            << false << relative.arg("link");
    QTest::newRow("link removal: undefined variable")
            << "<createLink "
               "type=\"symlink\"><source>%DIR%/elsewhere/b.txt</source><dest>$(Nope)/link</dest></createLink>"
            << true << undefined.arg("$(Nope)/link", "Nope");
    QTest::newRow("delete link: relative path")
            << "<deleteLink>target/link</deleteLink>" << false << relative.arg("target/link");
    QTest::newRow("delete link: empty path") << "<deleteLink></deleteLink>" << false << relative.arg("");
}

// Refused before anything is touched: no status line, no file handler
// call, nothing changed in the payload, the test's folder or the folder the
// installer runs in.
void tst_Events::pathsThatAreNotPathsAreRefused()
{
    QFETCH(QString, element);
    QFETCH(bool, removes);
    QFETCH(QString, message);

    m_package->setVariable("Broken", "$(Nope)");
    // Fills the current folder with entries under the same relative names the rows use. If
    // removing target/a.txt were resolved against that folder, it would hit a real file and the
    // comparison at the end would show it.
    QVERIFY(buildTree(path("cwd"), {"target/a.txt=a", "target/sub/", "target/link->a.txt", "data/a.txt=d"}));
    // Taken after the tree is built and over the whole temporary folder, so it covers the payload,
    // the target and the current folder together.
    const QStringList before = describeTree(m_dir->path());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(path("cwd")));

    const std::unique_ptr<Event> event = this->event(element);
    const QString thrown = thrownMessage([&] {
        if (removes)
            event->remove(*m_context);
        else
            event->install(*m_context);
    });
    // Restored before the comparisons, since a failing one returns from the function and would
    // leave the process inside a folder that cleanup() deletes.
    QVERIFY(QDir::setCurrent(previous));

    QCOMPARE(thrown, message);
    QCOMPARE(m_context->statusLines, QStringList());
    QCOMPARE(m_log->lines(), QStringList());
    QCOMPARE(describeTree(m_dir->path()), before);
}

// Runs the tests with a core application and no GUI. The moc file has to be included after this
// point because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_Events)
#include "tst_events.moc"
