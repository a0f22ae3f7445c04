#include "eventcontext.h"

#include <QDir>

#include "log/loghandler.h"
#include "product/package.h"

EventContext::EventContext(Package *package)
    : m_package(package)
{
}

QString EventContext::sourcePath(const QString &path) const
{
    return m_package->rootDir().absoluteFilePath(expand(path));
}

QString EventContext::targetPath(const QString &path) const
{
    return expand(path);
}

QString EventContext::expand(const QString &text) const
{
    return m_package->expandVariables(text, false);
}

void EventContext::logMessage(const QString &text)
{
    logLine(text);
}

void EventContext::status(const QString &)
{
}
