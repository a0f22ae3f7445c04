// Reading a manifest into the package tree, the loader's error text, writing
// packages back, and the round trip that the installed-state record relies
// on: what generate mode writes reads back into the same packages.

#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>

#include "events/copyfileevent.h"
#include "events/event.h"
#include "installer/installer.h"
#include "manifest/manifestwriter.h"
#include "model/packageiterator.h"
#include "testsupport.h"
#include "xml/xmlwriter.h"

using StringMap = QMap<QString, QString>;
// The alias is needed because Q_DECLARE_METATYPE takes one macro argument, and the comma in
// QMap<QString, QString> would split it in two. As a metatype the map can be a column of
// productElement_data, where QFETCH takes it back out of a QVariant.
Q_DECLARE_METATYPE(StringMap)

class tst_Manifest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs the private slots in the order declared here. A slot ending in _data is not a
    // test itself: it fills the table for the slot of the same name, which then runs once per row.
    void packageAttributes_data();
    void packageAttributes();
    void platformFilter_data();
    void platformFilter();
    void conditions_data();
    void conditions();
    void target_data();
    void target();
    void eventsInPackage_data();
    void eventsInPackage();
    void unknownElementsAndAnyRoot();
    void productElement_data();
    void productElement();
    void helpPlatform_data();
    void helpPlatform();
    void malformedManifest_data();
    void malformedManifest();
    void malformedManifestKeepsWhatWasRead();
    void hostileManifest_data();
    void hostileManifest();
    void unreadableManifest();
    void writtenPackage_data();
    void writtenPackage();
    void generateRoundTrip();
    void recordKeepsEveryCharacter_data();
    void recordKeepsEveryCharacter();
    void writeManifestFailures();

private:
    // Writes `xml` as the manifest (with "@DIR@" replaced by its folder) and
    // loads it; a thrown load error is kept in `error`.
    std::unique_ptr<Installer> load(QString xml, bool noRedist = false, QString *error = nullptr);
    // Each call of load() overwrites this one file, so it holds the latest manifest. The row
    // "supported exists, present" also depends on the name installer.xml, since it tests for that
    // file in the folder.
    QString manifestPath() const { return m_dir.filePath(QStringLiteral("installer.xml")); }

    // One folder serves the whole run, not one per test or row, so files left by an earlier test
    // are still there for a later one. Tests that read a file therefore write it first. The folder
    // is removed when the test object is destroyed.
    QTemporaryDir m_dir;
};

// The result is null only when the manifest file could not be written. After a load error the
// product is still returned, holding what was read up to then, so a caller that expects an error
// has to look at `error` and not at the pointer.
std::unique_ptr<Installer> tst_Manifest::load(QString xml, bool noRedist, QString *error)
{
    // Done on the text before it is written, so that a row can name a path in a folder whose name
    // is known only at run time. Text without the marker passes through unchanged.
    xml.replace(QStringLiteral("@DIR@"), m_dir.path());
    QFile file(manifestPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(xml.toUtf8()) < 0)
        return nullptr;
    // QFile buffers its writes. Without closing here, the load below, which opens the file anew by
    // its path, could find it empty or cut short.
    file.close();

    // A fresh product for each call keeps packages and variables of one row out of the next.
    auto product = std::make_unique<Installer>(false);
    // This has to come before load(), because events are created while the manifest is read and
    // the rows of eventsInPackage expect the setting to decide which run elements are kept.
    product->setNoRedist(noRedist);
    try {
        product->load(manifestPath());
    } catch (const QString &message) {
        // Without an `error` to fill, the message only becomes a warning in the test log; the test
        // then goes on with the partly read product and fails at its own comparisons.
        if (!error)
            qWarning("unexpected load error: %s", qPrintable(message));
        else
            *error = message;
    }
    return product;
}

// Turning the events into one string lets a single comparison cover their kinds, order, attributes
// and texts, and shows the difference as readable XML. An empty list gives an empty string, which
// the rows use for "no events".
static QString joined(const QList<Event *> &events)
{
    // With false the writer puts no line breaks or indentation between elements, which is why the
    // expected strings run on without white space. generateRoundTrip shows the indented form that
    // writeManifest produces.
    XmlWriter writer(false);
    for (const Event *event : events)
        event->writeElement(writer);
    return QString::fromUtf8(writer.data());
}

// Calls writePackage on one package without the installer around it, so a row can state the exact
// text of just that package.
static QString written(const Package &package)
{
    XmlWriter writer(false);
    // writePackage writes the attributes and the content but not the element itself, so the start
    // tag must be open before the call and is closed after it.
    writer.writeStartElement(QStringLiteral("package"));
    writePackage(writer, package);
    writer.writeEndElement();
    return QString::fromUtf8(writer.data());
}

// The package's own flags that are set, by their attribute names, with
// "enabled" for its own selection flag.
static QString flags(const Package &package)
{
    QStringList set;
    // The order of this table is the order of the words in the result, and the expected strings
    // must follow it: a package with required and installed set and the defaults kept gives
    // "required visible removable installed". "enabled" stands last so that generateRoundTrip can
    // cut it off together with the space before it.
    const std::pair<const char *, bool> all[] = {
            {"required", package.isRequired()},   {"visible", package.isVisible()},     {"custom", package.isCustom()},
            {"removable", package.isRemovable()}, {"installed", package.isInstalled()}, {"redist", package.isRedist()},
            {"auto", package.isAutoSelect()},     {"enabled", package.enabledFlag()},
    };
    for (const auto &flag : all) {
        if (flag.second)
            set.append(QLatin1String(flag.first));
    }
    // With no flag set the result is the empty string, as the row "only the exact text true"
    // expects.
    return set.join(QLatin1Char(' '));
}

// Brings the variables into a form that compares and prints easily. Values are compared as text,
// so a difference only in the type held by the QVariant does not show.
static StringMap variableTexts(const Package &package)
{
    StringMap texts;
    const QMap<QString, QVariant> variables = package.variables();
    for (auto it = variables.constBegin(); it != variables.constEnd(); ++it)
        texts.insert(it.key(), it.value().toString());
    return texts;
}

// Lists a package before its children and leaves out the root's own id. A product with "suite"
// holding "core" and "plugins", followed by "shared", gives suite, core, plugins, shared, so both
// a missing package and a changed order show up.
static QStringList idsInPreOrder(const Package &root)
{
    QStringList ids;
    for (const Package *child : root.children()) {
        ids.append(child->id());
        // The recursion adds the child's whole subtree before the next sibling is looked at; that
        // is what makes the order that of the start tags in the manifest.
        ids += idsInPreOrder(*child);
    }
    return ids;
}

// Each row's XML stands directly under the root and must contain a package with the id "a", which
// the test looks up.
void tst_Manifest::packageAttributes_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("flags");

    // A bare package is visible and removable; the other flags are off, the name is empty and the
    // version reads 0.0.
    QTest::newRow("defaults") << "<package id=\"a\"/>"
                              << ""
                              << "0.0"
                              << "visible removable";
    QTest::newRow("every attribute")
            << "<package id=\"a\" name=\"A\" version=\"1.2b\" required=\"true\" visible=\"false\" custom=\"true\""
               " removable=\"false\" installed=\"true\" redist=\"true\" auto=\"true\" default=\"true\"/>"
            << "A"
            << "1.2b"
            << "required custom installed redist auto enabled";
    // Any text other than exactly "true" counts as false, whether by case, by a leading space or
    // by another word. For visible and removable, which are on by default, this means that "True"
    // and "yes" switch them off, so no flag is left.
    QTest::newRow("only the exact text true")
            << "<package id=\"a\" required=\"TRUE\" visible=\"True\" custom=\"1\" removable=\"yes\""
               " installed=\" true\" redist=\"True\" auto=\"on\" default=\"TRUE\"/>"
            << ""
            << "0.0"
            << "";
    QTest::newRow("visible and removable true") << "<package id=\"a\" visible=\"true\" removable=\"true\"/>"
                                                << ""
                                                << "0.0"
                                                << "visible removable";
    // Brand is declared on the root before the package and is replaced; Nope is declared nowhere
    // and its reference stays in the name as written, not as empty text.
    QTest::newRow("name expanded, unknown kept")
            << "<variable id=\"Brand\">Acme</variable><package id=\"a\" name=\"$(Brand) Tool $(Nope)\"/>"
            << "Acme Tool $(Nope)"
            << "0.0"
            << "visible removable";
    // Own belongs to the package itself, and its element comes after the start tag that carries
    // the name. The name is expanded with what the parent knows, so the reference stays as it is.
    QTest::newRow("name expanded with the parent's variables")
            << "<package id=\"a\" name=\"$(Own)\"><variable id=\"Own\">x</variable></package>"
            << "$(Own)"
            << "0.0"
            << "visible removable";
}

void tst_Manifest::packageAttributes()
{
    QFETCH(QString, xml);
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(QString, flags);

    const auto product = load(QStringLiteral("<installer>%1</installer>").arg(xml));
    QVERIFY(product);
    Package *package = findPackage(product.get(), QStringLiteral("a"));
    QVERIFY(package);
    // The package stands directly under the root element, so its parent must be the product
    // itself, which is a package too.
    QCOMPARE(package->parentPackage(), product.get());
    // The expanded name must arrive in three places that have to agree: the name, the QObject name
    // and the variable PackageName. The next two comparisons cover the other two.
    QCOMPARE(package->name(), name);
    QCOMPARE(package->objectName(), name);
    QCOMPARE(package->variable(QStringLiteral("PackageName")).toString(), name);
    QCOMPARE(formatVersion(package->version()), version);
    // The leading :: is required, because the fetched column `flags` hides the function of the
    // same name.
    QCOMPARE(::flags(*package), flags);
}

// The rows take the running system to be osx on x64; "applies" is stated for that system and does
// not adapt to another one.
void tst_Manifest::platformFilter_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<bool>("applies");

    QTest::newRow("none") << "" << true;
    // An empty attribute counts as an absent one and filters nothing.
    QTest::newRow("empty values") << "platform=\"\" arch=\"\"" << true;
    QTest::newRow("osx") << "platform=\"osx\"" << true;
    QTest::newRow("osx x64") << "platform=\"osx\" arch=\"x64\"" << true;
    // An arch without a platform does not apply, although the same arch together with platform
    // "osx" does.
    QTest::newRow("x64 without platform") << "arch=\"x64\"" << false;
    QTest::newRow("osx i386") << "platform=\"osx\" arch=\"i386\"" << false;
    QTest::newRow("win") << "platform=\"win\"" << false;
    // Both attributes are compared with their case, so "OSX" and, in the next row, "X64" name some
    // other system.
    QTest::newRow("platform case") << "platform=\"OSX\"" << false;
    QTest::newRow("arch case") << "platform=\"osx\" arch=\"X64\"" << false;
}

// The filter applies to every element in a package; one that does not apply
// is skipped with everything inside it.
void tst_Manifest::platformFilter()
{
    QFETCH(QString, attributes);
    QFETCH(bool, applies);

    // A single arg() call replaces all three %1 marks, so the same filter lands on a known text
    // element, on a package and on an element no reader knows.
    const auto product = load(QStringLiteral("<installer><package id=\"a\">"
                                             "<dependency %1>x</dependency>"
                                             "<package id=\"b\" %1><package id=\"c\"/></package>"
                                             "<section %1><dependency>y</dependency></section>"
                                             "</package></installer>")
                                      .arg(attributes));
    QVERIFY(product);
    Package *a = findPackage(product.get(), QStringLiteral("a"));
    QVERIFY(a);
    // "y" sits inside the unknown element section, whose children normally count for the package
    // around it. If only the unknown element were passed over and not its content, "y" would still
    // turn up here.
    QCOMPARE(a->dependencies(), applies ? QStringList({"x", "y"}) : QStringList());
    QCOMPARE(findPackage(product.get(), QStringLiteral("b")) != nullptr, applies);
    // Package c carries no filter of its own. It may disappear only because b, which encloses it,
    // is skipped with its content.
    QCOMPARE(findPackage(product.get(), QStringLiteral("c")) != nullptr, applies);
}

// The test gives each package default="true", so "enabled" starts out true and a false in that
// column means that the condition cleared the selection.
void tst_Manifest::conditions_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("children");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("none") << ""
                          << "" << true << false << true;
    // An empty condition means not supported, and a package that is not supported also loses its
    // selection. The next row reaches the same result by expansion, where the unknown variable
    // leaves nothing behind.
    QTest::newRow("supported empty") << ""
                                     << "<supported></supported>" << false << false << false;
    QTest::newRow("supported expands to empty") << ""
                                                << "<supported>$(Nope)</supported>" << false << false << false;
    QTest::newRow("supported false") << ""
                                     << "<supported>false</supported>" << false << false << false;
    QTest::newRow("supported true") << ""
                                    << "<supported>true</supported>" << true << false << true;
    // Only empty text and exactly "false" count as not supported. "False" with a capital is
    // ordinary text and therefore holds, unlike the attributes, where only "true" switches a flag
    // on.
    QTest::newRow("supported other text") << ""
                                          << "<supported>False</supported>" << true << false << true;
    // The path is expanded before it is tested, and the file it names is the manifest that load()
    // has just written.
    QTest::newRow("supported exists, present") << ""
                                               << "<variable id=\"Here\">@DIR@</variable><supported "
                                                  "expression=\"exists\">$(Here)/installer.xml</supported>"
                                               << true << false << true;
    QTest::newRow("supported exists, missing")
            << ""
            << "<supported expression=\"exists\">@DIR@/missing</supported>" << false << false << false;
    // The text "true" makes the condition hold under "exists" as well, although the tests create
    // no file of that name.
    QTest::newRow("supported exists, text true")
            << ""
            << "<supported expression=\"exists\">true</supported>" << true << false << true;
    // The expression name is matched with its case. "Exists" is not recognised, so the path is not
    // looked up but judged as plain text, and text that is not empty holds.
    QTest::newRow("supported other expression")
            << ""
            << "<supported expression=\"Exists\">@DIR@/missing</supported>" << true << false << true;
    // The first element clears both the supported flag and the selection. The second restores only
    // the supported flag, so the package ends up supported but not selected.
    QTest::newRow("supported again does not reselect")
            << ""
            << "<supported>false</supported><supported>true</supported>" << true << false << false;
    QTest::newRow("installed exists, present")
            << ""
            << "<installed expression=\"exists\">@DIR@</installed>" << true << true << true;
    // A package found not to be installed keeps its selection; only the supported condition
    // affects "enabled".
    QTest::newRow("installed exists, missing")
            << ""
            << "<installed expression=\"exists\">@DIR@/missing</installed>" << true << false << true;
    // "no" is neither empty nor "false", so it counts as installed, by the same reading of the
    // text as in supported.
    QTest::newRow("installed other text") << ""
                                          << "<installed>no</installed>" << true << true << true;
    // Here an unknown variable expands to nothing and the condition fails, whereas in a package
    // name the same reference is kept as text.
    QTest::newRow("installed expands to empty") << ""
                                                << "<installed>$(Nope)</installed>" << true << false << true;
    // The element is read after the start tag, so its result replaces the value from the
    // attribute.
    QTest::newRow("installed element over attribute") << "installed=\"true\""
                                                      << "<installed>false</installed>" << true << false << true;
}

void tst_Manifest::conditions()
{
    QFETCH(QString, attributes);
    QFETCH(QString, children);
    QFETCH(bool, supported);
    QFETCH(bool, installed);
    QFETCH(bool, enabled);

    // arg() with two strings fills both marks in one pass, so a % sign in the attributes cannot be
    // taken for a mark when the children are put in.
    const auto product
            = load(QStringLiteral("<installer><package id=\"a\" default=\"true\" %1>%2</package></installer>")
                           .arg(attributes, children));
    QVERIFY(product);
    Package *a = findPackage(product.get(), QStringLiteral("a"));
    QVERIFY(a);
    // The three flags are checked separately because they change separately: a package can be
    // supported and not selected, or installed and still selected.
    QCOMPARE(a->supportedFlag(), supported);
    QCOMPARE(a->isInstalled(), installed);
    QCOMPARE(a->enabledFlag(), enabled);
}

// "target" is the path as the package keeps it, with its variables unexpanded, and "events" is the
// text that joined() gives for the events the element created.
void tst_Manifest::target_data()
{
    QTest::addColumn<QString>("children");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("events");

    QTest::newRow("target only") << "<target>$(ProgramFiles)/T</target>"
                                 << "$(ProgramFiles)/T"
                                 << "";
    // With create the target also yields a createFolder event for the same path, and cleanup is on
    // unless it is switched off.
    QTest::newRow("create") << "<target create=\"true\">$(ProgramFiles)/T</target>"
                            << "$(ProgramFiles)/T"
                            << "<createFolder cleanup=\"true\">$(ProgramFiles)/T</createFolder>";
    // A delete attribute other than "true" turns deletion off, which the event writes as
    // delete="false".
    QTest::newRow("create, delete no") << "<target create=\"true\" delete=\"no\">t</target>"
                                       << "t"
                                       << "<createFolder cleanup=\"true\" delete=\"false\">t</createFolder>";
    // Neither attribute appears in the result: deletion is on by default and cleanup is off by
    // default in a createFolder event, and only departures from the defaults are written.
    QTest::newRow("create, cleanup false") << "<target create=\"true\" cleanup=\"false\" delete=\"true\">t</target>"
                                           << "t"
                                           << "<createFolder>t</createFolder>";
    // An empty delete counts as given and so as false, unlike an empty platform, which counts as
    // absent. "TRUE" is not the exact text, so cleanup is off here although it would be on if the
    // attribute were missing.
    QTest::newRow("create, empty delete and capital cleanup")
            << "<target create=\"true\" delete=\"\" cleanup=\"TRUE\">t</target>"
            << "t"
            << "<createFolder delete=\"false\">t</createFolder>";
    QTest::newRow("create in capitals") << "<target create=\"TRUE\">t</target>"
                                        << "t"
                                        << "";
    // The folder event takes its place where the target stands in the manifest, after the events
    // read before it and before the link that follows. It is neither moved to the front nor
    // gathered with the events element.
    QTest::newRow("in document order among events")
            << "<events><deleteLink>l</deleteLink></events><target "
               "create=\"true\">t</target><link><source>s</source><dest>d</dest></link>"
            << "t"
            << "<deleteLink>l</deleteLink><createFolder cleanup=\"true\">t</createFolder>"
               "<createLink><source>s</source><dest>d</dest></createLink>";
    QTest::newRow("later target wins") << "<target>first</target><target>second</target>"
                                       << "second"
                                       << "";
}

void tst_Manifest::target()
{
    QFETCH(QString, children);
    QFETCH(QString, target);
    QFETCH(QString, events);

    const auto product = load(QStringLiteral("<installer><package id=\"a\">%1</package></installer>").arg(children));
    QVERIFY(product);
    Package *a = findPackage(product.get(), QStringLiteral("a"));
    QVERIFY(a);
    QCOMPARE(a->target(), target);
    QCOMPARE(joined(a->events()), events);
    // The package must be the QObject parent of its events: it owns them, and they are deleted
    // along with it.
    for (const Event *event : a->events())
        QCOMPARE(event->parent(), a);
}

// The "events" column is the written form, which differs from the manifest: a link becomes
// createLink, and args appears even when the command had none.
void tst_Manifest::eventsInPackage_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("children");
    QTest::addColumn<bool>("noRedist");
    QTest::addColumn<QString>("events");

    const QString run = QStringLiteral("<run><install><command>c</command></install></run>");
    const QString writtenRun = QStringLiteral("<run><install><command>c</command><args></args></install></run>");

    // Directly in a package the element is called link. The row "event names are exact" shows that
    // the same name inside events creates nothing.
    QTest::newRow("link directly") << ""
                                   << "<link type=\"symlink\"><source>s</source><dest>d</dest></link>" << false
                                   << "<createLink type=\"symlink\"><source>s</source><dest>d</dest></createLink>";
    QTest::newRow("run directly") << "" << run << false << writtenRun;
    // With noRedist a run that stands directly in a redist package is dropped. The next row holds
    // the same run inside events, where it is kept.
    QTest::newRow("run in redist, noRedist") << "redist=\"true\"" << run << true << "";
    QTest::newRow("run in events in redist, noRedist") << "redist=\"true\""
                                                       << "<events>" + run + "</events>" << true << writtenRun;
    QTest::newRow("run in redist") << "redist=\"true\"" << run << false << writtenRun;
    // noRedist concerns redist packages only. The row after this one has redist="True", which is
    // not the exact text, so that package is an ordinary one and keeps its run too.
    QTest::newRow("run, noRedist") << "" << run << true << writtenRun;
    QTest::newRow("run in capitalised redist, noRedist") << "redist=\"True\"" << run << true << writtenRun;
    // Two events elements in one package add to a single list; the second does not replace what
    // the first one brought.
    QTest::newRow("events in order") << ""
                                     << "<events><deleteLink>a</deleteLink><createFolder>b</createFolder></events>"
                                        "<events><copyFile><source>s</source><dest>d</dest></copyFile></events>"
                                     << false
                                     << "<deleteLink>a</deleteLink><createFolder>b</createFolder><copyFile><source>s</"
                                        "source><dest>d</dest></copyFile>";
    // The unknown group is passed over, but the copyFile inside it is still read, as in the
    // unknown elements of a package. The empty unknown element after it must not end the reading.
    QTest::newRow("copyFile nested in an unknown element")
            << ""
            << "<events><group><copyFile><source>s</source><dest>d</dest></copyFile></group><unknown/></events>"
            << false << "<copyFile><source>s</source><dest>d</dest></copyFile>";
    // Inside events the element package is just another unknown name. Its deleteLink goes to "a",
    // and the check of the ids in the test proves that no package "x" came into being.
    QTest::newRow("package inside events is no package")
            << ""
            << "<events><package id=\"x\"><deleteLink>p</deleteLink></package></events>" << false
            << "<deleteLink>p</deleteLink>";
    QTest::newRow("events element filtered by platform")
            << ""
            << "<events platform=\"win\"><deleteLink>a</deleteLink></events>" << false << "";
    // Names that differ in case are unknown elements here, and unknown elements without children
    // leave no trace.
    QTest::newRow("event names are exact") << ""
                                           << "<events><CopyFile/><copyfile/><link/></events>" << false << "";
}

void tst_Manifest::eventsInPackage()
{
    QFETCH(QString, attributes);
    QFETCH(QString, children);
    QFETCH(bool, noRedist);
    QFETCH(QString, events);

    // The second package is there to show where the reader stands after the first. If the reading
    // of the events took one end tag too many or too few, "after" would be lost or end up inside
    // "a".
    const auto product
            = load(QStringLiteral("<installer><package id=\"a\" %1>%2</package><package id=\"after\"/></installer>")
                           .arg(attributes, children),
                   noRedist);
    QVERIFY(product);
    Package *a = findPackage(product.get(), QStringLiteral("a"));
    QVERIFY(a);
    QCOMPARE(joined(a->events()), events);
    // Reading the events ends where the package ends.
    QCOMPARE(idsInPreOrder(*product), QStringList({"a", "after"}));
}

// The root element may have any name; elements no reader knows are passed
// over and their children read as children of the package around them.
void tst_Manifest::unknownElementsAndAnyRoot()
{
    const auto product = load(QStringLiteral("<anything>\n"
                                             "  <wrapper>\n"
                                             "    <product><name>Outer</name></product>\n"
                                             "    <package id=\"a\">\n"
                                             "      <dependency>x</dependency>\n"
                                             "      <section>\n"
                                             "        <dependency>y</dependency>\n"
                                             "        <package id=\"b\"/>\n"
                                             "        <product><name>Inner</name><id>inner</id></product>\n"
                                             "      </section>\n"
                                             "    </package>\n"
                                             "  </wrapper>\n"
                                             "  <resources><package id=\"c\"/></resources>\n"
                                             "</anything>\n"));
    QVERIFY(product);
    // The wrapper between the root and the product element does not matter. The name must not come
    // from the second product element, which stands inside package "a".
    QCOMPARE(product->name(), QStringLiteral("Outer"));
    // Only the inner product element has an id, so an empty product id shows that a product
    // element inside a package is not read as the product's own.
    QCOMPARE(product->productId(), QString());
    // "a" is reached through wrapper and "c" through resources; both count as children of the root
    // because the elements between are unknown.
    QCOMPARE(product->children().size(), 2);
    Package *a = product->children().at(0);
    QCOMPARE(a->id(), QStringLiteral("a"));
    QCOMPARE(a->dependencies(), QStringList({"x", "y"}));
    // "b" stands inside section, so it must belong to "a" and not to the product.
    QCOMPARE(a->children().size(), 1);
    QCOMPARE(a->children().at(0)->id(), QStringLiteral("b"));
    QCOMPARE(product->children().at(1)->id(), QStringLiteral("c"));
}

// The keys of "fields" are the names of the variables, not of the elements: the text of id, for
// instance, is found under ProductGuid. A key that a row leaves out is expected to be unset.
void tst_Manifest::productElement_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<StringMap>("fields");

    QTest::newRow("no product element") << "<installer><package id=\"a\"/></installer>" << StringMap();
    QTest::newRow("every child")
            << "<installer><product><id>com.acme.tool</id><name>Tool</name><version>2.1.0.0b</version>"
               "<company>Acme</company><url>http://acme.example</url><help>http://acme.example/help</help></product></"
               "installer>"
            << StringMap{{"ProductGuid", "com.acme.tool"},
                         {"ProductName", "Tool"},
                         {"ProductVersion", "2.1b"},
                         {"ProductCompany", "Acme"},
                         {"ProductURL", "http://acme.example"},
                         {"HelpURL", "http://acme.example/help"}};
    // Unlike a package name, these texts are kept as they stand: the reference to a variable is
    // not replaced and the spaces at both ends stay.
    QTest::newRow("texts stored unexpanded")
            << "<installer><product><name>$(HOME) Tool</name><company> Acme </company></product></installer>"
            << StringMap{{"ProductName", "$(HOME) Tool"}, {"ProductCompany", " Acme "}};
    QTest::newRow("unknown child passed over, its children read")
            << "<installer><product><details><company>Inner</company></details><extra/></product></installer>"
            << StringMap{{"ProductCompany", "Inner"}};
    QTest::newRow("later child wins") << "<installer><product><id>one</id><id>two</id></product></installer>"
                                      << StringMap{{"ProductGuid", "two"}};
    // The product's data may follow the packages; the order of the two in the manifest does not
    // matter.
    QTest::newRow("product after packages")
            << "<installer><package id=\"a\"/><product><id>late</id></product></installer>"
            << StringMap{{"ProductGuid", "late"}};
}

// Each child sets its field and its variable; without the child neither is
// set.
void tst_Manifest::productElement()
{
    QFETCH(QString, xml);
    QFETCH(StringMap, fields);

    const auto product = load(xml);
    QVERIFY(product);
    // Built with the same keys as the expected map, so that one loop can check the product's
    // getter and the variable of each field side by side.
    const StringMap actual{{"ProductGuid", product->productId()},
                           {"ProductName", product->name()},
                           {"ProductVersion", formatVersion(product->effectiveVersion())},
                           {"ProductCompany", product->company()},
                           {"ProductURL", product->productUrl()},
                           {"HelpURL", product->helpUrl()}};
    // The loop runs over all six fields and not just over the expected ones; otherwise a field set
    // without its element would go unnoticed.
    for (auto it = actual.constBegin(); it != actual.constEnd(); ++it) {
        const QVariant variable = product->variable(it.key());
        if (fields.contains(it.key())) {
            QCOMPARE(it.value(), fields.value(it.key()));
            QCOMPARE(variable.toString(), fields.value(it.key()));
        } else {
            // isValid() tells a variable that was not set from one that holds an empty text, which
            // toString() alone could not.
            QVERIFY2(!variable.isValid(), qPrintable(it.key()));
            // Without a version element the getter still yields a version, which formats as 0.0,
            // while the other five fields are empty.
            QCOMPARE(it.value(), it.key() == QLatin1String("ProductVersion") ? QStringLiteral("0.0") : QString());
        }
    }
}

// The filter is the same as for elements in a package, applied to a child of product. As in
// platformFilter_data, the rows take the system to be osx on x64.
void tst_Manifest::helpPlatform_data()
{
    QTest::addColumn<QString>("helps");
    QTest::addColumn<QString>("helpUrl");

    QTest::newRow("osx x64") << "<help platform=\"osx\" arch=\"x64\">a</help>"
                             << "a";
    QTest::newRow("osx") << "<help platform=\"osx\">a</help>"
                         << "a";
    QTest::newRow("no attributes") << "<help>a</help>"
                                   << "a";
    QTest::newRow("x64 without platform") << "<help arch=\"x64\">a</help>"
                                          << "";
    QTest::newRow("win") << "<help platform=\"win\">a</help>"
                         << "";
    // Both elements apply here, and the later one replaces the earlier, even though the first
    // names the platform and the second does not.
    QTest::newRow("two matching, the second wins") << "<help platform=\"osx\">a</help><help>b</help>"
                                                   << "b";
    // An element that does not apply is skipped entirely, so it does not clear the address set
    // before it.
    QTest::newRow("a later one for another platform")
            << "<help platform=\"osx\">a</help><help platform=\"win\">b</help>"
            << "a";
}

void tst_Manifest::helpPlatform()
{
    QFETCH(QString, helps);
    QFETCH(QString, helpUrl);

    const auto product = load(QStringLiteral("<installer><product>%1</product></installer>").arg(helps));
    QVERIFY(product);
    QCOMPARE(product->helpUrl(), helpUrl);
    // Where no help element applies the variable is not set, and its text is empty just like the
    // expected column, so one comparison serves both cases.
    QCOMPARE(product->variable(QStringLiteral("HelpURL")).toString(), helpUrl);
}

void tst_Manifest::malformedManifest_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("error");

    // The column is the reader's: the last character of the offending token.
    // The record's folder is named after them: they must not lead out of
    // the application data.
    QTest::newRow("company leaving the record folder")
            << "<installer><product><id>demo</id><company>../../x</company></product></installer>"
            << "The product's company or id \"../../x\" cannot name a folder";
    // A name made of ".." alone would lead to the folder above. This message and the one before
    // carry no line or column, because they concern the finished values and not a place in the
    // XML.
    QTest::newRow("id naming the folder above") << "<installer><product><id>..</id></product></installer>"
                                                << "The product's company or id \"..\" cannot name a folder";
    // The column can be counted out: two spaces and the nine characters of </packge> make 11, the
    // position of the closing bracket.
    QTest::newRow("mismatched end tag") << "<installer>\n  <package id=\"a\">\n  </packge>\n</installer>\n"
                                        << "line:3 column:11\nOpening and ending tag mismatch.";
    // A child of product may hold text only. The error stands at the end of <b>: eight characters
    // up to the end of <name>, two of text and three for the tag make 13.
    QTest::newRow("product child with markup")
            << "<installer>\n<product>\n  <name>A <b>B</b></name>\n</product>\n</installer>\n"
            << "line:3 column:13\nExpected character data.";
    // The texts of events obey the same rule. Twelve characters of <deleteLink>, one of text and
    // four of <y/> give column 17.
    QTest::newRow("event text with markup")
            << "<installer>\n<package "
               "id=\"a\">\n<events>\n<deleteLink>x<y/></deleteLink>\n</events>\n</package>\n</installer>\n"
            << "line:4 column:17\nExpected character data.";
    QTest::newRow("root text with markup")
            << "<installer>\n<package id=\"a\">\n<root>r<sub/></root>\n</package>\n</installer>\n"
            << "line:3 column:13\nExpected character data.";
    QTest::newRow("document ends early") << "<installer>\n<package id=\"a\">\n"
                                         << "line:3 column:0\nPremature end of document.";
    QTest::newRow("not XML") << "just text"
                             << "line:1 column:1\nStart tag expected.";
}

void tst_Manifest::malformedManifest()
{
    QFETCH(QString, xml);
    QFETCH(QString, error);

    QString thrown;
    const auto product = load(xml, false, &thrown);
    // The product exists in spite of the error; only a manifest file that could not be written
    // would leave it null.
    QVERIFY(product);
    QCOMPARE(thrown, error);
}

// Reading stops at the error, but what was read is kept and the loader's
// closing steps still run before the error is thrown.
void tst_Manifest::malformedManifestKeepsWhatWasRead()
{
    QString thrown;
    const auto product = load(
            QStringLiteral("<installer>\n"
                           "<product><id>p1</id><company>Acme</company></product>\n"
                           "<package id=\"a\" required=\"true\"><events><deleteLink>l</deleteLink></events></package>\n"
                           "<package id=\"b\"><dependency>a</dependency>\n"
                           "</installer>\n"),
            false, &thrown);
    QVERIFY(product);
    QVERIFY(thrown.startsWith(QLatin1String("line:5 column:")));
    // "b" is in the tree although its end tag never came: a package is attached when it begins,
    // not when it is complete.
    QCOMPARE(idsInPreOrder(*product), QStringList({"a", "b"}));
    // "a" has no default attribute, so its selection can only come from required.
    QVERIFY(findPackage(product.get(), QStringLiteral("a"))->enabledFlag());
    // ManifestPath names the place of the installed-state record, not the file that was just
    // loaded.
    QCOMPARE(product->variable(QStringLiteral("ManifestPath")).toString(), product->installedRecordPath());
    QVERIFY(product->installedRecordPath().endsWith(QLatin1String("/Acme/.installer/p1/install.xml")));
}

// Packages nested `depth` deep, the innermost with the id "deepest".
static QString nestedPackages(int depth)
{
    QString xml;
    for (int level = 1; level < depth; ++level)
        xml += QString("<package id=\"p%1\">").arg(level);
    xml += "<package id=\"deepest\"/>";
    // Runs exactly as often as the loop above, since "deepest" closes itself.
    for (int level = 1; level < depth; ++level)
        xml += "</package>";
    return xml;
}

void tst_Manifest::hostileManifest_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("error");

    // The product itself does not count as a level: 256 nested packages inside it are read, and
    // the 257th is refused.
    const QString tooDeep = "Packages are nested more than 256 levels deep.";
    const QString tooLong = "Expanding the variables in \"$(V0)\" would add more than 1 MiB of text.";
    // V0 doubles V1, which doubles V2, ... 30 times: a gigabyte from a few lines.
    QString doubling;
    // Writes one definition per line for V0 to V29, and V30 follows as the thirty-first. Expanded
    // in full, V0 would be 2 to the power of 30 letters. The definitions alone do no harm, because
    // a variable keeps its text unexpanded until something uses it.
    for (int level = 0; level < 30; ++level)
        doubling += QString("<variable id=\"V%1\">$(V%2)$(V%2)</variable>\n").arg(level).arg(level + 1);
    doubling += "<variable id=\"V30\">x</variable>\n";

    QTest::newRow("256 levels read") << "<installer>" + nestedPackages(256) + "</installer>" << QString() << QString();
    // The text ends in a space because the test appends "column:" to it. The column itself is not
    // checked.
    QTest::newRow("257 levels refused") << "<installer>" + nestedPackages(257) + "</installer>"
                                        << "line:1 " << tooDeep;
    // A depth far beyond the limit shows that reading stops at the limit and does not first
    // descend through all levels.
    QTest::newRow("17,000 levels refused") << "<installer>" + nestedPackages(17000) + "</installer>"
                                           << "line:1 " << tooDeep;
    QTest::newRow("package name expanding without bound")
            << "<installer>\n" + doubling + "<package id=\"a\" name=\"$(V0)\"/>\n</installer>"
            << "line:33 " << tooLong;
    QTest::newRow("condition expanding without bound")
            << "<installer>\n" + doubling + "<package id=\"a\">\n<supported>$(V0)</supported>\n</package>\n</installer>"
            << "line:34 " << tooLong;
}

// Input made to exhaust the stack or the memory is refused like malformed
// XML, at the line where it stands.
void tst_Manifest::hostileManifest()
{
    QFETCH(QString, xml);
    QFETCH(QString, line);
    QFETCH(QString, error);

    QString thrown;
    const auto product = load(xml, false, &thrown);
    QVERIFY(product);
    // An empty error marks a row that must load. Finding the innermost package proves that no
    // level was silently left out.
    if (error.isEmpty()) {
        QCOMPARE(thrown, QString());
        QVERIFY(findPackage(product.get(), QStringLiteral("deepest")));
        return;
    }
    // The message has the form "line:N column:M", a line break and the text. Its start and end are
    // compared and the column is left open; on failure the whole message is printed.
    QVERIFY2(thrown.startsWith(line + "column:") && thrown.endsWith("\n" + error), qPrintable(thrown));
}

void tst_Manifest::unreadableManifest()
{
    // Uses its own product and not load(), which would write the manifest first, while this test
    // needs a file that does not exist.
    Installer product(false);
    // A file that cannot be opened is reported by the return value and not by a thrown text, as
    // errors in the content are.
    QVERIFY(!product.load(m_dir.filePath(QStringLiteral("missing.xml"))));
    QVERIFY(product.children().isEmpty());
    // The system's variables are there even though no manifest was read.
    QCOMPARE(product.variable(QStringLiteral("ProgramFiles")).isValid(), true);
    // ManifestPath stays unset here, whereas after a malformed manifest it is set: the steps that
    // close a load do not run when there was nothing to read.
    QCOMPARE(product.variable(QStringLiteral("ManifestPath")).isValid(), false);
}

// The test writes "a" itself in any case. Whether a package is installed decides about its events
// and about which of its children are written.
void tst_Manifest::writtenPackage_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("writtenXml");

    // Flags and a version that have their default values are left out, while name and enabled are
    // written even when empty or false. PackageName shows up as a variable because the loader sets
    // it.
    QTest::newRow("defaults leave attributes out") << "<package id=\"a\"/>"
                                                   << "<package id=\"a\" name=\"\" enabled=\"false\">"
                                                      "<variable id=\"PackageName\"></variable></package>";
    // The version is shortened to 1.2 and custom is not written. The target is written expanded,
    // with the unknown reference left in place. enabled="true" follows from required, as the
    // manifest has no default attribute.
    QTest::newRow("every attribute")
            << "<package id=\"a\" name=\"A\" version=\"1.2.0.0\" required=\"true\" installed=\"true\" visible=\"false\""
               " redist=\"true\" removable=\"false\" auto=\"true\" custom=\"true\">"
               "<variable id=\"Base\">/opt</variable><target>$(Base)/a/$(Nope)</target></package>"
            << "<package id=\"a\" name=\"A\" version=\"1.2\" required=\"true\" installed=\"true\" enabled=\"true\""
               " visible=\"false\" redist=\"true\" removable=\"false\" auto=\"true\" target=\"/opt/a/$(Nope)\">"
               "<variable id=\"Base\">/opt</variable><variable id=\"PackageName\">A</variable></package>";
    // The variables come out sorted by name, with PackageName between Alpha and Zed, and their
    // values keep references such as $(HOME) unexpanded. Dependencies keep their order and also
    // the repeated "q".
    QTest::newRow("variables by name, dependencies and events in order")
            << "<package id=\"a\" name=\"A\" installed=\"true\"><variable id=\"Zed\">z</variable><variable "
               "id=\"Alpha\">$(HOME)/a</variable>"
               "<dependency>q</dependency><dependency>p</dependency><dependency>q</dependency>"
               "<events><deleteLink>l</deleteLink><createFolder>f</createFolder></events></package>"
            << "<package id=\"a\" name=\"A\" installed=\"true\" enabled=\"false\"><variable "
               "id=\"Alpha\">$(HOME)/a</variable>"
               "<variable id=\"PackageName\">A</variable><variable id=\"Zed\">z</variable>"
               "<dependency>q</dependency><dependency>p</dependency><dependency>q</dependency>"
               "<events><deleteLink>l</deleteLink><createFolder>f</createFolder></events></package>";
    // What is installed is on disk, however deep and whether or not it is
    // still supported; a group that is not installed has no events to write.
    QTest::newRow("events only of installed packages")
            << "<package id=\"a\" name=\"A\"><events><createFolder>f</createFolder></events>"
               "<package id=\"b\" name=\"B\" installed=\"true\"/></package>"
            << "<package id=\"a\" name=\"A\" enabled=\"false\"><variable id=\"PackageName\">A</variable>"
               "<package id=\"b\" name=\"B\" installed=\"true\" enabled=\"false\"><variable "
               "id=\"PackageName\">B</variable></package>"
               "</package>";
    // Of the children, "c" is dropped because neither it nor anything below it is installed. "d"
    // is written although it is not supported, and "e", "g" and "h" are written only as the way
    // down to the installed "f" and "i".
    QTest::newRow("installed children at any depth")
            << "<package id=\"a\" name=\"A\">"
               "<package id=\"b\" name=\"B\" installed=\"true\"/>"
               "<package id=\"c\" name=\"C\"/>"
               "<package id=\"d\" name=\"D\" installed=\"true\"><supported>false</supported></package>"
               "<package id=\"e\" name=\"E\"><package id=\"g\" name=\"G\"><package id=\"f\" name=\"F\" "
               "installed=\"true\"/></package></package>"
               "<package id=\"h\" name=\"H\"><package id=\"i\" name=\"I\" installed=\"true\"/></package>"
               "</package>"
            << "<package id=\"a\" name=\"A\" enabled=\"false\"><variable id=\"PackageName\">A</variable>"
               "<package id=\"b\" name=\"B\" installed=\"true\" enabled=\"false\"><variable "
               "id=\"PackageName\">B</variable></package>"
               "<package id=\"d\" name=\"D\" installed=\"true\" enabled=\"false\"><variable "
               "id=\"PackageName\">D</variable></package>"
               "<package id=\"e\" name=\"E\" enabled=\"false\"><variable id=\"PackageName\">E</variable>"
               "<package id=\"g\" name=\"G\" enabled=\"false\"><variable id=\"PackageName\">G</variable>"
               "<package id=\"f\" name=\"F\" installed=\"true\" enabled=\"false\"><variable "
               "id=\"PackageName\">F</variable></package>"
               "</package></package>"
               "<package id=\"h\" name=\"H\" enabled=\"false\"><variable id=\"PackageName\">H</variable>"
               "<package id=\"i\" name=\"I\" installed=\"true\" enabled=\"false\"><variable "
               "id=\"PackageName\">I</variable></package>"
               "</package></package>";
}

void tst_Manifest::writtenPackage()
{
    QFETCH(QString, xml);
    QFETCH(QString, writtenXml);

    const auto product = load(QStringLiteral("<installer>%1</installer>").arg(xml));
    QVERIFY(product);
    Package *a = findPackage(product.get(), QStringLiteral("a"));
    QVERIFY(a);
    QCOMPARE(written(*a), writtenXml);
}

// What generate mode writes is what the installed-state record holds: read
// back, it must give every written package as it was.
void tst_Manifest::generateRoundTrip()
{
    // "suite" is not installed itself but holds installed packages, "docs" must be left out, and
    // the dependency "missing" names no package. Quote and Padded hold characters that XML must
    // escape and spaces that a reader might trim.
    const auto product = load(QStringLiteral(
            "<installer>\n"
            "  <product><id>com.acme.tool</id><name>Tool</name><version>3.1</version><company>Acme</company>"
            "<url>http://acme.example</url><help platform=\"osx\">http://acme.example/help</help></product>\n"
            "  <variable id=\"Base\">$(ProgramFiles)/Acme</variable>\n"
            "  <package id=\"suite\" name=\"Suite\" version=\"3.0\">\n"
            "    <variable id=\"Suite\">$(Base)/Suite</variable>\n"
            "    <package id=\"core\" name=\"Core $(Nope)\" version=\"3.0.1b\" required=\"true\" installed=\"true\" "
            "removable=\"false\">\n"
            "      <variable id=\"Bin\">$(Suite)/bin</variable>\n"
            "      <variable id=\"Quote\">&lt;a &amp; \"b\"&gt;</variable>\n"
            "      <variable id=\"Padded\">  two  words  </variable>\n"
            "      <target create=\"true\" delete=\"false\">$(Suite)</target>\n"
            "      <dependency>shared</dependency>\n"
            "      <dependency>missing</dependency>\n"
            "      <link type=\"symlink\"><source>$(Bin)/tool</source><dest>$(DesktopFolder)/Tool</dest></link>\n"
            "      <events>\n"
            "        <copyFile expand=\"true\"><source>bin/tool</source><dest>$(Bin)/tool</dest></copyFile>\n"
            "        <createFolder cleanup=\"true\" user=\"true\" recurse=\"true\">$(Suite)/data</createFolder>\n"
            "        <deleteLink>$(DesktopFolder)/Old Tool</deleteLink>\n"
            "        <run><install "
            "status=\"Registering\"><command>$(Bin)/register</command><args>--all</args></install>"
            "<remove><command>$(Bin)/unregister</command></remove></run>\n"
            "      </events>\n"
            "    </package>\n"
            "    <package id=\"plugins\" name=\"Plugins\" visible=\"false\" auto=\"true\" redist=\"true\">\n"
            "      <installed>true</installed>\n"
            "      <dependency>core</dependency>\n"
            "      <run><remove><command>/bin/true</command></remove></run>\n"
            "    </package>\n"
            "    <package id=\"docs\" "
            "name=\"Docs\"><events><createFolder>$(Suite)/docs</createFolder></events></package>\n"
            "  </package>\n"
            "  <package id=\"shared\" name=\"Shared\" "
            "installed=\"true\"><events><createFolder>/x</createFolder></events></package>\n"
            "</installer>\n"));
    QVERIFY(product);

    // Written beside the manifest and not over it, so that the two files stay apart.
    const QString generated = manifestPath() + QStringLiteral(".out");
    QVERIFY(product->writeManifest(generated));
    // The lambda is called on the spot: the file is closed again before the next load, and a
    // failure to open it gives an empty text that fails the check below.
    const QByteArray text = [&] {
        QFile file(generated);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // The start of the file is fixed literally: the declaration, the root with its attributes and
    // an indentation of four spaces. The product id stands in the product element, while the id
    // attribute of the root is empty.
    QVERIFY2(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<installer id=\"\" name=\"Tool\" version=\"3.1\" enabled=\"false\">\n"
                             "    <product>\n"
                             "        <id>com.acme.tool</id>\n"),
             text.constData());

    Installer readBack(false);
    QVERIFY(readBack.load(generated));

    QCOMPARE(readBack.productId(), product->productId());
    QCOMPARE(readBack.name(), product->name());
    QCOMPARE(readBack.version(), product->version());
    QCOMPARE(readBack.company(), product->company());
    QCOMPARE(readBack.productUrl(), product->productUrl());
    QCOMPARE(readBack.helpUrl(), product->helpUrl());
    // This covers ManifestPath too. It agrees although the two products were loaded from different
    // files, because it depends on company and id and not on the file read.
    QCOMPARE(variableTexts(readBack), variableTexts(*product));

    // "docs" is neither installed nor holds an installed package.
    const QStringList writtenIds{"suite", "core", "plugins", "shared"};
    // The order has to survive as well, with "shared" after the whole content of "suite".
    QCOMPARE(idsInPreOrder(readBack), writtenIds);
    for (const QString &id : writtenIds) {
        const Package *original = findPackage(product.get(), id);
        const Package *restored = findPackage(&readBack, id);
        // Checked before the pointers are used, so a lost package fails the test and does not
        // crash it.
        QVERIFY(original && restored);
        QCOMPARE(restored->parentPackage()->id(), original->parentPackage()->id());
        QCOMPARE(restored->name(), original->name());
        QCOMPARE(restored->version(), original->version());
        // The record keeps no "custom" flag and its selection is not read.
        QCOMPARE(::flags(*restored).remove(QStringLiteral(" enabled")),
                 ::flags(*original).remove(QStringLiteral(" enabled")));
        // The variables are compared unexpanded. The target is not compared, since the record
        // holds it expanded while the original keeps $(Suite).
        QCOMPARE(variableTexts(*restored), variableTexts(*original));
        QCOMPARE(restored->dependencies(), original->dependencies());
        QCOMPARE(joined(restored->events()), joined(original->events()));
    }
    const Package *core = findPackage(&readBack, QStringLiteral("core"));
    // The folder event created by target and the link make two, and the four children of events
    // make it six.
    QCOMPARE(core->events().size(), 6);
    QCOMPARE(core->variable(QStringLiteral("Quote")).toString(), QStringLiteral("<a & \"b\">"));
    // Leading, trailing and doubled spaces must all survive the indented layout of the file.
    QCOMPARE(core->variable(QStringLiteral("Padded")).toString(), QStringLiteral("  two  words  "));
}

// Names in the record come back exactly as they went in, whatever they
// hold: the product's texts, a package's name, variables, dependencies and
// events. Ordinary texts are written as they always were.
void tst_Manifest::recordKeepsEveryCharacter_data()
{
    // "writtenText" is how the text stands in the record and "escaped" whether its element carries
    // the escaped marker. The text also becomes the product's company and id, so a row such as
    // ".." would be refused by the loader before anything is compared.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("writtenText");
    QTest::addColumn<bool>("escaped");

    QTest::newRow("ordinary") << "Tool a-b.txt"
                              << "Tool a-b.txt" << false;
    // A backslash by itself does not call for escaping. Without the marker it is read as an
    // ordinary character, so Windows paths as in the next row stay readable.
    QTest::newRow("backslash alone") << "\\"
                                     << "\\" << false;
    QTest::newRow("backslash in an ordinary name") << "C:\\Tool\\a"
                                                   << "C:\\Tool\\a" << false;
    // The literal is split because a hex escape takes in all hex digits that follow: written as
    // one, \x01b would be a single character.
    QTest::newRow("\\x01") << "a\x01"
                              "b"
                           << "a\\u0001b" << true;
    // An XML reader turns a carriage return into a line feed, so it would not come back unless it
    // was escaped.
    QTest::newRow("carriage return") << "a\rb"
                                     << "a\\u000db" << true;
    // Only the carriage return is escaped; the line feed can stand in the text of an element as it
    // is.
    QTest::newRow("carriage return, line feed") << "a\r\nb"
                                                << "a\\u000d\nb" << true;
    QTest::newRow("\\x1f") << "\x1f"
                              "z"
                           << "\\u001fz" << true;
    // Half of a surrogate pair is not a character and has no valid UTF-8 form, so it can be kept
    // only as an escape.
    QTest::newRow("unpaired surrogate") << QString(QChar(0xdc00)) << "\\udc00" << true;
}

void tst_Manifest::recordKeepsEveryCharacter()
{
    QFETCH(QString, text);
    QFETCH(QString, writtenText);
    QFETCH(bool, escaped);

    // Used both for building the manifest and for the expected forms, so for ordinary texts the
    // test also checks that no marker is written.
    const QString marker = escaped ? QStringLiteral(" escaped=\"true\"") : QString();
    // A manifest can only hold the product's texts escaped; the package's
    // texts come from the program, as names found in a content folder do.
    QString error;
    const auto product = load(
            QStringLiteral("<installer><product><id%1>%2</id><name%1>%2</name>"
                           "<version>1.0</version><company%1>%2</company><url%1>%2</url><help%1>%2</help></product>"
                           "<package id=\"p\" installed=\"true\"/></installer>")
                    .arg(marker, writtenText),
            false, &error);
    // The message is checked along with the pointer, because load() returns a product even when
    // the manifest was refused.
    QVERIFY2(product && error.isEmpty(), qPrintable(error));
    Package *package = findPackage(product.get(), QStringLiteral("p"));
    QVERIFY(package);
    package->setName(text);
    package->setTarget(text);
    package->setVariable(QStringLiteral("V"), text);
    package->appendDependency(text);
    package->appendEvent(new CopyFileEvent(text, text, false, package));

    const QString record = m_dir.filePath(QStringLiteral("install.xml"));
    QVERIFY(product->writeManifest(record));
    const QString recordText = QString::fromUtf8(readWholeFile(record));
    // Covers the elements of the product, the dependency and the two texts of the copyFile event.
    // The form reaches from the start tag to the end tag, so added white space would be noticed
    // too.
    for (const char *element : {"id", "name", "company", "url", "help", "dependency", "source", "dest"}) {
        const QString form = QStringLiteral("<%1%2>%3</%1>").arg(QLatin1String(element), marker, writtenText);
        QVERIFY2(recordText.contains(form), qPrintable(form + QLatin1Char('\n') + recordText));
    }
    QVERIFY(recordText.contains(QStringLiteral("<variable id=\"V\"%1>%2</variable>").arg(marker, writtenText)));
    // In an attribute a plain line feed would be read back as a space, so it is written as a
    // character reference there, unlike in the text of an element.
    const QString writtenAttribute = QString(writtenText).replace(QLatin1Char('\n'), QStringLiteral("&#10;"));
    // An attribute has no element of its own to mark, so a second attribute, nameEscaped, says
    // that the name is escaped. The form leaves the tag open because further attributes follow.
    const QString nameForm
            = QStringLiteral("<package id=\"p\" name=\"%1\"%2")
                      .arg(writtenAttribute, escaped ? QStringLiteral(" nameEscaped=\"true\"") : QString());
    QVERIFY2(recordText.contains(nameForm), qPrintable(nameForm + QLatin1Char('\n') + recordText));

    Installer readBack(true);
    QVERIFY(readBack.load(record));
    for (const QString &productText :
         {readBack.productId(), readBack.name(), readBack.company(), readBack.productUrl(), readBack.helpUrl()})
        QCOMPARE(productText, text);
    // Includes ManifestPath, which is built from company and id and therefore agrees only if both
    // came back exactly.
    QCOMPARE(variableTexts(readBack), variableTexts(*product));
    const Package *restored = findPackage(&readBack, QStringLiteral("p"));
    QVERIFY(restored);
    QCOMPARE(restored->name(), text);
    QCOMPARE(variableTexts(*restored), variableTexts(*package));
    QCOMPARE(restored->variable(QStringLiteral("V")).toString(), text);
    QCOMPARE(restored->dependencies(), QStringList{text});
    // The event is in the record because "p" is installed; the events of other packages are not
    // written.
    QCOMPARE(restored->events().size(), 1);
    // The cast gives null for any other kind of event, and the check after it keeps the
    // comparisons from using a null pointer.
    const auto *copy = qobject_cast<const CopyFileEvent *>(restored->events().constFirst());
    QVERIFY(copy);
    QCOMPARE(copy->source(), text);
    QCOMPARE(copy->dest(), text);
}

void tst_Manifest::writeManifestFailures()
{
    const auto product = load(QStringLiteral("<installer><product><name>Tool</name></product></installer>"));
    QVERIFY(product);
    // Several folders of this path are missing, and writeManifest is expected to report that and
    // not to create them.
    const QString inMissingFolder = m_dir.filePath(QStringLiteral("no/such/folder/install.xml"));
    QVERIFY(!product->writeManifest(inMissingFolder));
    QVERIFY(!QFileInfo::exists(inMissingFolder));

    // A write that runs out of space must neither pass as success nor leave
    // a cut-off record in place of the complete one.
    const QString record = m_dir.filePath(QStringLiteral("install.xml"));
    // A complete record must be in place first, as the failing write further down is judged by
    // whether it leaves this one alone.
    QVERIFY(product->writeManifest(record));
    const QByteArray complete = readWholeFile(record);
    // Confirms that the saved copy runs to the closing tag; comparing with a copy that was already
    // cut short would prove nothing.
    QVERIFY(complete.endsWith("</installer>\n"));

    rlimit limit{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Only the soft limit is lowered. It can be raised again up to the hard limit without special
    // rights.
    const rlim_t softLimit = limit.rlim_cur;
    // By default the signal sent for exceeding the file size limit ends the process. While it is
    // ignored the write fails with an error instead, as on a full disk, so this has to come before
    // the limit is set.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // 64 bytes are less than the record needs: the declaration takes 39 with its line break, and
    // <installer id="" name="Tool" another 28, so the limit is passed within the first tag of the
    // root.
    limit.rlim_cur = 64;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The result is stored and checked only later. QVERIFY leaves the function on failure, which
    // would leave the limit and the ignored signal in force for the rest of the process, including
    // a test log written to a file.
    const bool written = product->writeManifest(record);
    limit.rlim_cur = softLimit;
    // The limit goes back before the signal handler, so there is no moment at which the low limit
    // could end the process.
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!written);
    // The old record must be intact byte for byte, neither emptied nor replaced by the first 64
    // bytes of the new one.
    QCOMPARE(readWholeFile(record), complete);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file included after it
// is required because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Manifest)
#include "tst_manifest.moc"
