/*
 * Puts a symbolic link or an alias at a path, through the folder that is to hold it. The name is
 * cleared by makeRoom first, since symlinkat does not replace an existing entry. A dry run ends
 * after the log line.
 */
#include "filehandler.h"

#include <unistd.h>

#include "log/loghandler.h"
#include "platform/platformtools.h"

namespace {

// The name a link type has in the log.
QString linkTypeName(FileHandler::LinkType type)
{
    return type == FileHandler::Symlink ? QStringLiteral("symlink") : QStringLiteral("alias");
}

} // namespace

void FileHandler::createLink(const QString &target, const QString &linkPath, LinkType type)
{
    logLine(QStringLiteral("FH_CREATE_LINK: %1 (%2) -> %3").arg(linkPath, linkTypeName(type), target));
    if (m_dryRun)
        return;

    QString name;
    int folder = openFolderOf(linkPath, name);
    if (folder < 0 || name.isEmpty())
        throw QStringLiteral("Could not create link");
    const QByteArray encoded = QFile::encodeName(name);
    makeRoom(folder, linkPath, encoded);
    // makeRoom may have called forgetFolders, so the descriptor opened before it is not used
    // again.
    folder = openFolderOf(linkPath, name);
    if (type == Symlink) {
        const QByteArray targetName = QFile::encodeName(target);
        bool linked = folder >= 0 && ::symlinkat(targetName.constData(), folder, encoded.constData()) == 0;
        // A second try is made only when reopenedStaleFolder reports true; `folder` is passed
        // along for it.
        if (!linked && folder >= 0 && reopenedStaleFolder(linkPath, name, folder))
            linked = ::symlinkat(targetName.constData(), folder, encoded.constData()) == 0;
        if (!linked)
            throw QStringLiteral("Could not create link");
        noteMade(folder, encoded);
    } else {
        createAlias(target, linkPath);
        forgetFolders();
    }
}
