/*
 * Makes a folder on the target system at install and deletes it again at removal, going no further
 * up than the folders the product made itself. The order matters: noteFoldersMade() has to run
 * before install(), while the disk still shows what was there. The count it leaves is written into
 * the record, read back for an uninstall, and handed to the file handler as the limit of the
 * deletion. Paths stay raw in the event and are resolved through the context at each use.
 */
#include "createfolderevent.h"

#include <sys/stat.h>

#include <QFile>
#include <QXmlStreamReader>

#include "events/eventcontext.h"
#include "files/filehandler.h"
#include "xml/xmlreading.h"
#include "xml/xmltext.h"
#include "xml/xmlwriter.h"

CreateFolderEvent::CreateFolderEvent(QObject *parent)
    : Event(parent)
{
    setObjectName(QStringLiteral("createFolder"));
}

CreateFolderEvent::CreateFolderEvent(const QString &path, Uninstall uninstall, QObject *parent)
    : Event(parent)
    , m_path(path)
    , m_cleanup(uninstall.testFlag(CleanupEmptyParents))
    , m_removeOnUninstall(uninstall.testFlag(RemoveOnUninstall))
{
    setObjectName(QStringLiteral("createFolder"));
}

// The object name comes over with the base copy. The count of made folders has to come too, or a
// clone would fall back to -1 and claim the whole chain of folders.
CreateFolderEvent::CreateFolderEvent(const CreateFolderEvent &other)
    : Event(other)
    , m_path(other.m_path)
    , m_cleanup(other.m_cleanup)
    , m_removeOnUninstall(other.m_removeOnUninstall)
    , m_recurse(other.m_recurse)
    , m_asUser(other.m_asUser)
    , m_madeFolders(other.m_madeFolders)
{
}

Event *CreateFolderEvent::clone() const
{
    return new CreateFolderEvent(*this);
}

void CreateFolderEvent::install(EventContext &context)
{
    // Resolved first because it throws for a relative path or a variable without a value, and then
    // nothing has been made yet.
    const QString path = context.targetPath(m_path);
    if (context.showsStatus())
        context.status(installStatus(context));
    FileHandler *files = FileHandler::instance();
    files->createFolder(path, m_asUser);
    // Those the product made, in this run or an earlier one.
    for (const QString &folder : foldersMade(context))
        files->closeToOthers(folder);
}

void CreateFolderEvent::remove(EventContext &context)
{
    // Tested before the path is resolved, so an event that keeps its folder cannot fail here on a
    // path that does not expand.
    if (!m_removeOnUninstall)
        return;
    const QString path = context.targetPath(m_path);
    if (context.showsStatus())
        context.status(removeStatus(context));
    FileHandler::FolderRemoval how;
    how.setFlag(FileHandler::Recursive, m_recurse);
    how.setFlag(FileHandler::CleanupEmptyParents, m_cleanup);
    // The count bounds both the deletion and the cleanup of parents: with 2, the folder and its
    // direct parent are the product's, and what lies above them is not.
    FileHandler::instance()->deleteFolder(path, how, m_madeFolders);
}

// A folder's times do not tell who made it: whether it was there is asked
// when the run is announced, before it makes anything, and written into
// that record, so that an uninstall after a kill knows it too.
void CreateFolderEvent::noteFoldersMade(EventContext &context,
                                        const std::function<bool(const QString &)> &madeByProduct)
{
    // The list runs from the folder itself upward, so counting from its front counts the deepest
    // folders first. Take /S/A/B/C below the standard folder /S, with only A there beforehand and
    // not the product's: C and B are counted, A stops the loop, and the count is 2.
    const QStringList folders = FileHandler::instance()->foldersBelowStandardFolder(context.targetPath(m_path));
    int made = 0;
    for (const QString &folder : folders) {
        struct stat status;
        if (::lstat(QFile::encodeName(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode)
            && !madeByProduct(folder))
            break;
        ++made;
    }
    // A full count becomes -1, the same value as in records without a count; an empty list gives
    // -1 as well. 0 is different: the folder itself was there before, so none of the chain is the
    // product's.
    m_madeFolders = made == folders.size() ? -1 : made;
}

QStringList CreateFolderEvent::foldersMade(EventContext &context) const
{
    const QStringList folders = FileHandler::instance()->foldersBelowStandardFolder(context.targetPath(m_path));
    return m_madeFolders < 0 ? folders : QStringList(folders.mid(0, m_madeFolders));
}

QString CreateFolderEvent::installStatus(EventContext &context) const
{
    return tr("Creating folder %1...").arg(context.targetPath(m_path));
}

QString CreateFolderEvent::removeStatus(EventContext &context) const
{
    return m_removeOnUninstall ? tr("Removing folder %1...").arg(context.targetPath(m_path)) : QString();
}

void CreateFolderEvent::readElement(QXmlStreamReader &reader)
{
    // Taken before the text is read, since reading on moves the reader off the start element that
    // holds the attributes.
    const QXmlStreamAttributes attributes = reader.attributes();
    m_cleanup = isTrue(attributes, QStringLiteral("cleanup"));
    m_asUser = isTrue(attributes, QStringLiteral("user"));
    // A missing attribute leaves the member's default standing, which for this one is true: a
    // record that says nothing has its folder removed.
    if (attributes.hasAttribute(QStringLiteral("delete")))
        m_removeOnUninstall = isTrue(attributes, QStringLiteral("delete"));
    if (attributes.hasAttribute(QStringLiteral("recurse")))
        m_recurse = isTrue(attributes, QStringLiteral("recurse"));
    // Anything but a count keeps the cleanup of records without it.
    bool counted = false;
    const int made = attributes.value(QStringLiteral("made")).toInt(&counted);
    // "2" gives 2 and "0" stays 0, while "-3", "abc" or no attribute at all gives -1.
    m_madeFolders = counted && made >= 0 ? made : -1;
    m_path = readText(reader);
}

void CreateFolderEvent::writeElement(XmlWriter &writer) const
{
    writer.writeStartElement(objectName());
    if (m_cleanup)
        writer.writeAttribute(QStringLiteral("cleanup"), QStringLiteral("true"));
    if (!m_removeOnUninstall)
        writer.writeAttribute(QStringLiteral("delete"), QStringLiteral("false"));
    if (m_recurse)
        writer.writeAttribute(QStringLiteral("recurse"), QStringLiteral("true"));
    if (m_asUser)
        writer.writeAttribute(QStringLiteral("user"), QStringLiteral("true"));
    // 0 is written too: left out, it would be read back as -1 and turn "none made" into "all
    // made".
    if (m_madeFolders >= 0)
        writer.writeAttribute(QStringLiteral("made"), QString::number(m_madeFolders));
    writeText(writer, m_path);
    writer.writeEndElement();
}

QString CreateFolderEvent::madeFolder(EventContext &context) const
{
    // Making a folder as the user switches the whole process to the user
    // for a moment, every thread with it: nothing may run beside that.
    if (m_asUser)
        return QString();
    return context.targetPath(m_path);
}

QString CreateFolderEvent::removedFolder(EventContext &context) const
{
    // With cleanup the removal may also take parents, so it touches more than this one folder and
    // must not be announced as a removal of that alone.
    if (!m_removeOnUninstall || m_cleanup)
        return QString();
    return context.targetPath(m_path);
}

QString CreateFolderEvent::summary() const
{
    return QStringLiteral("Create Folder: %1").arg(m_path);
}
