#pragma once

#include <functional>

#include <QString>
#include <QVector>

class Sandbox;

// One row of the trust table: a scenario run end to end against the real
// program in a fresh sandbox, as a user, a careless administrator or an
// attacker would, checking what must hold afterwards with QVERIFY/QCOMPARE.
struct TrustCase
{
    const char *name;
    std::function<void(const Sandbox &)> scenario;
};

// The rows, by what they are about; each group lives in a file of its own.
QVector<TrustCase> placementCases(); // modes of what root places, whole-folder copies, moving aside
QVector<TrustCase> recordCases(); // the record: its modes, links, the run lock, identity, cleanup
QVector<TrustCase> startupCases(); // signals, options, relaunch, the log, the wizard's end
QVector<TrustCase> durabilityCases(); // what reaches the disk before the record says complete
