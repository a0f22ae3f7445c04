// Compares the indexed dependency answers and the selection propagation with a
// plain, literal implementation of their definitions, on many small random
// trees, and checks the guarded answers on trees with dependency cycles.

#include <functional>
#include <memory>
#include <random>

#include <QSignalSpy>
#include <QtTest>

#include "model/packageindex.h"
#include "model/packageiterator.h"
#include "packagetree.h"
#include "run/runorder.h"

namespace {

// A package as plain data. Parent and children are positions in PlainTree::nodes, so copying the
// vector copies the whole tree.
struct Node
{
    QString id;
    QString name;
    QStringList dependencies;
    QVector<int> children;
    // Stays -1 for the root, which ends the climbs through the ancestors.
    int parent = -1;
    bool supported = true;
    // Read for leaves only; whether a group is enabled follows from its children.
    bool enabled = false;
    bool required = false;
    bool autoSelect = false;
    bool removable = true;
    bool redist = false;
    bool installed = false;
    bool hasEvents = false;
};

// Thrown when the literal recursion goes deeper than any terminating run on
// these small trees could: the tree has a cycle.
struct TooDeep
{
};

// The definitions, followed to the letter: every question is a fresh walk or
// recursion over the tree.
class PlainTree
{
public:
    // The root is node 0, and every node lies below it.
    QVector<Node> nodes;
    bool uninstallMode = false;
    // Nodes in the order of their first notification, each at most once.
    QVector<int> notified;
    // Must be set before setEnabled() is called: at zero the first call already throws.
    int selectionDepthLimit = 0;

    int find(const QString &id) const { return findFrom(0, id); }

    // Lists the own dependencies, then the closure of the parent, then whatever the packages named
    // so far need in turn. With app needing lib and lib needing base, app starts with [lib] and
    // gets [lib, base]. Unknown ids stay in the list but lead no further.
    QStringList closure(int node)
    {
        // A stored list is valid only while the tree is frozen, as toggles and edits may happen
        // between other calls.
        if (m_frozen && m_closures.contains(node))
            return m_closures.value(node);
        Depth depth(this);
        QStringList list = nodes[node].dependencies;
        // Adds without looking for duplicates: if both a package and its parent name x, the list
        // starts with x twice. The indexed closure is compared as a list and has to repeat it too.
        if (nodes[node].parent >= 0)
            list += closure(nodes[node].parent);
        // The length is taken before the loop because entries appended in it arrive with their
        // full closure already and need no expanding of their own.
        const int count = list.size();
        for (int i = 0; i < count; ++i) {
            const int found = find(list.at(i));
            if (found < 0)
                continue;
            for (const QString &id : closure(found)) {
                if (!list.contains(id))
                    list.append(id);
            }
        }
        if (m_frozen)
            m_closures.insert(node, list);
        return list;
    }

    // Collects, in pre-order, the ids of the packages whose closure names this one. The match is
    // by id, so packages sharing an id have the same dependents, and a package in a cycle can be
    // its own.
    QStringList dependents(int node)
    {
        if (m_frozen && m_dependents.contains(node))
            return m_dependents.value(node);
        QStringList found;
        walk(0, [&](int visited) {
            if (closure(visited).contains(nodes[node].id) && !found.contains(nodes[visited].id))
                found.append(nodes[visited].id);
        });
        if (m_frozen)
            m_dependents.insert(node, found);
        return found;
    }

    // Looks at the package's own dependencies, not at inherited ones. A leaf then goes by its
    // flag, while a group needs one supported child and its own flag is not read.
    bool isSupported(int node)
    {
        Depth depth(this);
        for (const QString &id : nodes[node].dependencies) {
            const int found = find(id);
            if (found >= 0 && !isSupported(found))
                return false;
        }
        if (nodes[node].children.isEmpty())
            return nodes[node].supported;
        for (int child : nodes[node].children) {
            if (isSupported(child))
                return true;
        }
        return false;
    }

    bool isEnabled(int node)
    {
        // Support comes before the flag: a leaf that is flagged but unsupported does not count as
        // enabled.
        if (!isSupported(node))
            return false;
        if (nodes[node].children.isEmpty())
            return nodes[node].enabled;
        for (int child : nodes[node].children) {
            if (isEnabled(child))
                return true;
        }
        return false;
    }

    // Changes the leaves below the node first and then works through its closure, deciding each
    // needed package again from its dependents. The order of these steps is part of the
    // definition, since the notifications are compared in sequence.
    void setEnabled(int node, bool state)
    {
        Depth depth(this);
        SelectionDepth selectionDepth(this);
        if (!isSupported(node))
            return;
        Node &package = nodes[node];
        if (package.children.isEmpty()) {
            // The flag is changed before any recursion. A nested call that comes back to this leaf
            // finds nothing to change, and the counts of enabled dependents already see the new
            // state.
            if (state != package.enabled) {
                package.enabled = state;
                if (uninstallMode && !state) {
                    // In uninstall mode whatever needs this package goes off with it, and is
                    // notified before it.
                    for (const QString &id : dependents(node)) {
                        const int found = find(id);
                        if (found >= 0)
                            setEnabled(found, false);
                    }
                }
                // The parent is notified ahead of the leaf.
                if (nodes[node].parent >= 0)
                    notify(nodes[node].parent);
                notify(node);
            }
        } else {
            const QVector<int> children = package.children;
            // A group has no selection of its own to change and passes the state on.
            for (int child : children)
                setEnabled(child, state);
        }
        if (nodes[node].autoSelect)
            return;
        // Includes what the ancestors need, so selecting a child also selects the dependencies of
        // its group.
        for (const QString &id : closure(node)) {
            const int needed = find(id);
            if (needed < 0)
                continue;
            // Counted again for each needed package, since the nested calls of this loop may have
            // changed the selection.
            int enabledDependents = 0;
            for (const QString &dependent : dependents(needed)) {
                const int found = find(dependent);
                if (found >= 0 && isEnabled(found))
                    ++enabledDependents;
            }
            // Installing forces a required package on. When uninstalling the flag is ignored and
            // the count decides, as for other packages.
            if (nodes[needed].required && !uninstallMode)
                setEnabled(needed, true);
            else
                setEnabled(needed, enabledDependents > 0);
            // Notified even when its state stayed the same.
            notify(needed);
        }
    }

    // Lists the packages in pre-order and skips those without events, though not their children.
    // Uninstalling takes removable packages that are not enabled; installing takes enabled ones,
    // except a redistributable that is installed already.
    QVector<int> scheduled(int node)
    {
        QVector<int> list;
        const Node &package = nodes[node];
        if (package.hasEvents) {
            if (uninstallMode) {
                if (package.removable && !isEnabled(node))
                    list.append(node);
            } else if (isEnabled(node) && (!package.redist || !package.installed)) {
                list.append(node);
            }
        }
        for (int child : package.children)
            list += scheduled(child);
        return list;
    }

    // The install order as the rules place the packages: one by one, each
    // time the earliest by `comesBefore` (the first met when the ready
    // packages are scanned in the order in which they became ready) of the
    // packages that wait for no unplaced package. A package waits for every
    // package its closure names, except one that names it in turn; when a
    // cycle leaves none ready, every unplaced package is a candidate.
    QVector<int> runOrder(const QVector<int> &packages)
    {
        // The tree does not change while the packages are placed: each
        // closure and list of dependents is worked out once.
        m_frozen = true;
        // Lists left from an earlier call may describe a tree that has changed since.
        m_closures.clear();
        m_dependents.clear();
        // Ends the freeze on an exception too, so that a run given up with TooDeep does not leave
        // later questions reading stored lists.
        const auto thaw = qScopeGuard([this] { m_frozen = false; });
        const int count = packages.size();
        // Takes positions in `packages`, not node numbers. Two packages that name each other do
        // not wait for one another.
        const auto waitsFor = [&](int waiter, int awaited) {
            return waiter != awaited && closure(packages[waiter]).contains(nodes[packages[awaited]].id)
                    && !closure(packages[awaited]).contains(nodes[packages[waiter]].id);
        };
        // Starts at zero and counts, for each package, the others it still waits for.
        QVector<int> unplacedNeeds(count);
        for (int waiter = 0; waiter < count; ++waiter) {
            for (int awaited = 0; awaited < count; ++awaited)
                unplacedNeeds[waiter] += waitsFor(waiter, awaited);
        }
        // Filled in the given order and later in the order in which packages become free; this
        // order settles ties.
        QVector<int> ready;
        for (int i = 0; i < count; ++i) {
            if (unplacedNeeds[i] == 0)
                ready.append(i);
        }
        QVector<bool> placed(count);
        QVector<int> order;
        while (order.size() < count) {
            QVector<int> candidates = ready;
            if (candidates.isEmpty()) {
                for (int i = 0; i < count; ++i) {
                    if (!placed[i])
                        candidates.append(i);
                }
            }
            // Replaced only by a candidate that strictly comes before it, so among equals the
            // first one stays.
            int best = candidates.first();
            for (int candidate : candidates) {
                if (comesBefore(packages[candidate], packages[best]))
                    best = candidate;
            }
            // Does nothing when the choice came from the fallback above, as it was not in the
            // ready list then.
            ready.removeAll(best);
            placed[best] = true;
            order.append(packages[best]);
            for (int waiter = 0; waiter < count; ++waiter) {
                // A package placed through the fallback may still have a count above zero. When
                // that count reaches zero later, the last condition keeps the package from being
                // placed a second time.
                if (waitsFor(waiter, best) && --unplacedNeeds[waiter] == 0 && !placed[waiter])
                    ready.append(waiter);
            }
        }
        return order;
    }

    // Need decides first, then whether a package has any dependents, then the name. When both need
    // each other the first test answers false both ways, so neither comes before the other.
    bool comesBefore(int a, int b)
    {
        if (closure(a).contains(nodes[b].id))
            return false;
        if (closure(b).contains(nodes[a].id))
            return true;
        const QStringList dependentsOfA = dependents(a);
        const QStringList dependentsOfB = dependents(b);
        // Reached only when neither closure names the other package. These two tests can therefore
        // match only through a further package that shares the id of a or b.
        if (dependentsOfA.contains(nodes[b].id))
            return false;
        if (dependentsOfB.contains(nodes[a].id))
            return true;
        // Exactly one of the two has dependents, and that one goes first.
        if (dependentsOfA.isEmpty() != dependentsOfB.isEmpty())
            return !dependentsOfA.isEmpty();
        return nodes[a].name < nodes[b].name;
    }

private:
    // Raises the nesting count for as long as it lives. Closures, support and selection share this
    // count, so a cycle that runs through several of them is noticed as well.
    struct Depth
    {
        explicit Depth(PlainTree *tree)
            : m_tree(tree)
        {
            if (++m_tree->m_depth > 400)
                throw TooDeep();
        }
        ~Depth() { --m_tree->m_depth; }
        PlainTree *m_tree;
    };
    // Counts nested selections separately, against a limit that grows with the tree: 10 nodes
    // allow 2 * 10 + 64 = 84.
    struct SelectionDepth
    {
        explicit SelectionDepth(PlainTree *tree)
            : m_tree(tree)
        {
            if (++m_tree->m_selectionDepth > m_tree->selectionDepthLimit)
                throw TooDeep();
        }
        ~SelectionDepth() { --m_tree->m_selectionDepth; }
        PlainTree *m_tree;
    };

    // Pre-order decides between packages that share an id, not the node number. If node 1 and node
    // 3 are children of the root and node 4 is a child of node 1, an id shared by 3 and 4 finds 4.
    int findFrom(int node, const QString &id) const
    {
        if (nodes[node].id == id)
            return node;
        for (int child : nodes[node].children) {
            const int found = findFrom(child, id);
            if (found >= 0)
                return found;
        }
        return -1;
    }

    void walk(int node, const std::function<void(int)> &visit)
    {
        visit(node);
        for (int child : nodes[node].children)
            walk(child, visit);
    }

    // Keeps the first position only, as a package signals at most once per change however often
    // the propagation reaches it.
    void notify(int node)
    {
        if (!notified.contains(node))
            notified.append(node);
    }

    int m_depth = 0;
    int m_selectionDepth = 0;
    // Set only inside runOrder(), where the tree does not change.
    bool m_frozen = false;
    QHash<int, QStringList> m_closures;
    QHash<int, QStringList> m_dependents;
};

// Both trees use the same numbering: packages[i] is the counterpart of plain.nodes[i], and
// packages[0] is the product. The product lives on the heap, so its pointer stays valid when the
// pair is moved.
struct TreePair
{
    PlainTree plain;
    std::unique_ptr<TestProduct> product;
    QVector<Package *> packages;
};

// A random tree of up to `maxPackages` packages below the root. Dependencies
// name mostly packages made earlier, sometimes any package, an unknown id or
// the empty id; ids are sometimes shared.
TreePair randomTree(std::mt19937 &random, int maxPackages, bool uninstallMode, int cycleChance, int sharedIdChance = 10)
{
    // Plain remainders of mt19937, whose sequence the standard fixes, while the library
    // distributions may differ between implementations. A chance of 0 never holds.
    auto chance = [&](int percent) { return int(random() % 100) < percent; };
    // "Beta" is listed twice to make equal names more frequent, which leaves ties for the order to
    // settle.
    static const QStringList names = {"Alpha", "Beta", "Gamma", "Delta", "Beta"};

    TreePair pair;
    PlainTree &plain = pair.plain;
    plain.uninstallMode = uninstallMode;
    // Counts the root as well: a maximum of 9 gives 1 to 10 nodes.
    const int count = 1 + int(random() % unsigned(maxPackages + 1));
    plain.nodes.resize(count);
    plain.nodes[0].id = chance(30) ? QString() : QStringLiteral("root");
    for (int i = 1; i < count; ++i) {
        Node &node = plain.nodes[i];
        // The parent is always an earlier node, so the parent links cannot form a cycle and lead
        // to the root.
        node.parent = int(random() % unsigned(i));
        plain.nodes[node.parent].children.append(i);
        // A shared id is copied from any earlier node, possibly from the root, whose id may be
        // empty.
        node.id = chance(sharedIdChance) ? plain.nodes[int(random() % unsigned(i))].id : QStringLiteral("p%1").arg(i);
    }
    // A second pass, because the choice of dependencies and events asks whether a node is a leaf,
    // which is known only once all parents are drawn.
    for (int i = 0; i < count; ++i) {
        Node &node = plain.nodes[i];
        node.name = names.at(int(random() % unsigned(names.size())));
        const int dependencyCount = int(random() % 4);
        for (int d = 0; d < dependencyCount; ++d) {
            if (chance(8)) {
                node.dependencies.append(QStringLiteral("unknown"));
            } else if (chance(3)) {
                // Finds a package only if the root, or a node that copied its id, has the empty
                // id.
                node.dependencies.append(QString());
            } else if (i > 0 && !chance(cycleChance)) {
                // A package made earlier that is not an ancestor, mostly a
                // leaf: dependencies that cannot close a cycle.
                QVector<int> candidates;
                for (int j = 0; j < i; ++j) {
                    bool ancestor = false;
                    // Climbs to the root to see whether j lies above i. Needing an ancestor group
                    // would mean needing the subtree that i itself is in.
                    for (int a = plain.nodes[i].parent; a >= 0; a = plain.nodes[a].parent)
                        ancestor = ancestor || a == j;
                    if (!ancestor && (plain.nodes[j].children.isEmpty() || chance(30)))
                        candidates.append(j);
                }
                if (!candidates.isEmpty())
                    node.dependencies.append(plain.nodes[candidates[int(random() % unsigned(candidates.size()))]].id);
            } else if (i > 0 || chance(cycleChance)) {
                // Any node may be drawn, including this one, its descendants and later ones, which
                // is how cycles arise. With a cycle chance of 0 this branch is not reached.
                node.dependencies.append(plain.nodes[int(random() % unsigned(count))].id);
            }
        }
        node.supported = chance(85);
        node.required = chance(20);
        node.autoSelect = chance(15);
        node.removable = chance(85);
        node.redist = chance(20);
        node.hasEvents = chance(node.children.isEmpty() ? 75 : 20);
        node.installed = chance(25);
        // An installed node has to be enabled as well, because setInstalled(true) selects the real
        // package.
        node.enabled = node.installed || chance(30);
    }
    plain.selectionDepthLimit = 2 * count + 64;

    pair.product = std::make_unique<TestProduct>(uninstallMode);
    pair.packages.resize(count);
    pair.packages[0] = pair.product.get();
    // Walks the nodes in ascending order, so the parent package already exists. Children are
    // appended in the same sequence as in the plain tree, which gives both trees the same
    // pre-order.
    for (int i = 0; i < count; ++i) {
        const Node &node = plain.nodes[i];
        Package *package = i == 0 ? pair.product.get() : new Package;
        if (i > 0) {
            pair.packages[i] = package;
            pair.packages[node.parent]->appendChild(package);
        }
        package->setId(node.id);
        package->setName(node.name);
        package->setDependencies(node.dependencies);
        package->setSupportedFlag(node.supported);
        package->setRequired(node.required);
        package->setAutoSelect(node.autoSelect);
        package->setRemovable(node.removable);
        package->setRedist(node.redist);
        if (node.hasEvents)
            addEvent(package);
        // Selects through setInstalled(true) and then sets the real installed state. This relies
        // on setInstalled(false) leaving the selection alone, and avoids setEnabled(), which would
        // also change dependencies.
        if (node.enabled)
            package->setInstalled(true);
        package->setInstalled(node.installed);
    }
    return pair;
}

// Whether `comesBefore` is a strict weak ordering on the packages.
bool isStrictWeakOrdering(PlainTree &plain, const QVector<int> &packages)
{
    const int count = packages.size();
    // Answers every pair once, since the checks below look at each of them many times.
    QVector<QVector<bool>> before(count, QVector<bool>(count));
    for (int a = 0; a < count; ++a) {
        for (int b = 0; b < count; ++b)
            before[a][b] = plain.comesBefore(packages[a], packages[b]);
    }
    for (int a = 0; a < count; ++a) {
        // No package may come before itself.
        if (before[a][a])
            return false;
        for (int b = 0; b < count; ++b) {
            for (int c = 0; c < count; ++c) {
                // If a comes before b and b before c, then a has to come before c.
                if (before[a][b] && before[b][c] && !before[a][c])
                    return false;
                // Two packages are equivalent when neither comes before the other. That has to
                // carry over from a and b, and b and c, to a and c; otherwise a sorted order is
                // not well defined.
                const bool abEquivalent = !before[a][b] && !before[b][a];
                const bool bcEquivalent = !before[b][c] && !before[c][b];
                const bool acEquivalent = !before[a][c] && !before[c][a];
                if (abEquivalent && bcEquivalent && !acEquivalent)
                    return false;
            }
        }
    }
    return true;
}

QString describe(const PlainTree &plain)
{
    QStringList lines;
    for (int i = 0; i < plain.nodes.size(); ++i) {
        const Node &node = plain.nodes[i];
        lines << QStringLiteral("%1 id=%2 parent=%3 deps=[%4] sup=%5 en=%6 req=%7 auto=%8")
                         .arg(i)
                         .arg(node.id)
                         .arg(node.parent)
                         .arg(node.dependencies.join(','))
                         .arg(node.supported)
                         .arg(node.enabled)
                         .arg(node.required)
                         .arg(node.autoSelect);
    }
    return lines.join('\n');
}

// Toggles the package in both trees and compares every selection flag and
// the packages notified, in the order in which they were notified. Sets
// `diverged` when the plain propagation never ends on the tree.
void compareToggle(TreePair &pair, int node, bool state, bool &diverged)
{
    PlainTree &plain = pair.plain;
    // Kept for the failure message, which shows the tree as it was before the toggle.
    PlainTree before = plain;
    plain.notified.clear();
    try {
        // The plain tree goes first. If it gives up, the real packages are still untouched while
        // the plain flags may be half changed, so the two no longer match and the caller has to
        // drop the pair.
        plain.setEnabled(node, state);
    } catch (const TooDeep &) {
        // The guarded propagation is checked by the cycle tests.
        diverged = true;
        return;
    }

    QVector<int> notified;
    QVector<QMetaObject::Connection> connections;
    for (int i = 0; i < pair.packages.size(); ++i) {
        connections.append(
                QObject::connect(pair.packages[i], &Package::changed, [&notified, i] { notified.append(i); }));
    }
    pair.packages[node]->setEnabled(state);
    // The connections refer to the local list and must not outlive this function.
    for (const QMetaObject::Connection &connection : qAsConst(connections))
        QObject::disconnect(connection);

    for (int i = 0; i < pair.packages.size(); ++i) {
        // Compares the stored flag first and then the derived answer: a flag may be set on an
        // unsupported leaf that does not count as enabled.
        QVERIFY2(pair.packages[i]->enabledFlag() == plain.nodes[i].enabled,
                 qPrintable(QStringLiteral("package %1 after setEnabled(%2, %3) on\n%4")
                                    .arg(i)
                                    .arg(node)
                                    .arg(state)
                                    .arg(describe(before))));
        QCOMPARE(pair.packages[i]->isEnabled(), plain.isEnabled(i));
    }
    // An exact sequence. The plain list holds a node once, so a second signal from a package fails
    // here too.
    QCOMPARE(notified, plain.notified);
}

} // namespace

class tst_PackageReference : public QObject
{
    Q_OBJECT

private slots:
    void matchesDefinitions_data();
    void matchesDefinitions();
    void largeTreesKeepTheOrder_data();
    void largeTreesKeepTheOrder();
    void largeTreesKeepTheSelection_data();
    void largeTreesKeepTheSelection();
    void cyclesGetGuardedAnswers();
    void cycleFixtures_data();
    void cycleFixtures();
};

void tst_PackageReference::matchesDefinitions_data()
{
    QTest::addColumn<bool>("uninstallMode");
    QTest::addColumn<bool>("followClosures");
    QTest::newRow("install") << false << false;
    QTest::newRow("uninstall") << true << false;
    // Closures followed through their parts rather than listed, as in a
    // product whose closures would be too many to list.
    QTest::newRow("install, closures followed") << false << true;
    QTest::newRow("uninstall, closures followed") << true << true;
}

void tst_PackageReference::matchesDefinitions()
{
    QFETCH(bool, uninstallMode);
    QFETCH(bool, followClosures);
    // A budget of 0 makes the index follow closures through their parts; -1 brings back the
    // default.
    PackageIndex::setClosureBudget(followClosures ? 0 : -1);
    // The budget is a static setting, and the guard restores it when a failed comparison returns
    // early.
    const auto defaultBudget = qScopeGuard([] { PackageIndex::setClosureBudget(-1); });
    std::mt19937 random(uninstallMode ? 7 : 3);
    int comparedTrees = 0;
    int comparedToggles = 0;
    int comparedOrders = 0;
    int rejectedStatic = 0, rejectedToggle = 0;
    int exactOrders = 0;

    for (int round = 0; round < 3000; ++round) {
        TreePair pair = randomTree(random, 9, uninstallMode, 2);
        PlainTree &plain = pair.plain;
        const int count = plain.nodes.size();

        // The plain answers are gathered completely before anything is compared, so a tree that
        // turns out to have a cycle is left out as a whole.
        QVector<QStringList> closures(count);
        QVector<QStringList> dependents(count);
        QVector<bool> supported(count);
        try {
            for (int i = 0; i < count; ++i) {
                closures[i] = plain.closure(i);
                dependents[i] = plain.dependents(i);
                supported[i] = plain.isSupported(i);
            }
        } catch (const TooDeep &) {
            ++rejectedStatic;
            continue;
        }
        ++comparedTrees;
        for (int i = 0; i < count; ++i) {
            Package *package = pair.packages[i];
            QCOMPARE(package->dependencyClosure(), closures[i]);
            QCOMPARE(package->dependents(), dependents[i]);
            QCOMPARE(package->isSupported(), supported[i]);
            // With shared ids the package found may be another than number i, but both trees must
            // find the same one.
            QCOMPARE(findPackage(pair.product.get(), plain.nodes[i].id), pair.packages[plain.find(plain.nodes[i].id)]);
        }

        bool diverged = false;
        // The toggles build on each other, so later ones start from selections that propagation
        // has produced.
        for (int toggle = 0; toggle < 4 && !diverged; ++toggle) {
            compareToggle(pair, int(random() % unsigned(count)), random() % 2, diverged);
            // A failed check inside compareToggle() returns from that function only, so the
            // failure has to be picked up here.
            if (QTest::currentTestFailed())
                return;
            comparedToggles += !diverged;
            rejectedToggle += diverged;
        }

        // After a toggle that was given up the two trees no longer hold the same selection.
        if (diverged)
            continue;
        QVector<int> scheduled;
        try {
            scheduled = plain.scheduled(0);
        } catch (const TooDeep &) {
            continue;
        }
        const QList<Package *> fastScheduled = pair.product->scheduledPackages();
        QVERIFY2(fastScheduled.size() == scheduled.size(), qPrintable(describe(plain)));
        for (int i = 0; i < scheduled.size(); ++i)
            QCOMPARE(fastScheduled.at(i), pair.packages[scheduled[i]]);

        const QList<Package *> ordered = orderForRun(fastScheduled, uninstallMode);
        // First checks that ordering neither drops nor adds a package, then where they are placed.
        QCOMPARE(QSet<Package *>(ordered.begin(), ordered.end()),
                 QSet<Package *>(fastScheduled.begin(), fastScheduled.end()));
        try {
            QVector<int> plainOrder = plain.runOrder(scheduled);
            // The rules describe installing; a removal runs the same order backwards.
            if (uninstallMode)
                std::reverse(plainOrder.begin(), plainOrder.end());
            for (int i = 0; i < plainOrder.size(); ++i)
                QVERIFY2(ordered.at(i) == pair.packages[plainOrder[i]], qPrintable(describe(plain)));
            ++exactOrders;
        } catch (const TooDeep &) {
        }
        // When the pairwise rules form a proper ordering, a second check applies that does not
        // depend on runOrder(): no package may come before one placed ahead of it.
        if (scheduled.size() > 1 && isStrictWeakOrdering(plain, scheduled)) {
            ++comparedOrders;
            QVector<int> nodesInOrder;
            for (Package *package : ordered)
                nodesInOrder.append(pair.packages.indexOf(package));
            if (uninstallMode)
                std::reverse(nodesInOrder.begin(), nodesInOrder.end());
            for (int i = 0; i < nodesInOrder.size(); ++i) {
                for (int j = i + 1; j < nodesInOrder.size(); ++j)
                    QVERIFY(!plain.comesBefore(nodesInOrder[j], nodesInOrder[i]));
            }
        }
    }
    qInfo("compared %d trees, %d toggles, %d install orders (%d placed exactly as the rules place them); left "
          "out %d trees with cycles and %d whose plain propagation never ends",
          comparedTrees, comparedToggles, comparedOrders, exactOrders, rejectedStatic, rejectedToggle);
    // Guards against a test that passes because nearly every random tree was left out.
    QVERIFY(comparedTrees > 1000);
    QVERIFY(comparedToggles > 3000);
    QVERIFY(comparedOrders > 300);
    QVERIFY(exactOrders > 1000);
}

void tst_PackageReference::largeTreesKeepTheOrder_data()
{
    QTest::addColumn<int>("sharedIdChance");
    QTest::addColumn<bool>("siblingCopies");
    // Without shared ids and cycles the order is found in linear time, also
    // when siblings with the same dependencies share an id, as in a record;
    // with other shared ids, by the general placement.
    QTest::newRow("ids of their own") << 0 << false;
    QTest::newRow("some ids shared") << 2 << false;
    QTest::newRow("ids shared by siblings with the same dependencies") << 0 << true;
}

// Larger trees, where the order has room to differ: the order of the run
// is exactly the one the rules give, in install and in uninstall mode.
void tst_PackageReference::largeTreesKeepTheOrder()
{
    QFETCH(int, sharedIdChance);
    QFETCH(bool, siblingCopies);
    // The rows get the seeds 5, 7 and 6, so each one sees different trees.
    std::mt19937 random(5 + sharedIdChance + siblingCopies);
    int compared = 0;
    for (int round = 0; round < 100; ++round) {
        const bool uninstallMode = round % 2;
        TreePair pair = randomTree(random, 60, uninstallMode, 0, sharedIdChance);
        PlainTree &plain = pair.plain;
        // Every package supported and scheduled when it has events, needing
        // leaves made before it: orders of many packages, without the
        // support cycles that groups and ancestors bring.
        for (int i = 0; i < plain.nodes.size(); ++i) {
            QStringList dependencies;
            // Draws up to three dependencies in place of those from randomTree(). The root gets
            // none, as nothing was made before it.
            for (int d = int(random() % 4); d > 0 && i > 0; --d) {
                const int j = int(random() % unsigned(i));
                bool ancestor = false;
                for (int a = plain.nodes[i].parent; a >= 0; a = plain.nodes[a].parent)
                    ancestor = ancestor || a == j;
                // Only earlier leaves are named, and about one in ten is swapped for an unknown
                // id.
                if (!ancestor && plain.nodes[j].children.isEmpty())
                    dependencies.append(random() % 10 == 0 ? QStringLiteral("unknown") : plain.nodes[j].id);
            }
            plain.nodes[i].dependencies = dependencies;
            pair.packages[i]->setDependencies(dependencies);
            plain.nodes[i].supported = true;
            plain.nodes[i].removable = true;
            plain.nodes[i].redist = false;
            // Installing schedules what is enabled and removing what is not, so in both modes the
            // packages with events are scheduled.
            plain.nodes[i].enabled = !uninstallMode;
            pair.packages[i]->setSupportedFlag(true);
            pair.packages[i]->setRemovable(true);
            pair.packages[i]->setRedist(false);
            // Writes the flag alone; setEnabled() would propagate and could change the selection
            // of other packages.
            pair.packages[i]->setEnabledFlag(!uninstallMode);
        }
        // A copy of some packages beside them: the same id and
        // dependencies, a name of its own.
        for (int i = 1, original = plain.nodes.size(); siblingCopies && i < original; ++i) {
            if (random() % 4 != 0)
                continue;
            // Taken by value, since appending to the vector may move its nodes.
            Node copy = plain.nodes[i];
            copy.children.clear();
            copy.hasEvents = true;
            copy.name = random() % 2 ? QStringLiteral("Alpha") : QStringLiteral("Omega");
            plain.nodes.append(copy);
            // The copy becomes the last child in both trees, which keeps their pre-order the same.
            plain.nodes[copy.parent].children.append(plain.nodes.size() - 1);
            auto *package = new Package;
            package->setId(copy.id);
            package->setName(copy.name);
            package->setDependencies(copy.dependencies);
            package->setEnabledFlag(copy.enabled);
            addEvent(package);
            pair.packages[copy.parent]->appendChild(package);
            pair.packages.append(package);
        }
        QVector<int> plainOrder;
        try {
            plainOrder = plain.runOrder(plain.scheduled(0));
        } catch (const TooDeep &) {
            continue;
        }
        if (uninstallMode)
            std::reverse(plainOrder.begin(), plainOrder.end());
        const QList<Package *> ordered = orderForRun(pair.product->scheduledPackages(), uninstallMode);
        QCOMPARE(ordered.size(), plainOrder.size());
        for (int i = 0; i < plainOrder.size(); ++i)
            QVERIFY2(ordered.at(i) == pair.packages[plainOrder[i]], qPrintable(describe(plain)));
        // Only orders of more than ten packages count; shorter ones leave little room for a
        // difference.
        compared += plainOrder.size() > 10;
    }
    QVERIFY(compared > 50);
}

void tst_PackageReference::largeTreesKeepTheSelection_data()
{
    QTest::addColumn<bool>("uninstallMode");
    QTest::addColumn<int>("maxPackages");
    QTest::addColumn<int>("chainChance");
    QTest::addColumn<int>("rounds");
    // The plain recursion takes time exponential in a chain's length, and
    // longer in uninstall mode.
    QTest::newRow("install") << false << 30 << 0 << 300;
    QTest::newRow("uninstall") << true << 30 << 0 << 100;
    // Smaller trees than above, and each package has a 50 percent chance of being linked to the
    // one before it.
    QTest::newRow("install, chains") << false << 14 << 50 << 300;
    QTest::newRow("uninstall, chains") << true << 14 << 50 << 200;
}

// Larger trees without cycles, where closures overlap and nest deeply:
// the propagation follows them without listing them and must still select
// and notify exactly as the plain recursion does.
void tst_PackageReference::largeTreesKeepTheSelection()
{
    QFETCH(bool, uninstallMode);
    QFETCH(int, maxPackages);
    QFETCH(int, chainChance);
    QFETCH(int, rounds);
    // Small trees list their closures, as the test above compares; here
    // they are followed through their parts, as in a product whose
    // closures would be too many to list.
    PackageIndex::setClosureBudget(0);
    const auto defaultBudget = qScopeGuard([] { PackageIndex::setClosureBudget(-1); });
    // The four rows get the seeds 11, 12, 61 and 62.
    std::mt19937 random(11 + uninstallMode + chainChance);
    int comparedToggles = 0;
    for (int round = 0; round < rounds; ++round) {
        TreePair pair = randomTree(random, maxPackages, uninstallMode, 0);
        PlainTree &plain = pair.plain;
        // Mostly a chain through the packages made just before.
        for (int i = 2; i < plain.nodes.size(); ++i) {
            // Links only to a leaf, so that a chain leads from package to package and does not
            // pull in whole groups.
            if (int(random() % 100) >= chainChance || !plain.nodes[i - 1].children.isEmpty())
                continue;
            bool ancestor = false;
            for (int a = plain.nodes[i].parent; a >= 0; a = plain.nodes[a].parent)
                ancestor = ancestor || a == i - 1;
            if (ancestor)
                continue;
            plain.nodes[i].dependencies.append(plain.nodes[i - 1].id);
            // The real package gets the complete list again, in the same order as the plain node.
            pair.packages[i]->setDependencies(plain.nodes[i].dependencies);
        }
        try {
            // A trial run: if a shared id has closed a cycle after all, the plain recursion throws
            // here and the round is skipped.
            for (int i = 0; i < plain.nodes.size(); ++i) {
                plain.closure(i);
                plain.isSupported(i);
            }
        } catch (const TooDeep &) {
            continue;
        }
        bool diverged = false;
        for (int toggle = 0; toggle < 6 && !diverged; ++toggle) {
            compareToggle(pair, int(random() % unsigned(plain.nodes.size())), random() % 2, diverged);
            if (QTest::currentTestFailed())
                return;
            comparedToggles += !diverged;
        }
    }
    qInfo("compared %d toggles", comparedToggles);
    // Each round tries up to six toggles, and on average more than two of them have to be
    // compared.
    QVERIFY(comparedToggles > 2 * rounds);
}

// Every id reachable through dependencies: the package's own and its
// ancestors', and those of every package reached, with its ancestors.
static QSet<QString> reachableIds(const PlainTree &plain, int node)
{
    QSet<QString> reached;
    QVector<int> pending;
    QSet<int> expanded;
    // Adds a package and its ancestors, and stops at the first one already expanded, since the
    // ancestors of that one were added with it. Each package is therefore pending at most once,
    // and the loop below ends on cycles too.
    auto expand = [&](int start) {
        for (int package = start; package >= 0 && !expanded.contains(package); package = plain.nodes[package].parent) {
            expanded.insert(package);
            pending.append(package);
        }
    };
    expand(node);
    while (!pending.isEmpty()) {
        const int package = pending.takeLast();
        for (const QString &id : plain.nodes[package].dependencies) {
            // An id counts as reached even when no package has it, just as the closure lists
            // unknown ids.
            reached.insert(id);
            const int found = plain.find(id);
            if (found >= 0)
                expand(found);
        }
    }
    return reached;
}

// Supported unless there is a reason (greatest solution of the definition).
static QVector<bool> supportWithoutReason(const PlainTree &plain)
{
    // Begins with everything supported and takes support away until a pass changes nothing. Losing
    // support can only cost others theirs, so no value turns back and the loop ends. Three
    // packages that need each other in a circle keep their support, as none gives a first reason
    // against it.
    QVector<bool> supported(plain.nodes.size(), true);
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 0; i < plain.nodes.size(); ++i) {
            const Node &node = plain.nodes[i];
            bool value = true;
            for (const QString &id : node.dependencies) {
                // An unknown dependency is no reason against support.
                const int found = plain.find(id);
                value = value && (found < 0 || supported[found]);
            }
            if (node.children.isEmpty()) {
                value = value && node.supported;
            } else {
                bool anyChild = false;
                for (int child : node.children)
                    anyChild = anyChild || supported[child];
                value = value && anyChild;
            }
            if (value != supported[i]) {
                supported[i] = value;
                changed = true;
            }
        }
    }
    return supported;
}

void tst_PackageReference::cyclesGetGuardedAnswers()
{
    std::mt19937 random(11);
    int cyclicTrees = 0;
    for (int round = 0; round < 600; ++round) {
        const bool uninstallMode = round % 2;
        // A cycle chance of 40 makes dependencies on any package, and so cycles, frequent.
        TreePair pair = randomTree(random, 9, uninstallMode, 40);
        PlainTree &plain = pair.plain;
        const int count = plain.nodes.size();
        try {
            for (int i = 0; i < count; ++i) {
                plain.closure(i);
                plain.isSupported(i);
            }
            // The plain recursion came to an end, so the tree is left to the other tests; only
            // trees on which it fails are checked below.
            continue;
        } catch (const TooDeep &) {
            ++cyclicTrees;
        }

        const QVector<bool> supported = supportWithoutReason(plain);
        for (int i = 0; i < count; ++i) {
            Package *package = pair.packages[i];
            const QStringList closure = package->dependencyClosure();
            // Even in a cycle the closure begins with the package's own dependencies, unchanged
            // and in order. The rest is compared as a set, because the plain recursion has no
            // sequence to offer here.
            QCOMPARE(closure.mid(0, plain.nodes[i].dependencies.size()), plain.nodes[i].dependencies);
            QCOMPARE(QSet<QString>(closure.begin(), closure.end()), reachableIds(plain, i));
            QCOMPARE(package->isSupported(), supported[i]);
        }
        // The plain tree cannot say what the selection should be on a cycle. The toggles have to
        // come to an end, and afterwards nothing unsupported may be enabled.
        for (int toggle = 0; toggle < 6; ++toggle)
            pair.packages[int(random() % unsigned(count))]->setEnabled(random() % 2);
        for (Package *package : pair.packages)
            QVERIFY(!package->isEnabled() || package->isSupported());

        const QList<Package *> scheduled = pair.product->scheduledPackages();
        const QList<Package *> ordered = orderForRun(scheduled, uninstallMode);
        // The size is compared too, since a set would hide a package that was placed twice.
        QCOMPARE(ordered.size(), scheduled.size());
        QCOMPARE(QSet<Package *>(ordered.begin(), ordered.end()), QSet<Package *>(scheduled.begin(), scheduled.end()));
    }
    QVERIFY(cyclicTrees > 200);
}

void tst_PackageReference::cycleFixtures_data()
{
    // Packages as "id/parent id/dependencies", the product first; "~" stands
    // for the empty id.
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("toggled");
    QTest::addColumn<QStringList>("closure");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<QStringList>("enabledAfterSelect");
    QTest::addColumn<QStringList>("enabledAfterDeselect");

    // With a off, the only package that needs a is a itself and it no longer counts, so it stays
    // off.
    QTest::newRow("needs itself") << "root//;a/root/a"
                                  << "a" << QStringList{"a"} << true << QStringList{"a"} << QStringList{};
    // Each keeps the other selected: both are needed by a selected package.
    QTest::newRow("two need each other") << "root//;a/root/b;b/root/a"
                                         << "a" << QStringList{"b", "a"} << true << QStringList{"a", "b"}
                                         << QStringList{"a", "b"};
    // Selecting a selects its group, and with it b. Deselecting a leaves the group without an
    // enabled user, so both children go off.
    QTest::newRow("needs its group") << "root//;g/root/;a/g/g;b/g/"
                                     << "a" << QStringList{"g"} << true << QStringList{"a", "b"} << QStringList{};
    // The same through the product, which a names by its empty id.
    QTest::newRow("empty id finds the product")
            << "~//;a/~/~;b/~/"
            << "a" << QStringList{""} << true << QStringList{"a", "b"} << QStringList{};
    // The child needs itself through its group, so it keeps itself selected.
    QTest::newRow("group needs its own child")
            << "root//;g/root/a;a/g/;b/g/"
            << "b" << QStringList{"a"} << true << QStringList{"a", "b"} << QStringList{"a"};
    // Here x needs the unsupported u, but no member of the cycle needs x, so the three keep their
    // support. They also keep each other selected, as the pair above does.
    QTest::newRow("cycle with an unsupported member")
            << "root//;a/root/b;b/root/c;c/root/a;u/root/;x/root/a,u"
            << "a" << QStringList{"b", "c", "a"} << true << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"};
}

// Builds the tree from its entries, checks closure and support before any toggle, and then selects
// and deselects the same package, so the second list starts from the state the first one left.
void tst_PackageReference::cycleFixtures()
{
    QFETCH(QString, tree);
    QFETCH(QString, toggled);
    QFETCH(QStringList, closure);
    QFETCH(bool, supported);
    QFETCH(QStringList, enabledAfterSelect);
    QFETCH(QStringList, enabledAfterDeselect);

    // Empty parts are skipped when the dependencies are split, so an empty id needs a visible
    // sign.
    auto idOf = [](QString text) { return text == QLatin1String("~") ? QString() : text; };
    TestProduct product;
    QHash<QString, Package *> packages;
    const QStringList entries = tree.split(';');
    for (int i = 0; i < entries.size(); ++i) {
        const QStringList fields = entries.at(i).split('/');
        Package *package = i == 0 ? &product : new Package;
        // The product is never put in the map, so its own id falls through to the default here,
        // and its children are appended to it.
        if (i > 0)
            packages.value(idOf(fields.at(1)), &product)->appendChild(package);
        package->setId(idOf(fields.at(0)));
        QStringList dependencies;
        for (const QString &id : fields.at(2).split(',', Qt::SkipEmptyParts))
            dependencies.append(idOf(id));
        package->setDependencies(dependencies);
        if (i > 0)
            packages.insert(package->id(), package);
        addEvent(package);
    }
    // The entries have no flags field; the id "u" marks the unsupported package.
    if (Package *unsupported = packages.value(QStringLiteral("u")))
        unsupported->setSupportedFlag(false);

    auto enabledIds = [&] {
        QStringList enabled;
        for (Package *candidate : packages) {
            // Reads the stored flag, not the derived answer, which is why the group g is missing
            // from the expected lists.
            if (candidate->enabledFlag())
                enabled.append(candidate->id());
        }
        // QHash has no fixed order, so the ids are sorted before they are compared.
        enabled.sort();
        return enabled;
    };
    Package *package = packages.value(toggled);
    QCOMPARE(package->dependencyClosure(), closure);
    QCOMPARE(package->isSupported(), supported);
    package->setEnabled(true);
    QCOMPARE(enabledIds(), enabledAfterSelect);
    package->setEnabled(false);
    QCOMPARE(enabledIds(), enabledAfterDeselect);
}

QTEST_APPLESS_MAIN(tst_PackageReference)
#include "tst_packagereference.moc"
