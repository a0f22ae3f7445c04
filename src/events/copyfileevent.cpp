#include "copyfileevent.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QXmlStreamReader>

#include "events/eventcontext.h"
#include "files/filehandler.h"
#include "xml/xmlreading.h"
#include "xml/xmltext.h"
#include "xml/xmlwriter.h"

CopyFileEvent::CopyFileEvent(QObject *parent)
    : Event(parent)
{
    setObjectName(QStringLiteral("copyFile"));
}

CopyFileEvent::CopyFileEvent(const QString &source, const QString &dest, bool expand, QObject *parent)
    : Event(parent)
    , m_expandContent(expand)
    , m_source(source)
    , m_dest(dest)
{
    setObjectName(QStringLiteral("copyFile"));
}

CopyFileEvent::CopyFileEvent(const CopyFileEvent &other)
    : Event(other)
    , m_expandContent(other.m_expandContent)
    , m_placedFolder(other.m_placedFolder)
    , m_sourceSeenAsFile(other.m_sourceSeenAsFile)
    , m_source(other.m_source)
    , m_dest(other.m_dest)
{
}

Event *CopyFileEvent::clone() const
{
    return new CopyFileEvent(*this);
}

void CopyFileEvent::install(EventContext &context)
{
    const QString source = context.sourcePath(m_source);
    const QString dest = context.targetPath(m_dest);
    if (context.showsStatus())
        context.status(installStatus(context));

    FileHandler *files = FileHandler::instance();
    if (!m_expandContent) {
        // A source that became a folder since the run was announced: what
        // was placed of it, also by a copy that failed, goes whole.
        const int folderCopies = files->folderCopies();
        const auto noteFolder = qScopeGuard([&] {
            if (!m_placedFolder && files->folderCopies() != folderCopies)
                m_placedFolder = true;
        });
        if (!files->copyIfSourceExists(source, dest))
            throw tr("file not found");
        return;
    }
    if (!files->exists(source))
        throw tr("file not found");
    // The "user" flags describe what we may do with the file, not its mode:
    // run as root they would make every template writable. Only the mode
    // bits are the template's.
    const QFile::Permissions permissions
            = QFile::permissions(source) & ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    const QByteArray bytes = files->readFile(source);
    const int nul = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(bytes.constData(), nul < 0 ? bytes.size() : nul);
    files->writeFile(dest, context.expand(text).toUtf8(), permissions);
}

void CopyFileEvent::learnWhatInstallPlaces(EventContext &context)
{
    // A template always writes a file. Looking costs a path and a lookup
    // for each file of a large product.
    if (m_expandContent || m_placedFolder || m_sourceSeenAsFile)
        return;
    try {
        m_placedFolder = FileHandler::instance()->isFolder(context.sourcePath(m_source));
    } catch (const QString &) {
        // A path that cannot be made fails the event when it is installed.
    }
}

void CopyFileEvent::remove(EventContext &context)
{
    const QString dest = context.targetPath(m_dest);
    if (context.showsStatus())
        context.status(removeStatus(context));
    // A folder copied whole (a bundle) goes whole; a folder of the user's
    // where a file was placed stays. Asked only when the file cannot go, as
    // a plain file takes one call.
    FileHandler *files = FileHandler::instance();
    try {
        files->deleteFile(dest);
    } catch (const QString &) {
        const QFileInfo placed(dest);
        if (!placed.isDir() || placed.isSymLink() || !m_placedFolder)
            throw;
        files->deleteCopiedFolder(dest);
    }
}

QString CopyFileEvent::installStatus(EventContext &context) const
{
    return tr("Copying file %1...").arg(context.targetPath(m_dest));
}

QString CopyFileEvent::removeStatus(EventContext &context) const
{
    return tr("Removing file %1...").arg(context.targetPath(m_dest));
}

void CopyFileEvent::readElement(QXmlStreamReader &reader)
{
    m_expandContent = isTrue(reader.attributes(), QStringLiteral("expand"));
    m_placedFolder = isTrue(reader.attributes(), QStringLiteral("folder"));
    readChildElements(reader, [this](QXmlStreamReader &child) {
        if (child.name() == QLatin1String("source"))
            m_source = readText(child);
        else if (child.name() == QLatin1String("dest"))
            m_dest = readText(child);
    });
}

void CopyFileEvent::writeElement(XmlWriter &writer) const
{
    writer.writeStartElement(objectName());
    if (m_expandContent)
        writer.writeAttribute(QStringLiteral("expand"), QStringLiteral("true"));
    if (m_placedFolder)
        writer.writeAttribute(QStringLiteral("folder"), QStringLiteral("true"));
    writeTextElement(writer, QStringLiteral("source"), m_source);
    writeTextElement(writer, QStringLiteral("dest"), m_dest);
    writer.writeEndElement();
}

QString CopyFileEvent::summary() const
{
    return QStringLiteral("Copy File: %1 -> %2").arg(m_source, m_dest);
}

qint64 CopyFileEvent::installSize(EventContext &context) const
{
    return FileHandler::instance()->size(context.sourcePath(m_source));
}

QString CopyFileEvent::placedPath(EventContext &context) const
{
    return context.targetPath(m_dest);
}

QString CopyFileEvent::readPath(EventContext &context) const
{
    return context.sourcePath(m_source);
}
