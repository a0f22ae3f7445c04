#include "model/selectionrun.h"

#include <functional>

#include <QThread>

#include "model/package.h"
#include "model/packageindex.h"

// What a selection run remembers per package and per id, kept by the
// tree's index from one run to the next: clearing arrays of the product's
// size at every toggle would cost more than the toggle itself. Entries are
// stamped with `clock`, which only grows, so that those of an earlier run
// never count.
struct SelectionMemory
{
    struct Frame
    {
        bool state;
        quint64 selectionHash;
    };

    explicit SelectionMemory(const PackageIndex &index)
        : frames(size_t(index.packageCount()))
        , dependentAnswerAt(size_t(index.idCount()), 0)
        , dependentAnswer(size_t(index.idCount()), 0)
        , notifiedIn(size_t(index.packageCount()), 0)
    {
        unchangedAt[0].assign(size_t(index.packageCount()), 0);
        unchangedAt[1].assign(size_t(index.packageCount()), 0);
        sweptUnchangedAt.assign(size_t(index.packageCount()), 0);
    }

    quint64 clock = 0;
    std::vector<quint64> unchangedAt[2];
    std::vector<quint64> sweptUnchangedAt;
    // The calls in progress per package; empty between runs.
    std::vector<std::vector<Frame>> frames;
    std::vector<quint64> dependentAnswerAt;
    std::vector<char> dependentAnswer;
    quint64 lastSelectionAt = 0;
    quint64 lastDeselectionAt = 0;
    std::vector<quint64> notifiedIn;
};

// The propagation nests one level per package of a dependency chain, and a
// chain of tens of thousands would overflow a thread's stack. Every so many
// levels the recursion therefore goes on in a thread with a stack of its
// own while the calling thread waits; nothing else runs meanwhile, and the
// notifications are emitted later from the calling thread.
static void runOnFreshStack(const std::function<void()> &work)
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->setStackSize(16 * 1024 * 1024);
    thread->start();
    // A thread that could not start leaves the work to this stack.
    if (!thread->isRunning() && !thread->isFinished())
        work();
    thread->wait();
}

static std::shared_ptr<SelectionMemory> selectionMemory(PackageIndex &index)
{
    if (!index.selectionMemory)
        index.selectionMemory = std::make_shared<SelectionMemory>(index);
    return index.selectionMemory;
}

// A key per package for the selection hash, spread over all bits.
static quint64 leafKey(int position)
{
    quint64 key = quint64(position) + 0x9e3779b97f4a7c15ULL;
    key = (key ^ (key >> 30)) * 0xbf58476d1ce4e5b9ULL;
    key = (key ^ (key >> 27)) * 0x94d049bb133111ebULL;
    return key ^ (key >> 31);
}

SelectionRun::SelectionRun(PackageIndex &index, bool uninstallMode)
    : m_index(index)
    , m_memoryHolder(selectionMemory(index))
    , m_memory(*m_memoryHolder)
    , m_uninstallMode(uninstallMode)
    , m_run(++m_memory.clock)
    , m_changeCount(m_memory.clock)
    , m_maxDepth(2 * index.packageCount() + 64)
{
}

SelectionRun::~SelectionRun()
{
    // The next run starts after every stamp of this one.
    ++m_memory.clock;
}

bool SelectionRun::isEnabled(int position) const
{
    if (!m_index.isSupported(position))
        return false;
    const std::vector<int> &children = m_index.childrenOf(position);
    if (children.empty())
        return m_index.packageAt(position)->m_enabled;
    for (int child : children) {
        if (isEnabled(child))
            return true;
    }
    return false;
}

// An answer stays true until a package is deselected, and false until one is
// selected; within a run nothing else changes what it depends on.
bool SelectionRun::knownDependentAnswer(int id, bool &answer) const
{
    const quint64 at = m_memory.dependentAnswerAt[id];
    if (at < m_run)
        return false;
    const bool known = m_memory.dependentAnswer[id];
    if (at == m_changeCount || (known ? m_memory.lastDeselectionAt : m_memory.lastSelectionAt) <= at) {
        answer = known;
        return true;
    }
    return false;
}

bool SelectionRun::hasEnabledDependent(int position)
{
    const int id = m_index.idOf(position);
    bool answer = false;
    if (knownDependentAnswer(id, answer))
        return answer;
    // Outside uninstall mode a package installed as offered stays on the
    // machine whether or not it is selected, and still needs what it needs.
    answer = m_index.anyDependentPackage(
            id,
            [this](int dependent) {
                const Package *package = m_index.packageAt(dependent);
                return isEnabled(dependent) || (!m_uninstallMode && package->m_installed && package->isUpToDate());
            },
            [this](int other) {
                bool otherAnswer = false;
                return knownDependentAnswer(other, otherAnswer) && !otherAnswer;
            });
    m_memory.dependentAnswerAt[id] = m_changeCount;
    m_memory.dependentAnswer[id] = answer;
    return answer;
}

void SelectionRun::setEnabled(int position, bool state, Cause cause)
{
    if (!m_index.isSupported(position) || m_memory.unchangedAt[state][position] == m_changeCount)
        return;
    std::vector<SelectionMemory::Frame> &frames = m_memory.frames[position];
    for (const SelectionMemory::Frame &frame : frames) {
        if (frame.state == state && frame.selectionHash == m_selectionHash) {
            ++m_guardSkips;
            return;
        }
    }
    if (m_depth >= m_maxDepth) {
        ++m_guardSkips;
        return;
    }
    nest([&] { propagate(position, state, cause); });
}

template<typename Work>
void SelectionRun::nest(Work work)
{
    ++m_nesting;
    if (m_nesting - m_stackBase >= levelsPerStack) {
        const int outerBase = m_stackBase;
        m_stackBase = m_nesting;
        runOnFreshStack(work);
        m_stackBase = outerBase;
    } else {
        work();
    }
    --m_nesting;
}

void SelectionRun::propagate(int position, bool state, Cause cause)
{
    const quint64 changesBefore = m_changeCount;
    m_memory.frames[position].push_back({state, m_selectionHash});
    ++m_depth;

    if (m_index.childrenOf(position).empty()) {
        setLeaf(position, state, cause);
    } else {
        for (int child : m_index.childrenOf(position))
            setEnabled(child, state, cause);
    }

    if (!m_index.packageAt(position)->m_autoSelect) {
        if (m_index.listsClosures())
            sweepListedClosure(position);
        else
            sweepClosure(position);
    }

    --m_depth;
    m_memory.frames[position].pop_back();
    if (m_changeCount == changesBefore)
        m_memory.unchangedAt[state][position] = m_changeCount;
}

// What the selection of a dependent asks of a package of its closure.
void SelectionRun::setNeeded(int position)
{
    const Package *needed = m_index.packageAt(position);
    const bool neededState = needed->m_required && !m_uninstallMode ? true : hasEnabledDependent(position);
    setEnabled(position, neededState, Cause::Propagated);
    notify(position);
}

void SelectionRun::sweepListedClosure(int position)
{
    for (int dependency : m_index.foundClosure(position))
        setNeeded(dependency);
}

// The closure of a package is its head, then its parent's closure as it
// stands, then, once each, what the closures of the packages the head finds
// add. The pass follows those parts, listing what it met so that a later
// part does not call it again, as the listed closure would not name it
// twice. A part whose whole pass is remembered as unchanged is skipped
// without listing it; its members are listed only when a later call needs
// to know, which is when the selection changed since the skip. Until then,
// calling such a member again changes nothing, as the skipped pass showed.
void SelectionRun::sweepClosure(int position)
{
    const quint64 changesBefore = m_changeCount;
    const quint64 guardSkipsBefore = m_guardSkips;
    Sweep sweep;
    const std::vector<int> &head = m_index.closureHead(position);
    for (int id : head) {
        const int found = m_index.find(id);
        if (found >= 0) {
            sweep.listed.insert(found);
            setNeeded(found);
        }
    }
    const int parent = m_index.parentOf(position);
    if (parent >= 0) {
        if (m_memory.sweptUnchangedAt[parent] != m_changeCount)
            nest([&] { sweepClosure(parent); });
        skipListed(sweep, parent);
    }
    for (int id : head) {
        const int found = m_index.find(id);
        if (found >= 0)
            sweepRemaining(sweep, found);
    }
    if (m_changeCount == changesBefore && m_guardSkips == guardSkipsBefore)
        m_memory.sweptUnchangedAt[position] = m_changeCount;
}

// The members of the package's closure that the pass has not listed, in
// closure order.
void SelectionRun::sweepRemaining(Sweep &sweep, int position)
{
    std::vector<int> pending{position};
    while (!pending.empty()) {
        const int source = pending.back();
        pending.pop_back();
        if (source < 0 || !sweep.covered.insert(source).second)
            continue;
        if (m_memory.sweptUnchangedAt[source] == m_changeCount) {
            skipListed(sweep, source);
            continue;
        }
        const std::vector<int> &head = m_index.closureHead(source);
        for (int id : head) {
            const int found = m_index.find(id);
            if (found >= 0)
                consider(sweep, found);
        }
        for (auto id = head.rbegin(); id != head.rend(); ++id)
            pending.push_back(m_index.find(*id));
        pending.push_back(m_index.parentOf(source));
    }
}

void SelectionRun::consider(Sweep &sweep, int position)
{
    if (sweep.listed.count(position))
        return;
    if (!sweep.unlisted.empty() && sweep.unlistedAt != m_changeCount) {
        listSkipped(sweep);
        if (sweep.listed.count(position))
            return;
    }
    sweep.listed.insert(position);
    setNeeded(position);
}

// The closure of the package counts as listed. Unless the selection is as
// it was when that closure's pass changed nothing, its members are listed
// now.
void SelectionRun::skipListed(Sweep &sweep, int position)
{
    if (!sweep.unlisted.empty() && sweep.unlistedAt != m_changeCount)
        listSkipped(sweep);
    sweep.unlisted.push_back(position);
    sweep.unlistedAt = m_memory.sweptUnchangedAt[position] == m_changeCount ? m_changeCount : 0;
}

void SelectionRun::listSkipped(Sweep &sweep)
{
    for (int skipped : sweep.unlisted) {
        if (sweep.coveredByWalk.count(skipped))
            continue;
        for (int source : m_index.closureSources(skipped)) {
            if (!sweep.coveredByWalk.insert(source).second)
                continue;
            sweep.covered.insert(source);
            for (int id : m_index.closureHead(source)) {
                const int found = m_index.find(id);
                if (found >= 0)
                    sweep.listed.insert(found);
            }
        }
    }
    sweep.unlisted.clear();
}

void SelectionRun::setLeaf(int position, bool state, Cause cause)
{
    Package *package = m_index.packageAt(position);
    if (package->m_enabled == state)
        return;
    // A package installed as offered already serves whatever needs it:
    // selecting it would only install it again, which the user asks for by
    // choosing it.
    if (cause == Cause::Propagated && state && !m_uninstallMode && package->isUpToDate())
        return;
    package->m_enabled = state;
    m_selectionHash ^= leafKey(position);
    ++m_changeCount;
    (state ? m_memory.lastSelectionAt : m_memory.lastDeselectionAt) = m_changeCount;

    // Removing a package removes everything that depends on it.
    if (m_uninstallMode && !state) {
        const std::vector<int> &dependents = m_index.dependentPackages(m_index.idOf(position));
        for (int dependent : dependents)
            setEnabled(dependent, false, Cause::Propagated);
    }
    if (m_index.parentOf(position) >= 0)
        notify(m_index.parentOf(position));
    else if (Package *parent = package->parentPackage())
        notifyOutside(parent);
    notify(position);
}

void SelectionRun::notify(int position)
{
    if (m_memory.notifiedIn[position] == m_run)
        return;
    m_memory.notifiedIn[position] = m_run;
    m_notified.append(m_index.packageAt(position));
}

void SelectionRun::notifyOutside(Package *package)
{
    if (m_notifiedOutside.contains(package))
        return;
    m_notifiedOutside.insert(package);
    m_notified.append(package);
}

void SelectionRun::notifyAll()
{
    const QVector<QPointer<Package>> notified = m_notified;
    for (const QPointer<Package> &package : notified) {
        if (package)
            package->notifyChanged();
    }
}
