#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>

// Another run of the same product holds its lock: this one changes nothing.
struct RunInProgress
{
    QString message;
};

// One run of a product at a time. Two runs at once would each act on a
// record the other changes under it: an uninstall removed the record and
// the uninstaller copy that an update had just written, and left the
// update's files unrecorded.
//
// The lock is an fcntl lock on "install.lock" in the record folder, taken
// before the run reads the record and held until the program ends; the
// kernel lets go of it when the process dies, so a kill never leaves it
// held. The file is root's alone (0600): nobody else can open it, so nobody
// else can hold it. It stays in the record folder, unchanged, while there is
// a record; it goes with the record folder.
//
// A product without a record folder gets one for its lock, with a record
// that lists nothing: the folder appears whole with both, so that a kill
// never leaves a record folder that no uninstall could remove. When the run
// records nothing the lock takes away what it made. A dry run makes nothing
// for it: without a record folder it runs without the lock, and a lock file
// it made in one goes when it ends.
//
// The lock is held by the process, not by the descriptor: closing any other
// descriptor of the lock file in this process would let go of it, so
// nothing else opens it.
class RunLock
{
public:
    RunLock() = default;
    ~RunLock();
    RunLock(const RunLock &) = delete;
    RunLock &operator=(const RunLock &) = delete;

    enum class Outcome { Held, Busy, Unavailable, Cancelled };
    // Takes the lock of the record folder of `recordPath`, waiting up to
    // `wait` for another run to let go of it. A folder that is missing is
    // made with `emptyRecord` in it, except in a dry run, which then gets
    // Unavailable (ENOENT). Busy: another run held it all the
    // while, `holder` is its process (0 when unknown). Unavailable: the
    // folder or the file cannot be made or opened, errno says why. Throws
    // the message of a link on the way. Cancelled: `cancelled` said so
    // while it waited. Holding the lock of this record already, it stays
    // held; holding another's, that one is let go of first.
    Outcome acquire(const QString &recordPath, const QByteArray &emptyRecord, bool dryRun,
                    std::chrono::milliseconds wait, const std::function<bool()> &cancelled, qint64 &holder);
    bool isHeld() const { return m_lock >= 0; }
    // Whether the record is still the one that lists nothing, made for the
    // lock: the run has recorded nothing.
    bool recordIsPlaceholder() const;
    // Whether the lock made the record folder, so that no record was there.
    bool madeRecordFolder() const { return m_placeholder.first != 0 || m_placeholder.second != 0; }
    // Takes the lock file away while holding it, so that the record folder
    // can go. Another run waiting for it sees it gone and makes its own.
    void removeFile();
    // Lets go, taking away what was made for the lock when nothing was
    // recorded or the run only pretended.
    void release();

    // The lock this process holds, if any: the record's removal takes its
    // file away first.
    static RunLock *held();

private:
    // Makes the folders `names` below `parent` with the lock file and
    // `emptyRecord` in the last, holding the lock; takes over `parent`.
    // False with errno EEXIST when another process made them first.
    bool lockNewFolder(int parent, const QStringList &names, const QByteArray &emptyRecord);
    bool isLockFileAtPath() const;

    QString m_recordPath;
    bool m_dryRun = false;
    int m_lock = -1;
    bool m_madeLockFile = false;
    // The folders made for the lock, from the one that was there before
    // them (the first descriptor) to the record folder (the last).
    std::vector<int> m_folders;
    QStringList m_madeFolderNames;
    // When the folder they were made in last changed before.
    struct timespec m_parentModified = {0, UTIME_OMIT};
    // Device and inode of the record made for the lock, and that record,
    // kept open.
    QPair<quint64, quint64> m_placeholder{0, 0};
    int m_placeholderFile = -1;
};
