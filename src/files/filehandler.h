#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include "files/nofollowfolders.h"
#include "files/setaside.h"
#include "files/sourcefolder.h"

struct EntryAt;
enum class HiddenEntries;
enum class Removal;

// The single gateway through which installs touch the file system and start
// programs. Every change is logged first; in a dry run it is only logged.
// Failures are thrown as a QString message.
class FileHandler
{
    Q_DISABLE_COPY(FileHandler)

public:
    // The numbers are stored in installed-state records; keep them.
    enum LinkType { Alias = 0, Symlink = 1 };

    // What deleteFolder takes besides the folder itself.
    enum FolderRemovalFlag {
        // The folder's visible contents go first; without it only an empty
        // folder is removed.
        Recursive = 0x1,
        // The parents then go upward while they are empty, also when the
        // folder was already gone.
        CleanupEmptyParents = 0x2,
        // With `Recursive`, the hidden contents go as well.
        HiddenEntriesToo = 0x4
    };
    Q_DECLARE_FLAGS(FolderRemoval, FolderRemovalFlag)

    FileHandler();

    // The handler of the calling thread: one that `ThreadScope` set for a
    // worker of the run, else the program's.
    static FileHandler *instance();

    // A handler for a worker thread of the same run: the same settings and
    // check, with folders of its own kept open. `adoptWork` then counts
    // what it made as made here.
    std::unique_ptr<FileHandler> forWorker() const;
    void adoptWork(const FileHandler &worker);

    // Makes `handler` the calling thread's `instance()` while it lives.
    class ThreadScope
    {
        Q_DISABLE_COPY(ThreadScope)

    public:
        explicit ThreadScope(FileHandler *handler);
        ~ThreadScope();

    private:
        FileHandler *const m_previous;
    };

    // Puts what this handler and the workers it adopted changed since the
    // last call on the disk, before a record says it is there; false when
    // the disk reports a write that failed. A dry run changes nothing and
    // syncs nothing.
    bool syncChanges();

    void setDryRun(bool dryRun) { m_dryRun = dryRun; }
    bool isDryRun() const { return m_dryRun; }

    // Tells whether the entry at `path`, a file or a folder, was placed by
    // the product: only such an entry is replaced by a copy, a template or
    // a link. Anything else there is the user's and is moved aside to a
    // free name beside it ("FH_MOVE_ASIDE"). What the run itself made
    // counts as placed too. Without a check nothing else does. A link found
    // there always goes.
    using PlacedCheck = std::function<bool(const QString &path, bool isFolder)>;
    void setPlacedByProduct(PlacedCheck check);
    // Tells whether the run places something at `path` (or below it): an
    // entry moved aside never takes such a name, where the run would
    // overwrite or fill it.
    using PathCheck = std::function<bool(const QString &path)>;
    void setPlacedByRun(PathCheck check) { m_placedByRun = std::move(check); }
    // While one is set, what is replaced or removed is moved aside in its
    // folder instead (see SetAside), and put back if the run fails. Without
    // one, the product's entries are removed at once.
    void setSetAside(std::shared_ptr<SetAside> setAside) { m_setAside = std::move(setAside); }
    const std::shared_ptr<SetAside> &setAside() const { return m_setAside; }

    // Three folder levels above `path`: the bundle for the executable inside
    // it, the folder holding the bundle for the executable's folder.
    static QString bundleFolderPath(const QString &path);

    // True for any path in a dry run, so events that need a source go on.
    bool exists(const QString &path) const;
    // Whether `path` is a folder, links followed as a copy's source is read;
    // a question about the payload, answered in a dry run too.
    static bool isFolder(const QString &path);

    // Bytes below `path`, leaving out hidden entries and links that leave
    // the folder or lead back into the folders being counted.
    qint64 size(const QString &path) const;

    void copy(const QString &source, const QString &destination);
    // The same, unless there is no source: then false, with nothing logged
    // or changed. In a dry run the source counts as there. One lookup of
    // the source less than asking `exists` first.
    bool copyIfSourceExists(const QString &source, const QString &destination);
    // How many copies so far had a folder as their source.
    int folderCopies() const { return m_folderCopies; }
    // At most `removableFolders` folders go, `path` first and then, with
    // `CleanupEmptyParents`, its parents; -1 sets no limit. The folders
    // above them were there before the product made the rest: they are the
    // user's, empty or not, and stay ("FH_KEEP").
    void deleteFolder(const QString &path, FolderRemoval how, int removableFolders = -1);
    // A folder that was copied whole goes whole, hidden entries and all
    // (what the system adds to it, such as a .DS_Store).
    void deleteCopiedFolder(const QString &path);
    // With `asUser` the folder is created under the real user and group,
    // so that a relaunched administrator copy leaves it to the user.
    void createFolder(const QString &path, bool asUser);
    // A folder of the product's that others may write into, as an earlier
    // version left it under a lax umask, is closed to them
    // ("FH_CLOSE_TO_OTHERS"): a user could otherwise swap the programs in
    // it that the product runs as root. Anything else stays as it is.
    void closeToOthers(const QString &path);
    // `path` and the folders above it, deepest first, up to the standard
    // folder it lies in (not included): the folders that making `path` may
    // make, and that a cleanup after it may remove.
    QStringList foldersBelowStandardFolder(const QString &path);
    void createLink(const QString &target, const QString &linkPath, LinkType type);
    // A file or link that is already gone counts as deleted.
    void deleteFile(const QString &path);
    void deleteLink(const QString &path);
    QByteArray readFile(const QString &path);
    void writeFile(const QString &path, const QByteArray &data, QFile::Permissions permissions);

    // Starts `command` (a program, or an application bundle) with each of
    // `arguments` as one argument, waits for it and logs its outcome; a
    // failure of the program only shows in the log. A program below a
    // standard folder other than the system root is started only when no
    // link leads to its folder, as for any change there: that throws.
    void run(const QString &command, const QStringList &arguments);

private:
    struct WorkerTag
    {
    };
    FileHandler(const FileHandler &shared, WorkerTag);

    // The open folder of `path`, and the name of its entry there.
    int openFolderOf(const QString &path, QString &name);
    // After a change in the open folder of `path` found nothing there
    // (ENOENT): when that folder was the one kept from an earlier change,
    // it may have been removed since. Opens it anew into `folder` and tells
    // whether to try once more.
    bool reopenedStaleFolder(const QString &path, QString &name, int &folder);
    // Folders may have moved or gone: look them up afresh.
    void forgetFolders();

    // Reads the process's file creation mask for the copies to come.
    static void readCreationMask();
    // `copy` with the source already open, or -1 to open it here; the
    // descriptor is closed in any case.
    void copyOpened(int openedSource, const QString &source, const QString &destination);

    // Clears the way for a new entry at `path`, the entry `name` of the
    // open `folder`: what the product placed there goes, anything else is
    // moved aside.
    void makeRoom(int folder, const QString &path, const QByteArray &name);
    void moveAside(int folder, const QString &path, const QByteArray &name, const struct stat &status);

    // Removes the file or link `entry`, or moves it aside in a run that can
    // be put back.
    Removal removeOrSetAside(const EntryAt &entry, const QString &path);
    // Moves the entry `name` of the open `folder` aside under the hidden
    // name of its place; false with errno set when it cannot be.
    bool setAsideEntry(int folder, const QString &path, const QByteArray &name);
    // Removes the folder `entry` as `how` says, or moves it aside; false
    // when it stays.
    bool removeFolder(const EntryAt &entry, const QString &path, FolderRemoval how);
    // Removes the folder `entry` whole, what it holds first.
    bool removeFolderWhole(const EntryAt &entry, const QString &path);
    // Whether the open folder `entry` holds nothing, or nothing but what
    // this run moved aside: such a folder may go as an empty one would.
    bool holdsOnlySetAside(const EntryAt &entry) const;
    // Notes the entry `name` of `folder` as made by this run.
    void noteMade(int folder, const QByteArray &name);
    // With `linksOnly` a file that is no link stays ("FH_KEEP").
    void removeFileOrLink(const QString &path, const QString &failure, bool linksOnly);

    NoFollowFolders m_folders;
    SourceFolder m_sources;
    PlacedCheck m_placedByProduct;
    PathCheck m_placedByRun;
    std::shared_ptr<SetAside> m_setAside;
    QSet<QString> m_madeFolders;
    // Folders closeToOthers has looked at since the check was set.
    QSet<QString> m_checkedFolders;
    bool m_dryRun = false;
    int m_folderCopies = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FileHandler::FolderRemoval)
