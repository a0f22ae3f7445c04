#pragma once

#include <QHash>
#include <QString>
#include <QVector>

#include "files/setaside.h"
#include "run/stageplanner.h"

// What lies now at every place that the run of `work` may change, for its
// journal: the files, links and folders its installs place or make and its
// removals remove, the folders those lie in up to the standard folder and
// that folder itself (whose times the changes move on), and the entries of
// the record folder `recordFolder` (the icon and the uninstaller copy, as
// `uninstallerName`). Each place once, in the order met.
// Reads only the events and their packages' variables: it may run beside
// other work that does not change them.
// With `indexes` each place's number by its path.
QVector<PlaceBefore> placesOfRun(const QList<ScheduledWork> &work, const QString &recordFolder,
                                 const QString &uninstallerName, QHash<QString, int> &indexes);
