#include "platformtools.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "log/loghandler.h"
#include "process/processrunner.h"

namespace {

// The bundle's Resources folder lies beside the executable's MacOS folder.
QString resourcePath(const QString &name)
{
    return QFileInfo(QCoreApplication::applicationDirPath()).absolutePath() + QLatin1String("/Resources/") + name;
}

} // namespace

// The tools are started with an argument list, never a joined command
// string, so a path with blanks or quotes stays one argument.
void createAlias(const QString &source, const QString &alias)
{
    logProcessResult(runProcess(resourcePath(QStringLiteral("mkalias")), {source, alias}));
}

QStringList runFindScript(const QStringList &names)
{
    const QStringList arguments = QStringList(resourcePath(QStringLiteral("find.py"))) + names;
    const ProcessResult result = runProcess(QStringLiteral("/usr/bin/python3"), arguments);
    if (!result.finished) {
        logLine(QStringLiteral("PROCESS ERROR: %1").arg(result.errorString));
        return QStringList();
    }
    if (result.exitCode != 0)
        return QStringList();
    return processOutputText(result.standardOutput).split(QLatin1Char('\n'));
}
