#pragma once

#include <vector>

#include <QList>
#include <QString>

class Event;
class Package;

// The events of one package that a run performs, in their order, and
// whether they remove an installed package (of the record, or of the
// product in uninstall mode) rather than install one.
struct ScheduledWork
{
    Package *package;
    QList<Event *> events;
    bool removes;
};

// Events of a package that the workers may run side by side, and how: the
// events up to `end`, each in a folder group that one worker takes in
// order, or in none (-1) for a folder the run thread makes or removes
// itself. A stage that is not `sideBySide` runs one event after the other.
struct Stage
{
    int end = 0;
    bool sideBySide = false;
    std::vector<int> groups;
};

// The events from `first` on that the workers may install side by side:
// copies whose places lie apart, grouped by the folder they write into,
// and the folders made for them, which the run thread makes in their turn.
// A stage that order could change runs one event after the other instead:
// a place inside another (a file copied into a folder that another copy
// places whole, the same file twice), a copy from a place of the stage, or
// into a folder that a copy of the stage reads, a copy onto a folder made
// in the stage, or a folder made where a copy before it, still running, may
// write (into a folder that nothing made first in this stage). The paths
// are worked out on up to `threads` threads.
Stage installStage(const ScheduledWork &item, int first, int threads);

// The removals from `first` on that the workers may run side by side:
// files and links of places apart, grouped by their folder, and folders
// removed, each of which the run thread removes once everything before it
// is gone (what lay in it comes first, in the reverse order of installing).
// A stage that order could change runs one removal after the other
// instead: the same place twice, or a removal inside a folder removed
// before it, or inside a folder that a place removes whole.
Stage removalStage(const ScheduledWork &item, int first, int threads);

// The folder that the clean absolute `path` lies in.
QString folderOf(const QString &path);
