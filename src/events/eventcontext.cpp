#include "eventcontext.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include "log/loghandler.h"
#include "product/package.h"

EventContext::EventContext(Package *package)
    : m_package(package)
{
}

QString EventContext::sourcePath(const QString &path) const
{
    const QString expanded = expandPath(path);
    // An empty source would name the whole payload folder.
    if (expanded.isEmpty())
        throw QCoreApplication::translate("EventContext", "The source path is empty.");
    if (QDir::isAbsolutePath(expanded))
        return expanded;
    if (m_sourceFolder.isEmpty()) {
        m_sourceFolder = m_package->rootDir().absolutePath();
        if (!m_sourceFolder.endsWith(QLatin1Char('/')))
            m_sourceFolder += QLatin1Char('/');
    }
    return m_sourceFolder + expanded;
}

QString EventContext::targetPath(const QString &path) const
{
    const QString expanded = expandPath(path);
    // Tested by its first character, as the file system does: the toolkit
    // also counts its resource paths (":/...") as absolute.
    if (!expanded.startsWith(QLatin1Char('/')))
        throw QCoreApplication::translate("EventContext", "The path \"%1\" is not absolute.").arg(expanded);
    return expanded;
}

QString EventContext::expand(const QString &text) const
{
    return m_package->expandVariables(text, false);
}

QString EventContext::expandPath(const QString &path) const
{
    QStringList unexpanded;
    const QString expanded = m_package->expandVariables(path, false, &unexpanded);
    if (!unexpanded.isEmpty()) {
        throw QCoreApplication::translate("EventContext",
                                          "The path \"%1\" uses the variable $(%2), which has no value.")
                .arg(path, unexpanded.first());
    }
    return expanded;
}

void EventContext::logMessage(const QString &text)
{
    logLine(text);
}

bool EventContext::showsStatus() const
{
    return false;
}

void EventContext::status(const QString &)
{
}
