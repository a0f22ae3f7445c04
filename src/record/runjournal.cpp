#include "record/runjournal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QVector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/nofollowentries.h"
#include "files/nofollowfolders.h"
#include "files/sidebyside.h"
#include "log/loghandler.h"
#include "log/logtext.h"
#include "record/durablefile.h"

namespace {

const char journalName[] = "install.journal";
const char recordName[] = "install.xml";
// The record as it was before the run: a second name of the same file.
const char recordBeforeName[] = "install.xml.before";
const QByteArray journalHeading = "installer journal 1";

QByteArray encoded(const QString &text)
{
    return QFile::encodeName(text).toPercentEncoding("/+,:=@");
}

QString decoded(const QByteArray &text)
{
    return QFile::decodeName(QByteArray::fromPercentEncoding(text));
}

QByteArray placeLine(const PlaceBefore &place)
{
    // Most places of a first install: nothing there.
    if (!place.existed)
        return "P " + QByteArray(1, char(place.kind)) + " 0 0 0 0 0 " + encoded(place.path) + '\n';
    return "P " + QByteArray(1, char(place.kind)) + ' ' + (place.existed ? "1 " : "0 ")
            + QByteArray::number(place.device) + ' ' + QByteArray::number(place.inode) + ' '
            + QByteArray::number(uint(place.mode), 8) + ' ' + QByteArray::number(place.modifiedAt) + ' '
            + encoded(place.path) + '\n';
}

bool readPlace(const QList<QByteArray> &fields, PlaceBefore &place)
{
    if (fields.size() != 8 || fields.at(1).size() != 1 || (fields.at(2) != "0" && fields.at(2) != "1"))
        return false;
    const char kind = fields.at(1).at(0);
    if (kind != PlaceBefore::Entry && kind != PlaceBefore::WholeFolder && kind != PlaceBefore::Folder
        && kind != PlaceBefore::StandardFolder)
        return false;
    bool ok[4] = {};
    place.kind = PlaceBefore::Kind(kind);
    place.existed = fields.at(2) == "1";
    place.device = fields.at(3).toULongLong(&ok[0]);
    place.inode = fields.at(4).toULongLong(&ok[1]);
    place.mode = mode_t(fields.at(5).toUInt(&ok[2], 8));
    place.modifiedAt = fields.at(6).toLongLong(&ok[3]);
    place.path = decoded(fields.at(7));
    return ok[0] && ok[1] && ok[2] && ok[3] && QDir::isAbsolutePath(place.path);
}

void splitPath(const QString &path, QString &folder, QByteArray &name)
{
    QString entry;
    splitEntryPath(path, folder, entry);
    name = QFile::encodeName(entry);
}

// Removes the entry `name` of the open `folder`, a folder with all it holds.
bool removeWhole(int folder, const QByteArray &name, const QString &path)
{
    struct stat status;
    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return isMissing(errno);
    if (!S_ISDIR(status.st_mode))
        return ::unlinkat(folder, name.constData(), 0) == 0;
    emptyFolder({folder, name}, path, HiddenEntries::Removed,
                [](const EntryAt &file, const QString &) { removeEntry(file); });
    return ::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0;
}

void logDeletionFailure(const QString &path)
{
    logError(QCoreApplication::translate("Installer", "Could not delete %1: %2")
                     .arg(oneLogLine(path), QString::fromLocal8Bit(::strerror(errno))));
}

// What a commit deletes: the files and links of each folder, and the
// folders, outermost first.
struct TreeDeletion
{
    QMap<QString, QList<QByteArray>> entries;
    QStringList folders;

    // Adds the entry `name` of the open `folder`, at `folderPath`, with all
    // it holds; nothing when it is not there.
    void gather(int folder, const QString &folderPath, const QByteArray &name)
    {
        const QString path = folderPath + QLatin1Char('/') + QFile::decodeName(name);
        folders.append(path);
        const bool isFolder = forEachEntry({folder, name}, [&](int listed, const struct dirent &child) {
            const QByteArray childName(child.d_name);
            if (child.d_type == DT_DIR || child.d_type == DT_UNKNOWN)
                gather(listed, path, childName);
            else
                entries[path].append(childName);
            return true;
        });
        if (!isFolder) {
            folders.removeLast();
            if (errno == ENOTDIR || errno == ELOOP)
                entries[folderPath].append(name);
        }
    }
};

void logUndoFailure(const QString &path)
{
    logError(QCoreApplication::translate("Installer", "Could not put back %1: %2")
                     .arg(oneLogLine(path), QString::fromLocal8Bit(::strerror(errno))));
}

// Moves the user's entry `name` of the open `folder` to the first free
// name after it in `to` (the same folder by default), as an install moves a
// user's file aside.
bool moveToFreeName(int folder, const QByteArray &name, int to = -1)
{
    for (int attempt = 1; attempt < 1000; ++attempt) {
        QByteArray free = name + ".before-install";
        if (attempt > 1)
            free += '-' + QByteArray::number(attempt);
        if (::renameat2(folder, name.constData(), to >= 0 ? to : folder, free.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

RunJournal::RunJournal(const QByteArray &token, const QString &recordFolder)
    : SetAside(token)
    , m_recordFolder(recordFolder)
{
}

RunJournal::~RunJournal()
{
    if (m_file >= 0)
        ::close(m_file);
}

std::unique_ptr<RunJournal> RunJournal::begin(const QString &recordFolder, QVector<PlaceBefore> places,
                                              QHash<QString, int> indexes)
{
    const QByteArray token = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    std::unique_ptr<RunJournal> journal(new RunJournal(token, recordFolder));
    journal->m_places = std::move(places);
    QByteArray text = journalHeading + "\ntoken " + token + '\n';
    NoFollowFolders folders;
    int folder = -1;
    try {
        // The run's lock made the record folder; a run without one makes it
        // here, and a rollback takes it away again (it is among the places).
        QStringList missing;
        folder = openDeepestFolder(folders, recordFolder, missing);
        int made = -1;
        for (const QString &name : qAsConst(missing)) {
            const int next = folder >= 0 ? makeRecordFolderAt(folder, name) : -1;
            if (made >= 0)
                ::close(made);
            folder = made = next;
        }
        if (made >= 0)
            ::close(made);
        if (!missing.isEmpty() && folder >= 0) {
            folders.forget();
            folder = folders.open(recordFolder);
        }
    } catch (const QString &message) {
        logError(message);
    }
    // A journal that is there already belongs to a run that is not put back
    // yet: neither it nor the record's name it keeps may be lost.
    struct stat existing;
    if (folder >= 0 && ::fstatat(folder, journalName, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        folder = -1;
    }
    if (folder >= 0) {
        // The record gets its second name once the journal is in place: a
        // kill in between leaves a journal that says so, and a record that
        // nothing changed yet.
        struct stat record;
        journal->m_recordKept = ::fstatat(folder, recordName, &record, AT_SYMLINK_NOFOLLOW) == 0;
        // Without a journal, a second name belongs to no run.
        ::unlinkat(folder, recordBeforeName, 0);
        text += journal->m_recordKept ? "record 1\n" : "record 0\n";
        const QVector<PlaceBefore> &all = journal->m_places;
        if (indexes.size() == all.size()) {
            journal->m_indexes = std::move(indexes);
        } else {
            journal->m_indexes.reserve(all.size());
            for (int index = 0; index < all.size(); ++index)
                journal->m_indexes.insert(all.at(index).path, index);
        }
        // The lines of a large product are made side by side.
        const int slice = 1024;
        std::vector<QByteArray> lines(size_t(all.size() / slice + 1));
        std::atomic<int> next(0);
        const auto makeLines = [&] {
            for (int part = next++; part < int(lines.size()); part = next++) {
                QByteArray &out = lines[size_t(part)];
                out.reserve(slice * 96);
                for (int index = part * slice; index < std::min(all.size(), (part + 1) * slice); ++index)
                    out += placeLine(all.at(index));
            }
        };
        runSideBySide(std::min(int(lines.size()), 8), makeLines);
        int size = text.size();
        for (const QByteArray &part : lines)
            size += part.size();
        text.reserve(size + 8);
        for (const QByteArray &part : lines)
            text += part;
        text += "begun\n";
        if (writeNewFileWholeAt(folder, QString::fromLatin1(journalName), text)) {
            journal->m_file = ::openat(folder, journalName, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
            if (journal->m_file >= 0 && journal->m_recordKept
                && ::linkat(folder, recordName, folder, recordBeforeName, 0) != 0) {
                ::close(journal->m_file);
                journal->m_file = -1;
            }
            syncFolderAt(folder);
        }
    }
    if (journal->m_file >= 0)
        return journal;
    logError(QCoreApplication::translate("Installer", "Could not write the journal of the run in %1: %2")
                     .arg(oneLogLine(recordFolder), QString::fromLocal8Bit(::strerror(errno))));
    if (folder >= 0) {
        ::unlinkat(folder, journalName, 0);
        ::unlinkat(folder, recordBeforeName, 0);
    }
    return nullptr;
}

std::unique_ptr<RunJournal> RunJournal::find(const QString &recordFolder)
{
    NoFollowFolders folders;
    const auto unreadable = [&recordFolder](const QString &reason) {
        return QCoreApplication::translate("Installer",
                                           "The journal of an interrupted run cannot be read: %1\n%2\n"
                                           "Nothing was changed. Repair or remove the journal, then start again.")
                .arg(oneLogLine(recordFolder + QLatin1Char('/') + QLatin1String(journalName)), reason);
    };
    int folder = -1;
    try {
        folder = folders.open(recordFolder);
    } catch (const QString &message) {
        throw unreadable(oneLogLine(message));
    }
    if (folder < 0)
        return nullptr;
    // A record or journal that a kill cut off while it was written never
    // counted: what was written of it goes.
    removeUnfinishedWritesAt(folder, {QString::fromLatin1(recordName), QString::fromLatin1(journalName)});
    const int fd = ::openat(folder, journalName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // Without a journal, a second name of the record belongs to no run.
        ::unlinkat(folder, recordBeforeName, 0);
        return nullptr;
    }
    QFile file;
    struct stat status;
    // Only what root wrote says what root puts back.
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !ownedByUsOrRoot(status)
        || othersMayChange(status) || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        throw unreadable(QCoreApplication::translate("Installer", "The file cannot be opened."));
    }
    const QByteArray bytes = file.readAll();
    const QList<QByteArray> lines = bytes.split('\n');
    const QByteArray token = lines.size() > 1 && lines.at(1).startsWith("token ") ? lines.at(1).mid(6) : QByteArray();
    std::unique_ptr<RunJournal> journal(new RunJournal(token, recordFolder));
    try {
        journal->parse(bytes);
    } catch (const QString &reason) {
        throw unreadable(reason);
    }
    journal->m_found = true;
    // The rollback notes what it has done, for a kill in its middle.
    journal->m_file = ::openat(folder, journalName, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    return journal;
}

void RunJournal::parse(const QByteArray &bytes)
{
    const QString damaged = QCoreApplication::translate("Installer", "The journal is damaged.");
    QList<QByteArray> lines = bytes.split('\n');
    // A line cut off by a kill while it was appended was never acted on.
    lines.removeLast();
    if (lines.size() < 4 || lines.at(0) != journalHeading || !lines.at(1).startsWith("token ") || lines.at(1).size() < 7
        || (lines.at(2) != "record 0" && lines.at(2) != "record 1"))
        throw damaged;
    m_recordKept = lines.at(2) == "record 1";
    bool begun = false;
    for (int number = 3; number < lines.size(); ++number) {
        const QList<QByteArray> fields = lines.at(number).split(' ');
        const QByteArray &kind = fields.at(0);
        if (kind == "P") {
            PlaceBefore place;
            if (!readPlace(fields, place))
                throw damaged;
            m_indexes.insert(place.path, m_places.size());
            m_places.append(place);
        } else if (kind == "begun" && fields.size() == 1 && !begun) {
            begun = true;
        } else if (kind == "A" && begun && fields.size() == 5) {
            bool ok[3] = {};
            const int index = fields.at(1).toInt(&ok[0]);
            UserAside aside{QByteArray::fromPercentEncoding(fields.at(4)), fields.at(2).toULongLong(&ok[1]),
                            fields.at(3).toULongLong(&ok[2])};
            if (!ok[0] || !ok[1] || !ok[2] || index < 0 || index >= m_places.size() || aside.name.contains('/'))
                throw damaged;
            m_userAsides.insert(index, aside);
        } else if (kind == "C" && begun && fields.size() >= 3 && (fields.at(1) == "I" || fields.at(1) == "R")) {
            Counterpart counterpart;
            counterpart.undoesInstall = fields.at(1) == "I";
            counterpart.program = decoded(fields.at(2));
            for (int field = 3; field < fields.size(); ++field)
                counterpart.arguments.append(decoded(fields.at(field)));
            m_counterparts.append(counterpart);
        } else if (kind == "D" && begun && fields.size() == 2) {
            bool ok = false;
            const int index = fields.at(1).toInt(&ok);
            if (!ok || index < 0 || index >= m_counterparts.size())
                throw damaged;
            m_counterparts[index].done = true;
        } else if (kind == "committed" && begun && fields.size() == 1) {
            m_committed = true;
        } else {
            throw damaged;
        }
    }
    if (!begun)
        throw damaged;
}

bool RunJournal::append(const QByteArray &line)
{
    // One write each: a kill leaves a line whole or cut off, never mixed. A
    // full disk that cuts one off takes it back, or the next would be glued
    // to it.
    const off_t end = ::lseek(m_file, 0, SEEK_END);
    const ssize_t written = ::write(m_file, line.constData(), size_t(line.size()));
    if (written != line.size()) {
        if (written > 0 && end >= 0)
            static_cast<void>(::ftruncate(m_file, end));
        return false;
    }
    return ::fdatasync(m_file) == 0;
}

int RunJournal::placeIndex(const QString &path)
{
    const std::lock_guard<std::mutex> locked(m_appendLock);
    const auto found = m_indexes.constFind(path);
    if (found != m_indexes.cend())
        return *found;
    if (m_file < 0)
        return -1;
    PlaceBefore place = PlaceBefore::at(path, PlaceBefore::Entry);
    if (place.existed && S_ISDIR(place.mode))
        place.kind = PlaceBefore::WholeFolder;
    if (!append(placeLine(place)))
        return -1;
    m_indexes.insert(path, m_places.size());
    m_places.append(place);
    return m_places.size() - 1;
}

bool RunJournal::noteUserAside(int index, const QByteArray &name, const struct stat &status)
{
    const std::lock_guard<std::mutex> locked(m_appendLock);
    if (m_file < 0)
        return false;
    const UserAside aside{name, quint64(status.st_dev), quint64(status.st_ino)};
    if (!append("A " + QByteArray::number(index) + ' ' + QByteArray::number(aside.device) + ' '
                + QByteArray::number(aside.inode) + ' ' + name.toPercentEncoding() + '\n'))
        return false;
    m_userAsides.insert(index, aside);
    return true;
}

bool RunJournal::noteCounterpart(const Counterpart &counterpart)
{
    const std::lock_guard<std::mutex> locked(m_appendLock);
    if (m_file < 0)
        return false;
    QByteArray line = QByteArray("C ") + (counterpart.undoesInstall ? "I " : "R ") + encoded(counterpart.program);
    for (const QString &argument : counterpart.arguments)
        line += ' ' + encoded(argument);
    if (!append(line + '\n'))
        return false;
    m_counterparts.append(counterpart);
    return true;
}

bool RunJournal::markCommitted()
{
    const std::lock_guard<std::mutex> locked(m_appendLock);
    m_committed = m_file >= 0 && append("committed\n");
    return m_committed;
}

void RunJournal::finishCommit(int threads)
{
    // What this process moved aside it knows; after a kill, each place's
    // name is looked for.
    QList<QPair<QString, QByteArray>> asides = movedAside();
    if (m_found) {
        for (int index = 0; index < m_places.size(); ++index) {
            QString folder;
            QByteArray name;
            splitPath(m_places.at(index).path, folder, name);
            asides.append({folder, asideName(index)});
        }
    }
    // A folder emptied by the run went aside whole with what was moved
    // aside in it: an update's old files often lie in one tree. Its files
    // go side by side, a folder to a thread at a time, as the files of a
    // removal do; the folders go after them, innermost first.
    std::sort(asides.begin(), asides.end());
    TreeDeletion deletion;
    {
        NoFollowFolders folders;
        for (const auto &aside : qAsConst(asides)) {
            try {
                const int folder = folders.open(aside.first);
                if (folder >= 0)
                    deletion.gather(folder, aside.first, aside.second);
            } catch (const QString &message) {
                logError(message);
            }
        }
    }
    const QList<QString> folderPaths = deletion.entries.keys();
    std::atomic<int> next(0);
    const auto deleteEntries = [&] {
        NoFollowFolders folders;
        for (int index = next++; index < folderPaths.size(); index = next++) {
            const QString &folderPath = folderPaths.at(index);
            try {
                const int folder = folders.open(folderPath);
                for (const QByteArray &name : deletion.entries.value(folderPath)) {
                    if (folder < 0 || ::unlinkat(folder, name.constData(), 0) != 0)
                        logDeletionFailure(folderPath + QLatin1Char('/') + QFile::decodeName(name));
                }
            } catch (const QString &message) {
                logError(message);
            }
        }
    };
    runSideBySide(std::min(threads, int(folderPaths.size())), deleteEntries);
    NoFollowFolders folders;
    for (auto it = deletion.folders.crbegin(); it != deletion.folders.crend(); ++it) {
        QString folderPath;
        QByteArray name;
        splitPath(*it, folderPath, name);
        try {
            const int folder = folders.open(folderPath);
            if (folder < 0 || ::unlinkat(folder, name.constData(), AT_REMOVEDIR) != 0)
                logDeletionFailure(*it);
        } catch (const QString &message) {
            logError(message);
        }
    }
    removeJournal();
}

void RunJournal::rollBack(const std::function<void(const Counterpart &)> &run, const QSet<EntryIdentity> *made)
{
    // Each counterpart runs once, also when a kill stops the rollback and
    // the next start does it again: each is noted when it has run.
    const auto runCounterparts = [&](bool undoingInstalls) {
        for (int index = m_counterparts.size() - 1; index >= 0; --index) {
            Counterpart &counterpart = m_counterparts[index];
            if (counterpart.undoesInstall != undoingInstalls || counterpart.done)
                continue;
            run(counterpart);
            counterpart.done = true;
            const std::lock_guard<std::mutex> locked(m_appendLock);
            if (m_file >= 0)
                append("D " + QByteArray::number(index) + '\n');
        }
    };
    runCounterparts(true);
    undoPlaces(made);
    runCounterparts(false);
    restoreRecord();
    // The folders first: a kill before the journal goes does it again.
    // Removing the journal changes the record folder's time once more.
    restoreFolders();
    removeJournal();
    removeMadeFolders();
    restoreFolders();
}

void RunJournal::undoPlaces(const QSet<EntryIdentity> *made)
{
    NoFollowFolders folders;
    // A standard folder is reached through a link there, as the machine's
    // own (a Desktop kept elsewhere): one that a link replaced since the
    // run began, or whose link leads elsewhere now, would lead a rollback
    // out of the product. Nothing in it is touched then.
    QSet<QString> moved;
    for (const PlaceBefore &place : qAsConst(m_places)) {
        if (place.kind != PlaceBefore::StandardFolder || !place.existed)
            continue;
        struct stat status;
        const bool same = ::lstat(QFile::encodeName(place.path).constData(), &status) == 0
                && (S_ISLNK(place.mode) ? place.isIdentity(status) : S_ISDIR(status.st_mode));
        if (!same)
            moved.insert(place.path);
    }
    const auto openFolder = [&](const QString &folderPath) {
        for (QString step = folderPath; step.size() > 1; step = QFileInfo(step).path()) {
            if (moved.contains(step)) {
                logError(QCoreApplication::translate("Installer", "Could not put back %1: it was moved.")
                                 .arg(oneLogLine(folderPath)));
                return -1;
            }
        }
        return folders.open(folderPath);
    };
    // Whether the entry with `status` is one the run made: as noted while it
    // ran; after a kill, what lies where nothing was is taken for the run's.
    const auto madeByRun = [made](const struct stat &status) {
        return !made || S_ISDIR(status.st_mode) || made->contains(identityOf(status));
    };

    // What the run placed where nothing was goes, deepest first: a path
    // sorts after the folders that hold it. A folder goes only when empty,
    // unless it was placed whole.
    QList<int> order;
    for (int index = 0; index < m_places.size(); ++index) {
        if (!m_places.at(index).existed)
            order.append(index);
    }
    std::sort(order.begin(), order.end(), [this](int a, int b) { return m_places.at(a).path > m_places.at(b).path; });
    for (const int index : qAsConst(order)) {
        const PlaceBefore &place = m_places.at(index);
        QString folderPath;
        QByteArray name;
        splitPath(place.path, folderPath, name);
        try {
            const int folder = openFolder(folderPath);
            struct stat status;
            if (folder < 0 || ::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0
                || !madeByRun(status))
                continue;
            const bool removed = S_ISDIR(status.st_mode) && place.kind != PlaceBefore::WholeFolder
                    ? ::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOTEMPTY || errno == EEXIST
                    : removeWhole(folder, name, place.path);
            folders.forget();
            if (!removed)
                logUndoFailure(place.path);
        } catch (const QString &message) {
            logError(message);
        }
    }

    // What was moved aside comes back. A folder moved aside may hold what
    // was moved aside before it: each round puts back what it can find
    // until a round finds nothing more.
    QVector<bool> back(m_places.size(), false);
    for (bool found = true; found;) {
        found = false;
        for (int index = m_places.size() - 1; index >= 0; --index) {
            const PlaceBefore &place = m_places.at(index);
            if (back.at(index))
                continue;
            QString folderPath;
            QByteArray name;
            splitPath(place.path, folderPath, name);
            try {
                const int folder = openFolder(folderPath);
                if (folder < 0)
                    continue;
                struct stat aside;
                QByteArray asideEntry = asideName(index);
                bool present
                        = place.existed && ::fstatat(folder, asideEntry.constData(), &aside, AT_SYMLINK_NOFOLLOW) == 0;
                const auto user = m_userAsides.constFind(index);
                if (!present && user != m_userAsides.cend()) {
                    asideEntry = user->name;
                    present = ::fstatat(folder, asideEntry.constData(), &aside, AT_SYMLINK_NOFOLLOW) == 0
                            && quint64(aside.st_dev) == user->device && quint64(aside.st_ino) == user->inode;
                }
                if (!present)
                    continue;
                back[index] = true;
                found = true;
                // Whatever lies at the place now came after what was moved
                // aside from it. A file or link the run placed goes; a
                // folder the run made gives what is left in it (the user's)
                // to the folder that comes back.
                struct stat current;
                QByteArray leftOver;
                if (::fstatat(folder, name.constData(), &current, AT_SYMLINK_NOFOLLOW) == 0
                    && !place.isIdentity(current)) {
                    if (S_ISDIR(current.st_mode) && place.kind == PlaceBefore::WholeFolder) {
                        // Copied whole: all of it is the run's.
                        if (!removeWhole(folder, name, place.path)) {
                            logUndoFailure(place.path);
                            continue;
                        }
                    } else if (S_ISDIR(current.st_mode)) {
                        leftOver = asideEntry + "-run";
                        if (::renameat2(folder, name.constData(), folder, leftOver.constData(), RENAME_NOREPLACE)
                            != 0) {
                            logUndoFailure(place.path);
                            continue;
                        }
                    } else if (!madeByRun(current) ? !moveToFreeName(folder, name)
                                                   : ::unlinkat(folder, name.constData(), 0) != 0) {
                        logUndoFailure(place.path);
                        continue;
                    }
                }
                if (::renameat2(folder, asideEntry.constData(), folder, name.constData(), RENAME_NOREPLACE) != 0) {
                    logUndoFailure(place.path);
                } else if (!leftOver.isEmpty()) {
                    const int from
                            = ::openat(folder, leftOver.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    const int to = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (from >= 0 && to >= 0)
                        mergeLeftOver(from, to, place.path, made);
                    for (const int fd : {from, to}) {
                        if (fd >= 0)
                            ::close(fd);
                    }
                    if (::unlinkat(folder, leftOver.constData(), AT_REMOVEDIR) != 0)
                        logUndoFailure(place.path);
                }
                folders.forget();
            } catch (const QString &message) {
                logError(message);
            }
        }
    }
}

void RunJournal::mergeLeftOver(int from, int to, const QString &toPath, const QSet<EntryIdentity> *made)
{
    QList<QByteArray> names;
    forEachEntry({from, "."}, [&names](int, const struct dirent &child) {
        names.append(QByteArray(child.d_name));
        return true;
    });
    for (const QByteArray &name : qAsConst(names)) {
        const QString path = toPath + QLatin1Char('/') + QFile::decodeName(name);
        struct stat status;
        if (::fstatat(from, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        struct stat there;
        const bool taken = ::fstatat(to, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        if (S_ISDIR(status.st_mode) && taken && S_ISDIR(there.st_mode)) {
            const int innerFrom = ::openat(from, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int innerTo = ::openat(to, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (innerFrom >= 0 && innerTo >= 0)
                mergeLeftOver(innerFrom, innerTo, path, made);
            for (const int fd : {innerFrom, innerTo}) {
                if (fd >= 0)
                    ::close(fd);
            }
            if (::unlinkat(from, name.constData(), AT_REMOVEDIR) != 0)
                logUndoFailure(path);
            continue;
        }
        // A file or link at a place of the run is the run's (its place
        // comes back on its own); anything else is the user's and stays.
        if (!S_ISDIR(status.st_mode) && (m_indexes.contains(path) || (made && made->contains(identityOf(status))))) {
            if (::unlinkat(from, name.constData(), 0) != 0)
                logUndoFailure(path);
            continue;
        }
        if (::renameat2(from, name.constData(), to, name.constData(), RENAME_NOREPLACE) != 0
            && !moveToFreeName(from, name, to))
            logUndoFailure(path);
    }
}

void RunJournal::restoreRecord()
{
    NoFollowFolders folders;
    int folder = -1;
    try {
        folder = folders.open(m_recordFolder);
    } catch (const QString &message) {
        logError(message);
    }
    if (folder < 0)
        return;
    struct stat before;
    struct stat now;
    const bool hasBefore = ::fstatat(folder, recordBeforeName, &before, AT_SYMLINK_NOFOLLOW) == 0;
    const bool hasNow = ::fstatat(folder, recordName, &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!m_recordKept) {
        if (hasNow && ::unlinkat(folder, recordName, 0) != 0)
            logUndoFailure(m_recordFolder + QLatin1Char('/') + QLatin1String(recordName));
    } else if (!hasBefore) {
        // A kill came before the record got its second name: the run had
        // not changed it yet.
        return;
    } else if (hasNow && now.st_dev == before.st_dev && now.st_ino == before.st_ino) {
        // The run never came to write the record.
        ::unlinkat(folder, recordBeforeName, 0);
    } else if (::renameat(folder, recordBeforeName, folder, recordName) != 0) {
        logUndoFailure(m_recordFolder + QLatin1Char('/') + QLatin1String(recordName));
    }
    syncFolderAt(folder);
}

void RunJournal::removeMadeFolders()
{
    NoFollowFolders folders;
    QStringList made;
    for (const PlaceBefore &place : qAsConst(m_places)) {
        if (!place.existed && (place.kind == PlaceBefore::Folder || place.kind == PlaceBefore::StandardFolder))
            made.append(place.path);
    }
    // Deepest first: a path sorts after the folders that hold it.
    std::sort(made.begin(), made.end(), std::greater<QString>());
    for (const QString &path : qAsConst(made)) {
        QString folderPath;
        QByteArray name;
        splitPath(path, folderPath, name);
        try {
            const int folder = folders.open(folderPath);
            if (folder >= 0 && ::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0)
                folders.forget();
        } catch (const QString &) {
            // A link on the way now: what lies behind it is not ours to touch.
        }
    }
}

void RunJournal::restoreFolders()
{
    NoFollowFolders folders;
    for (const PlaceBefore &place : qAsConst(m_places)) {
        if ((place.kind != PlaceBefore::Folder && place.kind != PlaceBefore::StandardFolder) || !place.existed)
            continue;
        try {
            const int folder = folders.open(place.path);
            struct stat status;
            if (folder < 0 || ::fstat(folder, &status) != 0 || !place.isIdentity(status))
                continue;
            // Only the change a run makes, closing it to others: one the
            // user made meanwhile stays.
            const mode_t before = place.mode & 07777;
            if ((status.st_mode & 07777) != before && (status.st_mode & 07777) == (before & ~othersWriteBits))
                ::fchmod(folder, before);
            const struct timespec times[2]
                    = {{0, UTIME_OMIT}, {time_t(place.modifiedAt / 1000000000), long(place.modifiedAt % 1000000000)}};
            ::futimens(folder, times);
        } catch (const QString &) {
            // A link on the way now: what lies behind it is not ours to touch.
        }
    }
}

void RunJournal::removeJournal()
{
    NoFollowFolders folders;
    try {
        const int folder = folders.open(m_recordFolder);
        if (folder < 0)
            return;
        ::unlinkat(folder, recordBeforeName, 0);
        ::unlinkat(folder, journalName, 0);
        syncFolderAt(folder);
    } catch (const QString &message) {
        logError(message);
    }
}
