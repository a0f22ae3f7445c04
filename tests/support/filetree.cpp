#include "filetree.h"

#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "testsupport.h"

// The link's own target text, as written when it was made.
static QString linkText(const QString &path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(length)));
}

bool buildTree(const QString &root, const QStringList &entries)
{
    const QDir rootFolder(root);
    for (const QString &entry : entries) {
        const int arrow = entry.indexOf(QLatin1String("->"));
        const int equals = entry.indexOf(QLatin1Char('='));
        // The first separator decides: file contents may hold either.
        if (arrow > 0 && (equals < 0 || arrow < equals)) {
            const QString link = rootFolder.filePath(entry.left(arrow));
            if (!QDir().mkpath(QFileInfo(link).absolutePath()) || !QFile::link(entry.mid(arrow + 2), link))
                return false;
        } else if (equals > 0) {
            if (!writeWholeFile(rootFolder.filePath(entry.left(equals)), entry.mid(equals + 1).toUtf8()))
                return false;
        } else if (!rootFolder.mkpath(entry)) {
            return false;
        }
    }
    return true;
}

QStringList describeTree(const QString &root)
{
    QStringList entries;
    const QDir rootFolder(root);
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = rootFolder.relativeFilePath(path);
        if (info.isSymLink())
            entries.append(name + QLatin1String("->") + linkText(path));
        else if (info.isDir())
            entries.append(name + QLatin1Char('/'));
        else
            entries.append(name + QLatin1Char('=') + QString::fromUtf8(readWholeFile(path)));
    }
    entries.sort();
    return entries;
}
