#pragma once

#include <QList>
#include <QString>

#include "files/setaside.h"
#include "run/stageplanner.h"

class FileHandler;

// What lies now at every place that the run of `work` may change, for its
// journal: the files, links and folders its installs place or make and its
// removals remove, the folders those lie in up to the standard folder and
// that folder itself (whose times the changes move on), and the entries of
// the record folder `recordFolder` (the icon and the uninstaller copy, as
// `uninstallerName`). Each place once, in the order met.
QList<PlaceBefore> placesOfRun(const QList<ScheduledWork> &work, const QString &recordFolder,
                               const QString &uninstallerName, FileHandler *files);
