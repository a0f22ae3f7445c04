// Loading a large manifest and answering the selection questions on it.
//
// Generates a product of 2,000 packages in groups, each depending on up to
// three earlier packages, with 50,000 events in all, and prints how long
// `Installer::load`, one `setEnabled` toggle and the install order
// (`scheduledPackages`) take, against the goals of 1 s, 10 ms and 100 ms.

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#include "installer/installer.h"

namespace {

// The counts belong together: 100 groups of 20 make 2,000 packages, and 50,000 events over them
// give exactly 25 each. Keep the event count a multiple of the package count, since the share of
// each package is an integer division and a remainder would not be written, though the printed
// total would still include it.
const int groupCount = 100;
const int packagesPerGroup = 20;
const int packageCount = groupCount * packagesPerGroup;
const int eventCount = 50000;

// `event` is the running number over the whole manifest, not the position within the package. Its
// remainder by 5 picks the kind, so the 25 consecutive events of a package hold five of each kind.
void writeEvent(QXmlStreamWriter &writer, int package, int event)
{
    // Package 3 with event 77 gives "p3/file77". As the event number never repeats, no two events
    // share a path.
    const QString stem = QStringLiteral("p%1/file%2").arg(package).arg(event);
    switch (event % 5) {
    case 0:
        writer.writeStartElement(QStringLiteral("copyFile"));
        writer.writeTextElement(QStringLiteral("source"), stem);
        writer.writeTextElement(QStringLiteral("dest"), QStringLiteral("$(ProgramFiles)/Bench/") + stem);
        writer.writeEndElement();
        break;
    case 1:
        writer.writeStartElement(QStringLiteral("createFolder"));
        writer.writeAttribute(QStringLiteral("cleanup"), QStringLiteral("true"));
        writer.writeCharacters(QStringLiteral("$(ProgramFiles)/Bench/") + stem);
        writer.writeEndElement();
        break;
    case 2:
        writer.writeStartElement(QStringLiteral("createLink"));
        writer.writeAttribute(QStringLiteral("type"), QStringLiteral("symlink"));
        writer.writeTextElement(QStringLiteral("source"), QStringLiteral("$(ProgramFiles)/Bench/") + stem);
        writer.writeTextElement(QStringLiteral("dest"), QStringLiteral("$(HOME)/") + stem);
        writer.writeEndElement();
        break;
    case 3:
        writer.writeTextElement(QStringLiteral("deleteLink"), QStringLiteral("$(HOME)/old/") + stem);
        break;
    // Reached for a remainder of 4, the only one left, as event numbers start at 0 and only grow.
    default:
        writer.writeStartElement(QStringLiteral("run"));
        writer.writeStartElement(QStringLiteral("install"));
        writer.writeTextElement(QStringLiteral("command"), QStringLiteral("/usr/bin/true"));
        writer.writeTextElement(QStringLiteral("args"), stem);
        writer.writeEndElement();
        writer.writeEndElement();
        break;
    }
}

// Returns false when the file cannot be opened or a write failed. The file closes on return, so
// the caller can then read its size and load it by path.
bool writeManifest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The fixed seed gives the same dependencies on each run, which keeps times comparable between
    // builds. The numbers are reduced with `%` instead of a library distribution, whose results
    // may differ between standard libraries.
    std::mt19937 random(20240601);
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("installer"));
    writer.writeStartElement(QStringLiteral("product"));
    writer.writeTextElement(QStringLiteral("id"), QStringLiteral("bench"));
    writer.writeTextElement(QStringLiteral("name"), QStringLiteral("Bench"));
    writer.writeTextElement(QStringLiteral("version"), QStringLiteral("1.0"));
    writer.writeEndElement();

    int written = 0;
    for (int group = 0; group < groupCount; ++group) {
        writer.writeStartElement(QStringLiteral("package"));
        writer.writeAttribute(QStringLiteral("id"), QStringLiteral("g%1").arg(group));
        writer.writeAttribute(QStringLiteral("name"), QStringLiteral("Group %1").arg(group));
        for (int member = 0; member < packagesPerGroup; ++member) {
            // Numbers run on across the groups, so member 5 of group 3 is package 65. Dependencies
            // can therefore name packages of other groups.
            const int package = group * packagesPerGroup + member;
            writer.writeStartElement(QStringLiteral("package"));
            writer.writeAttribute(QStringLiteral("id"), QStringLiteral("p%1").arg(package));
            writer.writeAttribute(QStringLiteral("name"), QStringLiteral("Package %1").arg(package));
            writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1.%1").arg(package % 7));
            // Packages 0, 3, 6 up to 1998 are on by default, 667 in all, and the multiples of 97
            // up to 1940 are required, 21 in all.
            if (package % 3 == 0)
                writer.writeAttribute(QStringLiteral("default"), QStringLiteral("true"));
            if (package % 97 == 0)
                writer.writeAttribute(QStringLiteral("required"), QStringLiteral("true"));
            // The first package has nothing before it to depend on, and a remainder by zero would
            // be undefined.
            if (package > 0) {
                const int dependencyCount = int(random() % 4);
                for (int d = 0; d < dependencyCount; ++d) {
                    // The result is always below `package`, so no package needs itself or a later
                    // one and the graph has no cycles. The same number can be drawn twice: package
                    // 1 can only name p0, up to three times.
                    const int earlier = int(random() % unsigned(package));
                    writer.writeTextElement(QStringLiteral("dependency"), QStringLiteral("p%1").arg(earlier));
                }
            }
            writer.writeStartElement(QStringLiteral("events"));
            const int events = eventCount / packageCount;
            for (int event = 0; event < events; ++event)
                writeEvent(writer, package, written++);
            writer.writeEndElement();
            writer.writeEndElement();
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    // The writer remembers a failed write, so one check at the end covers all the calls above.
    return !writer.hasError();
}

// Keeps fractions of a millisecond, which whole milliseconds would round away for a quick toggle.
double milliseconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// A missed goal is only printed; it does not change the exit status.
void report(const char *what, double measured, double goal)
{
    std::printf("%-34s %10.2f ms   goal < %6.0f ms   %s\n", what, measured, goal, measured < goal ? "met" : "MISSED");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // Removes the folder and the manifest in it when `main` returns. It is declared before
    // `product`, so it outlives it.
    QTemporaryDir sandbox;
    if (!sandbox.isValid())
        return 1;
    // The record lookup at load time must not see the machine's own folders.
    qputenv("INSTALLER_SYSTEM_ROOT", sandbox.filePath(QStringLiteral("root")).toLocal8Bit());

    const QString manifest = sandbox.filePath(QStringLiteral("installer.xml"));
    if (!writeManifest(manifest)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(manifest));
        return 1;
    }
    std::printf("manifest: %d packages in %d groups, %d events, %lld bytes\n", packageCount, groupCount, eventCount,
                static_cast<long long>(QFile(manifest).size()));

    QElapsedTimer timer;
    Installer product(false);
    // Started after the constructor, so the figure covers `load` alone.
    timer.start();
    try {
        product.load(manifest);
    } catch (const QString &message) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(message));
        return 1;
    }
    const double loadTime = milliseconds(timer);

    int events = 0;
    int leaves = 0;
    QList<Package *> leafPackages;
    // Walks the tree with a list used as a stack instead of recursion. Events are summed over
    // groups and leaves alike, but only packages without children are kept for toggling. The
    // printed totals can be checked against the 2,000 packages and 50,000 events written.
    QList<Package *> pending = product.children();
    while (!pending.isEmpty()) {
        Package *package = pending.takeLast();
        events += package->events().size();
        if (package->children().isEmpty())
            leafPackages.append(package);
        pending += package->children();
    }
    leaves = leafPackages.size();
    std::printf("loaded: %d leaves, %d events\n", leaves, events);
    report("load", loadTime, 1000);

    // Toggle packages spread over the tree: the first answer may build the
    // dependency index, the later ones reuse it.
    std::vector<double> toggles;
    for (int i = 0; i < 200; ++i) {
        // 7919 shares no factor with 2,000, so the 200 steps hit 200 different leaves: 0, 1919,
        // 1838, 1757 and so on.
        Package *package = leafPackages.at((i * 7919) % leaves);
        // Read before the timer restarts, so only `setEnabled` is measured. Nothing is switched
        // back, so each toggle works on the selection the earlier ones left.
        const bool state = !package->isEnabled();
        timer.restart();
        package->setEnabled(state);
        toggles.push_back(milliseconds(timer));
    }
    // Must be taken before the sort, which loses the order in which the toggles ran.
    const double firstToggle = toggles.front();
    std::sort(toggles.begin(), toggles.end());
    report("setEnabled, first toggle", firstToggle, 10);
    report("setEnabled, median of 200", toggles[toggles.size() / 2], 10);
    report("setEnabled, slowest of 200", toggles.back(), 10);

    // The order is computed for the selection left by the 200 toggles, not for the defaults of the
    // manifest.
    timer.restart();
    const QList<Package *> order = product.scheduledPackages();
    const double orderTime = milliseconds(timer);
    std::printf("scheduled: %d packages\n", int(order.size()));
    report("scheduledPackages (install order)", orderTime, 100);
    return 0;
}
