/*
 * Deletes a link at install, with the path resolved at that moment through the context. The path
 * is the whole content of the XML element, with no attributes or children around it.
 */
#include "deletelinkevent.h"

#include <QXmlStreamReader>

#include "events/eventcontext.h"
#include "files/filehandler.h"
#include "xml/xmltext.h"
#include "xml/xmlwriter.h"

DeleteLinkEvent::DeleteLinkEvent(QObject *parent)
    : Event(parent)
{
    setObjectName(QStringLiteral("deleteLink"));
}

DeleteLinkEvent::DeleteLinkEvent(const DeleteLinkEvent &other)
    : Event(other)
    , m_path(other.m_path)
{
}

Event *DeleteLinkEvent::clone() const
{
    return new DeleteLinkEvent(*this);
}

void DeleteLinkEvent::install(EventContext &context)
{
    const QString path = context.targetPath(m_path);
    if (context.showsStatus())
        context.status(installStatus(context));
    FileHandler::instance()->deleteLink(path);
}

// Nothing is put back: the event keeps only the path of the link, not what it pointed to, so it
// could not make the link again.
void DeleteLinkEvent::remove(EventContext &)
{
}

QString DeleteLinkEvent::installStatus(EventContext &context) const
{
    return tr("Deleting link %1...").arg(context.targetPath(m_path));
}

void DeleteLinkEvent::readElement(QXmlStreamReader &reader)
{
    m_path = readText(reader);
}

void DeleteLinkEvent::writeElement(XmlWriter &writer) const
{
    writeTextElement(writer, objectName(), m_path);
}

QString DeleteLinkEvent::summary() const
{
    return QStringLiteral("Delete Link: %1").arg(m_path);
}
