#pragma once

#include <QList>

class Package;

// Puts scheduled packages in the order in which the install run handles them.
//
// A package comes before another when the other's dependency closure names
// it, or, failing that, when the other's dependents name it; between
// unrelated packages, one that others depend on comes first, and the rest go
// by name. In uninstall mode the order is reversed, so that a package is
// removed before what it needs.
//
// That relation is not always a consistent ordering (dependency chains can
// contradict the name rule), so no comparison sort is used: packages are
// placed one by one, each time the earliest, by the relation, of those whose
// dependencies are already placed. When the relation is consistent this is
// exactly the sorted order; otherwise it still ends, and still places every
// package after the packages its closure names (unless they also need it).
QList<Package *> orderForRun(const QList<Package *> &scheduled, bool uninstallMode);
