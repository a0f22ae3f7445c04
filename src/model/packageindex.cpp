#include "packageindex.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <unordered_set>

#include "model/package.h"

namespace {
enum ClosureState : char { NotStarted, InProgress, Done };
}

static qint64 s_closureBudget = -1;

void PackageIndex::setClosureBudget(qint64 ids)
{
    s_closureBudget = ids;
}

static quint64 nextIndexSerial()
{
    static std::atomic<quint64> serials{0};
    return ++serials;
}

PackageIndex::PackageIndex(const Package *root)
    : m_serial(nextIndexSerial())
{
    addPackage(const_cast<Package *>(root), -1);
    if (const Package *outer = root->parentPackage()) {
        for (const QString &id : outer->dependencyClosure())
            m_outerClosure.push_back(internId(id));
    }
    m_firstWithId.assign(m_idTexts.size(), -1);
    m_idShared.assign(m_idTexts.size(), 0);
    for (int position = 0; position < packageCount(); ++position) {
        int &first = m_firstWithId[m_packageIds[position]];
        if (first < 0)
            first = position;
        else
            m_idShared[m_packageIds[position]] = 1;
    }

    m_rootHead = m_ownDependencies[0];
    m_rootHead.insert(m_rootHead.end(), m_outerClosure.begin(), m_outerClosure.end());
    m_namedBy.resize(m_idTexts.size());
    for (int position = 0; position < packageCount(); ++position) {
        for (int id : closureHead(position)) {
            std::vector<int> &namers = m_namedBy[size_t(id)];
            if (namers.empty() || namers.back() != position)
                namers.push_back(position);
        }
    }
    findClosureCycle();
    computeSupport();
}

// A closure is made of the package's head, its parent's closure and the
// closures of the packages its head finds: a cycle of those steps is a
// closure that needs itself.
void PackageIndex::findClosureCycle()
{
    enum Colour : char { White, Grey, Black };
    const int count = packageCount();
    std::vector<char> colour(size_t(count), White);
    // Each entry: a package and how many of its steps were taken (the
    // parent first, then the head's ids).
    std::vector<std::pair<int, int>> stack;
    auto step = [this](int position, int index) {
        if (index == 0)
            return m_parents[size_t(position)];
        return m_firstWithId[size_t(closureHead(position)[size_t(index - 1)])];
    };
    for (int start = 0; start < count && !m_closureCycle; ++start) {
        if (colour[size_t(start)] != White)
            continue;
        colour[size_t(start)] = Grey;
        stack.push_back({start, 0});
        while (!stack.empty()) {
            auto &[position, index] = stack.back();
            if (index > int(closureHead(position).size())) {
                colour[size_t(position)] = Black;
                m_closureOrder.push_back(position);
                stack.pop_back();
                continue;
            }
            const int next = step(position, index++);
            if (next < 0 || colour[size_t(next)] == Black)
                continue;
            if (colour[size_t(next)] == Grey) {
                m_closureCycle = true;
                m_closureOrder.clear();
                return;
            }
            colour[size_t(next)] = Grey;
            stack.push_back({next, 0});
        }
    }
}

std::vector<int> PackageIndex::closureSources(int position) const
{
    if (m_walkedAt.empty())
        m_walkedAt.assign(m_packages.size(), 0);
    const quint64 walk = ++m_walk;
    std::vector<int> sources{position};
    m_walkedAt[size_t(position)] = walk;
    for (size_t next = 0; next < sources.size(); ++next) {
        const int source = sources[next];
        auto reach = [&](int found) {
            if (found >= 0 && m_walkedAt[size_t(found)] != walk) {
                m_walkedAt[size_t(found)] = walk;
                sources.push_back(found);
            }
        };
        reach(m_parents[size_t(source)]);
        for (int id : closureHead(source))
            reach(m_firstWithId[size_t(id)]);
    }
    return sources;
}

// A package's closure holds the id when the package reaches one whose head
// names it: so the dependents are found from those packages backwards, to
// the children of each package reached and, from the package an id finds,
// to the packages that name the id. Calls `visit` with each dependent
// package once, until it returns true, and does not go on from a package
// found by an id that `skipDependentsOf` names.
template<typename Visit, typename Skip>
bool PackageIndex::visitDependents(int idNumber, Visit visit, Skip skipDependentsOf) const
{
    if (m_walkedAt.empty())
        m_walkedAt.assign(m_packages.size(), 0);
    const quint64 walk = ++m_walk;
    std::vector<int> pending;
    auto reach = [&](int position) {
        if (m_walkedAt[size_t(position)] == walk)
            return false;
        m_walkedAt[size_t(position)] = walk;
        pending.push_back(position);
        return bool(visit(position));
    };
    for (int namer : m_namedBy[size_t(idNumber)]) {
        if (reach(namer))
            return true;
    }
    while (!pending.empty()) {
        const int position = pending.back();
        pending.pop_back();
        for (int child : m_children[size_t(position)]) {
            if (reach(child))
                return true;
        }
        const int id = m_packageIds[size_t(position)];
        if (m_firstWithId[size_t(id)] == position && !skipDependentsOf(id)) {
            for (int namer : m_namedBy[size_t(id)]) {
                if (reach(namer))
                    return true;
            }
        }
    }
    return false;
}

bool PackageIndex::anyDependentPackage(int idNumber, const std::function<bool(int)> &test,
                                       const std::function<bool(int)> &failsForAll) const
{
    if (idNumber < 0)
        return false;
    if (listsClosures()) {
        for (int dependent : dependentPackages(idNumber)) {
            if (test(dependent))
                return true;
        }
        return false;
    }
    // Packages that share an id stand for the first of them: ask once.
    std::unordered_set<int> asked;
    return visitDependents(
            idNumber,
            [&](int position) {
                const int id = m_packageIds[size_t(position)];
                if (m_idShared[size_t(id)] && !asked.insert(id).second)
                    return false;
                return test(m_firstWithId[size_t(id)]);
            },
            [&](int id) { return failsForAll && failsForAll(id); });
}

// In the order of the plain definition: by the first package in pre-order
// that carries each dependent id.
const std::pair<std::vector<int>, std::vector<int>> &PackageIndex::followedDependents(int idNumber) const
{
    auto it = m_dependentsById.find(idNumber);
    if (it != m_dependentsById.end())
        return it.value();
    std::vector<int> dependents;
    visitDependents(
            idNumber,
            [&](int position) {
                dependents.push_back(position);
                return false;
            },
            [](int) { return false; });
    std::sort(dependents.begin(), dependents.end());
    std::pair<std::vector<int>, std::vector<int>> lists;
    std::unordered_set<int> listed;
    for (int position : dependents) {
        const int id = m_packageIds[size_t(position)];
        if (m_idShared[size_t(id)] && !listed.insert(id).second)
            continue;
        lists.first.push_back(id);
        lists.second.push_back(m_firstWithId[size_t(id)]);
    }
    return m_dependentsById.insert(idNumber, std::move(lists)).value();
}

bool PackageIndex::listsClosures() const
{
    if (m_closureCycle)
        computeClosures();
    else if (!m_closureBudgetTried)
        listClosuresWithinBudget();
    return m_closuresComputed;
}

bool PackageIndex::listClosuresWithinBudget() const
{
    m_closureBudgetTried = true;
    const size_t budget = s_closureBudget >= 0 ? size_t(s_closureBudget) : 8 * m_packages.size() + 1000000;
    const int count = packageCount();
    m_closures.resize(count);
    m_closureGuarded.assign(count, 0);
    std::vector<char> state(count, NotStarted);
    std::vector<int> listedAt(m_idTexts.size(), -1);
    size_t listed = 0;
    // In this order every closure finds those it is made of done.
    for (int position : m_closureOrder) {
        computeClosure(position, state, listedAt);
        listed += m_closures[size_t(position)].size();
        if (listed > budget) {
            m_closures.clear();
            m_closures.shrink_to_fit();
            return false;
        }
    }
    completeListedClosures();
    return true;
}

void PackageIndex::computeClosures() const
{
    if (m_closuresComputed)
        return;
    const int count = packageCount();
    m_closures.assign(count, {});
    m_closureGuarded.assign(count, 0);
    std::vector<char> state(count, NotStarted);
    // Which package's closure lists an id: one array for all, so that a
    // product of many packages does not clear one of its size per package.
    std::vector<int> listedAt(m_idTexts.size(), -1);
    for (int position = 0; position < count; ++position) {
        if (state[position] == NotStarted)
            computeClosure(position, state, listedAt);
    }
    for (int position = 0; position < count; ++position) {
        if (m_closureGuarded[position])
            completeClosure(position);
    }
    completeListedClosures();
}

void PackageIndex::completeListedClosures() const
{
    m_closuresComputed = true;
    const int count = packageCount();
    m_foundClosures.resize(count);
    for (int position = 0; position < count; ++position) {
        for (int id : m_closures[position]) {
            if (m_firstWithId[id] >= 0)
                m_foundClosures[position].push_back(m_firstWithId[id]);
        }
    }
    computeDependents();
}

const std::vector<int> &PackageIndex::closure(int position) const
{
    computeClosures();
    return m_closures[position];
}

const std::vector<int> &PackageIndex::foundClosure(int position) const
{
    computeClosures();
    return m_foundClosures[position];
}

int PackageIndex::internId(const QString &id)
{
    const auto it = m_idNumbers.constFind(id);
    if (it != m_idNumbers.constEnd())
        return it.value();
    const int number = int(m_idTexts.size());
    m_idNumbers.insert(id, number);
    m_idTexts.push_back(id);
    return number;
}

void PackageIndex::addPackage(Package *package, int parent)
{
    const int position = int(m_packages.size());
    m_packages.push_back(package);
    package->m_indexSerial = m_serial;
    package->m_indexPosition = position;
    m_parents.push_back(parent);
    m_children.emplace_back();
    m_packageIds.push_back(internId(package->id()));
    std::vector<int> dependencies;
    for (const QString &id : package->dependencies())
        dependencies.push_back(internId(id));
    m_ownDependencies.push_back(std::move(dependencies));
    m_subtreeEnds.push_back(0);
    if (parent >= 0)
        m_children[parent].push_back(position);
    for (Package *child : package->children())
        addPackage(child, position);
    m_subtreeEnds[position] = int(m_packages.size());
}

int PackageIndex::positionOf(const Package *package) const
{
    if (package->m_indexSerial == m_serial)
        return package->m_indexPosition;
    if (!m_positionsHashed) {
        m_positionsHashed = true;
        m_positions.reserve(packageCount());
        for (int position = 0; position < packageCount(); ++position)
            m_positions.insert(m_packages[size_t(position)], position);
    }
    return m_positions.value(package, -1);
}

Package *PackageIndex::find(const QString &id) const
{
    const int position = find(idNumber(id));
    return position < 0 ? nullptr : m_packages[position];
}

// The closure of a package is its own dependencies, then its parent's
// closure, then, once each, the ids of the closures of the packages that those
// ids find.
//
// Without cycles the closure of a parent already holds the closures of every
// package it names, so only the package's own dependencies need expanding.
//
// With a cycle (a package that needs itself, one that needs an ancestor's
// closure while that is being built, a group that needs its own child), a
// package whose closure is being built further up contributes nothing where it
// is met again. Such a closure is marked as guarded and is then completed by
// `completeClosure`, so that it still names everything that can be reached.
void PackageIndex::computeClosure(int position, std::vector<char> &state, std::vector<int> &listedAt) const
{
    state[position] = InProgress;
    std::vector<int> list = m_ownDependencies[position];
    const int ownCount = int(list.size());
    bool guarded = false;
    bool parentClosed = true;
    const int parent = m_parents[position];
    if (parent >= 0) {
        if (state[parent] == InProgress) {
            guarded = true;
        } else {
            if (state[parent] == NotStarted)
                computeClosure(parent, state, listedAt);
            list.insert(list.end(), m_closures[parent].begin(), m_closures[parent].end());
            if (m_closureGuarded[parent]) {
                guarded = true;
                parentClosed = false;
            }
        }
    } else if (!m_outerClosure.empty()) {
        list.insert(list.end(), m_outerClosure.begin(), m_outerClosure.end());
        parentClosed = false;
    }

    // The closures of the packages found are computed first: their own
    // computation marks ids in the shared array too.
    const int expandCount = parentClosed ? ownCount : int(list.size());
    for (int i = 0; i < expandCount; ++i) {
        const int found = m_firstWithId[list[i]];
        if (found >= 0 && state[found] == NotStarted)
            computeClosure(found, state, listedAt);
    }
    for (int id : list)
        listedAt[id] = position;
    for (int i = 0; i < expandCount; ++i) {
        const int found = m_firstWithId[list[i]];
        if (found < 0)
            continue;
        if (state[found] == InProgress) {
            guarded = true;
            continue;
        }
        if (m_closureGuarded[found])
            guarded = true;
        for (int id : m_closures[found]) {
            if (listedAt[id] != position) {
                listedAt[id] = position;
                list.push_back(id);
            }
        }
    }
    m_closures[position] = std::move(list);
    m_closureGuarded[position] = guarded;
    state[position] = Done;
}

// Appends to a guarded closure every id that can be reached from the package
// through dependencies (its own, its ancestors', and those of every package
// reached, with their ancestors') and is not yet listed, in the order in which
// a breadth-first search meets them.
void PackageIndex::completeClosure(int position) const
{
    std::vector<int> &list = m_closures[position];
    std::vector<char> listed(m_idTexts.size(), 0);
    for (int id : list)
        listed[id] = 1;

    std::vector<char> expanded(m_packages.size(), 0);
    std::vector<char> reached(m_idTexts.size(), 0);
    std::deque<int> pending;
    auto reachFrom = [&](int start) {
        for (int package = start; package >= 0 && !expanded[package]; package = m_parents[package]) {
            expanded[package] = 1;
            for (int id : m_ownDependencies[package])
                pending.push_back(id);
            if (m_parents[package] < 0) {
                for (int id : m_outerClosure)
                    pending.push_back(id);
            }
        }
    };
    reachFrom(position);
    while (!pending.empty()) {
        const int id = pending.front();
        pending.pop_front();
        if (reached[id])
            continue;
        reached[id] = 1;
        if (!listed[id]) {
            listed[id] = 1;
            list.push_back(id);
        }
        if (m_firstWithId[id] >= 0)
            reachFrom(m_firstWithId[id]);
    }
}

// A package is supported unless there is a reason: a leaf whose own flag is
// false, a group none of whose children is supported, or a dependency that
// finds an unsupported package. Without cycles this is exactly the recursive
// definition; within a cycle, packages that have no such reason count as
// supported (the greatest solution).
void PackageIndex::computeSupport()
{
    const int count = packageCount();
    m_supported.assign(count, 1);
    std::vector<std::vector<int>> users(count);
    std::vector<int> supportedChildren(count, 0);
    std::vector<int> pending;
    for (int position = 0; position < count; ++position) {
        for (int id : m_ownDependencies[position]) {
            if (m_firstWithId[id] >= 0)
                users[m_firstWithId[id]].push_back(position);
        }
        supportedChildren[position] = int(m_children[position].size());
        if (m_children[position].empty() && !m_packages[position]->supportedFlag()) {
            m_supported[position] = 0;
            pending.push_back(position);
        }
    }
    while (!pending.empty()) {
        const int unsupported = pending.back();
        pending.pop_back();
        for (int user : users[unsupported]) {
            if (m_supported[user]) {
                m_supported[user] = 0;
                pending.push_back(user);
            }
        }
        const int parent = m_parents[unsupported];
        if (parent >= 0 && --supportedChildren[parent] == 0 && m_supported[parent]) {
            m_supported[parent] = 0;
            pending.push_back(parent);
        }
    }
}

void PackageIndex::computeDependents() const
{
    m_dependents.assign(m_idTexts.size(), {});
    m_dependentPackages.assign(m_idTexts.size(), {});
    std::vector<int> seenBy(m_idTexts.size(), -1);
    for (int position = 0; position < packageCount(); ++position) {
        const int ownId = m_packageIds[position];
        for (int id : m_closures[position]) {
            if (seenBy[id] == position)
                continue;
            seenBy[id] = position;
            std::vector<int> &list = m_dependents[id];
            // An id carried by one package only can be met once in pre-order.
            if (m_idShared[ownId] && std::find(list.begin(), list.end(), ownId) != list.end())
                continue;
            list.push_back(ownId);
            m_dependentPackages[id].push_back(m_firstWithId[ownId]);
        }
    }
}

const std::vector<int> &PackageIndex::dependents(int idNumber) const
{
    static const std::vector<int> none;
    if (idNumber < 0)
        return none;
    if (!listsClosures())
        return followedDependents(idNumber).first;
    return m_dependents[idNumber];
}

const std::vector<int> &PackageIndex::dependentPackages(int idNumber) const
{
    static const std::vector<int> none;
    if (idNumber < 0)
        return none;
    if (!listsClosures())
        return followedDependents(idNumber).second;
    return m_dependentPackages[idNumber];
}

QStringList PackageIndex::closureTexts(int position) const
{
    QStringList texts;
    const std::vector<int> list = listsClosures() ? closure(position) : closureWithoutCycle(position);
    texts.reserve(int(list.size()));
    for (int id : list)
        texts.append(m_idTexts[id]);
    return texts;
}

// One closure in closure order, without listing any other: the head, the
// parent's closure as it stands, then what the closures of the packages
// the head finds add. A package whose closure was met once in that last
// part adds nothing the second time.
std::vector<int> PackageIndex::closureWithoutCycle(int position) const
{
    // From the root down: each closure holds its parent's as it stands.
    std::vector<int> line;
    for (int package = position; package >= 0; package = m_parents[size_t(package)])
        line.push_back(package);
    std::vector<int> list;
    for (auto package = line.rbegin(); package != line.rend(); ++package) {
        std::vector<int> inherited = std::move(list);
        list = closureHead(*package);
        list.insert(list.end(), inherited.begin(), inherited.end());
        appendWhatTheHeadAdds(*package, list);
    }
    return list;
}

void PackageIndex::appendWhatTheHeadAdds(int position, std::vector<int> &list) const
{
    std::unordered_set<int> listed(list.begin(), list.end());
    std::unordered_set<int> covered;
    std::vector<int> pending;
    const std::vector<int> &head = closureHead(position);
    for (auto id = head.rbegin(); id != head.rend(); ++id)
        pending.push_back(m_firstWithId[size_t(*id)]);
    while (!pending.empty()) {
        const int source = pending.back();
        pending.pop_back();
        if (source < 0 || !covered.insert(source).second)
            continue;
        const std::vector<int> &sourceHead = closureHead(source);
        for (int id : sourceHead) {
            if (listed.insert(id).second)
                list.push_back(id);
        }
        for (auto id = sourceHead.rbegin(); id != sourceHead.rend(); ++id)
            pending.push_back(m_firstWithId[size_t(*id)]);
        pending.push_back(m_parents[size_t(source)]);
    }
}

QStringList PackageIndex::dependentTexts(const QString &id) const
{
    QStringList texts;
    for (int dependent : dependents(idNumber(id)))
        texts.append(m_idTexts[dependent]);
    return texts;
}
