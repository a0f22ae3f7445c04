#pragma once

#include <QList>

class Package;

// Notes in each folder event of `installs` which folders the run is going to
// make, before it makes any, so that the record announced next says it and
// an uninstall, also after a kill, removes none that was there before.
// Folders that the folder events of `record` (the installed product, may be
// null) made in earlier runs count as the product's: found again by a repair
// or an update, they are still removed with it.
void noteFoldersMade(const QList<Package *> &installs, Package *record);
