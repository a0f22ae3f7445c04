// Builds a product of 2,000 packages in groups, each depending on up to three
// earlier packages, and times the dependency index, toggling a package and the
// install order.

#include <cstdio>
#include <random>

#include <QElapsedTimer>
#include <QList>

#include "model/package.h"
#include "model/product.h"
#include "run/runorder.h"

namespace {

// Gives every package the same non-null event pointer without building an event. It is the address
// of a single static byte, so it may be stored and counted, but reading, calling or deleting
// through it would be undefined.
Event *placeholderEvent()
{
    static char storage;
    return reinterpret_cast<Event *>(&storage);
}

double milliseconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

// The phases share one product and depend on their order: each starts from the selection the one
// before left, and the change to the tree comes last.
static void run(bool threeEach)
{
    const int groupCount = 100;
    const int packagesPerGroup = 20;
    // Seeded anew in each call, so a run repeats the same graph and the same choice of toggled
    // packages.
    std::mt19937 random(2024);

    Product product(false);
    product.setId(QStringLiteral("product"));
    QList<Package *> leaves;
    QElapsedTimer timer;
    timer.start();
    for (int g = 0; g < groupCount; ++g) {
        auto *group = new Package;
        group->setId(QStringLiteral("group%1").arg(g));
        group->setName(group->id());
        product.appendChild(group);
        for (int p = 0; p < packagesPerGroup; ++p) {
            auto *package = new Package;
            package->setId(QStringLiteral("package%1").arg(leaves.size()));
            package->setName(package->id());
            package->appendEvent(placeholderEvent());
            package->setRequired(leaves.size() % 97 == 0);
            QStringList dependencies;
            // The package joins `leaves` only after its dependencies are drawn, so it can name
            // only earlier ones and no cycle arises. Draws may repeat: with three each, the second
            // package names the first one three times.
            const int dependencyCount = leaves.isEmpty() ? 0 : threeEach ? 3 : int(random() % 4);
            for (int d = 0; d < dependencyCount; ++d)
                dependencies.append(leaves.at(int(random() % unsigned(leaves.size())))->id());
            package->setDependencies(dependencies);
            group->appendChild(package);
            leaves.append(package);
        }
    }
    // The count includes the groups: 100 times 21 is 2,100.
    std::printf("%s\npackages: %d (%d groups)\n",
                threeEach ? "each package depends on three earlier ones"
                          : "each package depends on zero to three earlier ones",
                groupCount * (packagesPerGroup + 1), groupCount);
    std::printf("build tree: %.1f ms\n", milliseconds(timer));

    // Runs before the first `setEnabled`, so the cost of building the index falls into this figure
    // and not into the toggles below.
    timer.restart();
    qint64 closureSizes = 0;
    int largestClosure = 0;
    for (Package *leaf : leaves) {
        const int size = leaf->dependencyClosure().size();
        closureSizes += size;
        largestClosure = qMax(largestClosure, size);
    }
    std::printf("index and all closures: %.1f ms (closure size: mean %.0f, largest %d)\n", milliseconds(timer),
                double(closureSizes) / leaves.size(), largestClosure);

    // Toggle the last packages, which have the largest closures, on and off
    // from an empty selection, then toggle packages in a fuller selection.
    double slowest = 0;
    double total = 0;
    int toggles = 0;
    // Times only the `setEnabled` call and adds it to the shared totals, which have to be reset
    // before each new phase.
    auto toggle = [&](Package *package, bool state) {
        timer.restart();
        package->setEnabled(state);
        const double elapsed = milliseconds(timer);
        slowest = qMax(slowest, elapsed);
        total += elapsed;
        ++toggles;
    };
    // Takes packages 1999 down to 1980, each on and then off, which makes 40 toggles.
    for (int i = 0; i < 20; ++i) {
        Package *package = leaves.at(leaves.size() - 1 - i);
        toggle(package, true);
        toggle(package, false);
    }
    std::printf("toggle from an empty selection: mean %.2f ms, slowest %.2f ms (%d toggles)\n", total / toggles,
                slowest, toggles);

    // Prepares the selection untimed, enabling packages 0, 3, 6 up to 1998.
    for (int i = 0; i < leaves.size(); i += 3)
        leaves.at(i)->setEnabled(true);
    slowest = total = 0;
    toggles = 0;
    for (int i = 0; i < 40; ++i) {
        // A package may be drawn more than once; it is then flipped back, as the new state comes
        // from its current flag.
        Package *package = leaves.at(int(random() % unsigned(leaves.size())));
        toggle(package, !package->enabledFlag());
    }
    std::printf("toggle in a third-selected product: mean %.2f ms, slowest %.2f ms (%d toggles)\n", total / toggles,
                slowest, toggles);

    timer.restart();
    product.setEnabled(true);
    std::printf("select the whole product: %.1f ms\n", milliseconds(timer));

    // Scheduling and ordering are timed apart and added up for the install order, so the share of
    // each can be read from the line.
    timer.restart();
    const QList<Package *> scheduled = product.scheduledPackages();
    const double scheduling = milliseconds(timer);
    timer.restart();
    const QList<Package *> ordered = orderForRun(scheduled, false);
    std::printf("install order of %d packages: %.1f ms (scheduling %.1f ms)\n", ordered.size(),
                milliseconds(timer) + scheduling, scheduling);

    // Changes the tree before the timer restarts, so the figure holds the rebuilding of the index
    // and one toggle, but not the change itself.
    leaves.first()->appendDependency(QString());
    timer.restart();
    leaves.last()->setEnabled(false);
    std::printf("toggle after a change to the tree (index rebuilt): %.1f ms\n\n", milliseconds(timer));
}

int main()
{
    run(false);
    run(true);
    return 0;
}
