/*
 * Checks which values end up in a package's variables, either by loading a whole manifest or by
 * giving ManifestReader one element for a child package. The finder script is written once in
 * initTestCase(); find() steers it through environment variables and reads its arguments back from
 * a journal. init() points that journal into a new temporary folder, so calls are counted per row.
 * An unset variable appears as an invalid QVariant, which the comparisons keep apart from an empty
 * value.
 */
#include <QtTest>

#include <memory>

#include "manifest/manifestreader.h"
#include "manifestfixture.h"

// "variable" elements: values from the finder's lines (set beforehand on a
// parent package, so no finder runs), from literal text, from a command's
// output, and as canonical paths. "find" elements run a finder of the test's
// own: this test runs from a bundle whose Resources/find.py it writes.
class tst_PackageFinding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void find_data();
    void find();
    void variable_data();
    void variable();
    void commandWaitingForInputDoesNotHang();
    void variablesFollowDocumentOrder();

private:
    StagingRoot m_stagingRoot;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The finder notes every call's arguments, one call per line as
// "[first|second]", prints FINDER_OUTPUT and exits with FINDER_EXIT.
void tst_PackageFinding::initTestCase()
{
    const QString finder = QCoreApplication::applicationDirPath() + "/../Resources/find.py";
    // Opening for append keeps one line per call when a manifest has two finds. FINDER_JOURNAL has
    // no default, so the script fails if it is unset, while output and exit code fall back to
    // nothing and 0.
    QVERIFY(writeWholeFile(finder,
                           "import os, sys\n"
                           "with open(os.environ['FINDER_JOURNAL'], 'a') as journal:\n"
                           "    journal.write('[' + '|'.join(sys.argv[1:]) + ']\\n')\n"
                           "sys.stdout.write(os.environ.get('FINDER_OUTPUT', ''))\n"
                           "sys.exit(int(os.environ.get('FINDER_EXIT', '0')))\n"));
}

void tst_PackageFinding::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    qputenv("FINDER_JOURNAL", QFile::encodeName(m_dir->filePath("journal.txt")));
}

void tst_PackageFinding::find_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QVariant>("found");
    QTest::addColumn<QVariant>("childValue");

    // Rows with this package test the lookup through the parent: the second field of the beta line
    // is /B/beta.app. Rows without it have no child, so their expected child value is unset.
    const QString lookup = R"x(<package id="p" name="P"><variable id="V" find="beta"/></package>)x";
    // The finder's output ends in a newline, so splitting it leaves a last, empty entry.
    const QStringList lines{"alpha,/A/alpha.app,2.1", "beta,/B/beta.app,3.0", ""};
    QTest::newRow("names in order, one call, seen by a child package")
            << "<find><app>Alpha</app><app>Big App</app></find>" + lookup << 0 << QStringList{"[Alpha|Big App]"}
            << QVariant(lines) << QVariant("/B/beta.app");
    QTest::newRow("names are not expanded")
            << R"x(<variable id="Name">Alpha</variable><find><app>$(Name)</app></find>)x" << 0
            << QStringList{"[$(Name)]"} << QVariant(lines) << QVariant();
    // B is collected from inside other, but the end of other closes the list, so C does not reach
    // the finder.
    QTest::newRow("another element ends the list at its end")
            << "<find><app>A</app><other><app>B</app></other><app>C</app></find>" << 0 << QStringList{"[A|B]"}
            << QVariant(lines) << QVariant();
    QTest::newRow("a second find replaces the first")
            << "<find><app>A</app></find><find><app>B</app></find>" + lookup << 0 << QStringList{"[A]", "[B]"}
            << QVariant(lines) << QVariant("/B/beta.app");
    // The finder still prints its two lines, but exit code 1 discards them. The variable is set to
    // an empty list rather than left unset.
    QTest::newRow("a failing finder gives no lines")
            << "<find><app>A</app></find>" + lookup << 1 << QStringList{"[A]"} << QVariant(QStringList()) << QVariant();
    QTest::newRow("an empty find still asks") << "<find/>" << 0 << QStringList{"[]"} << QVariant(lines) << QVariant();
}

void tst_PackageFinding::find()
{
    QFETCH(QString, body);
    QFETCH(int, exitCode);
    QFETCH(QStringList, calls);
    QFETCH(QVariant, found);
    QFETCH(QVariant, childValue);

    qputenv("FINDER_OUTPUT", "alpha,/A/alpha.app,2.1\nbeta,/B/beta.app,3.0\n");
    qputenv("FINDER_EXIT", QByteArray::number(exitCode));
    const auto product = loadProduct(m_dir->path(), body);
    QVERIFY(product);
    // Skipping empty parts drops the piece after the last newline; a call without arguments still
    // counts, as its line is [].
    QCOMPARE(QString::fromUtf8(readWholeFile(m_dir->filePath("journal.txt"))).split('\n', Qt::SkipEmptyParts), calls);
    QCOMPARE(product->variables().value("find"), found);
    const Package *child = product->children().value(0);
    QCOMPARE(child ? child->variables().value("V") : QVariant(), childValue);
}

void tst_PackageFinding::variable_data()
{
    QTest::addColumn<QStringList>("finderLines");
    // A null string means that the child has no earlier value.
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QVariant>("value");

    const QStringList lines{"alpha,/A/alpha.app,2.1", "beta,/B/beta.app,3.0", ""};
    const QVariant unset;
    QTest::newRow("key") << lines << QString() << R"x(<variable id="V" find="beta"/>)x" << QVariant("/B/beta.app");
    QTest::newRow("first match") << lines << QString() << R"x(<variable id="V" find="*a"/>)x"
                                 << QVariant("/A/alpha.app");
    QTest::newRow("whole field, case-sensitive")
            << lines << QString() << R"x(<variable id="V" find="Alph?"/>)x" << unset;
    // Both patterns must match on one line: alpha has 2.1, and the 3.0 of beta does not help.
    QTest::newRow("second pattern rules out")
            << lines << QString() << R"x(<variable id="V" find="alpha,3.*"/>)x" << unset;
    QTest::newRow("second pattern matches")
            << lines << QString() << R"x(<variable id="V" find="alpha,2.*"/>)x" << QVariant("/A/alpha.app");
    QTest::newRow("second pattern picks a later line") << QStringList{"tool,/old,1.0", "tool,/new,2.0"} << QString()
                                                       << R"x(<variable id="V" find="tool,2.?"/>)x" << QVariant("/new");
    QTest::newRow("no finder lines") << QStringList() << QString() << R"x(<variable id="V" find="*"/>)x" << unset;
    QTest::newRow("literal text over a match")
            << lines << QString() << R"x(<variable id="V" find="beta">/mine</variable>)x" << QVariant("/mine");
    QTest::newRow("literal text, no find")
            << QStringList() << QString() << R"x(<variable id="V">some $(Text)</variable>)x"
            << QVariant("some $(Text)");
    // Three sources compete here: command output is preferred to literal text, and literal text to
    // the find match.
    QTest::newRow("cmd over literal text")
            << lines << QString() << R"x(<variable id="V" find="beta" cmd="printf out">/mine</variable>)x"
            << QVariant("out");
    // Only the ends are trimmed, so the space before two stays. printf, not the manifest, turns \n
    // into a line break.
    QTest::newRow("multi-line output trimmed")
            << QStringList() << QString() << R"x(<variable id="V" cmd="printf &quot;  one\n two\n\n&quot;"/>)x"
            << QVariant("one\n two");
    QTest::newRow("exit code 1 stores nothing")
            << QStringList() << QString() << R"x(<variable id="V" cmd="sh -c &quot;echo out; exit 1&quot;"/>)x"
            << unset;
    // A failed command falls back to the find match instead of clearing it.
    QTest::newRow("exit code 1 keeps a find match")
            << lines << QString() << R"x(<variable id="V" find="beta" cmd="false"/>)x" << QVariant("/B/beta.app");
    QTest::newRow("command that cannot start")
            << QStringList() << QString() << R"x(<variable id="V" cmd="/nonexistent/tool"/>)x" << unset;
    // %DIR% is filled in by variable(), because the row's temporary folder does not exist yet when
    // the rows are built.
    QTest::newRow("path of a link") << QStringList() << QString()
                                    << R"x(<variable id="V" path="true">%DIR%/link</variable>)x"
                                    << QVariant("%DIR%/real/file.txt");
    QTest::newRow("path with dots") << QStringList() << QString()
                                    << R"x(<variable id="V" path="true">%DIR%/real/../real/file.txt</variable>)x"
                                    << QVariant("%DIR%/real/file.txt");
    QTest::newRow("path of a missing file is empty")
            << QStringList() << QString() << R"x(<variable id="V" path="true">%DIR%/missing</variable>)x"
            << QVariant(QString(""));
    QTest::newRow("path spelt True is text")
            << QStringList() << QString() << R"x(<variable id="V" path="True">%DIR%/link</variable>)x"
            << QVariant("%DIR%/link");
    QTest::newRow("empty result keeps the earlier value")
            << lines << "first"
            << R"x(<variable id="V" find="gamma"/>)x" << QVariant("first");
    QTest::newRow("failed cmd keeps the earlier value") << lines << "first"
                                                        << R"x(<variable id="V" cmd="false"/>)x" << QVariant("first");
    QTest::newRow("new value replaces the earlier one")
            << lines << "first"
            << R"x(<variable id="V">second</variable>)x" << QVariant("second");
}

// The finder's lines sit on the product; the element is read by a child
// package, which looks them up through its parent.
void tst_PackageFinding::variable()
{
    QFETCH(QStringList, finderLines);
    QFETCH(QString, earlier);
    QFETCH(QString, element);
    QFETCH(QVariant, value);

    // init() gives every row an empty folder, so the file and its link are made again here.
    QVERIFY(writeWholeFile(m_dir->filePath("real/file.txt"), "x"));
    QVERIFY(QFile::link(m_dir->filePath("real/file.txt"), m_dir->filePath("link")));
    const auto product = loadProduct(m_dir->path(), QString());
    QVERIFY(product);
    product->setVariable("find", finderLines);
    auto *child = new Package;
    product->appendChild(child);
    if (!earlier.isNull())
        child->setVariable("V", earlier);

    // The copy keeps element as fetched, since replace() changes its string in place. The reader
    // is then moved to the element's start tag before readChildElement() takes over.
    QXmlStreamReader reader(QString(element).replace("%DIR%", m_dir->path()));
    QVERIFY(reader.readNextStartElement());
    ManifestReader(product.get()).readChildElement(child, reader);
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));

    // toString() on an unset value would make it a valid, empty string, and the comparison with an
    // unset variable would fail.
    if (value.isValid())
        value = value.toString().replace("%DIR%", m_dir->path());
    QCOMPARE(child->variables().value("V"), value);
    // The value belongs to the package that holds the element and does not leak to the parent.
    QCOMPARE(product->variables().value("V"), QVariant());
}

// The command's standard input is closed: a program that reads it gets the
// end at once instead of waiting for ever.
void tst_PackageFinding::commandWaitingForInputDoesNotHang()
{
    // cat ends with no output, and an empty result stores nothing, so Cat stays unset. In the
    // second command read leaves line empty and echo still prints, giving "read:" once the newline
    // is trimmed.
    const auto product = loadProduct(m_dir->path(), R"x(
        <variable id="Cat" cmd="cat"/>
        <variable id="Read" cmd="sh -c &quot;read line; echo read:$line&quot;"/>)x");
    QVERIFY(product);
    QCOMPARE(product->variables().value("Cat"), QVariant());
    QCOMPARE(product->variables().value("Read"), QVariant("read:"));
}

// A variable is there for what follows it (in its package and in child
// packages), not for what came before.
void tst_PackageFinding::variablesFollowDocumentOrder()
{
    // before is read while Flag is unset, so it is unsupported. inner finds true two levels up, on
    // the product. own sets its own false first, which hides the product's value.
    const auto product = loadProduct(m_dir->path(), R"x(
        <package id="before" name="Before"><supported>$(Flag)</supported></package>
        <variable id="Flag">true</variable>
        <package id="after" name="After">
          <package id="inner" name="Inner"><supported>$(Flag)</supported></package>
        </package>
        <package id="own" name="Own"><variable id="Flag">false</variable><supported>$(Flag)</supported></package>)x");
    QVERIFY(product);
    const QList<Package *> packages = product->children();
    QCOMPARE(packages.size(), 3);
    QVERIFY(!packages.at(0)->supportedFlag());
    QVERIFY(packages.at(1)->children().value(0)->supportedFlag());
    QVERIFY(!packages.at(2)->supportedFlag());
    // The false set in own stayed there and did not overwrite the product's value.
    QCOMPARE(product->variables().value("Flag"), QVariant("true"));
}

// A QCoreApplication is enough here, and it must exist before applicationDirPath() is used.
QTEST_GUILESS_MAIN(tst_PackageFinding)
#include "tst_packagefinding.moc"
