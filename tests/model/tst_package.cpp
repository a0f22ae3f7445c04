/*
 * Builds small package trees from compact strings or by hand, changes them through their setters
 * and checks what the tree answers afterwards: support, selection, notifications, scheduling,
 * inherited values and variables. The table-driven tests hand their strings to Fixture, which
 * creates the product and its packages, applies selections and reads back the enabled ids. Tests
 * that need versions, variables or unusual tree shapes call addPackage directly. In the selection
 * test the signal spies are attached after the preparing selection, so that only the operation
 * under test is counted.
 */
#include <memory>

#include <QSignalSpy>
#include <QtTest>

#include "model/packageiterator.h"
#include "packagetree.h"

namespace {

// A product built from "id/parent/dependencies/flags" entries separated by
// ";" (the product itself is not listed). Flags: r required, a auto,
// u unsupported, g no events (a plain group), n not removable, d redist,
// i installed.
struct Fixture
{
    std::unique_ptr<TestProduct> product;
    // Plain pointers into the tree, keyed by id; the product itself is not in here. QMap iterates
    // in key order, so lists gathered from it are sorted by id and not in tree order.
    QMap<QString, Package *> packages;

    // An entry needs at least two slashes, since fields 0 to 2 are read with at(). A parent has to
    // be listed before its children: a parent id that is empty or not yet in the map falls back to
    // the product. In "g///g;a/g/" the second entry splits into "a", "g" and "", so a goes below g
    // without dependencies.
    Fixture(const QString &tree, bool uninstallMode)
        : product(std::make_unique<TestProduct>(uninstallMode))
    {
        product->setId(QStringLiteral("product"));
        for (const QString &entry : tree.split(';', Qt::SkipEmptyParts)) {
            const QStringList fields = entry.split('/');
            // value() gives an empty string when an entry stops before its flags.
            const QString flags = fields.value(3);
            Package *parent = packages.value(fields.at(1), product.get());
            Package *package = addPackage(parent, fields.at(0), fields.at(2).split(',', Qt::SkipEmptyParts),
                                          !flags.contains('g'));
            package->setRequired(flags.contains('r'));
            package->setAutoSelect(flags.contains('a'));
            package->setSupportedFlag(!flags.contains('u'));
            package->setRemovable(!flags.contains('n'));
            package->setRedist(flags.contains('d'));
            package->setInstalled(flags.contains('i'));
            // A package flagged i starts out selected too, because setInstalled(true) also
            // selects. With a repeated id the map would keep just the later package.
            packages.insert(package->id(), package);
        }
    }

    // Runs "a+ b-" style selections.
    void select(const QString &operations)
    {
        // The last character is the sign, the rest the id. Operations run from left to right on
        // the result of the previous ones. The id must be in the tree, as value() returns a null
        // pointer for an unknown one.
        for (const QString &operation : operations.split(' ', Qt::SkipEmptyParts))
            packages.value(operation.chopped(1))->setEnabled(operation.endsWith('+'));
    }

    // Asks isEnabled() rather than the stored flag, so a group is listed when one of its children
    // is enabled.
    QStringList enabled() const
    {
        QStringList ids;
        for (const Package *package : packages) {
            if (package->isEnabled())
                ids.append(package->id());
        }
        return ids;
    }
};

} // namespace

class tst_Package : public QObject
{
    Q_OBJECT

private slots:
    void selection_data();
    void selection();
    void supportFollowsChildrenAndDependencies();
    void scheduled_data();
    void scheduled();
    void setInstalledSelects();
    void effectiveValuesComeFromAncestors();
    void variablesLookUpThroughAncestors();
    void treeChangesReachTheAnswers();
    void listenersMayChangeTheTree();
    void subtreeOutsideTheProductAnswersAlone();
    void longChainsAreSelected();
};

// The row applies "before", then "operation"; an empty operation deselects the product instead.
// Both expected lists are sorted by id, because they are compared with lists gathered from maps.
void tst_Package::selection_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<bool>("uninstallMode");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("notified");

    const QString chain = QStringLiteral("base//;lib//base;app//lib");
    // The product is notified as the parent of leaves that changed.
    QTest::newRow("selecting selects what is needed")
            << chain << false << ""
            << "app+" << QStringList{"app", "base", "lib"} << QStringList{"app", "base", "lib", "product"};
    // The leaf itself does not change, its dependencies are still notified.
    QTest::newRow("selecting a selected leaf notifies its dependencies")
            << chain << false << "app+"
            << "app+" << QStringList{"app", "base", "lib"} << QStringList{"base", "lib"};
    // With app off, lib has no enabled dependent left and goes off, and then base in turn.
    QTest::newRow("deselecting the last user deselects the dependency")
            << chain << false << "app+"
            << "app-" << QStringList{} << QStringList{"app", "base", "lib", "product"};
    // After app goes off, lib still has tool as an enabled dependent and stays. It is notified all
    // the same, since its users were counted again.
    QTest::newRow("a dependency another selected package needs stays")
            << "lib//;app//lib;tool//lib" << false << "app+ tool+"
            << "app-" << QStringList{"lib", "tool"} << QStringList{"app", "lib", "product"};
    QTest::newRow("a required dependency stays selected")
            << "lib///r;app//lib" << false << "app+"
            << "app-" << QStringList{"lib"} << QStringList{"app", "lib", "product"};
    // The required flag holds a dependency only while installing, so here the lack of enabled
    // users decides.
    QTest::newRow("a required dependency follows its users when uninstalling")
            << "lib///r;app//lib" << true << "app+"
            << "app-" << QStringList{} << QStringList{"app", "lib", "product"};
    // What needs base cannot stay without it: lib and app are deselected along with it.
    QTest::newRow("uninstalling a package removes its dependents")
            << chain << true << "app+"
            << "base-" << QStringList{} << QStringList{"app", "base", "lib", "product"};
    QTest::newRow("auto leaves its dependencies alone")
            << "lib//;app//lib/a" << false << ""
            << "app+" << QStringList{"app"} << QStringList{"app", "product"};
    // The product is missing from the notified list: a changed leaf notifies its direct parent,
    // which is g here.
    QTest::newRow("a group selects every child") << "g///g;a/g/;b/g/" << false << ""
                                                 << "g+" << QStringList{"a", "b", "g"} << QStringList{"a", "b", "g"};
    QTest::newRow("a group as dependency selects all its children")
            << "g///g;a/g/;b/g/;app//g" << false << ""
            << "app+" << QStringList{"a", "app", "b", "g"} << QStringList{"a", "app", "b", "g", "product"};
    QTest::newRow("an unsupported package cannot be selected") << "a///u" << false << ""
                                                               << "a+" << QStringList{} << QStringList{};
    QTest::newRow("a group of unsupported leaves cannot be selected") << "g///g;a/g//u;b/g//u" << false << ""
                                                                      << "g+" << QStringList{} << QStringList{};
    // The missing support of lib carries over to app, so the request is dropped before anything
    // changes or is notified.
    QTest::newRow("an unsupported dependency makes its user unsupported") << "lib///u;app//lib" << false << ""
                                                                          << "app+" << QStringList{} << QStringList{};
    QTest::newRow("unknown dependencies are ignored") << "app//nothing" << false << ""
                                                      << "app+" << QStringList{"app"} << QStringList{"app", "product"};
    QTest::newRow("deselecting the product deselects every leaf")
            << chain << true << "app+"
            << "" << QStringList{} << QStringList{"app", "base", "lib", "product"};
}

void tst_Package::selection()
{
    QFETCH(QString, tree);
    QFETCH(bool, uninstallMode);
    QFETCH(QString, before);
    QFETCH(QString, operation);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, notified);

    Fixture fixture(tree, uninstallMode);
    fixture.select(before);

    // Keyed by id, so that the emitted ids come out sorted like the expected ones. This checks
    // which packages are notified, not in what order.
    QMap<QString, QSignalSpy *> spies;
    spies.insert(QStringLiteral("product"), new QSignalSpy(fixture.product.get(), &Package::changed));
    for (Package *package : fixture.packages)
        spies.insert(package->id(), new QSignalSpy(package, &Package::changed));

    if (operation.isEmpty())
        fixture.product->setEnabled(false);
    else
        fixture.select(operation);

    QCOMPARE(fixture.enabled(), enabled);
    QStringList emitted;
    for (auto it = spies.cbegin(); it != spies.cend(); ++it) {
        // However many paths lead to a package, one operation may notify it at most once.
        QVERIFY2(it.value()->count() <= 1, qPrintable(it.key()));
        if (it.value()->count() == 1)
            emitted.append(it.key());
    }
    QCOMPARE(emitted, notified);
    qDeleteAll(spies);
}

void tst_Package::supportFollowsChildrenAndDependencies()
{
    // Here g has an unsupported child and a supported one, and app needs the unsupported lib while
    // having a supported child of its own.
    Fixture fixture("g///g;a/g//u;b/g/;lib///u;app//lib;child/app/", false);
    QVERIFY(fixture.packages["g"]->isSupported());
    fixture.packages["b"]->setSupportedFlag(false);
    // The last supported child of g is gone, and that alone decides for a group.
    QVERIFY(!fixture.packages["g"]->isSupported());
    // A supported child does not help app, because its own dependency is checked as well.
    QVERIFY(!fixture.packages["app"]->isSupported());
    // The child of an unsupported package checks only its own dependencies.
    QVERIFY(fixture.packages["child"]->isSupported());
    // A group is unsupported while none of its children is; the product too.
    fixture.packages["lib"]->setSupportedFlag(true);
    QVERIFY(fixture.packages["app"]->isSupported());
    // One supported child is enough for the product: app is supported again, while g still is not.
    QVERIFY(fixture.product->isSupported());
}

void tst_Package::scheduled_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<bool>("uninstallMode");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QStringList>("scheduled");

    // Tree order is neither the order of selection nor that of the ids: b was listed first. The
    // group has no events and is left out.
    QTest::newRow("selected packages in tree order") << "g///g;b/g/;a/g/" << false << "a+ b+" << QStringList{"b", "a"};
    QTest::newRow("not removable is still installed") << "a///n" << false << "a+" << QStringList{"a"};
    QTest::newRow("not removable is never removed") << "a///n" << true << "a-" << QStringList{};
    // Both start selected through the i flag. Being installed holds back only a, which is a
    // redistributable too; b is scheduled again.
    QTest::newRow("an installed redistributable is not installed again")
            << "a///di;b///i" << false << "" << QStringList{"b"};
    QTest::newRow("a redistributable that is not installed is") << "a///d" << false << "a+" << QStringList{"a"};
    // Both start selected because they are installed. Deselecting a marks it for removal, and b is
    // kept.
    QTest::newRow("uninstall schedules what is deselected") << "a///i;b///i" << true << "a-" << QStringList{"a"};
    QTest::newRow("a package without events is never scheduled") << "g///g;a/g/" << false << "g+" << QStringList{"a"};
}

void tst_Package::scheduled()
{
    QFETCH(QString, tree);
    QFETCH(bool, uninstallMode);
    QFETCH(QString, selection);
    QFETCH(QStringList, scheduled);

    Fixture fixture(tree, uninstallMode);
    fixture.select(selection);
    QStringList ids;
    for (const Package *package : fixture.product->scheduledPackages())
        ids.append(package->id());
    QCOMPARE(ids, scheduled);
}

// Marking a package installed also selects it, but clearing the mark leaves the selection as it
// was. Fixture and the random trees of the reference test rely on both halves.
void tst_Package::setInstalledSelects()
{
    TestProduct product;
    Package *package = addPackage(&product, "a");
    package->setInstalled(true);
    QVERIFY(package->isInstalled());
    QVERIFY(package->isEnabled());
    package->setInstalled(false);
    QVERIFY(!package->isInstalled());
    QVERIFY(package->isEnabled());
}

// An unset value is taken from the nearest ancestor that has one: the leaf gets its version and
// target from the group, and its root from the product, as the group has none.
void tst_Package::effectiveValuesComeFromAncestors()
{
    TestProduct product;
    product.setVersion(parseVersion("2.0b"));
    product.setRoot("payload");
    Package *group = addPackage(&product, "g", {}, false);
    group->setVersion(parseVersion("1.5"));
    group->setTarget("$(ProgramFiles)/Tool");
    Package *leaf = addPackage(group, "a");

    QCOMPARE(formatVersion(leaf->effectiveVersion()), QStringLiteral("1.5"));
    QCOMPARE(formatVersion(product.effectiveVersion()), QStringLiteral("2.0b"));
    QCOMPARE(leaf->effectiveRoot(), QStringLiteral("payload"));
    QCOMPARE(leaf->effectiveTarget(), QStringLiteral("$(ProgramFiles)/Tool"));
    leaf->setRoot("own");
    QCOMPARE(leaf->effectiveRoot(), QStringLiteral("own"));
    // With no target set anywhere the answer is an empty string.
    QCOMPARE(TestProduct().effectiveTarget(), QString());
}

void tst_Package::variablesLookUpThroughAncestors()
{
    TestProduct product;
    product.setVariable("ProgramFiles", "/Applications");
    product.setVariable("HOME", "/Users/someone");
    product.setVariable("DesktopFolder", "$(HOME)/Desktop");
    Package *group = addPackage(&product, "g", {}, false);
    group->setName("Tools");
    Package *leaf = addPackage(group, "a");
    leaf->setName("Editor");
    leaf->setVariable("HOME", "/private/home");

    // setName() also feeds the PackageName variable and the object name, so this variable is found
    // on the package itself and not on an ancestor.
    QCOMPARE(leaf->variable("PackageName").toString(), QStringLiteral("Editor"));
    QCOMPARE(group->variable("PackageName").toString(), QStringLiteral("Tools"));
    QCOMPARE(leaf->objectName(), QStringLiteral("Editor"));
    QCOMPARE(leaf->variable("ProgramFiles").toString(), QStringLiteral("/Applications"));
    // Variable names are case-sensitive.
    QVERIFY(!leaf->variable("programfiles").isValid());
    // A value's references resolve in the scope of the package that asks.
    QCOMPARE(leaf->expandVariables("$(DesktopFolder)/x", false), QStringLiteral("/private/home/Desktop/x"));
    // The same DesktopFolder gives another path here, since the group does not see the HOME set on
    // its child.
    QCOMPARE(group->expandVariables("$(DesktopFolder)", false), QStringLiteral("/Users/someone/Desktop"));
    QCOMPARE(leaf->expandVariables("$(Nope)/file", false), QStringLiteral("$(Nope)/file"));
    // The second argument decides what becomes of an unknown reference: false keeps its text, true
    // replaces it with nothing.
    QCOMPARE(leaf->expandVariables("$(Nope)/file", true), QStringLiteral("/file"));
}

void tst_Package::treeChangesReachTheAnswers()
{
    Fixture fixture("lib//;app//", false);
    Package *app = fixture.packages["app"];
    // Asked before the change, so that an answer remembered from here would show up as stale
    // below.
    QCOMPARE(app->dependencyClosure(), QStringList());
    app->appendDependency("lib");
    QCOMPARE(app->dependencyClosure(), QStringList{"lib"});
    QCOMPARE(fixture.packages["lib"]->dependents(), QStringList{"app"});

    Package *lib = fixture.packages["lib"];
    Package *replacement = addPackage(fixture.product.get(), "lib2");
    // Two packages carry the id "lib" until the next line deletes the first one.
    replacement->setId("lib");
    delete lib;
    // The map does not notice the deletion and would keep a dangling pointer.
    fixture.packages.remove("lib");
    QCOMPARE(fixture.product->children().size(), 2);
    QCOMPARE(findPackage(fixture.product.get(), "lib"), replacement);
    app->setEnabled(true);
    // The dependency is held as an id, so it now leads to the replacement.
    QVERIFY(replacement->isEnabled());
}

// A listener that changes the tree while the selection notifies drops the
// index that the selection was made on.
void tst_Package::listenersMayChangeTheTree()
{
    Fixture fixture("lib//;app//", false);
    Package *app = fixture.packages["app"];
    app->appendDependency("lib");
    int calls = 0;
    connect(app, &Package::changed, [&] {
        ++calls;
        // Runs in the middle of setEnabled(), while the selection is still being carried out.
        app->setId("app2");
    });
    app->setEnabled(true);
    QCOMPARE(calls, 1);
    // The rename did not cut the propagation short: lib was still reached.
    QVERIFY(fixture.packages["lib"]->isEnabled());
    app->setEnabled(false);
    QCOMPARE(calls, 2);
    QVERIFY(!fixture.packages["lib"]->isEnabled());
}

// A package created below another but never appended to it is not part of
// the product's tree: each package below it answers for its own subtree,
// and the packages scheduled are those that say they are enabled.
void tst_Package::subtreeOutsideTheProductAnswersAlone()
{
    TestProduct product;
    Package *group = addPackage(&product, "group", {}, false);
    // Given the group as its constructor argument but never passed to appendChild().
    auto *detached = new Package(group);
    Package *unsupported = addPackage(detached, "x");
    unsupported->setSupportedFlag(false);
    Package *user = addPackage(detached, "y", {"x"});
    // Sets the stored flag directly, without the support check and propagation of setEnabled().
    user->setEnabledFlag(true);

    // Inside the product, needing the unsupported x would make y unsupported too. Here y looks no
    // further than its own subtree, where x is an unknown id and is ignored.
    QCOMPARE(user->isEnabled(), true);
    QCOMPARE(detached->scheduledPackages(), QList<Package *>{user});
}

// The selection nests once per package of a chain: one of 50,000 needs far
// more stack than a thread has, and its closures, listed, would hold more
// than a billion ids.
void tst_Package::longChainsAreSelected()
{
    TestProduct product;
    const int count = 50000;
    QVector<Package *> chain;
    // Package p0 needs nothing and every later one needs the one before it. The closures then hold
    // 0 + 1 + ... + 49,999 = 1,249,975,000 ids together.
    for (int i = 0; i < count; ++i)
        chain.append(addPackage(&product, QStringLiteral("p%1").arg(i),
                                i > 0 ? QStringList{QStringLiteral("p%1").arg(i - 1)} : QStringList()));

    chain.last()->setEnabled(true);
    QVERIFY(chain.first()->isEnabled());
    QCOMPARE(product.scheduledPackages().size(), count);
    // Package p25000 goes off alone: the packages before it are still needed by the selected ones
    // after it, whose closures run through p25000 whether it is selected or not.
    chain[count / 2]->setEnabled(false);
    QVERIFY(chain.first()->isEnabled());
    QVERIFY(!chain[count / 2]->isEnabled());
    // Now p49998 loses its last enabled user, then p49997, and so on down to p0.
    chain.last()->setEnabled(false);
    QVERIFY(!chain.first()->isEnabled());
    QVERIFY(product.scheduledPackages().isEmpty());
}

QTEST_APPLESS_MAIN(tst_Package)
#include "tst_package.moc"
