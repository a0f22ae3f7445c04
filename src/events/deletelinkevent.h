/*
 * Declares the event that takes a link away at install; it does not override placedPath(), so it
 * reports no place of its own.
 */
#pragma once

#include "events/event.h"

// Deletes a link when its package is installed; removal does nothing.
class DeleteLinkEvent : public Event
{
    Q_OBJECT

public:
    explicit DeleteLinkEvent(QObject *parent = nullptr);
    DeleteLinkEvent(const DeleteLinkEvent &other);

    QString path() const { return m_path; }

    Event *clone() const override;
    void install(EventContext &context) override;
    void remove(EventContext &context) override;
    void readElement(QXmlStreamReader &reader) override;
    void writeElement(XmlWriter &writer) const override;
    QString summary() const override;
    QString installStatus(EventContext &context) const override;

private:
    // Kept raw, with its variable references, so that it is written back as it was read.
    QString m_path;
};
