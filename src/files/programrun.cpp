#include "filehandler.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "log/loghandler.h"
#include "process/processrunner.h"

void FileHandler::run(const QString &command, const QStringList &arguments)
{
    const QString executable = commandExecutable(command);
    logLine(QStringLiteral("FH_RUN: \"%1\" %2").arg(executable, quotedCommandLine(arguments)));
    if (m_dryRun)
        return;
    // The machine's own programs lie behind links (/bin is one on many
    // systems); a program in the product's folders is reached, and is,
    // no link.
    if (QDir::isAbsolutePath(executable) && m_folders.liesBelowNonRootStandardFolder(executable)) {
        QString name;
        const int folder = openFolderOf(executable, name);
        struct stat status;
        if (folder >= 0 && ::fstatat(folder, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(status.st_mode))
            throw QStringLiteral("Refused to run the symbolic link %1").arg(executable);
    }
    logProcessResult(runProcess(executable, arguments));
    // The program may have moved or removed the folder kept open.
    forgetFolders();
}
