#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include <QPointer>
#include <QSet>
#include <QVector>

class Package;
class PackageIndex;
struct SelectionMemory;

// Carries out one `setEnabled` call with all the selections it propagates.
//
// The propagation is the recursive one of the selection rules: set the leaf
// (or every child of a group), then give each package of the dependency
// closure the state "some dependent is enabled" (or enabled, when it is
// required outside uninstall mode) by the same operation. Followed literally,
// that recursion repeats the same calls very many times. Two shortcuts keep it
// fast without changing its outcome:
//
// - A call that changed nothing is remembered together with the count of
//   changes made so far; the same call again, with no change in between,
//   would run exactly the same way and is skipped.
// - The packages to notify are collected and notified once each, in the order
//   in which they were first due, after the selection has settled, so that
//   listeners never see a half-propagated selection.
//
// - Where the closures would be too many to list (a long chain makes them
//   grow with the square of its length), they are followed through their
//   parts, see `sweepClosure`. A pass over a whole closure that changed
//   nothing is remembered too: each of its calls would change nothing again,
//   so a later pass over the same part is skipped.
//
// Cycles (a package that needs itself or an ancestor) would make the
// recursion endless. A call that meets a call of the same package with the
// same state further up, with the selection unchanged since that call began,
// could only repeat forever, so it is skipped. As a last bound, the nesting
// never grows beyond twice the number of packages plus a margin.
class SelectionRun
{
public:
    SelectionRun(PackageIndex &index, bool uninstallMode);
    ~SelectionRun();

    // Whether a selection is a choice made for the package itself or comes
    // from the selection of another package.
    enum class Cause { Chosen, Propagated };

    void setEnabled(int position, bool state, Cause cause = Cause::Chosen);
    // Emits the collected notifications. Needs no index: listeners may change
    // the tree.
    void notifyAll();

private:
    // One pass over a closure: what it has listed so far, see `sweepClosure`.
    struct Sweep
    {
        std::unordered_set<int> listed;
        std::unordered_set<int> covered;
        std::unordered_set<int> coveredByWalk;
        std::vector<int> unlisted;
        quint64 unlistedAt = 0;
    };

    bool isEnabled(int position) const;
    bool knownDependentAnswer(int id, bool &answer) const;
    bool hasEnabledDependent(int position);
    // Runs `work` one level deeper, on a fresh stack every so many levels.
    template<typename Work>
    void nest(Work work);
    void propagate(int position, bool state, Cause cause);
    void setNeeded(int position);
    void sweepListedClosure(int position);
    void sweepClosure(int position);
    void sweepRemaining(Sweep &sweep, int position);
    void consider(Sweep &sweep, int position);
    void skipListed(Sweep &sweep, int position);
    void listSkipped(Sweep &sweep);
    void setLeaf(int position, bool state, Cause cause);
    void notify(int position);
    void notifyOutside(Package *package);

    PackageIndex &m_index;
    // Shared with the index: a listener may change the tree, and so drop
    // the index, while the run notifies.
    const std::shared_ptr<SelectionMemory> m_memoryHolder;
    SelectionMemory &m_memory;
    const bool m_uninstallMode;
    // This run's stamp, and the count of changes, both on the memory's clock.
    const quint64 m_run;
    quint64 &m_changeCount;
    // The leaves changed so far, as a hash of their positions, to recognize
    // a call repeated from the same selection: comparing it between calls of
    // one run is comparing the whole selection.
    quint64 m_selectionHash = 0;
    // Calls skipped by the guards against cycles: a pass that met one is
    // not remembered as unchanged.
    quint64 m_guardSkips = 0;
    int m_depth = 0;
    // How deep the calls nest, and the nesting at which the current
    // thread's stack took over, see `runOnFreshStack`.
    int m_nesting = 0;
    int m_stackBase = 0;
    static constexpr int levelsPerStack = 1000;
    const int m_maxDepth;

    QVector<QPointer<Package>> m_notified;
    QSet<const Package *> m_notifiedOutside;
};
