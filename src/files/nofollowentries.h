#pragma once

#include <functional>

#include <dirent.h>

#include <QByteArray>
#include <QString>

// Changes to one entry through the open folder that holds it: the entry's
// own name is never followed when it is a link. Whose the entry is, and
// whether it may go, is for the caller to decide.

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

// What became of an entry to remove; `Kept` when its caller chose to keep it.
enum class Removal { Removed, Missing, Kept, Failed };

// Removes the file or link `entry` itself, never what a link points to. An
// entry that is already gone counts as removed: after a stopped run the
// record may name a little more than is on disk.
Removal removeEntry(const EntryAt &entry);

// Hands each entry of the folder `entry` but "." and ".." to `visit`, with
// the folder open as `listed`, until `visit` returns false; a link at
// `entry` is not followed. False when the folder cannot be opened.
bool forEachEntry(const EntryAt &entry, const std::function<bool(int listed, const struct dirent &child)> &visit);

enum class HiddenEntries { Spared, Removed };

// Removes the contents of the folder `entry`, the hidden ones only when
// asked, walking it through folder handles: a link is never followed, so
// nothing outside the folder is touched. Every file and link found is handed
// to `removeFile` as an entry of its open folder; the folders in it are
// emptied the same way and removed. What stays (a failure, a file that
// `removeFile` kept) stays silently, with the folders that hold it; the
// folder's own removal then fails.
void emptyFolder(const EntryAt &entry, const QString &path, HiddenEntries hidden,
                 const std::function<void(const EntryAt &file, const QString &filePath)> &removeFile);
