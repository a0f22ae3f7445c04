#include "packageindex.h"

#include <algorithm>
#include <atomic>
#include <deque>

#include "product/package.h"

namespace {
enum ClosureState : char { NotStarted, InProgress, Done };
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

    computeSupport();
}

void PackageIndex::computeClosures() const
{
    if (m_closuresComputed)
        return;
    m_closuresComputed = true;
    const int count = packageCount();
    m_closures.resize(count);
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
    computeClosures();
    return idNumber < 0 ? none : m_dependents[idNumber];
}

const std::vector<int> &PackageIndex::dependentPackages(int idNumber) const
{
    static const std::vector<int> none;
    computeClosures();
    return idNumber < 0 ? none : m_dependentPackages[idNumber];
}

QStringList PackageIndex::closureTexts(int position) const
{
    computeClosures();
    QStringList texts;
    texts.reserve(int(m_closures[position].size()));
    for (int id : m_closures[position])
        texts.append(m_idTexts[id]);
    return texts;
}

QStringList PackageIndex::dependentTexts(const QString &id) const
{
    QStringList texts;
    for (int dependent : dependents(idNumber(id)))
        texts.append(m_idTexts[dependent]);
    return texts;
}
