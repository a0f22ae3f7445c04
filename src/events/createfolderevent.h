#pragma once

#include "events/event.h"

// Makes sure a folder exists; on removal deletes it (when marked so) and,
// with `cleanup`, the parents that it leaves empty.
class CreateFolderEvent : public Event
{
    Q_OBJECT

public:
    // What uninstalling does with the folder.
    enum UninstallFlag {
        // The folder is deleted.
        RemoveOnUninstall = 0x1,
        // Then its parents, while they are empty.
        CleanupEmptyParents = 0x2
    };
    Q_DECLARE_FLAGS(Uninstall, UninstallFlag)

    explicit CreateFolderEvent(QObject *parent = nullptr);
    CreateFolderEvent(const QString &path, Uninstall uninstall, QObject *parent = nullptr);
    CreateFolderEvent(const CreateFolderEvent &other);

    QString path() const { return m_path; }
    bool cleansUp() const { return m_cleanup; }
    bool removesOnUninstall() const { return m_removeOnUninstall; }
    bool recurses() const { return m_recurse; }

    Event *clone() const override;
    void install(EventContext &context) override;
    void remove(EventContext &context) override;
    void readElement(QXmlStreamReader &reader) override;
    void writeElement(XmlWriter &writer) const override;
    QString summary() const override;
    QString madeFolder(EventContext &context) const override;
    QString removedFolder(EventContext &context) const override;
    QString installStatus(EventContext &context) const override;
    QString removeStatus(EventContext &context) const override;

private:
    QString m_path;
    bool m_cleanup = false;
    bool m_removeOnUninstall = true;
    bool m_recurse = false;
    bool m_asUser = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CreateFolderEvent::Uninstall)
