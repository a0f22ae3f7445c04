#pragma once

#include <functional>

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

    // Notes, before anything is made, which of the folder and the folders
    // above it the install will make: those that are not there, and those
    // that `madeByProduct` says the product made in an earlier run. The
    // first folder up that is there and not the product's ends them: it and
    // everything above were there before and are never removed, also when
    // they are empty after the uninstall.
    void noteFoldersMade(EventContext &context, const std::function<bool(const QString &)> &madeByProduct);
    // The folders the product made by this event, deepest first, as noted.
    QStringList foldersMade(EventContext &context) const;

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
    // How many folders, from the folder upward, the product made: removal
    // and cleanup go no further. -1 when every folder up to the standard
    // folder was made, and in records written before it was noted.
    int m_madeFolders = -1;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CreateFolderEvent::Uninstall)
