#pragma once

#include <functional>

#include <sys/types.h>

class NoFollowFolders;
class QByteArray;
class QString;
class QStringList;

// The record is read by root and says what root removes: its folders and
// files are writable by their owner alone, whatever the umask of the caller.
constexpr mode_t recordFolderMode = 0755;
constexpr mode_t recordFileMode = 0644;

// Writes `bytes` to `path` aside and puts the file in place only when it is
// complete, so that a full disk or a kill leaves the previous file whole
// instead of a cut-off one. The file gets `recordFileMode`. False when the
// file could not be written.
bool writeFileWhole(const QString &path, const QByteArray &bytes);
// The same for the entry `name` of the folder open as `folder`.
bool writeFileWholeAt(int folder, const QString &name, const QByteArray &bytes);
// The same, only where no entry has that name: false with errno EEXIST when
// one has.
bool writeNewFileWholeAt(int folder, const QString &name, const QByteArray &bytes);

// The folder `name` below the folder open as `parent`, made with
// `recordFolderMode` when it is missing, opened without following a link;
// -1 with errno set when it cannot be made or is no folder.
int makeRecordFolderAt(int parent, const QString &name);

// Makes the folders `names` (each below the one before) below the folder open
// as `parent`, where the first of them is missing, and lets `fill` put files
// into the deepest before they appear: they are made in the private
// temporary folder and moved into place whole when it lies on the same file
// system, so that a kill never leaves the folders without their files. False,
// with errno set, when they cannot be made or `fill` fails; EEXIST when
// another process made the first folder meanwhile.
bool makeRecordFoldersWhole(int parent, const QStringList &names, const std::function<bool(int deepest)> &fill);

// Opens through `folders` the deepest folder on the way to the absolute
// `folder` that is there, and sets `missing` to the names below it that are
// not; the descriptor belongs to `folders`. -1 with errno set when it cannot
// be opened; throws the message of a link on the way.
int openDeepestFolder(NoFollowFolders &folders, const QString &folder, QStringList &missing);

// Removes from the folder open as `folder` what a kill left of writing the
// files `names` whole: the files beside them that were never put in place.
// Only while nobody else writes them (under the run lock).
void removeUnfinishedWritesAt(int folder, const QStringList &names);

// Makes a folder's entries durable: a renamed file is only on the disk once
// its folder is.
void syncFolder(const QString &path);
void syncFolderAt(int folder);
