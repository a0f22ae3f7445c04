#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QHash>
#include <QString>
#include <QStringList>

class Package;
class SelectionRun;
struct SelectionMemory;

// The dependency facts of one package tree, computed once and kept by the
// tree's root until the tree changes: packages in pre-order, the first
// package of every id, dependency closures, dependents and support. Ids are
// numbered so that closures and dependents are plain integer lists.
//
// The answers are those of the plain definitions (walks over the tree,
// recursive closures and support). Where dependencies form a cycle the plain
// definitions never finish; the index then gives the guarded answers that are
// described at `computeClosure` and `computeSupport`.
class PackageIndex
{
public:
    explicit PackageIndex(const Package *root);

    int packageCount() const { return int(m_packages.size()); }
    int positionOf(const Package *package) const;
    Package *packageAt(int position) const { return m_packages[position]; }
    int parentOf(int position) const { return m_parents[position]; }
    const std::vector<int> &childrenOf(int position) const { return m_children[position]; }
    // The position after the package's subtree: its descendants follow it.
    int subtreeEnd(int position) const { return m_subtreeEnds[position]; }

    // Id numbers: every id that a package carries or names as a dependency.
    int idCount() const { return int(m_idTexts.size()); }
    int idNumber(const QString &id) const { return m_idNumbers.value(id, -1); }
    int idOf(int position) const { return m_packageIds[position]; }

    // The first package in pre-order with the id, -1 when there is none.
    int find(int idNumber) const { return idNumber < 0 ? -1 : m_firstWithId[idNumber]; }
    Package *find(const QString &id) const;

    bool isSupported(int position) const { return m_supported[position] != 0; }
    // Id numbers in closure order, duplicates of the inherited part kept.
    const std::vector<int> &closure(int position) const;
    // Positions of the packages that the closure's ids find, in closure order.
    const std::vector<int> &foundClosure(int position) const;
    // Ids (numbers) of the packages whose closure holds the id, in pre-order.
    const std::vector<int> &dependents(int idNumber) const;
    // The packages those ids find, in the same order.
    const std::vector<int> &dependentPackages(int idNumber) const;

    QStringList closureTexts(int position) const;
    QStringList dependentTexts(const QString &id) const;

    // The dependencies a package names itself, as id numbers.
    const std::vector<int> &ownDependencies(int position) const { return m_ownDependencies[position]; }
    // The ids a closure starts with: the package's own dependencies, and for
    // the root also the closure it inherits from outside the tree.
    const std::vector<int> &closureHead(int position) const
    {
        return position == 0 ? m_rootHead : m_ownDependencies[position];
    }

    // Whether the closures are listed: always when a closure reaches back to
    // its own package (through its parents or the packages its dependencies
    // find), otherwise when all of them together stay within a budget of a
    // few ids per package. Listed, they answer fastest. Without such a cycle
    // every closure is the union of the heads of the packages it reaches, so
    // when they would be too many (a long dependency chain makes them grow
    // with the square of its length), closures and dependents are followed
    // through their parts instead.
    bool listsClosures() const;
    // The budget of ids for all closures together; -1, the default, for a
    // few per package. A budget of 0 follows every closure that is not
    // empty through its parts, which tests use to compare both ways.
    static void setClosureBudget(qint64 ids);
    // The packages whose closure heads make up the package's closure
    // (itself, its parents, the packages their dependencies find, and so
    // on), in no particular order. Only without a closure cycle.
    std::vector<int> closureSources(int position) const;
    // Whether `test` holds for one of the packages that `dependentPackages`
    // lists, asked in no particular order and stopping at the first.
    // `failsForAll`, when given, names ids for whose dependents the caller
    // knows that `test` fails; the search does not go on through them.
    bool anyDependentPackage(int idNumber, const std::function<bool(int)> &test,
                             const std::function<bool(int)> &failsForAll = {}) const;
    // The closure that the root inherits from outside the tree.
    const std::vector<int> &outerClosure() const { return m_outerClosure; }

    // The selection run in progress on this tree, if any, and what runs
    // keep between them.
    SelectionRun *selectionRun = nullptr;
    std::shared_ptr<SelectionMemory> selectionMemory;

private:
    int internId(const QString &id);
    void addPackage(Package *package, int parent);
    // Closures and dependents are computed together on the first question
    // that needs them: a long dependency chain makes them grow with the
    // square of its length, and the install order and the record need none.
    void computeClosures() const;
    // Found closures and dependents, from the closures listed.
    void completeListedClosures() const;
    void computeClosure(int position, std::vector<char> &state, std::vector<int> &listedAt) const;
    void completeClosure(int position) const;
    void computeSupport();
    void computeDependents() const;
    void findClosureCycle();
    // Without a cycle: lists the closures unless they exceed the budget.
    bool listClosuresWithinBudget() const;
    // Without a closure cycle: the packages whose closure holds the id, by
    // following parents and dependencies backwards, each once.
    template<typename Visit, typename Skip>
    bool visitDependents(int idNumber, Visit visit, Skip skipDependentsOf) const;
    const std::pair<std::vector<int>, std::vector<int>> &followedDependents(int idNumber) const;
    std::vector<int> closureWithoutCycle(int position) const;
    // What the closures of the packages the head finds add to `list`, the
    // head and the parent's closure.
    void appendWhatTheHeadAdds(int position, std::vector<int> &list) const;

    // Each index has a number of its own; a package remembers the number
    // and its position in the index that read it last, which answers
    // without a hash lookup. A package that two indexes hold (a subtree that
    // its product cannot reach), or one that this index does not hold, is
    // looked up in a hash made on the first such question.
    const quint64 m_serial;
    std::vector<Package *> m_packages;
    mutable bool m_positionsHashed = false;
    mutable QHash<const Package *, int> m_positions;
    std::vector<int> m_parents;
    std::vector<std::vector<int>> m_children;
    std::vector<int> m_subtreeEnds;

    QHash<QString, int> m_idNumbers;
    std::vector<QString> m_idTexts;
    std::vector<int> m_packageIds;
    std::vector<int> m_firstWithId;
    std::vector<char> m_idShared;
    std::vector<std::vector<int>> m_ownDependencies;
    // The closure that the root inherits from a parent outside the tree
    // (a product read from the installed-state record lies below the product
    // being installed).
    std::vector<int> m_outerClosure;
    std::vector<int> m_rootHead;
    bool m_closureCycle = false;
    // Without a cycle: every package after the packages its closure is
    // made of (its parent and the packages its head finds).
    std::vector<int> m_closureOrder;
    mutable bool m_closureBudgetTried = false;
    // For each id, the packages whose closure head names it.
    std::vector<std::vector<int>> m_namedBy;
    // Walk marks, stamped so that a walk need not clear them.
    mutable std::vector<quint64> m_walkedAt;
    mutable quint64 m_walk = 0;
    // Dependents (ids, packages) asked for without a closure cycle.
    mutable QHash<int, std::pair<std::vector<int>, std::vector<int>>> m_dependentsById;

    mutable bool m_closuresComputed = false;
    mutable std::vector<std::vector<int>> m_closures;
    mutable std::vector<char> m_closureGuarded;
    mutable std::vector<std::vector<int>> m_foundClosures;
    mutable std::vector<std::vector<int>> m_dependents;
    mutable std::vector<std::vector<int>> m_dependentPackages;
    std::vector<char> m_supported;
};
