// Installs and uninstalls two generated payloads with the built program and
// compares the times with what the system's own tools take for the same
// tree on the same disk:
//
//   small: 20,000 files of 1 to 16 KiB in about 400 nested folders
//   large: 20 files of 50 MiB
//
// The install ("-quiet", through content expansion into a staging system
// root), with the default number of threads and with "-jobs 1", is
// compared with `cp -a` of the payload tree, the uninstall (through the
// installed-state record) with `rm -rf` of the copy. Every step starts after
// `sync`; with the large files its time includes a `sync` after it. The
// three sides take turns going first over several rounds. The peak memory of an install is
// the child's maximum resident set.
//
// Usage: bench_install [work folder] [rounds]
// The work folder defaults to bench-data in the build folder; it needs
// about 2.5 GB free, and is emptied at the start and at the end.

#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStorageInfo>

#include "benchsupport.h"

namespace {

void sync()
{
    runTimed({QStringLiteral("sync")}, QProcessEnvironment::systemEnvironment());
}

bool makeLargeTree(const QString &tree)
{
    std::mt19937_64 random(50);
    if (!QDir().mkpath(tree))
        return false;
    for (int file = 0; file < 20; ++file) {
        if (!writeRandomFile(QStringLiteral("%1/large%2.dat").arg(tree).arg(file, 2, 10, QLatin1Char('0')),
                             qint64(50) << 20, random))
            return false;
    }
    return true;
}

struct Figures
{
    // Ours with the default number of threads and with one, and the
    // system's tools.
    std::vector<double> install, installSerial, copy, uninstall, uninstallSerial, remove;
    long installPeakKiB = 0;
    bool failed = false;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QString spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? QString() : QString::asprintf("%.3f to %.3f", values.front(), values.back());
}

Figures measure(const QString &work, const QString &installer, int rounds, bool syncAfter)
{
    // With `syncAfter`, the seconds of a run include the `sync` after it,
    // which writes out what the run left in the page cache: large files are
    // copied once they are on the disk.
    const auto withSync = [syncAfter](const Timed &run) {
        QElapsedTimer timer;
        timer.start();
        if (syncAfter)
            sync();
        return run.seconds + (syncAfter ? double(timer.nsecsElapsed()) / 1e9 : 0.0);
    };
    Figures figures;
    const QString payload = work + QStringLiteral("/payload");
    const QString root = work + QStringLiteral("/root");
    const QString copied = work + QStringLiteral("/copy");
    const QString record = root + QStringLiteral("/Library/Application Support/Bench/.installer/com.bench.payload");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), work + QStringLiteral("/home"));
    environment.insert(QStringLiteral("TMPDIR"), work + QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("INSTALLER_SYSTEM_ROOT"), root);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), work + QStringLiteral("/runtime"));
    QDir().mkpath(work + QStringLiteral("/runtime"));
    QFile::setPermissions(work + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(work + QStringLiteral("/home"));
    QDir().mkpath(work + QStringLiteral("/tmp"));
    QDir().mkpath(copied);
    const QProcessEnvironment plain = QProcessEnvironment::systemEnvironment();

    const auto ours = [&](const QStringList &jobs, std::vector<double> &installs, std::vector<double> &uninstalls) {
        sync();
        const Timed install = runTimed(QStringList{installer, QStringLiteral("-quiet")} + jobs
                                               + QStringList{QStringLiteral("-payload"), payload},
                                       environment);
        installs.push_back(withSync(install));
        figures.installPeakKiB = std::max(figures.installPeakKiB, install.peakKiB);
        if (install.status != 0 || !QFileInfo::exists(record + QStringLiteral("/install.xml")))
            figures.failed = true;
        sync();
        const Timed uninstall = runTimed(
                QStringList{record + QStringLiteral("/Installer.app/Contents/MacOS/Installer"),
                            QStringLiteral("-quiet"), QStringLiteral("-uninstall")}
                        + jobs + QStringList{QStringLiteral("-data"), record + QStringLiteral("/install.xml")},
                environment);
        uninstalls.push_back(withSync(uninstall));
        if (uninstall.status != 0 || QFileInfo::exists(root + QStringLiteral("/Applications/Bench/tree")))
            figures.failed = true;
    };
    const auto theirs = [&] {
        sync();
        figures.copy.push_back(withSync(runTimed({QStringLiteral("cp"), QStringLiteral("-a"),
                                                  payload + QStringLiteral("/tree"), copied + QStringLiteral("/tree")},
                                                 plain)));
        sync();
        figures.remove.push_back(withSync(
                runTimed({QStringLiteral("rm"), QStringLiteral("-rf"), copied + QStringLiteral("/tree")}, plain)));
    };
    const auto parallel = [&] { ours({}, figures.install, figures.uninstall); };
    const auto serial = [&] {
        ours({QStringLiteral("-jobs"), QStringLiteral("1")}, figures.installSerial, figures.uninstallSerial);
    };
    // Each side goes first, second and third in turn.
    const std::vector<std::function<void()>> sides{parallel, serial, theirs};
    for (int round = 0; round < rounds; ++round) {
        for (size_t side = 0; side < sides.size(); ++side)
            sides[(size_t(round) + side) % sides.size()]();
    }
    return figures;
}

void report(const char *name, const Figures &figures)
{
    const double copy = median(figures.copy), remove = median(figures.remove);
    std::printf("%s%s\n", name, figures.failed ? "  (A RUN FAILED: figures not valid)" : "");
    std::printf("  cp -a               %7.3f s (%s)\n", copy, qPrintable(spread(figures.copy)));
    std::printf("  install             %7.3f s (%s)  ratio %.2f\n", median(figures.install),
                qPrintable(spread(figures.install)), median(figures.install) / copy);
    std::printf("  install, -jobs 1    %7.3f s (%s)  ratio %.2f\n", median(figures.installSerial),
                qPrintable(spread(figures.installSerial)), median(figures.installSerial) / copy);
    std::printf("  rm -rf              %7.3f s (%s)\n", remove, qPrintable(spread(figures.remove)));
    std::printf("  uninstall           %7.3f s (%s)  ratio %.2f\n", median(figures.uninstall),
                qPrintable(spread(figures.uninstall)), median(figures.uninstall) / remove);
    std::printf("  uninstall, -jobs 1  %7.3f s (%s)  ratio %.2f\n", median(figures.uninstallSerial),
                qPrintable(spread(figures.uninstallSerial)), median(figures.uninstallSerial) / remove);
    std::printf("  peak memory of an install: %.1f MB\n", figures.installPeakKiB / 1024.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const QString work = QDir(arguments.value(1, QStringLiteral(INSTALLER_BENCH_WORK_DIR))).absolutePath();
    const int rounds = arguments.value(2, QStringLiteral("3")).toInt();
    const QString installer = QStringLiteral(INSTALLER_BENCH_EXECUTABLE);

    QDir(work).removeRecursively();
    if (!QDir().mkpath(work)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(work));
        return 1;
    }
    const QStorageInfo storage(work);
    std::printf("work folder %s (%.1f GB free), %d rounds, medians\n", qPrintable(work), storage.bytesAvailable() / 1e9,
                rounds);
    if (storage.bytesAvailable() < qint64(3) << 30) {
        std::fprintf(stderr, "not enough room in %s\n", qPrintable(work));
        return 1;
    }

    const struct
    {
        const char *name;
        bool (*make)(const QString &);
        bool syncAfter;
    } payloads[] = {
            {"small files (20,000 of 1-16 KiB in 420 folders)", makeSmallTree, false},
            {"large files (20 of 50 MiB), each step with a sync after it", makeLargeTree, true},
    };
    int status = 0;
    for (const auto &payload : payloads) {
        const QString folder
                = work + QStringLiteral("/") + QString::fromLatin1(payload.name).section(QLatin1Char(' '), 0, 0);
        if (!payload.make(folder + QStringLiteral("/payload/tree"))
            || !writeManifest(folder + QStringLiteral("/payload"))) {
            std::fprintf(stderr, "cannot generate the payload in %s\n", qPrintable(folder));
            return 1;
        }
        const Figures figures = measure(folder, installer, rounds, payload.syncAfter);
        report(payload.name, figures);
        if (figures.failed)
            status = 1;
        QDir(folder).removeRecursively();
    }
    QDir(work).removeRecursively();
    return status;
}
