#include "runorder.h"

#include <algorithm>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QHash>
#include <QString>

#include "model/package.h"
#include "model/packageindex.h"

class RunOrder
{
public:
    explicit RunOrder(const QList<Package *> &packages);

    QList<Package *> order() const;
    // See their definitions.
    static bool orderInLinearTime(const QList<Package *> &packages, QList<Package *> &ordered);
    static std::vector<int> nameRanks(const QList<Package *> &packages);

private:
    bool comesBefore(int first, int second) const;
    bool closureNames(int package, int named) const { return bit(m_closureNames, package, named); }
    bool dependentsName(int package, int named) const { return bit(m_dependentsNames, package, named); }
    bool bit(const std::vector<char> &bits, int package, int named) const
    {
        return bits[size_t(package) * m_localIds.size() + size_t(m_localIdOf[named])] != 0;
    }

    QList<Package *> m_packages;
    // The distinct ids of the scheduled packages, numbered locally.
    std::vector<QString> m_localIds;
    std::vector<int> m_localIdOf;
    // For each package, which local ids its closure and its dependents name.
    std::vector<char> m_closureNames;
    std::vector<char> m_dependentsNames;
    std::vector<char> m_hasDependents;
};

RunOrder::RunOrder(const QList<Package *> &packages)
    : m_packages(packages)
{
    QHash<QString, int> localNumbers;
    for (const Package *package : packages) {
        auto it = localNumbers.find(package->id());
        if (it == localNumbers.end()) {
            it = localNumbers.insert(package->id(), int(m_localIds.size()));
            m_localIds.push_back(package->id());
        }
        m_localIdOf.push_back(it.value());
    }

    const size_t count = size_t(packages.size());
    const size_t localCount = m_localIds.size();
    m_closureNames.assign(count * localCount, 0);
    m_dependentsNames.assign(count * localCount, 0);
    m_hasDependents.assign(count, 0);

    // Packages of one tree share an index; translate its id numbers to local
    // numbers once per index.
    QHash<const PackageIndex *, std::vector<int>> translations;
    for (size_t i = 0; i < count; ++i) {
        const Package *package = packages.at(int(i));
        const PackageIndex &index = package->index();
        auto translation = translations.find(&index);
        if (translation == translations.end()) {
            std::vector<int> local(size_t(index.idCount()), -1);
            for (size_t l = 0; l < localCount; ++l) {
                const int number = index.idNumber(m_localIds[l]);
                if (number >= 0)
                    local[size_t(number)] = int(l);
            }
            translation = translations.insert(&index, std::move(local));
        }
        const int position = index.positionOf(package);
        for (int id : index.closure(position)) {
            if (translation.value()[size_t(id)] >= 0)
                m_closureNames[i * localCount + size_t(translation.value()[size_t(id)])] = 1;
        }
        const std::vector<int> &dependents = index.dependents(index.idOf(position));
        m_hasDependents[i] = !dependents.empty();
        for (int id : dependents) {
            if (translation.value()[size_t(id)] >= 0)
                m_dependentsNames[i * localCount + size_t(translation.value()[size_t(id)])] = 1;
        }
    }
}

bool RunOrder::comesBefore(int first, int second) const
{
    if (closureNames(first, second))
        return false;
    if (closureNames(second, first))
        return true;
    if (dependentsName(first, second))
        return false;
    if (dependentsName(second, first))
        return true;
    if (m_hasDependents[size_t(first)] != m_hasDependents[size_t(second)])
        return m_hasDependents[size_t(first)];
    return m_packages.at(first)->name() < m_packages.at(second)->name();
}

QList<Package *> RunOrder::order() const
{
    const int count = m_packages.size();
    std::vector<std::vector<int>> packagesWithId(m_localIds.size());
    for (int i = 0; i < count; ++i)
        packagesWithId[size_t(m_localIdOf[size_t(i)])].push_back(i);

    // A package waits for every package its closure names, except one that
    // names it in turn (a cycle, where neither can wait for the other).
    std::vector<std::vector<int>> waiting(static_cast<size_t>(count));
    std::vector<int> unplacedNeeds(size_t(count), 0);
    for (int package = 0; package < count; ++package) {
        for (size_t local = 0; local < m_localIds.size(); ++local) {
            if (!m_closureNames[size_t(package) * m_localIds.size() + local])
                continue;
            for (int needed : packagesWithId[local]) {
                if (needed != package && !closureNames(needed, package)) {
                    waiting[size_t(needed)].push_back(package);
                    ++unplacedNeeds[size_t(package)];
                }
            }
        }
    }

    std::vector<int> ready;
    std::vector<char> placed(size_t(count), 0);
    for (int package = 0; package < count; ++package) {
        if (unplacedNeeds[size_t(package)] == 0)
            ready.push_back(package);
    }

    QList<Package *> ordered;
    ordered.reserve(count);
    while (ordered.size() < count) {
        std::vector<int> candidates = ready;
        if (candidates.empty()) {
            // Only reachable through a cycle among the waits: go on with
            // everything that is left.
            for (int package = 0; package < count; ++package) {
                if (!placed[size_t(package)])
                    candidates.push_back(package);
            }
        }
        size_t best = 0;
        for (size_t i = 1; i < candidates.size(); ++i) {
            if (comesBefore(candidates[i], candidates[best]))
                best = i;
        }
        const int chosen = candidates[best];
        ready.erase(std::remove(ready.begin(), ready.end(), chosen), ready.end());
        placed[size_t(chosen)] = 1;
        ordered.append(m_packages.at(chosen));
        for (int waiter : waiting[size_t(chosen)]) {
            if (--unplacedNeeds[size_t(waiter)] == 0 && !placed[size_t(waiter)])
                ready.push_back(waiter);
        }
    }
    return ordered;
}

// The rank of each package's name in name order (QString ordering: by
// UTF-16 code units), equal names sharing a rank. The names are copied into
// one buffer first, since a large product's names lie all over the heap.
// Such names mostly share a beginning ("Package 1", "Package 2", ...): they
// are sorted by the eight code units after the beginning they all share,
// packed into two numbers, and compared whole only where those are equal.
std::vector<int> RunOrder::nameRanks(const QList<Package *> &packages)
{
    const size_t count = size_t(packages.size());
    std::vector<ushort> text;
    std::vector<size_t> starts(count + 1, 0);
    for (size_t i = 0; i < count; ++i) {
        const QString name = packages.at(int(i))->name();
        text.insert(text.end(), name.utf16(), name.utf16() + name.size());
        starts[i + 1] = text.size();
    }
    const auto nameAt = [&](size_t i) { return std::make_pair(text.data() + starts[i], text.data() + starts[i + 1]); };

    size_t shared = count > 0 ? starts[1] - starts[0] : 0;
    for (size_t i = 1; i < count && shared > 0; ++i) {
        const auto name = nameAt(i);
        const size_t limit = std::min(shared, size_t(name.second - name.first));
        shared = size_t(std::mismatch(name.first, name.first + limit, text.data()).first - name.first);
    }

    // A missing code unit counts as 0, below every other: a name that ends
    // there comes first. A real code unit 0 ties, and is settled whole.
    struct Entry
    {
        quint64 high;
        quint64 low;
        int package;
    };
    std::vector<Entry> entries(count);
    for (size_t i = 0; i < count; ++i) {
        const auto name = nameAt(i);
        const size_t length = size_t(name.second - name.first);
        quint64 packed[2] = {0, 0};
        for (size_t unit = 0; unit < 8; ++unit) {
            const size_t at = shared + unit;
            packed[unit / 4] = (packed[unit / 4] << 16) | (at < length ? name.first[at] : 0);
        }
        entries[i] = {packed[0], packed[1], int(i)};
    }
    std::sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        const auto first = nameAt(size_t(a.package));
        const auto second = nameAt(size_t(b.package));
        return std::lexicographical_compare(first.first, first.second, second.first, second.second);
    });

    std::vector<int> ranks(count);
    for (size_t i = 0; i < count; ++i) {
        const int package = entries[i].package;
        bool sameName = false;
        if (i > 0) {
            const auto name = nameAt(size_t(package));
            const auto previous = nameAt(size_t(entries[i - 1].package));
            sameName = std::equal(name.first, name.second, previous.first, previous.second);
        }
        ranks[size_t(package)] = sameName ? ranks[size_t(entries[i - 1].package)] : int(i);
    }
    return ranks;
}

namespace {

// Node n < count of the graph is the package at position n, node count + n
// its closure. `waits` counts what a node waits for; the waiters of node n
// are waiters[waiterStart[n]] to waiters[waiterStart[n + 1] - 1]. `named`
// tells, by id, which ids some package depends on.
struct WaitGraph
{
    std::vector<int> waits;
    std::vector<int> waiterStart;
    std::vector<int> waiters;
    std::vector<char> named;
};

// The packages after the first with the same id, by id. An id may be
// shared only by siblings with the same dependencies, as a record holds a
// package with events and children: once for its events, once as the group
// of its children. Their closures are the same, so that the rules still
// never decide between two ready packages. False for any other sharing.
bool collectSharedIds(const PackageIndex &index, std::unordered_map<int, std::vector<int>> &laterWithId)
{
    for (int position = 0; position < index.packageCount(); ++position) {
        const int id = index.idOf(position);
        const int first = index.find(id);
        if (first == position)
            continue;
        if (index.parentOf(position) != index.parentOf(first)
            || index.ownDependencies(position) != index.ownDependencies(first))
            return false;
        laterWithId[id].push_back(position);
    }
    return true;
}

// Where each scheduled package stands in the index, and the reverse: its
// number in the list for each position, -1 where none is scheduled. False
// for a package of another tree, or one scheduled twice.
bool locateScheduled(const QList<Package *> &packages, const PackageIndex &index, std::vector<int> &scheduledNumber,
                     std::vector<int> &positions)
{
    scheduledNumber.assign(size_t(index.packageCount()), -1);
    positions.assign(size_t(packages.size()), -1);
    for (int i = 0; i < packages.size(); ++i) {
        if (&packages.at(i)->index() != &index)
            return false;
        const int position = index.positionOf(packages.at(i));
        if (position < 0 || scheduledNumber[size_t(position)] >= 0)
            return false;
        scheduledNumber[size_t(position)] = i;
        positions[size_t(i)] = position;
    }
    return true;
}

// A closure waits for the package its id finds (and so for that one's
// closure), for every other scheduled package with the id, and for its
// parent's closure; a package waits for its closure.
WaitGraph buildWaitGraph(const PackageIndex &index, const std::unordered_map<int, std::vector<int>> &laterWithId,
                         const std::vector<int> &scheduledNumber)
{
    const int count = index.packageCount();
    const int nodeCount = 2 * count;
    WaitGraph graph;
    graph.waits.assign(size_t(nodeCount), 0);
    graph.waiterStart.assign(size_t(nodeCount) + 1, 0);
    graph.named.assign(size_t(index.idCount()), 0);
    const auto forEachWait = [&](auto &&wait) {
        for (int position = 0; position < count; ++position) {
            wait(position, count + position);
            for (int id : index.ownDependencies(position)) {
                graph.named[size_t(id)] = 1;
                const int found = index.find(id);
                if (found >= 0)
                    wait(count + position, found);
                const auto others = laterWithId.find(id);
                if (others == laterWithId.end())
                    continue;
                for (int other : others->second) {
                    if (scheduledNumber[size_t(other)] >= 0)
                        wait(count + position, other);
                }
            }
            if (index.parentOf(position) >= 0)
                wait(count + position, count + index.parentOf(position));
        }
    };
    forEachWait([&](int node, int awaited) {
        ++graph.waits[size_t(node)];
        ++graph.waiterStart[size_t(awaited) + 1];
    });
    for (int node = 0; node < nodeCount; ++node)
        graph.waiterStart[size_t(node) + 1] += graph.waiterStart[size_t(node)];
    graph.waiters.resize(size_t(graph.waiterStart.back()));
    std::vector<int> filled(graph.waiterStart.begin(), graph.waiterStart.end() - 1);
    forEachWait([&](int node, int awaited) { graph.waiters[size_t(filled[size_t(awaited)]++)] = node; });
    return graph;
}

// The scheduled packages that are ready, the next to run on top: the rules'
// choice among them.
class ReadyPackages
{
public:
    ReadyPackages(std::vector<char> hasDependents, std::vector<int> nameRank)
        : m_hasDependents(std::move(hasDependents))
        , m_nameRank(std::move(nameRank))
    {
    }

    bool isEmpty() const { return m_ready.empty(); }
    void add(int number)
    {
        m_ready.push({m_hasDependents[size_t(number)] != 0, m_nameRank[size_t(number)], m_sequence++, number});
    }
    int take()
    {
        const int number = m_ready.top().package;
        m_ready.pop();
        return number;
    }

private:
    struct Candidate
    {
        bool hasDependents;
        int nameRank;
        int readySequence;
        int package;
    };
    struct Later
    {
        bool operator()(const Candidate &a, const Candidate &b) const
        {
            if (a.hasDependents != b.hasDependents)
                return b.hasDependents;
            if (a.nameRank != b.nameRank)
                return b.nameRank < a.nameRank;
            return a.readySequence > b.readySequence;
        }
    };

    const std::vector<char> m_hasDependents;
    const std::vector<int> m_nameRank;
    std::priority_queue<Candidate, std::vector<Candidate>, Later> m_ready;
    int m_sequence = 0;
};

} // namespace

// The same order in time linear in the tree, for the trees that real
// products have: no dependency cycle reaches a scheduled package, and no two
// packages share an id (but for the one exception of `collectSharedIds`).
// Then the relation's first four rules never decide between two packages
// that are both ready (each would mean that one still waits for the
// other), so the earliest ready package is the one with
// dependents, then the first by name, then the one that became ready first:
// a priority queue instead of a scan of every ready package.
//
// "Ready" needs no closures either. Each package stands for two nodes of a
// graph: the package itself, which waits for its closure, and its closure,
// which waits for the packages its own dependencies find and for its
// parent's closure. A package becomes ready when everything its node reaches
// is done; packages that are not scheduled, and closures, are done as soon as
// what they reach is. Returns false, ordering nothing, for any other tree.
bool RunOrder::orderInLinearTime(const QList<Package *> &packages, QList<Package *> &ordered)
{
    if (packages.isEmpty())
        return true;
    const PackageIndex &index = packages.first()->index();
    std::unordered_map<int, std::vector<int>> laterWithId;
    std::vector<int> scheduledNumber;
    std::vector<int> positions;
    if (!index.outerClosure().empty() || !collectSharedIds(index, laterWithId)
        || !locateScheduled(packages, index, scheduledNumber, positions))
        return false;
    const int count = index.packageCount();
    WaitGraph graph = buildWaitGraph(index, laterWithId, scheduledNumber);

    std::vector<char> hasDependents(size_t(packages.size()));
    for (int number = 0; number < packages.size(); ++number)
        hasDependents[size_t(number)] = graph.named[size_t(index.idOf(positions[size_t(number)]))];
    ReadyPackages ready(std::move(hasDependents), nameRanks(packages));

    // Marks the nodes of `done` done, and those that wait only for them in
    // turn, and makes the scheduled packages that became ready ready in the
    // order of the list.
    std::vector<int> becameReady;
    const auto finish = [&](std::vector<int> &done) {
        while (!done.empty()) {
            const int node = done.back();
            done.pop_back();
            for (int i = graph.waiterStart[size_t(node)]; i < graph.waiterStart[size_t(node) + 1]; ++i) {
                const int waiter = graph.waiters[size_t(i)];
                if (--graph.waits[size_t(waiter)] != 0)
                    continue;
                if (waiter < count && scheduledNumber[size_t(waiter)] >= 0)
                    becameReady.push_back(scheduledNumber[size_t(waiter)]);
                else
                    done.push_back(waiter);
            }
        }
        std::sort(becameReady.begin(), becameReady.end());
        for (int number : becameReady)
            ready.add(number);
        becameReady.clear();
    };
    std::vector<int> done;
    for (int node = 0; node < 2 * count; ++node) {
        if (graph.waits[size_t(node)] != 0)
            continue;
        if (node < count && scheduledNumber[size_t(node)] >= 0)
            becameReady.push_back(scheduledNumber[size_t(node)]);
        else
            done.push_back(node);
    }
    finish(done);

    ordered.clear();
    ordered.reserve(packages.size());
    while (!ready.isEmpty()) {
        const int number = ready.take();
        ordered.append(packages.at(number));
        done.push_back(positions[size_t(number)]);
        finish(done);
    }
    // A scheduled package that a cycle keeps waiting.
    return ordered.size() == packages.size();
}

QList<Package *> orderForRun(const QList<Package *> &scheduled, bool uninstallMode)
{
    QList<Package *> ordered;
    if (!RunOrder::orderInLinearTime(scheduled, ordered))
        ordered = RunOrder(scheduled).order();
    if (uninstallMode)
        std::reverse(ordered.begin(), ordered.end());
    return ordered;
}
