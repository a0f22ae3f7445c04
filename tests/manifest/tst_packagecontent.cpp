/*
 * Loads small manifests against a payload tree on disk and compares the exact list of events that
 * a package's content produces. init() fills a fresh temporary folder, a test may add links, pipes
 * or odd names to it, and eventsOf() then loads the package text and has describe() turn the
 * events into strings. Whole lists are compared, so order, destinations and flags count too. The
 * tree must be complete before eventsOf() is called, since folders are listed while the manifest
 * loads.
 */
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "events/copyfileevent.h"
#include "events/createfolderevent.h"
#include "filetree.h"
#include "manifestfixture.h"

// A package's "content" turned into folder and copy events while the
// manifest is read, from a payload tree on disk.
class tst_PackageContent : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before every test function and again before every row of expansion(), so
    // files made by one are not seen by the next.
    void init();
    void expansion_data();
    void expansion();
    void linksInThePayload();
    void listsAsTheToolkitDoes();
    void folderReachedTwiceIsInstalledTwice();

private:
    QStringList eventsOf(const QString &packageBody);

    StagingRoot m_stagingRoot;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// One line per event: "folder DEST" (marked when its flags are not the
// content's), or "copy SOURCE -> DEST" with
// " expand" for a template.
static QStringList describe(const QList<Event *> &events)
{
    QStringList lines;
    for (const Event *event : events) {
        if (const auto *folder = qobject_cast<const CreateFolderEvent *>(event)) {
            // Content folders go on removal, without cleanup.
            const bool usual = folder->removesOnUninstall() && !folder->cleansUp() && !folder->recurses();
            lines.append("folder " + folder->path() + (usual ? "" : " (other flags)"));
        } else if (const auto *copy = qobject_cast<const CopyFileEvent *>(event)) {
            lines.append("copy " + copy->source() + " -> " + copy->dest() + (copy->expandsContent() ? " expand" : ""));
        } else {
            // Events of other classes keep their place in the list through their summary, so an
            // unexpected one makes the comparison fail instead of being dropped.
            lines.append(event->summary());
        }
    }
    return lines;
}

void tst_PackageContent::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir, which removes its folder from
    // disk.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    // The three folders named A hold different files (b.txt and others at the top, x.txt under
    // src, p.txt under pkg), so a copy line shows which root was listed.
    QVERIFY(buildTree(m_dir->path(),
                      {
                              "A/b.txt=b",
                              "A/C.txt=C",
                              "A/d/e=e",
                              "A/.hidden=h",
                              "A/d/.alsohidden=h",
                              "A/.hiddenfolder/x=x",
                              "src/A/x.txt=x",
                              "other/f.txt=f",
                              "pkg/A/p.txt=p",
                      }));
}

QStringList tst_PackageContent::eventsOf(const QString &packageBody)
{
    const auto product = loadProduct(m_dir->path(), R"x(<package id="p" name="P">)x" + packageBody + "</package>");
    // An empty list is a valid result for one row, so a failed load returns a line that no
    // expectation contains.
    if (!product || product->children().isEmpty())
        return {"(not loaded)"};
    return describe(product->children().first()->events());
}

void tst_PackageContent::expansion_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("events");

    // Byte order would put C.txt before b.txt. With no target the destinations start at /.
    QTest::newRow("folder: depth first, name order ignoring case, hidden left out")
            << "<content><folder>A</folder></content>"
            << QStringList{"folder /A", "copy A/b.txt -> /A/b.txt", "copy A/C.txt -> /A/C.txt", "folder /A/d",
                           "copy A/d/e -> /A/d/e"};
    // The top folder gets no event of its own and its files land straight in X, while the
    // subfolder keeps the A in its path: X/A/d.
    QTest::newRow("contents into a target") << R"x(<content><folder contents="true" target="X">A</folder></content>)x"
                                            << QStringList{"copy A/b.txt -> X/b.txt", "copy A/C.txt -> X/C.txt",
                                                           "folder X/A/d", "copy A/d/e -> X/A/d/e"};
    QTest::newRow("content root and target")
            << R"x(<content root="src" target="$(ProgramFiles)/T"><folder>A</folder></content>)x"
            << QStringList{"folder $(ProgramFiles)/T/A", "copy src/A/x.txt -> $(ProgramFiles)/T/A/x.txt"};
    QTest::newRow("folder target over content target")
            << R"x(<content target="T"><folder target="U">other</folder></content>)x"
            << QStringList{"folder U/other", "copy other/f.txt -> U/other/f.txt"};
    // The copy source carries no pkg prefix, yet p.txt exists only under pkg/A, so the listing
    // itself must have used the package root.
    QTest::newRow("package root and target read before the content")
            << "<target>$(ProgramFiles)/App</target><root>pkg</root><content><folder>A</folder></content>"
            << QStringList{"folder $(ProgramFiles)/App/A", "copy A/p.txt -> $(ProgramFiles)/App/A/p.txt"};
    QTest::newRow("package target after the content is not used")
            << "<content><folder>other</folder></content><target>Late</target>"
            << QStringList{"folder /other", "copy other/f.txt -> /other/f.txt"};
    // Attributes on the file win over those of the content: f.txt comes from other rather than
    // src. The third file shows that True does not count as true, so it has no expand mark.
    QTest::newRow("files: content root, own root, own target, expand")
            << R"x(<content root="src" target="T"><file>A/x.txt</file>)x"
               R"x(<file root="other" target="$(ProgramFiles)" expand="true">f.txt</file>)x"
               R"x(<file expand="True">A/x.txt</file></content>)x"
            << QStringList{"copy src/A/x.txt -> T/A/x.txt", "copy other/f.txt -> $(ProgramFiles)/f.txt expand",
                           "copy src/A/x.txt -> T/A/x.txt"};
    QTest::newRow("a folder ignores root and expand attributes")
            << R"x(<content root="src"><folder root="other" expand="true">A</folder></content>)x"
            << QStringList{"folder /A", "copy src/A/x.txt -> /A/x.txt"};
    QTest::newRow("platform")
            << R"x(<content><folder platform="win">A</folder><file platform="OSX">other/f.txt</file>)x"
               R"x(<file platform="osx" arch="i386">other/f.txt</file><file>src/A/x.txt</file></content>)x"
            << QStringList{"copy other/f.txt -> /other/f.txt", "copy src/A/x.txt -> /src/A/x.txt"};
    // A missing folder still gives its folder event and a missing file its copy, but with contents
    // set the folder gets no event and has nothing to list, so three elements give two events.
    QTest::newRow("missing folder and file")
            << R"x(<content><folder>none</folder><folder contents="true">none</folder><file>none.txt</file></content>)x"
            << QStringList{"folder /none", "copy none.txt -> /none.txt"};
    QTest::newRow("empty names and other elements give nothing")
            << "<content><folder></folder><file/><other>A</other></content>" << QStringList();
    // A exists and has files, so the lone folder event shows that the path is looked up on disk as
    // written, not with the variable's value.
    QTest::newRow("variables in the folder path list nothing")
            << R"x(<variable id="Where">A</variable><content><folder>$(Where)</folder></content>)x"
            << QStringList{"folder /$(Where)"};
    // The first line has no flag mark, so a createFolder with delete set has the same three flags
    // as a content folder.
    QTest::newRow("after the events written before it")
            << "<events><createFolder delete=\"true\">first</createFolder></events>"
               "<content><file>other/f.txt</file></content>"
            << QStringList{"folder first", "copy other/f.txt -> /other/f.txt"};
}

void tst_PackageContent::expansion()
{
    QFETCH(QString, body);
    QFETCH(QStringList, events);
    QCOMPARE(eventsOf(body), events);
}

// Links to folders are walked like folders and links to files copied like
// files, but a folder that is already being walked is not entered again, so
// a link back to an ancestor (or to itself) ends the walk there. A link
// that leads nowhere and a pipe are left out; a link to a pipe is a file.
// Names equal but for case come in a fixed order.
void tst_PackageContent::linksInThePayload()
{
    // These entries join the tree from init(), which supplies other/f.txt for the ext link. Here
    // up leads to loop and self to sub, both still being walked, so each gives a folder line with
    // nothing below it. The pair same and Same needs a file system that tells case apart.
    QVERIFY(buildTree(m_dir->path(),
                      {
                              "loop/a.txt=a",
                              "loop/sub/b.txt=b",
                              "loop/sub/up->..",
                              "loop/sub/self->.",
                              "loop/ext->../other",
                              "loop/link.txt->a.txt",
                              "loop/dangling->nowhere",
                              "loop/pipelink->pipe",
                              "loop/same=s",
                              "loop/Same=S",
                      }));
    // pipelink leads nowhere until this pipe exists, so it has to be made before the manifest is
    // loaded.
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir->filePath("loop/pipe")).constData(), 0644), 0);
    QCOMPARE(eventsOf("<content><folder>loop</folder></content>"),
             QStringList({
                     "folder /loop",
                     "copy loop/a.txt -> /loop/a.txt",
                     "folder /loop/ext",
                     "copy loop/ext/f.txt -> /loop/ext/f.txt",
                     "copy loop/link.txt -> /loop/link.txt",
                     "copy loop/pipelink -> /loop/pipelink",
                     "copy loop/Same -> /loop/Same",
                     "copy loop/same -> /loop/same",
                     "folder /loop/sub",
                     "copy loop/sub/b.txt -> /loop/sub/b.txt",
                     "folder /loop/sub/self",
                     "folder /loop/sub/up",
             }));
}

// The entries of a content folder, and their order, are those the toolkit's
// folder listing gives, names of every kind included.
void tst_PackageContent::listsAsTheToolkitDoes()
{
    // 10.txt sorts before 9.txt when compared character by character, and apple before Zebra when
    // case is ignored.
    QVERIFY(buildTree(m_dir->path(),
                      {
                              "odd/plain.txt=p",
                              "odd/with space.txt=s",
                              "odd/\u00fcn\u00efc\u00f6d\u00e9.txt=u",
                              "odd/10.txt=t",
                              "odd/9.txt=n",
                              "odd/.hidden=h",
                              "odd/sub/x=x",
                              "odd/sublink->sub",
                              "odd/filelink->plain.txt",
                              "odd/dangling->nowhere",
                              "odd/Zebra=z",
                              "odd/apple=a",
                      }));
    const QByteArray folder = QFile::encodeName(m_dir->filePath("odd"));
    QCOMPARE(::mkfifo((folder + "/pipe").constData(), 0644), 0);
    // The name holds bytes that are not valid UTF-8, so it is passed to open() as raw bytes rather
    // than going through QString.
    const int undecodable = ::open((folder + "/bad\xff\xfe").constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(undecodable >= 0);
    ::close(undecodable);

    QStringList expected;
    // Without QDir::Hidden and QDir::System the listing leaves out dot files, pipes and links that
    // lead nowhere.
    const QFileInfoList entries
            = QDir(m_dir->filePath("odd"))
                      .entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries)
        expected.append(entry.fileName());
    QStringList listed;
    for (const QString &line : eventsOf("<content><folder>odd</folder></content>")) {
        // A copy line is cut at the arrow and a folder line at its first space, so names with
        // spaces stay whole: "folder /odd/sub" gives /odd/sub.
        const QString place = line.contains(" -> ") ? line.section(" -> ", 1) : line.section(QLatin1Char(' '), 1);
        // Keeps direct entries only. Five characters are the length of /odd/, so /odd/sub/x leaves
        // sub/x, which still has a slash and is dropped; /odd itself fails the prefix test.
        if (place.startsWith("/odd/") && !place.mid(5).contains(QLatin1Char('/')))
            listed.append(place.mid(5));
    }
    QCOMPARE(listed, expected);
}

// A framework's layout: the top-level Headers and the binary are links into
// Versions/Current, itself a link to Versions/A. Each path gets the whole
// folder, the real one too, although all lead to the same place.
void tst_PackageContent::folderReachedTwiceIsInstalledTwice()
{
    QVERIFY(buildTree(m_dir->path(),
                      {
                              "F.framework/Versions/A/Headers/f.h=h",
                              "F.framework/Versions/A/F=binary",
                              "F.framework/Versions/Current->A",
                              "F.framework/Headers->Versions/Current/Headers",
                              "F.framework/F->Versions/Current/F",
                      }));
    // Versions/A has been left before Current is entered, so the rule against re-entering a folder
    // being walked does not apply. f.h and F are each copied three times.
    QCOMPARE(eventsOf("<content><folder>F.framework</folder></content>"),
             QStringList({
                     "folder /F.framework",
                     "copy F.framework/F -> /F.framework/F",
                     "folder /F.framework/Headers",
                     "copy F.framework/Headers/f.h -> /F.framework/Headers/f.h",
                     "folder /F.framework/Versions",
                     "folder /F.framework/Versions/A",
                     "copy F.framework/Versions/A/F -> /F.framework/Versions/A/F",
                     "folder /F.framework/Versions/A/Headers",
                     "copy F.framework/Versions/A/Headers/f.h -> /F.framework/Versions/A/Headers/f.h",
                     "folder /F.framework/Versions/Current",
                     "copy F.framework/Versions/Current/F -> /F.framework/Versions/Current/F",
                     "folder /F.framework/Versions/Current/Headers",
                     "copy F.framework/Versions/Current/Headers/f.h -> /F.framework/Versions/Current/Headers/f.h",
             }));
}

QTEST_GUILESS_MAIN(tst_PackageContent)
#include "tst_packagecontent.moc"
