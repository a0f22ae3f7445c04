// Turning a package's "content" folders and files into copy and folder
// events while the manifest is read.

#include "manifest/manifestreader.h"

#include <algorithm>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringBuilder>
#include <QXmlStreamReader>

#include "events/copyfileevent.h"
#include "events/createfolderevent.h"
#include "model/package.h"
#include "platform/platform.h"
#include "xml/xmlreading.h"

static QString destinationBase(const QString &target, const Package &package)
{
    return target.isEmpty() ? package.effectiveTarget() : target;
}

namespace {

struct FolderEntry
{
    QString name;
    QString sortKey;
    bool isFolder;
};

// The visible entries of `folder` that are folders or files, links to them
// taken as what they lead to, in name order ignoring case (the order a
// folder listing of the toolkit gives, with equal names in a fixed order):
// hidden entries, links that lead nowhere, special files (pipes, devices,
// sockets) and names that are not in the file system's encoding are left
// out. The types come with the names, so listing a payload of many files
// asks the system once a folder, not once a file. False when the folder
// cannot be listed; `identity` is the folder's device and inode.
bool listVisibleEntries(const QString &folder, std::vector<FolderEntry> &entries, FolderIdentity &identity)
{
    DIR *listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return false;
    struct stat folderStatus;
    if (::fstat(::dirfd(listing), &folderStatus) != 0) {
        ::closedir(listing);
        return false;
    }
    identity = {quint64(folderStatus.st_dev), quint64(folderStatus.st_ino)};
    while (const dirent *entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.')
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat status;
            if (::fstatat(::dirfd(listing), entry->d_name, &status, 0) != 0)
                continue;
            isFolder = S_ISDIR(status.st_mode);
            // A link to a special file is listed, as the toolkit lists it.
            if (entry->d_type == DT_UNKNOWN && !isFolder && !S_ISREG(status.st_mode)) {
                struct stat linkStatus;
                if (::fstatat(::dirfd(listing), entry->d_name, &linkStatus, AT_SYMLINK_NOFOLLOW) != 0
                    || !S_ISLNK(linkStatus.st_mode))
                    continue;
            }
        } else if (entry->d_type != DT_DIR && entry->d_type != DT_REG) {
            continue;
        }
        // Most names are plain ASCII, which every encoding holds, and many
        // are in lower case already: they take no conversion back and no
        // copy for their order.
        bool ascii = true;
        bool upper = false;
        int length = 0;
        for (; entry->d_name[length] != '\0'; ++length) {
            const unsigned char byte = entry->d_name[length];
            ascii = ascii && byte < 0x80;
            upper = upper || (byte >= 'A' && byte <= 'Z');
        }
        QString name;
        if (ascii) {
            name = QString::fromLatin1(entry->d_name, length);
        } else {
            // A name the file system's encoding cannot hold would name another
            // file once encoded again: the toolkit's listing leaves it out.
            name = QFile::decodeName(entry->d_name);
            if (QFile::encodeName(name) != entry->d_name)
                continue;
        }
        entries.push_back({name, ascii && !upper ? name : name.toLower(), isFolder});
    }
    ::closedir(listing);
    std::sort(entries.begin(), entries.end(), [](const FolderEntry &a, const FolderEntry &b) {
        const int order = a.sortKey.compare(b.sortKey);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return true;
}

} // namespace

void ManifestReader::readContent(Package *package, QXmlStreamReader &reader)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    const QString contentRoot = attributes.value(QStringLiteral("root")).toString();
    const QString contentTarget = attributes.value(QStringLiteral("target")).toString();
    readChildElements(reader, [&](QXmlStreamReader &child) {
        if (!matchesPlatform(child.attributes().value(QStringLiteral("platform")).toString(), QString()))
            return;
        if (child.name() == QLatin1String("folder"))
            readFolder(package, child, contentRoot, contentTarget);
        else if (child.name() == QLatin1String("file"))
            readFile(package, child, contentRoot, contentTarget);
    });
}

void ManifestReader::readFile(Package *package, QXmlStreamReader &reader, const QString &contentRoot,
                              const QString &contentTarget)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    QString root = attributes.value(QStringLiteral("root")).toString();
    if (root.isEmpty())
        root = contentRoot;
    QString target = attributes.value(QStringLiteral("target")).toString();
    if (target.isEmpty())
        target = contentTarget;
    const bool expand = isTrue(attributes, QStringLiteral("expand"));

    const QString file = reader.readElementText();
    if (file.isEmpty())
        return;
    const QString dest = destinationBase(target, *package) + QLatin1Char('/') + file;
    const QString source = root.isEmpty() ? file : root + QLatin1Char('/') + file;
    package->adoptEvent(new CopyFileEvent(source, dest, expand));
}

void ManifestReader::readFolder(Package *package, QXmlStreamReader &reader, const QString &contentRoot,
                                const QString &contentTarget)
{
    QString target = reader.attributes().value(QStringLiteral("target")).toString();
    if (target.isEmpty())
        target = contentTarget;
    const bool contents = isTrue(reader.attributes(), QStringLiteral("contents"));
    const QString folder = reader.readElementText();
    if (folder.isEmpty())
        return;
    QSet<FolderIdentity> foldersOnTheWay;
    expandFolder(package, folder, contentRoot, target, contents, foldersOnTheWay);
}

// Depth-first in name order ignoring case, folders and files interleaved.
// Links to folders are walked like folders, so a folder reached through
// several paths (a framework's Headers -> Versions/Current/Headers) is
// installed on each. Only a link back to a folder on the way down (or a
// mount of one), which would make the walk endless, is not entered: the
// folders on the way are known by device and inode.
void ManifestReader::expandFolder(Package *package, const QString &folder, const QString &contentRoot,
                                  const QString &target, bool contents, QSet<FolderIdentity> &foldersOnTheWay)
{
    QDir listing = package->rootDir();
    if (!contentRoot.isEmpty())
        listing.setPath(listing.absoluteFilePath(contentRoot));
    listing.setPath(listing.absoluteFilePath(folder));

    const QString base = destinationBase(target, *package);
    if (!contents)
        package->adoptEvent(
                new CreateFolderEvent(base % QLatin1Char('/') % folder, CreateFolderEvent::RemoveOnUninstall));

    std::vector<FolderEntry> entries;
    FolderIdentity identity;
    if (!listVisibleEntries(listing.absolutePath(), entries, identity) || foldersOnTheWay.contains(identity))
        return;
    foldersOnTheWay.insert(identity);

    // Each path is put together in one piece: a product of many files
    // makes three of them a file.
    for (const FolderEntry &entry : entries) {
        const QString relative = folder % QLatin1Char('/') % entry.name;
        if (entry.isFolder) {
            expandFolder(package, relative, contentRoot, target, false, foldersOnTheWay);
            continue;
        }
        const QString source = contentRoot.isEmpty() ? relative : contentRoot % QLatin1Char('/') % relative;
        const QString dest = base % QLatin1Char('/') % (contents ? entry.name : relative);
        auto *copy = new CopyFileEvent(source, dest, false);
        copy->setSourceSeenAsFile();
        package->adoptEvent(copy);
    }
    foldersOnTheWay.remove(identity);
}
