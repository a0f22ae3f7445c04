#include "eventcontext.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include "events/eventscope.h"

EventContext::EventContext(const EventScope *scope)
    : m_scope(scope)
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
        m_sourceFolder = m_scope->sourceFolder();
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
    return m_scope->expandReferences(text, nullptr);
}

QString EventContext::expandPath(const QString &path) const
{
    // The events of a package of many files name one variable at the head
    // of thousands of paths, and nothing else to expand: it is expanded
    // once. Nothing changes a variable while a package's events run.
    const int headEnd = path.startsWith(QLatin1String("$(")) ? path.indexOf(QLatin1Char(')')) + 1 : 0;
    if (headEnd > 0 && path.indexOf(QLatin1Char('$'), headEnd) < 0) {
        const QString head = path.left(headEnd);
        auto expandedHead = m_expandedHeads.constFind(head);
        if (expandedHead == m_expandedHeads.constEnd()) {
            // A head that does not expand is expanded with its path below,
            // to fail as that path.
            try {
                QStringList unexpanded;
                const QString expanded = m_scope->expandReferences(head, &unexpanded);
                if (unexpanded.isEmpty())
                    expandedHead = m_expandedHeads.insert(head, expanded);
            } catch (const QString &) {
            }
        }
        if (expandedHead != m_expandedHeads.constEnd())
            return expandedHead.value() + path.midRef(headEnd);
    }
    QStringList unexpanded;
    const QString expanded = m_scope->expandReferences(path, &unexpanded);
    if (!unexpanded.isEmpty()) {
        throw QCoreApplication::translate("EventContext",
                                          "The path \"%1\" uses the variable $(%2), which has no value.")
                .arg(path, unexpanded.first());
    }
    return expanded;
}

bool EventContext::showsStatus() const
{
    return false;
}

void EventContext::status(const QString &)
{
}
