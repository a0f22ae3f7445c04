/*
 * Records what lay at a path before a run, and keeps the run's shared lists of entries made and
 * moved aside. Each access to those lists takes the same mutex, because several workers use them
 * at once.
 */
#include "files/setaside.h"

#include <QFile>

const char setAsidePrefix[] = ".installer-aside-";

PlaceBefore PlaceBefore::at(const QString &path, Kind kind)
{
    PlaceBefore place;
    place.path = path;
    place.kind = kind;
    struct stat status;
    // When lstat fails, existed stays false and isIdentity() then matches nothing.
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0) {
        place.existed = true;
        place.device = quint64(status.st_dev);
        place.inode = quint64(status.st_ino);
        place.mode = status.st_mode;
        place.modifiedAt = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    }
    return place;
}

SetAside::SetAside(const QByteArray &runToken)
    : m_namePrefix(setAsidePrefix + runToken + '-')
{
}

void SetAside::noteMade(const struct stat &status)
{
    const std::lock_guard<std::mutex> locked(m_lock);
    m_made.insert({quint64(status.st_dev), quint64(status.st_ino)});
}

bool SetAside::madeByRun(const struct stat &status) const
{
    const std::lock_guard<std::mutex> locked(m_lock);
    return m_made.contains({quint64(status.st_dev), quint64(status.st_ino)});
}

void SetAside::noteMovedAside(const QString &folder, const QByteArray &name)
{
    const std::lock_guard<std::mutex> locked(m_lock);
    m_movedAside.append({folder, name});
}

QList<QPair<QString, QByteArray>> SetAside::movedAside() const
{
    const std::lock_guard<std::mutex> locked(m_lock);
    // Returns a copy made under the lock, so the caller can walk it while workers append.
    return m_movedAside;
}
