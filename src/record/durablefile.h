#pragma once

class QByteArray;
class QString;

// Writes `bytes` to `path` aside and puts the file in place only when it is
// complete, so that a full disk or a kill leaves the previous file whole
// instead of a cut-off one. False when the file could not be written.
bool writeFileWhole(const QString &path, const QByteArray &bytes);

// Makes a folder's entries durable: a renamed file is only on the disk once
// its folder is.
void syncFolder(const QString &path);
