#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "filetree.h"
#include "logcapture.h"
#include "record/runjournal.h"
#include "testsupport.h"

// The journal of a run: what it notes reaches the disk and is read back
// after a kill, a damaged one is never acted on, and putting a run back or
// finishing it leaves exactly what was there before, or what the run made.
class tst_RunJournal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void notesAreReadBack();
    void damagedJournalIsRefused_data();
    void damagedJournalIsRefused();
    void rollBackPutsEverythingBack();
    void finishedCommitLeavesWhatTheRunMade();

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    QString recordFolder() const { return path("record"); }
    QString journalPath() const { return path("record/install.journal"); }
    std::unique_ptr<RunJournal> begin(const QStringList &entries, PlaceBefore::Kind kind = PlaceBefore::Entry);
    // Moves the entry at `relative` aside as a run does.
    bool setAside(RunJournal &journal, const QString &relative);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LogCapture> m_log;
};

void tst_RunJournal::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_log = std::make_unique<LogCapture>();
    QVERIFY(QDir().mkpath(recordFolder()));
}

std::unique_ptr<RunJournal> tst_RunJournal::begin(const QStringList &entries, PlaceBefore::Kind kind)
{
    QVector<PlaceBefore> places;
    for (const QString &entry : entries)
        places.append(PlaceBefore::at(QDir::cleanPath(path(entry)), entry.endsWith('/') ? PlaceBefore::Folder : kind));
    return RunJournal::begin(recordFolder(), places);
}

bool tst_RunJournal::setAside(RunJournal &journal, const QString &relative)
{
    const QString entry = path(relative);
    const int index = journal.placeIndex(entry);
    const QString aside = QFileInfo(entry).path() + '/' + QString::fromLatin1(journal.asideName(index));
    return index >= 0 && ::rename(QFile::encodeName(entry).constData(), QFile::encodeName(aside).constData()) == 0;
}

void tst_RunJournal::notesAreReadBack()
{
    QVERIFY(buildTree(path("."), {"app/a.txt=a", "app/user.txt=mine", "record/install.xml=<installer/>"}));
    const auto journal = begin({"app/a.txt", "app/new.txt", "app/"});
    QVERIFY(journal);
    const QByteArray aside = journal->asideName(0);
    QVERIFY(aside.startsWith(setAsidePrefix));
    // A place the run did not foresee is noted when it is met.
    QCOMPARE(journal->placeIndex(path("app/user.txt")), 3);
    struct stat status;
    QCOMPARE(::lstat(QFile::encodeName(path("app/user.txt")).constData(), &status), 0);
    QVERIFY(journal->noteUserAside(3, "user.txt.before-install", status));
    QVERIFY(journal->noteCounterpart({true, "/bin/echo", {"undo install", "with a\nline break"}}));
    QVERIFY(journal->noteCounterpart({false, "/bin/echo", {"undo removal"}}));

    // As a kill leaves it: nothing more is written.
    const auto found = RunJournal::find(recordFolder());
    QVERIFY(found);
    QVERIFY(!found->isCommitted());
    QCOMPARE(found->asideName(0), aside);
    QCOMPARE(found->placeIndex(path("app/user.txt")), 3);
    QCOMPARE(found->placeIndex(path("app")), 2);
    // A second run never writes over a journal that is not put back yet.
    const QByteArray noted = readWholeFile(journalPath());
    QVERIFY(!begin({"app/a.txt"}));
    QCOMPARE(readWholeFile(journalPath()), noted);
    QVERIFY(QFile::exists(path("record/install.xml.before")));
    QVERIFY(journal->markCommitted());
    QVERIFY(RunJournal::find(recordFolder())->isCommitted());
    // The record's earlier name keeps its bytes.
    QCOMPARE(readWholeFile(path("record/install.xml.before")), QByteArray("<installer/>"));

    QVERIFY(QFile::remove(journalPath()));
    QVERIFY(!RunJournal::find(recordFolder()));
}

void tst_RunJournal::damagedJournalIsRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("counterparts");

    const QByteArray header = "installer journal 1\ntoken 1f2e\nrecord 0\nP E 0 0 0 0 0 /nowhere/a\nbegun\n";
    QTest::newRow("whole") << header + "C I /bin/true\n" << true << 1;
    // A kill while a line was appended: that step never happened.
    QTest::newRow("last line cut off") << header + "C I /bin/true\nC I /bin/fal" << true << 1;
    // A rollback that a kill stopped ran the newest counterpart already.
    QTest::newRow("a counterpart that ran") << header + "C I /bin/true\nC I /bin/false\nD 1\n" << true << 1;
    QTest::newRow("a counterpart that is not there") << header + "C I /bin/true\nD 1\n" << false << 0;
    QTest::newRow("header cut off") << header.left(header.indexOf("begun")) << false << 0;
    QTest::newRow("a line it does not know") << header + "X what\nC I /bin/true\n" << false << 0;
    QTest::newRow("a place that is not absolute") << header + "P E 0 0 0 0 0 relative\n" << false << 0;
    QTest::newRow("a user's entry of no place") << header + "A 7 1 2 a.before-install\n" << false << 0;
    QTest::newRow("another format") << "installer journal 2\n" + header.mid(20) << false << 0;
    QTest::newRow("empty") << QByteArray() << false << 0;
}

void tst_RunJournal::damagedJournalIsRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, readable);
    QFETCH(int, counterparts);

    QVERIFY(writeWholeFile(journalPath(), text));
    QString message;
    std::unique_ptr<RunJournal> journal;
    try {
        journal = RunJournal::find(recordFolder());
    } catch (const QString &thrown) {
        message = thrown;
    }
    QCOMPARE(bool(journal), readable);
    if (!readable) {
        QVERIFY2(message.startsWith("The journal of an interrupted run cannot be read: " + journalPath()),
                 qPrintable(message));
        return;
    }
    QStringList ran;
    journal->rollBack([&ran](const RunJournal::Counterpart &counterpart) { ran.append(counterpart.program); });
    QCOMPARE(ran.size(), counterparts);
    QVERIFY(!ran.contains("/bin/false"));
}

// A run replaced a file, placed a new one in a folder it made, moved a
// user's file aside and its own folder's mode and time changed, wrote the
// record and ran commands: all of it is undone.
void tst_RunJournal::rollBackPutsEverythingBack()
{
    QVERIFY(buildTree(path("."),
                      {"app/a.txt=old", "app/link->a.txt", "app/user.txt=mine", "app/kept.txt=kept",
                       "record/install.xml=<old/>"}));
    // Left open to others by an earlier version; a run closes it.
    QCOMPARE(::chmod(QFile::encodeName(path("app")).constData(), 0777), 0);
    const QStringList before = describeTree(path("."));
    struct stat folderBefore;
    QCOMPARE(::lstat(QFile::encodeName(path("app")).constData(), &folderBefore), 0);
    struct stat recordBefore;
    QCOMPARE(::lstat(QFile::encodeName(path("record/install.xml")).constData(), &recordBefore), 0);
    QTest::qWait(20);

    const auto journal
            = begin({"app/", "app/a.txt", "app/link", "app/user.txt", "app/kept.txt", "app/made/", "app/made/new.txt"});
    QVERIFY(journal);
    QVERIFY(journal->noteCounterpart({false, "undo removal", {}}));
    QVERIFY(setAside(*journal, "app/a.txt"));
    QVERIFY(setAside(*journal, "app/link"));
    QVERIFY(buildTree(path("."), {"app/a.txt=new", "app/link->elsewhere", "app/made/new.txt=new"}));
    struct stat user;
    QCOMPARE(::lstat(QFile::encodeName(path("app/user.txt")).constData(), &user), 0);
    QVERIFY(journal->noteUserAside(journal->placeIndex(path("app/user.txt")), "user.txt.before-install", user));
    QVERIFY(QFile::rename(path("app/user.txt"), path("app/user.txt.before-install")));
    QVERIFY(writeWholeFile(path("app/user.txt"), "the run's"));
    QCOMPARE(::chmod(QFile::encodeName(path("app")).constData(), 0755), 0);
    QVERIFY(QFile::remove(path("record/install.xml")));
    QVERIFY(writeWholeFile(path("record/install.xml"), "<new/>"));
    QVERIFY(journal->noteCounterpart({true, "undo install", {}}));

    QStringList ran;
    QStringList treeWhenRun;
    journal->rollBack([&](const RunJournal::Counterpart &counterpart) {
        ran.append(counterpart.program);
        treeWhenRun.append(QString::fromUtf8(readWholeFile(path("app/a.txt"))));
    });

    // The install's counterpart runs before the files go back, the
    // removal's after.
    QCOMPARE(ran, (QStringList{"undo install", "undo removal"}));
    QCOMPARE(treeWhenRun, (QStringList{"new", "old"}));
    QVERIFY2(describeTree(path(".")) == before, qPrintable(describeTree(path(".")).join(" ")));
    QVERIFY2(m_log->lines().isEmpty(), qPrintable(m_log->lines().join('\n')));
    struct stat folderAfter;
    QCOMPARE(::lstat(QFile::encodeName(path("app")).constData(), &folderAfter), 0);
    QCOMPARE(folderAfter.st_mode, folderBefore.st_mode);
    QCOMPARE(folderAfter.st_mtim.tv_sec, folderBefore.st_mtim.tv_sec);
    QCOMPARE(folderAfter.st_mtim.tv_nsec, folderBefore.st_mtim.tv_nsec);
    struct stat recordAfter;
    QCOMPARE(::lstat(QFile::encodeName(path("record/install.xml")).constData(), &recordAfter), 0);
    QCOMPARE(recordAfter.st_ino, recordBefore.st_ino);
    QVERIFY(!RunJournal::find(recordFolder()));
}

// Killed while it deleted what it had moved aside, a run that had
// committed is finished by the next start: what it placed stays, what it
// moved aside of the product's goes, the user's entry stays beside it.
void tst_RunJournal::finishedCommitLeavesWhatTheRunMade()
{
    QVERIFY(buildTree(path("."), {"app/a.txt=old", "app/old/x=x", "app/user.txt=mine"}));
    {
        const auto journal = begin({"app/a.txt", "app/old", "app/user.txt"});
        QVERIFY(journal);
        QVERIFY(setAside(*journal, "app/a.txt"));
        QVERIFY(setAside(*journal, "app/old"));
        struct stat user;
        QCOMPARE(::lstat(QFile::encodeName(path("app/user.txt")).constData(), &user), 0);
        QVERIFY(journal->noteUserAside(2, "user.txt.before-install", user));
        QVERIFY(QFile::rename(path("app/user.txt"), path("app/user.txt.before-install")));
        QVERIFY(buildTree(path("."), {"app/a.txt=new", "app/user.txt=the product's"}));
        QVERIFY(journal->markCommitted());
    }
    const auto found = RunJournal::find(recordFolder());
    QVERIFY(found && found->isCommitted());
    found->finishCommit(4);
    QCOMPARE(describeTree(path("app")),
             (QStringList{"a.txt=new", "user.txt.before-install=mine", "user.txt=the product's"}));
    QVERIFY(!QFile::exists(journalPath()));
    QVERIFY(m_log->lines().isEmpty());
}

QTEST_GUILESS_MAIN(tst_RunJournal)
#include "tst_runjournal.moc"
