/*
 * Holds the neutral answers that events inherit when they do not override a question, and the
 * factory that turns an XML element name into an event. By default an event runs both ways, has no
 * size, place or status line, and may not run beside others.
 */
#include "event.h"

#include <QStringList>

#include "events/copyfileevent.h"
#include "events/createfolderevent.h"
#include "events/createlinkevent.h"
#include "events/deletelinkevent.h"
#include "events/runevent.h"

Event::Event(QObject *parent)
    : QObject(parent)
{
}

Event::Event(const Event &other)
    : QObject()
{
    // The name must be carried over by hand, since the base is built afresh as a parentless
    // QObject; clones use it as their element name when written.
    setObjectName(other.objectName());
}

bool Event::runsOnInstall() const
{
    return true;
}

bool Event::runsOnRemove() const
{
    return true;
}

qint64 Event::installSize(EventContext &) const
{
    return 0;
}

QString Event::placedPath(EventContext &) const
{
    return QString();
}

QString Event::readPath(EventContext &) const
{
    return QString();
}

bool Event::placesWholeFolder() const
{
    return false;
}

void Event::learnWhatInstallPlaces(EventContext &)
{
}

bool Event::onlyTouchesItsPlace() const
{
    return false;
}

QString Event::installStatus(EventContext &) const
{
    return QString();
}

QString Event::removeStatus(EventContext &) const
{
    return QString();
}

bool Event::undoingCommand(EventContext &, bool, QString &, QStringList &) const
{
    return false;
}

QString Event::madeFolder(EventContext &) const
{
    return QString();
}

QString Event::removedFolder(EventContext &) const
{
    return QString();
}

// The match is exact, case included: "run" gives an event, "Run" gives null. The caller owns the
// result, which has no parent, and fills it through readElement().
Event *createEvent(const QString &elementName)
{
    if (elementName == QLatin1String("copyFile"))
        return new CopyFileEvent;
    if (elementName == QLatin1String("createFolder"))
        return new CreateFolderEvent;
    if (elementName == QLatin1String("createLink"))
        return new CreateLinkEvent;
    if (elementName == QLatin1String("deleteLink"))
        return new DeleteLinkEvent;
    if (elementName == QLatin1String("run"))
        return new RunEvent;
    return nullptr;
}
