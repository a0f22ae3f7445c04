/*
 * Builds folder trees from short text entries and turns trees on disk back into sorted text, so
 * that a test can compare two states as string lists. One description shows just names and
 * contents, the other adds kind, permission bits and modification time. Both report links as links
 * and do not walk through them. The difference of two such lists becomes the message of a failed
 * comparison.
 */
#include "filetree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegExp>
#include <QVector>

#include "testsupport.h"

// The link's own target text, as written when it was made.
static QString linkText(const QString &path)
{
    char buffer[4096];
    // readlink does not end the text with a null byte, so the returned length sets its size. A
    // failure, such as a path that is no link, gives a null string.
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(length)));
}

bool buildTree(const QString &root, const QStringList &entries)
{
    const QDir rootFolder(root);
    // Entries are made in list order. The first failure ends the work and leaves the earlier ones
    // on disk.
    for (const QString &entry : entries) {
        // In "a=x->y" the "=" comes first, so this is a file holding "x->y", while "up->a=b" is a
        // link to "a=b". A separator at position 0 does not count.
        const int arrow = entry.indexOf(QLatin1String("->"));
        const int equals = entry.indexOf(QLatin1Char('='));
        // The first separator decides: file contents may hold either.
        if (arrow > 0 && (equals < 0 || arrow < equals)) {
            const QString link = rootFolder.filePath(entry.left(arrow));
            // Linking does not create the parent folder, so that comes first. The target text is
            // passed on as written and need not exist.
            if (!QDir().mkpath(QFileInfo(link).absolutePath()) || !QFile::link(entry.mid(arrow + 2), link))
                return false;
        } else if (equals > 0) {
            if (!writeWholeFile(rootFolder.filePath(entry.left(equals)), entry.mid(equals + 1).toUtf8()))
                return false;
        } else if (!rootFolder.mkpath(entry)) {
            return false;
        }
    }
    return true;
}

QStringList describeTree(const QString &root)
{
    QStringList entries;
    const QDir rootFolder(root);
    // The System flag brings in links whose target is missing, which would otherwise be left out.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = rootFolder.relativeFilePath(path);
        // The link check has to come first, because isDir follows links and would list a link to a
        // folder as a folder.
        if (info.isSymLink())
            entries.append(name + QLatin1String("->") + linkText(path));
        else if (info.isDir())
            entries.append(name + QLatin1Char('/'));
        else
            entries.append(name + QLatin1Char('=') + QString::fromUtf8(readWholeFile(path)));
    }
    // Folders are read in no fixed order, so sorting is what makes two descriptions comparable.
    entries.sort();
    return entries;
}

// An entry of describeTreeInDetail: "<name> <kind> <mode> <mtime>", then the
// file's bytes or the link's target behind "=", line breaks escaped.
static QString detailedEntry(const QString &name, const QString &path)
{
    struct stat status;
    // lstat looks at the link itself, where stat would report the mode and time of its target.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return name + QLatin1String(" unreadable");
    // For example, 5 seconds and 20 nanoseconds become 5000000020.
    const qint64 mtime = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    // The mask drops the file type and keeps the permission bits with set-user-ID, set-group-ID
    // and sticky, as in "0644".
    const QString head
            = QString::asprintf(" %04o %lld", unsigned(status.st_mode & 07777), static_cast<long long>(mtime));
    if (S_ISLNK(status.st_mode))
        return name + QLatin1String(" link") + head + QLatin1String(" =") + linkText(path);
    if (S_ISDIR(status.st_mode))
        return name + QLatin1String(" folder") + head;
    // Leaves before the read below, which could block on a pipe.
    if (!S_ISREG(status.st_mode))
        return name + QLatin1String(" special") + head;
    QString bytes = QString::fromUtf8(readWholeFile(path));
    // Backslashes are doubled first, otherwise those added for line breaks would be doubled too. A
    // real line break becomes \n, and a backslash followed by n in the file becomes \\n, so the
    // two stay distinct.
    bytes.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return name + QLatin1String(" file") + head + QLatin1String(" =") + bytes;
}

QStringList describeTreeInDetail(const QString &root, const QStringList &ignoredNames)
{
    QVector<QRegExp> ignored;
    for (const QString &pattern : ignoredNames)
        ignored.append(QRegExp(pattern, Qt::CaseSensitive, QRegExp::Wildcard));
    // A pattern must match the whole file name, case included. It is tested against the bare name,
    // so it works the same at any depth.
    const auto isIgnored = [&ignored](const QString &name) {
        return std::any_of(ignored.begin(), ignored.end(),
                           [&name](const QRegExp &pattern) { return pattern.exactMatch(name); });
    };

    QStringList entries;
    const QDir rootFolder(root);
    // Folders still to be read. The root itself gets no entry, and the order of reading does not
    // matter because the result is sorted.
    QStringList pending{root};
    while (!pending.isEmpty()) {
        const QDir folder(pending.takeLast());
        const QFileInfoList children
                = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo &child : children) {
            // Skipping here also keeps an ignored folder out of the pending list, and with it what
            // lies below.
            if (isIgnored(child.fileName()))
                continue;
            entries.append(detailedEntry(rootFolder.relativeFilePath(child.filePath()), child.filePath()));
            // Following a link such as "up->.." would lead back to a parent folder and keep the
            // loop going.
            if (child.isDir() && !child.isSymLink())
                pending.append(child.filePath());
        }
    }
    entries.sort();
    return entries;
}

QString treeDifference(const QStringList &before, const QStringList &after)
{
    // set_difference needs sorted input, so copies are sorted and callers may pass lists in any
    // order.
    QStringList sortedBefore = before;
    QStringList sortedAfter = after;
    sortedBefore.sort();
    sortedAfter.sort();
    QStringList gone;
    QStringList added;
    // A changed entry shows up on both sides: "a=1" turned into "a=2" gives "- a=1" and "+ a=2".
    // Equal lists give an empty string.
    std::set_difference(sortedBefore.begin(), sortedBefore.end(), sortedAfter.begin(), sortedAfter.end(),
                        std::back_inserter(gone));
    std::set_difference(sortedAfter.begin(), sortedAfter.end(), sortedBefore.begin(), sortedBefore.end(),
                        std::back_inserter(added));
    QStringList lines;
    for (const QString &entry : gone)
        lines.append(QLatin1String("- ") + entry);
    for (const QString &entry : added)
        lines.append(QLatin1String("+ ") + entry);
    return lines.join(QLatin1Char('\n'));
}
