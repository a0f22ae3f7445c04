/*
 * Checks lookup by id, dependents, the walk over a tree, the lists of installed packages and the
 * order in which a run handles packages. Most tests share the fixed tree built by Tree; lookup and
 * dependents are asked twice there, once through the package functions and once through a walking
 * iterator, and both must agree. The run order tests build flat products of their own, pass the
 * scheduled packages to orderForRun and compare ids or positions.
 */
#include <QtTest>

#include "model/packageiterator.h"
#include "packagetree.h"
#include "run/runorder.h"

class tst_PackageIterator : public QObject
{
    Q_OBJECT

private slots:
    void findPackage_data();
    void findPackage();
    void findPackageBelowTheRoot();
    void dependents_data();
    void dependents();
    void walkStopsAtFalse();
    void installedPackagesLeaveOutPackagesWithoutEvents();
    void totalInstallSizeIsZero();
    void runOrder_data();
    void runOrder();
    void runOrderKeepsDependenciesFirst();
};

namespace {

// product (id "product") > group "g" > "a", "b"; then "c", and "dup" twice.
struct Tree
{
    TestProduct product;
    Package *group;
    Package *a;
    Package *b;
    Package *c;
    Package *firstDup;
    Package *secondDup;

    // The order of the calls fixes the pre-order: product, g, a, b, dup, c, dup. The group names
    // "c" before that package exists, which works because dependencies are held as ids.
    Tree()
    {
        product.setId("product");
        group = addPackage(&product, "g", {"c"}, false);
        a = addPackage(group, "a");
        b = addPackage(group, "b", {"a"});
        // Lies deeper than the second dup but comes first in pre-order, so a search level by level
        // would find the wrong one.
        firstDup = addPackage(group, "dup");
        c = addPackage(&product, "c");
        secondDup = addPackage(&product, "dup");
    }
};

} // namespace

// The rows are made before any tree exists, so "found" holds a label that the test turns into a
// pointer; an empty label stands for no package.
void tst_PackageIterator::findPackage_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("found");

    QTest::newRow("a leaf") << "b"
                            << "b";
    QTest::newRow("the root's own id") << "product"
                                       << "product";
    QTest::newRow("a shared id finds the first in pre-order") << "dup"
                                                              << "first dup";
    QTest::newRow("unknown") << "nothing"
                             << "";
    QTest::newRow("empty id with no empty id in the tree") << ""
                                                           << "";
}

void tst_PackageIterator::findPackage()
{
    QFETCH(QString, id);
    QFETCH(QString, found);

    Tree tree;
    const QMap<QString, Package *> names
            = {{"b", tree.b}, {"product", &tree.product}, {"first dup", tree.firstDup}, {"", nullptr}};
    // The leading colons are needed because the test slot has the same name as the function.
    QCOMPARE(::findPackage(&tree.product, id), names.value(found));
    // The plain walk gives the same answers as the index.
    PackageFinder finder(id);
    finder.iterate(&tree.product);
    QCOMPARE(finder.found(), names.value(found));
}

void tst_PackageIterator::findPackageBelowTheRoot()
{
    Tree tree;
    QCOMPARE(::findPackage(tree.group, "dup"), tree.firstDup);
    // The product does have a c, but a search that starts at the group sees only what is at or
    // below it.
    QCOMPARE(::findPackage(tree.group, "c"), nullptr);
    tree.product.setId(QString());
    // An empty id is compared like any other, so it finds a package whose id is empty.
    QCOMPARE(::findPackage(&tree.product, QString()), &tree.product);
}

void tst_PackageIterator::dependents_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QStringList>("dependents");

    // "g" needs "c", so every package below "g" needs it too.
    QTest::newRow("a group's dependency") << "c" << QStringList{"g", "a", "b", "dup"};
    // Only b names a; nothing below b could inherit the need.
    QTest::newRow("a leaf's dependency") << "a" << QStringList{"b"};
    QTest::newRow("nothing depends on it") << "b" << QStringList{};
}

void tst_PackageIterator::dependents()
{
    QFETCH(QString, package);
    QFETCH(QStringList, dependents);

    Tree tree;
    Package *found = ::findPackage(&tree.product, package);
    QCOMPARE(found->dependents(), dependents);
    // The walking finder must list the same ids in the same pre-order.
    DependencyFinder finder(package);
    finder.iterate(&tree.product);
    QCOMPARE(finder.found(), dependents);
}

void tst_PackageIterator::walkStopsAtFalse()
{
    struct Counter : PackageIterator
    {
        QStringList visited;
        bool visit(Package *package) override
        {
            visited.append(package->id());
            return package->id() != "b";
        }
    };
    Tree tree;
    Counter counter;
    // A visit that returns false ends the whole walk, not just the subtree of b, and iterate()
    // passes the false on: the first dup, c and the second dup are not visited.
    QVERIFY(!counter.iterate(&tree.product));
    QCOMPARE(counter.visited, (QStringList{"product", "g", "a", "b"}));
}

void tst_PackageIterator::installedPackagesLeaveOutPackagesWithoutEvents()
{
    Tree tree;
    tree.group->setInstalled(true);
    tree.a->setInstalled(true);
    tree.secondDup->setInstalled(true);
    // The group is marked installed as well but has no events, so it is left out.
    QCOMPARE(installedPackages(&tree.product), (QList<Package *>{tree.a, tree.secondDup}));
    QCOMPARE(installedPackages(tree.c), QList<Package *>());
}

void tst_PackageIterator::totalInstallSizeIsZero()
{
    Tree tree;
    // Selects the leaves first, so that the zero below does not come from an empty selection.
    tree.product.setEnabled(true);
    QVERIFY(tree.a->isEnabled());
    QCOMPARE(totalInstallSize(&tree.product), qint64(0));
}

void tst_PackageIterator::runOrder_data()
{
    // Packages as "id/dependencies/name", all selected and in this tree order.
    QTest::addColumn<QString>("tree");
    QTest::addColumn<bool>("uninstallMode");
    QTest::addColumn<QStringList>("order");

    QTest::newRow("a dependency first") << "b/a/B;a//A" << false << QStringList{"a", "b"};
    // A package is removed before the one it needs.
    QTest::newRow("removal reverses") << "b/a/B;a//A" << true << QStringList{"b", "a"};
    QTest::newRow("unrelated by name") << "beta//Beta;alpha//Alpha" << false << QStringList{"alpha", "beta"};
    // Here beta has a dependent and alpha has none, which counts before the names; alpha and
    // third, both without dependents, then follow by name.
    QTest::newRow("needed by another first")
            << "beta//Beta;alpha//Alpha;third/beta/Third" << false << QStringList{"beta", "alpha", "third"};
    // Capital letters sort before small ones, so "Beta" comes before "alpha".
    QTest::newRow("names compare case-sensitively") << "x//alpha;y//Beta" << false << QStringList{"y", "x"};
}

void tst_PackageIterator::runOrder()
{
    QFETCH(QString, tree);
    QFETCH(bool, uninstallMode);
    QFETCH(QStringList, order);

    TestProduct product(uninstallMode);
    for (const QString &entry : tree.split(';')) {
        const QStringList fields = entry.split('/');
        Package *package = addPackage(&product, fields.at(0), fields.at(1).split(',', Qt::SkipEmptyParts));
        package->setName(fields.at(2));
        package->setInstalled(true);
    }
    // A removal schedules what is not selected, and setInstalled() has just selected the packages.
    if (uninstallMode)
        product.setEnabled(false);
    QStringList ids;
    for (const Package *package : orderForRun(product.scheduledPackages(), uninstallMode))
        ids.append(package->id());
    QCOMPARE(ids, order);
}

// By name q ("a") goes before x ("m") and x before p ("z"), while p must go before q, which needs
// it. Following these pairs leads round in a circle, so a plain sort by them could put q before p.
void tst_PackageIterator::runOrderKeepsDependenciesFirst()
{
    // The relation contradicts itself here: "q" needs "p"; "x" comes before
    // "q" and after "p" by name, all three having dependents.
    TestProduct product;
    Package *p = addPackage(&product, "p");
    p->setName("z");
    Package *q = addPackage(&product, "q", {"p"});
    q->setName("a");
    Package *x = addPackage(&product, "x");
    x->setName("m");
    // These two give q and x a dependent, as p has already; otherwise having dependents would
    // decide before the names do.
    addPackage(&product, "needsQ", {"q"})->setName("n1");
    addPackage(&product, "needsX", {"x"})->setName("n2");
    product.setEnabled(true);
    const QList<Package *> ordered = orderForRun(product.scheduledPackages(), false);
    QCOMPARE(ordered.size(), 5);
    // The need has to win wherever x ends up.
    QVERIFY(ordered.indexOf(p) < ordered.indexOf(q));
}

QTEST_APPLESS_MAIN(tst_PackageIterator)
#include "tst_packageiterator.moc"
