/*
 * Checks how the events of a package are cut into stages, and which events of a stage share a
 * group, for installing and for removing. The data functions write each package as short text
 * lines; checkStage turns the current row into a Package through fillPackage, asks installStage or
 * removalStage for the stage that begins at a given event, and passes it to compareStage.
 * initTestCase has to come first, since it lays out the payload and target folders those lines
 * refer to. folderOf is tested apart from this, on plain path strings.
 */
#include <QtTest>

#include "events/copyfileevent.h"
#include "events/createfolderevent.h"
#include "filetree.h"
#include "manifestfixture.h"
#include "model/package.h"
#include "run/stageplanner.h"

// Which events of a package the workers may perform side by side, and in
// which groups, planned over a small payload and target in a temporary
// folder. The planner only reads the disk: one fixture serves every row.
class tst_StagePlanner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installStages_data();
    void installStages();
    void removalStages_data();
    void removalStages();
    void folderOf_data();
    void folderOf();

private:
    // Gives `package` its sources in the payload, $(Target) for the target
    // folder and one event for each of `lines`; false for a line that
    // names no event.
    bool fillPackage(Package *package, const QStringList &lines) const;
    // The stage the planner makes of the current row's events, compared
    // with the row.
    void checkStage(bool removal) const;

    // Deletes the folder from disk when the test object goes, so it must live as long as m_root is
    // in use.
    QTemporaryDir m_dir;
    QString m_root;
};

namespace {

// The workers a run has; paths of more than 256 events are worked out on
// several threads.
const int threads = 4;

// The groups of a stage that the run performs one event after the other:
// it reads none.
const QList<int> serial;

// An empty `groups` means that the stage must not be side by side, and the stage's own groups are
// then left unread. A failed QCOMPARE returns from this function only, so code placed after a call
// to it would still run.
void compareStage(const Stage &stage, int end, const QList<int> &groups)
{
    QCOMPARE(stage.end, end);
    QCOMPARE(stage.sideBySide, !groups.isEmpty());
    if (stage.sideBySide)
        QCOMPARE(QList<int>(stage.groups.cbegin(), stage.groups.cend()), groups);
}

// Both stage tables share these columns, and checkStage fetches them by the same names and types.
// `first` is the index of the event the stage starts at, `end` the index one past its last event.
// `groups` has one number for each event of the stage, with -1 for an event left to the run
// thread.
void addStageColumns()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("end");
    QTest::addColumn<QList<int>>("groups");
}

} // namespace

void tst_StagePlanner::initTestCase()
{
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    // The planner compares paths with where links lead: the fixture's own
    // paths must have none on the way.
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    // Only x and y exist in the target beforehand. Rows that name z, new or later depend on those
    // folders being absent.
    QVERIFY(buildTree(m_root,
                      {"payload/a.txt=a", "payload/b.txt=b", "payload/c.txt=c", "payload/docs/readme.txt=r",
                       "payload/up->../target/x", "target/x/", "target/y/"}));
}

// One event a text: "copy <source> <dest>", "folder <path>" (made, and
// removed alone at uninstall), "cleanedFolder <path>" (removed with the
// parents it leaves empty) or "link <dest>".
bool tst_StagePlanner::fillPackage(Package *package, const QStringList &lines) const
{
    package->setRoot(m_root + "/payload");
    package->setVariable("Target", m_root + "/target");
    const bool expandsContent = false;
    for (const QString &line : lines) {
        // The line is split at single spaces, so a path in it can't contain one, and at() below
        // needs the second and third words to be there.
        const QStringList words = line.split(' ');
        Event *event = nullptr;
        if (words.first() == "copy") {
            event = new CopyFileEvent(words.at(1), words.at(2), expandsContent);
        } else if (words.first() == "folder" || words.first() == "cleanedFolder") {
            // The single flag is converted explicitly so that both branches of the conditional
            // have one type.
            const CreateFolderEvent::Uninstall uninstall = words.first() == "cleanedFolder"
                    ? CreateFolderEvent::RemoveOnUninstall | CreateFolderEvent::CleanupEmptyParents
                    : CreateFolderEvent::Uninstall(CreateFolderEvent::RemoveOnUninstall);
            event = new CreateFolderEvent(words.at(1), uninstall);
        } else if (words.first() == "link") {
            event = eventFromXml("<link><source>a.txt</source><dest>" + words.at(1) + "</dest></link>");
        }
        // Reached with null for an unknown first word; events of earlier lines stay in the
        // package.
        if (!event)
            return false;
        package->adoptEvent(event);
    }
    return true;
}

void tst_StagePlanner::checkStage(bool removal) const
{
    QFETCH(QStringList, events);
    QFETCH(int, first);
    QFETCH(int, end);
    QFETCH(QList<int>, groups);

    Package package;
    QVERIFY(fillPackage(&package, events));
    // The work gets the address of the local package, which must outlive the planning. `removal`
    // goes into the work and also picks the planner function below, so the two agree.
    const ScheduledWork work{&package, package.events(), removal};
    compareStage(removal ? removalStage(work, first, threads) : installStage(work, first, threads), end, groups);
}

void tst_StagePlanner::installStages_data()
{
    addStageColumns();

    // Folder y is met first and becomes group 0, x becomes 1, and the third copy joins y's group
    // again.
    QTest::newRow("copies into two folders, grouped in the order of their first copy")
            << QStringList{"copy a.txt $(Target)/y/a.txt", "copy b.txt $(Target)/x/b.txt",
                           "copy c.txt $(Target)/y/c.txt"}
            << 0 << 3 << QList<int>{0, 1, 0};
    // Folders take no group number: the copies start at 0, not at 2.
    QTest::newRow("folders made for the copies, by the run thread")
            << QStringList{"folder $(Target)/new/p", "folder $(Target)/new/q", "copy a.txt $(Target)/new/p/a.txt",
                           "copy b.txt $(Target)/new/q/b.txt"}
            << 0 << 4 << QList<int>{-1, -1, 0, 1};
    // fillPackage sets no variable called Nowhere, yet the copy still counts as an event with a
    // group of its own.
    QTest::newRow("a copy whose destination cannot be made fails beside the others")
            << QStringList{"copy a.txt $(Target)/x/a.txt", "copy b.txt $(Nowhere)/b.txt",
                           "copy c.txt $(Target)/y/c.txt"}
            << 0 << 3 << QList<int>{0, 1, 2};
    // One list is asked about from three starts: from 0 the stage stops before the link at index
    // 2, from 2 it holds just the link, and from 3 a lone copy is left, which is not side by side.
    const QStringList linkInTheMiddle{"copy a.txt $(Target)/x/a.txt", "copy b.txt $(Target)/y/b.txt",
                                      "link $(Target)/x/link", "copy c.txt $(Target)/y/c.txt"};
    QTest::newRow("a link ends the stage") << linkInTheMiddle << 0 << 2 << QList<int>{0, 1};
    QTest::newRow("a link is a stage of its own") << linkInTheMiddle << 2 << 3 << serial;
    QTest::newRow("a single copy is a stage of its own") << linkInTheMiddle << 3 << 4 << serial;

    QStringList manyCopies;
    QList<int> manyGroups;
    for (int i = 0; i < 600; ++i) {
        const int folder = i % 3;
        // The number in the file name keeps the destinations distinct. The first three copies go
        // to x, y and z in turn, so the folder index is also the expected group number.
        manyCopies.append(QString("copy a.txt $(Target)/%1/f%2.txt").arg(QChar('x' + folder)).arg(i));
        manyGroups.append(folder);
    }
    QTest::newRow("paths of many copies worked out on several threads") << manyCopies << 0 << 600 << manyGroups;

    // From here on one conflict makes the whole list a serial stage; it does not cut the stage
    // short, so `end` is the number of events.
    QTest::newRow("copies into one folder alone")
            << QStringList{"copy a.txt $(Target)/x/a.txt", "copy b.txt $(Target)/x/b.txt"} << 0 << 2 << serial;
    // The parent folders differ, x and x/docs, so comparing parents alone would miss that one
    // destination lies inside the other.
    QTest::newRow("a copy into a folder that another copy places whole")
            << QStringList{"copy docs $(Target)/x/docs", "copy a.txt $(Target)/x/docs/a.txt"} << 0 << 2 << serial;
    QTest::newRow("the same place twice") << QStringList{"copy a.txt $(Target)/x/a.txt", "copy b.txt $(Target)/y/b.txt",
                                                         "copy c.txt $(Target)/x/a.txt"}
                                          << 0 << 3 << serial;
    QTest::newRow("a copy reading a place of the stage")
            << QStringList{"copy a.txt $(Target)/x/a.txt", "copy $(Target)/x/a.txt $(Target)/y/a.txt"} << 0 << 2
            << serial;
    QTest::newRow("a copy reading a folder that another copy writes into")
            << QStringList{"copy a.txt $(Target)/x/a.txt", "copy $(Target)/x $(Target)/y/x"} << 0 << 2 << serial;
    // The payload's link up leads to target/x, so up/a.txt is the very file the first copy writes.
    QTest::newRow("a copy reading a place through a link")
            << QStringList{"copy a.txt $(Target)/x/a.txt", "copy up/a.txt $(Target)/y/a.txt"} << 0 << 2 << serial;
    QTest::newRow("a copy reading from a folder not there yet")
            << QStringList{"copy $(Target)/later/a.txt $(Target)/x/a.txt", "copy b.txt $(Target)/y/b.txt"} << 0 << 2
            << serial;
    // Order matters here: a folder made before the copies into it is fine, as in the run thread
    // row above, but one that follows a copy is not.
    QTest::newRow("a folder made where an earlier copy writes")
            << QStringList{"copy a.txt $(Target)/x/a.txt", "copy b.txt $(Target)/y/b.txt", "folder $(Target)/x"} << 0
            << 3 << serial;
    QTest::newRow("a folder made inside one an earlier copy writes into")
            << QStringList{"copy a.txt $(Target)/x/a.txt", "copy b.txt $(Target)/y/b.txt", "folder $(Target)/x/sub"}
            << 0 << 3 << serial;
    QTest::newRow("a folder made above one an earlier copy writes into")
            << QStringList{"copy a.txt $(Target)/new/sub/a.txt", "copy b.txt $(Target)/y/b.txt", "folder $(Target)/new"}
            << 0 << 3 << serial;
    QTest::newRow("a folder made inside a folder copied whole")
            << QStringList{"folder $(Target)/x", "copy docs $(Target)/x/docs", "copy b.txt $(Target)/y/b.txt",
                           "folder $(Target)/x/docs/sub"}
            << 0 << 4 << serial;
    QTest::newRow("a copy onto a folder made in the stage")
            << QStringList{"folder $(Target)/new/p", "copy a.txt $(Target)/new/p", "copy b.txt $(Target)/y/b.txt"} << 0
            << 3 << serial;
}

void tst_StagePlanner::installStages()
{
    checkStage(false);
}

// The events of a removal come in the order the run removes them: what
// lies in a folder before the folder.
void tst_StagePlanner::removalStages_data()
{
    addStageColumns();

    QTest::newRow("files of two folders, then the folders by the run thread")
            << QStringList{"copy b.txt $(Target)/y/b.txt", "copy a.txt $(Target)/x/a.txt",
                           "copy c.txt $(Target)/y/c.txt", "folder $(Target)/x", "folder $(Target)/y"}
            << 0 << 5 << QList<int>{0, 1, 0, -1, -1};
    // The stage starts at event 2, so `groups` describes events 2 to 4 only, and y gets 0 although
    // x came first in the full list.
    QTest::newRow("a stage after a folder removed with its empty parents, groups counted from it")
            << QStringList{"copy a.txt $(Target)/x/a.txt", "cleanedFolder $(Target)/z", "copy b.txt $(Target)/y/b.txt",
                           "copy c.txt $(Target)/x/c.txt", "folder $(Target)/y"}
            << 2 << 5 << QList<int>{0, 1, -1};
    // A plain folder can stay in the stage as -1, but one that takes its empty parents along stops
    // it at index 2.
    QTest::newRow("a folder removed with its empty parents ends the stage")
            << QStringList{"copy a.txt $(Target)/x/a.txt", "copy b.txt $(Target)/y/b.txt", "cleanedFolder $(Target)/x",
                           "copy c.txt $(Target)/y/c.txt"}
            << 0 << 2 << QList<int>{0, 1};

    QTest::newRow("files of one folder alone")
            << QStringList{"copy a.txt $(Target)/x/a.txt", "copy b.txt $(Target)/x/b.txt", "folder $(Target)/x"} << 0
            << 3 << serial;
    // Reverses the usual order, with folder x ahead of the file inside it.
    QTest::newRow("a removal inside a folder removed before it")
            << QStringList{"copy b.txt $(Target)/y/b.txt", "folder $(Target)/x", "copy a.txt $(Target)/x/a.txt"} << 0
            << 3 << serial;
    QTest::newRow("the same place twice") << QStringList{"copy a.txt $(Target)/x/a.txt", "copy b.txt $(Target)/y/b.txt",
                                                         "copy c.txt $(Target)/x/a.txt"}
                                          << 0 << 3 << serial;
    QTest::newRow("a file inside a folder copied whole")
            << QStringList{"copy a.txt $(Target)/x/docs/a.txt", "copy docs $(Target)/x/docs"} << 0 << 2 << serial;
    QTest::newRow("a folder removed inside a folder copied whole")
            << QStringList{"copy b.txt $(Target)/y/b.txt", "folder $(Target)/x/docs/sub", "copy docs $(Target)/x/docs"}
            << 0 << 3 << serial;
}

void tst_StagePlanner::removalStages()
{
    checkStage(true);
}

void tst_StagePlanner::folderOf_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::newRow("a file in a folder") << "/Applications/Demo/a.txt"
                                        << "/Applications/Demo";
    QTest::newRow("a folder at the top") << "/Applications"
                                         << "/";
    // The root is its own folder, so a loop that climbs with folderOf has to stop there itself.
    QTest::newRow("the root itself") << "/"
                                     << "/";
}

void tst_StagePlanner::folderOf()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    // The leading :: is needed because the test method of the same name hides the free function.
    QCOMPARE(::folderOf(path), folder);
}

// Only a QCoreApplication is created, so the test runs without a display. The moc include below is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_StagePlanner)
#include "tst_stageplanner.moc"
