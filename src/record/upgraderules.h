#pragma once

#include <QStringList>

class Package;
class Product;

// How the packages of a manifest meet those of the record of what is
// installed (`Product::installedProduct`): which versions a run replaces,
// which recorded packages a new install makes redundant, and which
// packages the user declined and keeps out.

// After the record is read: a newer version of a recorded package is
// selected to replace it, an incomplete one to be installed again, a
// current one is kept, and the packages the user declined stay out.
void reconcileWithRecord(Product *product);

// Marks which installed packages of the record the run removes: those that
// a package about to be installed replaces.
void removeOnlyReplacedVersions(Product *product);

// Whether a complete install of `current` makes the recorded `installed`,
// which the run kept, redundant.
bool supersedes(const Package *current, const Package *installed);

// The ids of the packages the user chose not to have, for the record:
// defaults left out and packages removed, as long as they stay so.
QStringList currentlyDeclinedPackages(const Product *product);

// Selects every package the record holds as offered, so that the run
// installs it again over what may have been damaged since.
void selectRecordedForRepair(Product *product);
