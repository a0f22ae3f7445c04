/*
 * Puts the packages of one run in the order they are performed. The constructor turns each
 * package's closure and dependents, read from its index, into flat byte tables over the ids of
 * this run, so that order() needs no index. order() then places packages one by one, picking by
 * comesBefore() among those whose needs are already placed, and falls back to all that are left
 * when a cycle blocks every one. An uninstall takes the finished order reversed.
 */
#include "runorder.h"

#include <algorithm>
#include <vector>

#include <QHash>
#include <QString>

#include "product/package.h"
#include "product/packageindex.h"

class RunOrder
{
public:
    explicit RunOrder(const QList<Package *> &packages);

    QList<Package *> order() const;

private:
    bool comesBefore(int first, int second) const;
    // Both arguments are positions in m_packages; `named` is turned into its id, so packages
    // sharing an id get the same answer.
    bool closureNames(int package, int named) const { return bit(m_closureNames, package, named); }
    bool dependentsName(int package, int named) const { return bit(m_dependentsNames, package, named); }
    // One row per package, one column per local id: with 3 ids, package 2 and local id 1 meet at
    // byte 2 * 3 + 1 = 7.
    bool bit(const std::vector<char> &bits, int package, int named) const
    {
        return bits[size_t(package) * m_localIds.size() + size_t(m_localIdOf[named])] != 0;
    }

    QList<Package *> m_packages;
    // The distinct ids of the scheduled packages, numbered locally.
    std::vector<QString> m_localIds;
    // Indexed by position in m_packages. Two packages with the same id hold the same number here.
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
            // Stays -1 for ids of the index that no scheduled package has; the loops below skip
            // those.
            std::vector<int> local(size_t(index.idCount()), -1);
            for (size_t l = 0; l < localCount; ++l) {
                const int number = index.idNumber(m_localIds[l]);
                if (number >= 0)
                    local[size_t(number)] = int(l);
            }
            translation = translations.insert(&index, std::move(local));
        }
        // The closure is looked up by the package's position in its index, the dependents by the
        // number of its id.
        const int position = index.positionOf(package);
        for (int id : index.closure(position)) {
            if (translation.value()[size_t(id)] >= 0)
                m_closureNames[i * localCount + size_t(translation.value()[size_t(id)])] = 1;
        }
        const std::vector<int> &dependents = index.dependents(index.idOf(position));
        // Taken from the unfiltered list, so a dependent outside this run counts as well.
        m_hasDependents[i] = !dependents.empty();
        for (int id : dependents) {
            if (translation.value()[size_t(id)] >= 0)
                m_dependentsNames[i * localCount + size_t(translation.value()[size_t(id)])] = 1;
        }
    }
}

// The rules work pair by pair and are not transitive: A may precede B because B's closure names A,
// B precede C by name, and C precede A by name. That serves the linear scan in order(), but not
// std::sort.
bool RunOrder::comesBefore(int first, int second) const
{
    // Two packages that name each other give false in both directions, which makes them a tie.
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
    // The reverse of m_localIdOf; a list for each id, because several packages may share one.
    std::vector<std::vector<int>> packagesWithId(m_localIds.size());
    for (int i = 0; i < count; ++i)
        packagesWithId[size_t(m_localIdOf[size_t(i)])].push_back(i);

    // A package waits for every package its closure names, except one that
    // names it in turn (a cycle, where neither can wait for the other).
    std::vector<std::vector<int>> waiting(static_cast<size_t>(count));
    // Counts how often a package stands in the `waiting` lists. Each push there needs its
    // increment here, or the package becomes ready too early or not at all. If A's closure names B
    // and C, and B's names C, the counts are A 2, B 1, C 0, and the order becomes C, B, A.
    std::vector<int> unplacedNeeds(size_t(count), 0);
    for (int package = 0; package < count; ++package) {
        for (size_t local = 0; local < m_localIds.size(); ++local) {
            if (!m_closureNames[size_t(package) * m_localIds.size() + local])
                continue;
            for (int needed : packagesWithId[local]) {
                // A closure that names the package's own id must not make it wait for itself.
                if (needed != package && !closureNames(needed, package)) {
                    waiting[size_t(needed)].push_back(package);
                    ++unplacedNeeds[size_t(package)];
                }
            }
        }
    }

    std::vector<int> ready;
    // Needed for cycles, where a package is placed while its count is still above zero.
    std::vector<char> placed(size_t(count), 0);
    for (int package = 0; package < count; ++package) {
        if (unplacedNeeds[size_t(package)] == 0)
            ready.push_back(package);
    }

    QList<Package *> ordered;
    ordered.reserve(count);
    // Each round places exactly one package, so the loop ends even when cycles remain.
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
            // Only a strictly better candidate replaces the best one, so on a tie the one listed
            // earlier stays.
            if (comesBefore(candidates[i], candidates[best]))
                best = i;
        }
        const int chosen = candidates[best];
        // Finds nothing to erase when the choice came from the cycle fallback, as `ready` was
        // empty then.
        ready.erase(std::remove(ready.begin(), ready.end(), chosen), ready.end());
        placed[size_t(chosen)] = 1;
        ordered.append(m_packages.at(chosen));
        for (int waiter : waiting[size_t(chosen)]) {
            // The count of a package placed out of a cycle can still drop to zero later. Without
            // the check on `placed` it would be added a second time and, since the loop stops at
            // `count`, push another package out of the result.
            if (--unplacedNeeds[size_t(waiter)] == 0 && !placed[size_t(waiter)])
                ready.push_back(waiter);
        }
    }
    return ordered;
}

QList<Package *> orderForRun(const QList<Package *> &scheduled, bool uninstallMode)
{
    QList<Package *> ordered = RunOrder(scheduled).order();
    // Reversed, a package goes before those its closure names, so it is removed while they are
    // still there, cycles aside.
    if (uninstallMode)
        std::reverse(ordered.begin(), ordered.end());
    return ordered;
}
