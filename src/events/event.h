#pragma once

#include <QObject>

class EventContext;
class QStringList;
class QXmlStreamReader;
class XmlWriter;

// One install action of a package. Its object name is its XML element name;
// it keeps its values raw, with their variable references, and resolves
// them through the context each time it is performed.
class Event : public QObject
{
    Q_OBJECT

public:
    explicit Event(QObject *parent = nullptr);
    // A copy has no parent; the caller adopts it.
    Event(const Event &other);

    virtual Event *clone() const = 0;
    virtual bool runsOnInstall() const;
    virtual bool runsOnRemove() const;
    virtual void install(EventContext &context) = 0;
    virtual void remove(EventContext &context) = 0;
    virtual void readElement(QXmlStreamReader &reader) = 0;
    virtual void writeElement(XmlWriter &writer) const = 0;
    virtual QString summary() const = 0;
    virtual qint64 installSize(EventContext &context) const;
    // The file or link this event places, or the folder it copies whole;
    // empty for none. What an install finds there was placed by the
    // product if a recorded event names it. A folder the event only makes
    // sure exists is no such place: the user's files may be in it.
    virtual QString placedPath(EventContext &context) const;
    // The file or folder the event reads when installed; empty for none.
    virtual QString readPath(EventContext &context) const;
    // Whether the place is a folder copied whole: what lies in it is the
    // product's too.
    virtual bool placesWholeFolder() const;
    // Called before the run writes the record that announces the event:
    // learns what installing it will place, so that a kill during the run
    // leaves a record that describes it as the finished run would (a copy
    // learns whether its source is a folder).
    virtual void learnWhatInstallPlaces(EventContext &context);
    // Whether the event touches nothing but its place, through the calling
    // thread's file handler: such events of one package, with places apart,
    // may run at the same time on several threads.
    virtual bool onlyTouchesItsPlace() const;
    // The folder that installing the event only makes sure exists, with
    // the folders above it; empty for none.
    virtual QString madeFolder(EventContext &context) const;
    // The folder that removing the event removes, touching nothing else
    // (no parents it leaves empty); empty for none.
    virtual QString removedFolder(EventContext &context) const;
    // The status line that installing (removing) the event shows; empty for
    // none. Throws, as the context's paths do, when a path cannot be made.
    // Events performed side by side make no line as they run: the run
    // makes it for them when a window wants one.
    virtual QString installStatus(EventContext &context) const;
    // The command that undoes installing the event (with `removing`:
    // removing it), expanded as it would run; false when the event runs no
    // command then, or none undoes it. A run that can be put back notes it
    // before the event runs.
    virtual bool undoingCommand(EventContext &context, bool removing, QString &program, QStringList &arguments) const;
    virtual QString removeStatus(EventContext &context) const;

private:
    Event &operator=(const Event &) = delete;
};

// Makes a default event for an element name, or null for a name no event has.
Event *createEvent(const QString &elementName);
