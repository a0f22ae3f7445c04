#pragma once

#include "events/event.h"

// Puts one payload file (or folder) onto the target system; with
// `expandContent` the file is a UTF-8 template whose variables are filled in.
class CopyFileEvent : public Event
{
    Q_OBJECT

public:
    explicit CopyFileEvent(QObject *parent = nullptr);
    CopyFileEvent(const QString &source, const QString &dest, bool expand, QObject *parent = nullptr);
    CopyFileEvent(const CopyFileEvent &other);

    // The source was seen to be a file when the event was made (a content
    // folder's entry): there is nothing to learn before a run.
    void setSourceSeenAsFile() { m_sourceSeenAsFile = true; }

    QString source() const { return m_source; }
    QString dest() const { return m_dest; }
    bool expandsContent() const { return m_expandContent; }

    Event *clone() const override;
    void install(EventContext &context) override;
    void remove(EventContext &context) override;
    void readElement(QXmlStreamReader &reader) override;
    void writeElement(XmlWriter &writer) const override;
    QString summary() const override;
    QString placedPath(EventContext &context) const override;
    QString readPath(EventContext &context) const override;
    bool placesWholeFolder() const override { return m_placedFolder; }
    void learnWhatInstallPlaces(EventContext &context) override;
    bool onlyTouchesItsPlace() const override { return true; }
    qint64 installSize(EventContext &context) const override;
    QString installStatus(EventContext &context) const override;
    QString removeStatus(EventContext &context) const override;

private:
    bool m_expandContent = false;
    // The copy places a folder (a bundle), which its removal takes whole.
    bool m_placedFolder = false;
    bool m_sourceSeenAsFile = false;
    QString m_source;
    QString m_dest;
};
