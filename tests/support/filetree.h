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
