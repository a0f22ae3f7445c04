#pragma once

#include <random>

#include <QProcessEnvironment>
#include <QStringList>

struct Timed
{
    double seconds = 0;
    long peakKiB = 0;
    // The exit code; -1 when the program could not start or did not exit.
    int status = -1;
};

// Runs a program and waits for it; the time and the peak memory are the
// child's alone.
Timed runTimed(const QStringList &command, const QProcessEnvironment &environment);

// A file of `size` random bytes from `random`.
bool writeRandomFile(const QString &path, qint64 size, std::mt19937_64 &random);
// 20 top folders of 20 sub-folders each (420 folders), 50 files of 1 to
// 16 KiB in every sub-folder: 20,000 files.
bool makeSmallTree(const QString &tree);
// A manifest in `payload` whose one package installs its "tree" folder
// through content expansion, and the icon it needs.
bool writeManifest(const QString &payload);
