#pragma once

#include <QString>
#include <QStringList>

// The helper programs that ship in the bundle's Resources folder.

// Makes `alias` refer to `source` with the bundle's "mkalias" tool. Failures
// only show in the log.
void createAlias(const QString &source, const QString &alias);

// Runs the bundle's "find.py" with `names` and returns its output lines
// ("NAME,PATH,VERSION"; a final line break gives an empty last entry).
// Empty when the script fails.
QStringList runFindScript(const QStringList &names);
