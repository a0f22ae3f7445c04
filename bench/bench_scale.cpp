// How the selection, the install order and the run grow with the number of
// packages. Generates products in five shapes and runs the built program on
// them, then answers the selection questions in this process:
//
//   flat      N packages side by side, each with a target it creates
//   groups    the same N packages in groups of 100
//   random    N packages, each needing up to three earlier ones (no cycles)
//   chain     N/5 packages, each needing the one before ("-generate")
//   required  the same chain with its last package required, so that
//             loading selects all of it ("-generate")
//
// Every shape runs at N/10 and at N packages, end to end with "-quiet -debug"
// (a dry run: every change is only logged) in a sandbox of its own; the time
// and the peak memory are the child's, as medians of the rounds with their
// spread, and the ratio between the two sizes shows how they grow. In this
// process the random product of N packages answers `scheduledPackages` and
// `setEnabled` on 200 packages spread over it, and so do both chains.
//
// Usage: bench_scale [N] [rounds]   (default 100000 packages, 3 rounds)
// Ends with 1 when a run fails, so that a small N serves as a test.

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "benchsupport.h"
#include "installer/installer.h"

namespace {

enum class Shape { Flat, Groups, Random, Chain, RequiredChain };

const char *shapeName(Shape shape)
{
    switch (shape) {
    case Shape::Flat:
        return "flat";
    case Shape::Groups:
        return "groups";
    case Shape::Random:
        return "random";
    case Shape::Chain:
        return "chain";
    case Shape::RequiredChain:
        return "required";
    }
    return "";
}

bool isChain(Shape shape)
{
    return shape == Shape::Chain || shape == Shape::RequiredChain;
}

QByteArray packageElement(int number, const QByteArray &dependencies, bool required)
{
    const QByteArray id = "p" + QByteArray::number(number);
    return "<package id=\"" + id + "\" name=\"Package " + QByteArray::number(number)
            + "\" version=\"1.0\" default=\"true\"" + (required ? " required=\"true\"" : "") + ">" + dependencies
            + "<target create=\"true\">$(ProgramFiles)/Scale/" + id + "</target></package>\n";
}

QByteArray manifest(Shape shape, int count)
{
    std::mt19937 random(20261217);
    QByteArray xml = "<?xml version=\"1.0\"?>\n<installer>\n<product><id>scale</id><name>Scale</name>"
                     "<version>1.0</version><company>Bench</company></product>\n";
    xml.reserve(count * 160);
    for (int number = 0; number < count; ++number) {
        QByteArray dependencies;
        if (shape == Shape::Random && number > 0) {
            const int dependencyCount = int(random() % 4);
            for (int d = 0; d < dependencyCount; ++d)
                dependencies
                        += "<dependency>p" + QByteArray::number(int(random() % unsigned(number))) + "</dependency>";
        } else if (isChain(shape) && number > 0) {
            dependencies = "<dependency>p" + QByteArray::number(number - 1) + "</dependency>";
        }
        if (shape == Shape::Groups && number % 100 == 0) {
            if (number > 0)
                xml += "</package>\n";
            xml += "<package id=\"g" + QByteArray::number(number / 100) + "\" name=\"Group "
                    + QByteArray::number(number / 100) + "\">\n";
        }
        xml += packageElement(number, dependencies, shape == Shape::RequiredChain && number == count - 1);
    }
    if (shape == Shape::Groups && count > 0)
        xml += "</package>\n";
    xml += "</installer>\n";
    return xml;
}

struct Figures
{
    double seconds;
    double megabytes;
};

QString spread(const std::vector<double> &values, const char *unit)
{
    return QString::asprintf("%.2f %s (%.2f to %.2f)", values[values.size() / 2], unit, values.front(), values.back());
}

// Runs the program on a product `rounds` times; the medians, or nothing
// when a run failed.
bool runProgram(const QString &executable, const QString &work, Shape shape, int count, int rounds, Figures &median)
{
    const QString payload = work + QStringLiteral("/payload");
    QDir(work).removeRecursively();
    if (!QDir().mkpath(payload))
        return false;
    QFile file(payload + QStringLiteral("/installer.xml"));
    if (!file.open(QIODevice::WriteOnly) || file.write(manifest(shape, count)) < 0)
        return false;
    file.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *folder : {"home", "tmp", "root", "runtime"})
        QDir().mkpath(work + QLatin1Char('/') + QLatin1String(folder));
    QFile::setPermissions(work + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("HOME"), work + QStringLiteral("/home"));
    environment.insert(QStringLiteral("TMPDIR"), work + QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("INSTALLER_SYSTEM_ROOT"), work + QStringLiteral("/root"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), work + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QStringList command = isChain(shape)
            ? QStringList{executable, QStringLiteral("-generate"), QStringLiteral("-payload"), payload}
            : QStringList{executable, QStringLiteral("-quiet"), QStringLiteral("-debug"), QStringLiteral("-payload"),
                          payload};

    std::vector<double> seconds;
    std::vector<double> megabytes;
    for (int round = 0; round < rounds; ++round) {
        const Timed run = runTimed(command, environment);
        if (run.status != 0) {
            std::fprintf(stderr, "%s, %d packages: the program ended with %d\n", shapeName(shape), count, run.status);
            return false;
        }
        seconds.push_back(run.seconds);
        megabytes.push_back(run.peakKiB / 1024.0);
    }
    std::sort(seconds.begin(), seconds.end());
    std::sort(megabytes.begin(), megabytes.end());
    median = {seconds[seconds.size() / 2], megabytes[megabytes.size() / 2]};
    std::printf("  %-7s %7d packages: %s, %s\n", shapeName(shape), count, qPrintable(spread(seconds, "s")),
                qPrintable(spread(megabytes, "MB")));
    std::fflush(stdout);
    return true;
}

double milliseconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Loading, `scheduledPackages` and `setEnabled`, in this process.
bool answerSelection(const QString &work, Shape shape, int count)
{
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    qputenv("INSTALLER_SYSTEM_ROOT", QFile::encodeName(work + QStringLiteral("/root")));
    const QString path = work + QStringLiteral("/installer.xml");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(manifest(shape, count)) < 0)
        return false;
    file.close();

    std::printf("in this process, %s, %d packages\n", shapeName(shape), count);
    Installer product(false);
    QElapsedTimer timer;
    timer.start();
    try {
        if (!product.load(path))
            return false;
    } catch (const QString &message) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(message));
        return false;
    }
    std::printf("  load: %.1f ms\n", milliseconds(timer));

    std::vector<double> orders;
    int scheduled = 0;
    for (int round = 0; round < 3; ++round) {
        timer.restart();
        scheduled = product.scheduledPackages().size();
        orders.push_back(milliseconds(timer));
    }
    std::sort(orders.begin(), orders.end());
    std::printf("  scheduledPackages (%d packages): %s\n", scheduled, qPrintable(spread(orders, "ms")));

    const QList<Package *> packages = product.children();
    std::vector<double> toggles;
    for (int i = 0; i < 200; ++i) {
        Package *package = packages.at(int((qint64(i) * 7919) % packages.size()));
        const bool state = !package->isEnabled();
        timer.restart();
        package->setEnabled(state);
        toggles.push_back(milliseconds(timer));
    }
    std::sort(toggles.begin(), toggles.end());
    std::printf("  setEnabled (200 packages): %s\n", qPrintable(spread(toggles, "ms")));
    return scheduled > 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? std::max(10, QByteArray(argv[1]).toInt()) : 100000;
    const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    const QString executable = QStringLiteral(INSTALLER_BENCH_EXECUTABLE);

    bool allRan = true;
    std::printf("end to end, %d rounds: time (spread), peak memory (spread)\n", rounds);
    for (Shape shape : {Shape::Flat, Shape::Groups, Shape::Random, Shape::Chain, Shape::RequiredChain}) {
        const int large = isChain(shape) ? count / 5 : count;
        Figures small{};
        Figures big{};
        if (!runProgram(executable, work.filePath(QStringLiteral("run")), shape, large / 10, rounds, small)
            || !runProgram(executable, work.filePath(QStringLiteral("run")), shape, large, rounds, big)) {
            allRan = false;
            continue;
        }
        std::printf("  %-7s growth from %d to %d packages: time x%.1f, memory x%.1f\n", shapeName(shape), large / 10,
                    large, big.seconds / small.seconds, big.megabytes / small.megabytes);
    }
    allRan = answerSelection(work.filePath(QStringLiteral("select")), Shape::Random, count) && allRan;
    allRan = answerSelection(work.filePath(QStringLiteral("select")), Shape::Chain, count / 5) && allRan;
    allRan = answerSelection(work.filePath(QStringLiteral("select")), Shape::RequiredChain, count / 5) && allRan;
    return allRan ? 0 : 1;
}
