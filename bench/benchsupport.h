#pragma once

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
