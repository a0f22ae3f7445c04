#include "package.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include <QPointer>
#include <QSet>
#include <QThread>
#include <QVector>

#include <QDir>

#include "events/event.h"
#include "installer/installer.h"
#include "model/packageindex.h"
#include "model/packageiterator.h"
#include "model/variables.h"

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

class SelectionRun
{
public:
    SelectionRun(PackageIndex &index, bool uninstallMode);
    ~SelectionRun();

    // `propagated`: the call comes from the selection of another package
    // rather than from a choice made for this one.
    void setEnabled(int position, bool state, bool propagated = false);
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
    void propagate(int position, bool state, bool propagated);
    void setNeeded(int position);
    void sweepListedClosure(int position);
    void sweepClosure(int position);
    void sweepRemaining(Sweep &sweep, int position);
    void consider(Sweep &sweep, int position);
    void skipListed(Sweep &sweep, int position);
    void listSkipped(Sweep &sweep);
    void setLeaf(int position, bool state, bool propagated);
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

void SelectionRun::setEnabled(int position, bool state, bool propagated)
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
    nest([&] { propagate(position, state, propagated); });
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

void SelectionRun::propagate(int position, bool state, bool propagated)
{
    const quint64 changesBefore = m_changeCount;
    m_memory.frames[position].push_back({state, m_selectionHash});
    ++m_depth;

    if (m_index.childrenOf(position).empty()) {
        setLeaf(position, state, propagated);
    } else {
        for (int child : m_index.childrenOf(position))
            setEnabled(child, state, propagated);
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
    setEnabled(position, neededState, true);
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

void SelectionRun::setLeaf(int position, bool state, bool propagated)
{
    Package *package = m_index.packageAt(position);
    if (package->m_enabled == state)
        return;
    // A package installed as offered already serves whatever needs it:
    // selecting it would only install it again, which the user asks for by
    // choosing it.
    if (propagated && state && !m_uninstallMode && package->isUpToDate())
        return;
    package->m_enabled = state;
    m_selectionHash ^= leafKey(position);
    ++m_changeCount;
    (state ? m_memory.lastSelectionAt : m_memory.lastDeselectionAt) = m_changeCount;

    // Removing a package removes everything that depends on it.
    if (m_uninstallMode && !state) {
        const std::vector<int> &dependents = m_index.dependentPackages(m_index.idOf(position));
        for (int dependent : dependents)
            setEnabled(dependent, false, true);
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

Package::Package(QObject *parent)
    : QObject(parent)
{
}

Package::~Package()
{
    m_index.reset();
    if (Package *parent = parentPackage()) {
        parent->m_children.removeAll(this);
        parent->invalidateIndex();
    }
}

Package *Package::installer() const
{
    if (Package *parent = parentPackage())
        return parent->installer();
    return const_cast<Package *>(this);
}

qint64 Package::installSize() const
{
    return 0;
}

QVariant Package::variable(const QString &name) const
{
    const auto it = m_variables.constFind(name);
    if (it != m_variables.constEnd())
        return it.value();
    if (const Package *parent = parentPackage())
        return parent->variable(name);
    return QVariant();
}

QList<Package *> Package::scheduledPackages() const
{
    // One pass over the subtree in the index, the selection of groups
    // worked out from their children bottom up, instead of asking each
    // package where it stands.
    const PackageIndex &packages = index();
    if (&packages != installer()->m_index.get())
        return scheduledOneByOne();
    const int first = packages.positionOf(this);
    const int end = packages.subtreeEnd(first);
    std::vector<char> enabled(size_t(end - first), 0);
    for (int position = end - 1; position >= first; --position) {
        char &value = enabled[size_t(position - first)];
        if (!packages.isSupported(position))
            continue;
        const std::vector<int> &children = packages.childrenOf(position);
        if (children.empty()) {
            value = packages.packageAt(position)->m_enabled;
        } else {
            value = std::any_of(children.cbegin(), children.cend(),
                                [&](int child) { return enabled[size_t(child - first)] != 0; });
        }
    }

    // A package that cannot be removed is still installed; it is only never
    // scheduled for removal.
    const bool uninstallMode = isUninstallMode();
    QList<Package *> scheduled;
    for (int position = first; position < end; ++position) {
        Package *package = packages.packageAt(position);
        if (package->m_events.isEmpty())
            continue;
        const bool isEnabled = enabled[size_t(position - first)] != 0;
        if (uninstallMode) {
            if (package->m_removable && package->hasRemoveActions() && !isEnabled)
                scheduled.append(package);
        } else if (isEnabled && (!package->m_redist || !package->m_installed || package->isUpgrade())) {
            scheduled.append(package);
        }
    }
    return scheduled;
}

void Package::setVariable(const QString &name, const QVariant &value)
{
    m_variables.insert(name, value);
}

void Package::notifyChanged()
{
    emit changed();
}

QDir Package::rootDir() const
{
    const Installer *product = qobject_cast<const Installer *>(installer());
    const QDir base = product ? product->manifestDir() : QDir();
    return QDir(base.absoluteFilePath(effectiveRoot()));
}

const Package *Package::recordedPackage() const
{
    const auto *product = qobject_cast<const Installer *>(installer());
    const Installer *installed = product ? product->installedProduct() : nullptr;
    return installed ? findInstalledPackage(installed, m_id) : nullptr;
}

bool Package::isUpgrade() const
{
    const Package *old = recordedPackage();
    return old && (effectiveVersion() > old->effectiveVersion() || old->isIncomplete());
}

bool Package::isUpToDate() const
{
    if (!m_installed || m_id.isEmpty())
        return false;
    const Package *old = recordedPackage();
    return old && !(effectiveVersion() > old->effectiveVersion()) && !old->isIncomplete();
}

bool Package::hasInstallActions() const
{
    return std::any_of(m_events.cbegin(), m_events.cend(), [](const Event *event) { return event->runsOnInstall(); });
}

bool Package::hasRemoveActions() const
{
    if (!m_removable)
        return false;
    return std::any_of(m_children.cbegin(), m_children.cend(), [](const Package *child) { return child->hasRemoveActions(); })
            || std::any_of(m_events.cbegin(), m_events.cend(), [](const Event *event) { return event->runsOnRemove(); });
}

bool Package::isUninstallMode() const
{
    const Package *product = installer();
    return product != this && product->isUninstallMode();
}

Package *Package::parentPackage() const
{
    return qobject_cast<Package *>(parent());
}

void Package::setId(const QString &id)
{
    m_id = id;
    invalidateIndex();
}

void Package::setName(const QString &name)
{
    m_name = name;
    setObjectName(name);
    setVariable(QStringLiteral("PackageName"), name);
}

void Package::setSupportedFlag(bool supported)
{
    m_supported = supported;
    invalidateIndex();
}

void Package::setInstalled(bool installed)
{
    m_installed = installed;
    if (installed)
        m_enabled = true;
}

void Package::appendChild(Package *child)
{
    if (Package *previous = child->parentPackage()) {
        previous->m_children.removeAll(child);
        previous->invalidateIndex();
    }
    // A package made on another thread (the record's, by a run in the
    // wizard) joins the tree's thread, or it could not be its child.
    if (child->thread() != thread())
        child->moveToThread(thread());
    child->setParent(this);
    m_children.append(child);
    invalidateIndex();
}

void Package::setDependencies(const QStringList &dependencies)
{
    m_dependencies = dependencies;
    invalidateIndex();
}

void Package::appendDependency(const QString &id)
{
    m_dependencies.append(id);
    invalidateIndex();
}

Version Package::effectiveVersion() const
{
    const Package *parent = parentPackage();
    return m_version.isNull() && parent ? parent->effectiveVersion() : m_version;
}

QString Package::effectiveRoot() const
{
    const Package *parent = parentPackage();
    return m_root.isEmpty() && parent ? parent->effectiveRoot() : m_root;
}

QString Package::effectiveTarget() const
{
    const Package *parent = parentPackage();
    return m_target.isEmpty() && parent ? parent->effectiveTarget() : m_target;
}

QString Package::expandVariables(const QString &text, bool dropUnknown, QStringList *unexpandedNames) const
{
    return expandVariableReferences(
            text, dropUnknown, [this](const QString &name) { return variable(name).toString(); }, unexpandedNames);
}

// In a subtree that its product cannot reach, each package answers from an
// index of its own subtree, as it does when asked alone.
QList<Package *> Package::scheduledOneByOne() const
{
    QList<Package *> scheduled;
    if (!m_events.isEmpty()) {
        if (isUninstallMode()) {
            if (m_removable && hasRemoveActions() && !isEnabled())
                scheduled.append(const_cast<Package *>(this));
        } else if (isEnabled() && (!m_redist || !m_installed || isUpgrade())) {
            scheduled.append(const_cast<Package *>(this));
        }
    }
    for (const Package *child : m_children)
        scheduled += child->scheduledOneByOne();
    return scheduled;
}

int Package::packageCount() const
{
    const PackageIndex &packages = index();
    const int position = packages.positionOf(this);
    return packages.subtreeEnd(position) - position;
}

bool Package::isSupported() const
{
    const PackageIndex &packages = index();
    return packages.isSupported(packages.positionOf(this));
}

bool Package::isEnabled() const
{
    if (!isSupported())
        return false;
    if (m_children.isEmpty())
        return m_enabled;
    for (const Package *child : m_children) {
        if (child->isEnabled())
            return true;
    }
    return false;
}

bool Package::hasInstalledChild() const
{
    for (const Package *child : m_children) {
        if (child->m_installed)
            return true;
    }
    return false;
}

bool Package::hasInstalledDescendant() const
{
    return std::any_of(m_children.cbegin(), m_children.cend(), [](const Package *child) {
        return child->m_installed || child->hasInstalledDescendant();
    });
}

bool Package::hasCustomChild() const
{
    for (const Package *child : m_children) {
        if (child->m_custom)
            return true;
    }
    return false;
}

QStringList Package::dependencyClosure() const
{
    const PackageIndex &packages = index();
    return packages.closureTexts(packages.positionOf(this));
}

QStringList Package::dependents() const
{
    return index().dependentTexts(m_id);
}

bool Package::hasEnabledDependent() const
{
    const PackageIndex &packages = index();
    return packages.anyDependentPackage(packages.idNumber(m_id),
                                        [&packages](int dependent) { return packages.packageAt(dependent)->isEnabled(); });
}

void Package::setEnabled(bool state)
{
    PackageIndex &packages = index();
    const int position = packages.positionOf(this);
    if (packages.selectionRun) {
        packages.selectionRun->setEnabled(position, state);
        return;
    }
    SelectionRun run(packages, isUninstallMode());
    packages.selectionRun = &run;
    run.setEnabled(position, state);
    packages.selectionRun = nullptr;
    run.notifyAll();
}

// The index of the tree this package belongs to. A package that its product
// cannot reach through the children lists (created with a parent but never
// appended) answers within its own subtree.
PackageIndex &Package::index() const
{
    const Package *product = installer();
    if (!product->m_index)
        product->m_index = std::make_unique<PackageIndex>(product);
    if (product->m_index->positionOf(this) >= 0)
        return *product->m_index;
    if (!m_index)
        m_index = std::make_unique<PackageIndex>(this);
    return *m_index;
}

void Package::invalidateIndex()
{
    // Up to the product of this tree: the record's product, whose parent is
    // the product being installed, changes without changing that one.
    for (Package *package = this; package; package = package->parentPackage()) {
        package->m_index.reset();
        if (qobject_cast<const Installer *>(package))
            break;
    }
}
