#pragma once

#include <mutex>

#include <QByteArray>
#include <QPair>
#include <QSet>
#include <QString>

#include <sys/stat.h>

// What lay at one path that a run may change, as it was before the run
// changed anything: whether something was there and, if so, its identity
// (device and inode), mode and modification time. Times never tell what a
// run placed: a chmod, a touch, a backup tool or a sync client moves them
// on. The identity does, and it survives such changes.
struct PlaceBefore
{
    enum Kind : char {
        // A file or link the run places or removes.
        Entry = 'E',
        // A folder the run places or removes whole.
        WholeFolder = 'W',
        // A folder the run makes or removes, or that holds what it changes:
        // its mode and time are put back.
        Folder = 'F'
    };

    QString path;
    Kind kind = Entry;
    bool existed = false;
    quint64 device = 0;
    quint64 inode = 0;
    mode_t mode = 0;
    qint64 modifiedAt = 0; // nanoseconds since the epoch

    // Takes what lies at `path` now, without following a link there.
    static PlaceBefore at(const QString &path, Kind kind);
    bool isIdentity(const struct stat &status) const
    {
        return existed && quint64(status.st_dev) == device && quint64(status.st_ino) == inode;
    }
};

// The hidden names that a run moves the product's entries to, beside them,
// until it ends: a rename in the same folder keeps the data where it is and
// costs no copy. Every name starts with this.
extern const char setAsidePrefix[];

// How a run that can be put back changes the disk: what it replaces or
// removes is moved aside instead of destroyed, and put back if the run
// fails. The run's journal keeps what is needed to do that after a kill;
// the file handlers of the run (one per worker) share this.
class SetAside
{
public:
    // `runToken` tells this run's names from those of any other.
    explicit SetAside(const QByteArray &runToken);
    virtual ~SetAside() = default;

    // The number of the place `path` among those the run noted before it
    // began; a place it did not foresee is noted now, durably, with what
    // lies there. -1 when it cannot be noted: then nothing may change there.
    virtual int placeIndex(const QString &path) = 0;
    // The hidden name, in its own folder, of what the run moves aside from
    // the place numbered `index`.
    QByteArray asideName(int index) const { return m_namePrefix + QByteArray::number(index); }
    // Whether `name` is one that this run moves something aside to.
    bool isAsideName(const QByteArray &name) const { return name.startsWith(m_namePrefix); }
    // Notes, durably and before it happens, that the user's entry with
    // `status` at the place numbered `index` is moved aside to `name`,
    // which the user keeps after a good run; false when it cannot be noted.
    virtual bool noteUserAside(int index, const QByteArray &name, const struct stat &status) = 0;

    // What the run itself made, by identity: such an entry may go without
    // being kept, whatever its times say.
    void noteMade(const struct stat &status);
    bool madeByRun(const struct stat &status) const;

    // The entries moved aside, by their folder, to go when the run commits.
    void noteMovedAside(const QString &folder, const QByteArray &name);
    QList<QPair<QString, QByteArray>> movedAside() const;

private:
    const QByteArray m_namePrefix;
    mutable std::mutex m_lock;
    QSet<QPair<quint64, quint64>> m_made;
    QList<QPair<QString, QByteArray>> m_movedAside;
};
