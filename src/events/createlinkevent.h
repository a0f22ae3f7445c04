#pragma once

#include "events/event.h"
#include "files/filehandler.h"

// Creates a link (an alias unless the element asks for a symbolic link)
// when its package is installed and deletes it when the package is removed.
class CreateLinkEvent : public Event
{
    Q_OBJECT

public:
    explicit CreateLinkEvent(QObject *parent = nullptr);
    CreateLinkEvent(const CreateLinkEvent &other);

    FileHandler::LinkType type() const { return m_type; }
    QString source() const { return m_source; }
    QString dest() const { return m_dest; }

    Event *clone() const override;
    void install(EventContext &context) override;
    void remove(EventContext &context) override;
    void readElement(QXmlStreamReader &reader) override;
    void writeElement(XmlWriter &writer) const override;
    QString summary() const override;
    QString installStatus(EventContext &context) const override;
    QString removeStatus(EventContext &context) const override;
    QString placedPath(EventContext &context) const override;
    qint64 installSize(EventContext &context) const override;

private:
    FileHandler::LinkType m_type = FileHandler::Alias;
    QString m_source;
    QString m_dest;
};
