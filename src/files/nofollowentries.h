#pragma once

#include <ctime>

#include <QByteArray>
#include <QString>

// Changes to one entry through the open folder that holds it, shared by the
// parts of the file handler.

// An entry to change: its folder, open without links on the way, and its
// name there.
struct EntryAt
{
    int folder;
    QByteArray name;
    const char *cname() const { return name.constData(); }
};

// The entry is not there, or a parent on its way is no folder.
bool isMissing(int error);

qint64 nanoseconds(const struct timespec &time);

enum class Removal { Removed, Missing, Kept, Failed };

// Removes the file or link `entry` itself, never what a link points to. An
// entry that is already gone counts as removed: after a stopped run the
// record may name a little more than is on disk. Under a removal cutoff an
// entry whose status last changed before it was not placed by us and stays.
Removal removeEntry(const EntryAt &entry, const QString &path, qint64 cutoff);

// Removes the visible contents of the folder `entry`, and with
// `hiddenToo` the hidden ones as well, walking it through folder handles:
// links are removed as links and never followed, so nothing outside the
// folder is touched. Failures are left in place silently, and so are
// entries kept under `cutoff`; the folder's own removal then fails.
// Folders are not judged by the cutoff: every entry added to one changes
// its status.
void emptyFolder(const EntryAt &entry, const QString &path, qint64 cutoff, bool hiddenToo = false);
