#pragma once

#include <QString>
#include <QStringList>

// A small notation for folder trees in tests, one entry per text:
//   "dir/"          a folder
//   "dir/a.txt=abc" a file holding "abc"
//   "dir/up->.."    a symbolic link with the target text ".."
// Paths are relative to the root; parent folders are created as needed.

// Creates the entries below `root`; false when one cannot be made.
bool buildTree(const QString &root, const QStringList &entries);

// Describes everything below `root` (hidden entries included, links not
// followed) in the same notation, sorted.
QStringList describeTree(const QString &root);

// Describes everything below `root` as describeTree does, each entry with
// what a put-back state must match: its kind, permission bits and
// modification time in nanoseconds, and a file's bytes or a link's target.
// Entries whose file name matches one of `ignoredNames` (wildcards) are left
// out, with what lies below them.
QStringList describeTreeInDetail(const QString &root, const QStringList &ignoredNames = {});

// The entries only in `before` ("- ...") and only in `after` ("+ ..."), one
// per line, for the message of a failed comparison.
QString treeDifference(const QStringList &before, const QStringList &after);
