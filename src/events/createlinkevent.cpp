/*
 * Makes an alias or a symbolic link at install and deletes it at removal. The two paths are
 * treated differently: the place of the link goes through targetPath(), which insists on an
 * absolute path with every variable known, while the source is only expanded. Removal needs the
 * place alone, so it works whether or not the source still exists.
 */
#include "createlinkevent.h"

#include <QXmlStreamReader>

#include "events/eventcontext.h"
#include "xml/xmlreading.h"
#include "xml/xmltext.h"
#include "xml/xmlwriter.h"

CreateLinkEvent::CreateLinkEvent(QObject *parent)
    : Event(parent)
{
    setObjectName(QStringLiteral("createLink"));
}

CreateLinkEvent::CreateLinkEvent(const CreateLinkEvent &other)
    : Event(other)
    , m_type(other.m_type)
    , m_source(other.m_source)
    , m_dest(other.m_dest)
{
}

Event *CreateLinkEvent::clone() const
{
    return new CreateLinkEvent(*this);
}

void CreateLinkEvent::install(EventContext &context)
{
    // What the link points to may be relative; where it is made may not.
    const QString source = context.expand(m_source);
    // Throws before anything is touched when the place is relative or names a variable without a
    // value.
    const QString dest = context.targetPath(m_dest);
    if (context.showsStatus())
        context.status(installStatus(context));

    FileHandler *files = FileHandler::instance();
    // A missing source ends the event with a thrown message before createLink() is reached, so no
    // link to nothing is made.
    if (!files->exists(source))
        throw tr("file not found");
    files->createLink(source, dest, m_type);
}

void CreateLinkEvent::remove(EventContext &context)
{
    const QString dest = context.targetPath(m_dest);
    if (context.showsStatus())
        context.status(removeStatus(context));
    FileHandler::instance()->deleteLink(dest);
}

QString CreateLinkEvent::installStatus(EventContext &context) const
{
    return tr("Creating link %1...").arg(context.targetPath(m_dest));
}

QString CreateLinkEvent::removeStatus(EventContext &context) const
{
    return tr("Removing link %1...").arg(context.targetPath(m_dest));
}

void CreateLinkEvent::readElement(QXmlStreamReader &reader)
{
    // Only the exact word "symlink" changes the type; another word or no attribute leaves the
    // default alias. It is read before the children, which move the reader on.
    if (reader.attributes().value(QStringLiteral("type")) == QLatin1String("symlink"))
        m_type = FileHandler::Symlink;
    readChildElements(reader, [this](QXmlStreamReader &child) {
        if (child.name() == QLatin1String("source"))
            m_source = readText(child);
        else if (child.name() == QLatin1String("dest"))
            m_dest = readText(child);
    });
}

void CreateLinkEvent::writeElement(XmlWriter &writer) const
{
    writer.writeStartElement(objectName());
    if (m_type == FileHandler::Symlink)
        writer.writeAttribute(QStringLiteral("type"), QStringLiteral("symlink"));
    writeTextElement(writer, QStringLiteral("source"), m_source);
    writeTextElement(writer, QStringLiteral("dest"), m_dest);
    writer.writeEndElement();
}

QString CreateLinkEvent::summary() const
{
    return QStringLiteral("Create Link: %1 -> %2").arg(m_source, m_dest);
}

qint64 CreateLinkEvent::installSize(EventContext &context) const
{
    return FileHandler::instance()->size(context.expand(m_source));
}

QString CreateLinkEvent::placedPath(EventContext &context) const
{
    // Expanded without the checks of targetPath(), so asking for the place does not throw for a
    // relative path as install() does.
    return context.expand(m_dest);
}
