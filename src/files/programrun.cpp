#include "filehandler.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "log/loghandler.h"
#include "process/processrunner.h"

namespace {

// A word as the command line splitter reads it back: in double quotes when
// it is empty or holds a blank or a quote, a quote written as three.
QString quotedWord(const QString &word)
{
    const bool plain = !word.isEmpty() && std::none_of(word.cbegin(), word.cend(), [](QChar c) {
        return c.isSpace() || c == QLatin1Char('"');
    });
    if (plain)
        return word;
    return QLatin1Char('"') + QString(word).replace(QLatin1Char('"'), QLatin1String("\"\"\"")) + QLatin1Char('"');
}

} // namespace

void FileHandler::run(const QString &command, const QStringList &arguments)
{
    QString executable = command;
    const QFileInfo commandInfo(command);
    if (commandInfo.isDir() && commandInfo.suffix() == QLatin1String("app"))
        executable = command + QLatin1String("/Contents/MacOS/") + commandInfo.baseName();

    QStringList words;
    for (const QString &argument : arguments)
        words.append(quotedWord(argument));
    logLine(QStringLiteral("FH_RUN: \"%1\" %2").arg(executable, words.join(QLatin1Char(' '))));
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
