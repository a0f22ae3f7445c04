// Turning a package's "content" folders and files into copy and folder
// events while the manifest is read.

#include "product/package.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>

#include "events/copyfileevent.h"
#include "events/createfolderevent.h"
#include "platform/platform.h"
#include "product/xmlreading.h"

// An empty target means none was given, and the package's effective target takes its place.
static QString destinationBase(const QString &target, const Package &package)
{
    return target.isEmpty() ? package.effectiveTarget() : target;
}

// The root and target read here serve as defaults for the children; the platform test comes first,
// so a child for another platform adds no event.
void Package::readContent(QXmlStreamReader &reader)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    const QString contentRoot = attributes.value(QStringLiteral("root")).toString();
    const QString contentTarget = attributes.value(QStringLiteral("target")).toString();
    readChildElements(reader, [&](QXmlStreamReader &child) {
        if (!matchesPlatform(child.attributes().value(QStringLiteral("platform")).toString(), QString()))
            return;
        if (child.name() == QLatin1String("folder"))
            readFolder(child, contentRoot, contentTarget);
        else if (child.name() == QLatin1String("file"))
            readFile(child, contentRoot, contentTarget);
    });
}

void Package::readFile(QXmlStreamReader &reader, const QString &contentRoot, const QString &contentTarget)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    // The file's own root wins over the one of the content element; the target below follows the
    // same rule.
    QString root = attributes.value(QStringLiteral("root")).toString();
    if (root.isEmpty())
        root = contentRoot;
    QString target = attributes.value(QStringLiteral("target")).toString();
    if (target.isEmpty())
        target = contentTarget;
    const bool expand = isTrue(attributes, QStringLiteral("expand"));

    // Moves the reader to the end of the element, where its attributes are gone, so they are all
    // read before this.
    const QString file = reader.readElementText();
    if (file.isEmpty())
        return;
    // The file's relative path is kept on both sides: "docs/a.txt" with root "res" and target
    // "/opt/x" is copied from "res/docs/a.txt" to "/opt/x/docs/a.txt".
    const QString dest = destinationBase(target, *this) + QLatin1Char('/') + file;
    const QString source = root.isEmpty() ? file : root + QLatin1Char('/') + file;
    adoptEvent(new CopyFileEvent(source, dest, expand));
}

// Unlike a file, a folder takes its root from the content element alone; only its target can be
// its own.
void Package::readFolder(QXmlStreamReader &reader, const QString &contentRoot, const QString &contentTarget)
{
    QString target = reader.attributes().value(QStringLiteral("target")).toString();
    if (target.isEmpty())
        target = contentTarget;
    const bool contents = isTrue(reader.attributes(), QStringLiteral("contents"));
    const QString folder = reader.readElementText();
    if (folder.isEmpty())
        return;
    QSet<QString> foldersOnTheWay;
    expandFolder(folder, contentRoot, target, contents, foldersOnTheWay);
}

// Depth-first in name order ignoring case, folders and files interleaved.
// Links to folders are walked like folders, so a folder reached through
// several paths (a framework's Headers -> Versions/Current/Headers) is
// installed on each. Only a link back to a folder on the way down, which
// would make the walk endless, is not entered.
void Package::expandFolder(const QString &folder, const QString &contentRoot, const QString &target,
                           bool contents, QSet<QString> &foldersOnTheWay)
{
    // Each step resolves against the one before, and an absolute content root replaces the
    // package's root folder.
    QDir listing = rootDir();
    if (!contentRoot.isEmpty())
        listing.setPath(listing.absoluteFilePath(contentRoot));
    listing.setPath(listing.absoluteFilePath(folder));

    const QString base = destinationBase(target, *this);
    if (!contents)
        adoptEvent(new CreateFolderEvent(base + QLatin1Char('/') + folder, false, true));

    // The canonical path is empty for a folder that does not exist, and equal for all links to one
    // folder, which is what reveals a loop. The folder event above has been added by then, so it
    // stays even when the walk ends here.
    const QString realFolder = QFileInfo(listing.absolutePath()).canonicalFilePath();
    if (realFolder.isEmpty() || foldersOnTheWay.contains(realFolder))
        return;
    foldersOnTheWay.insert(realFolder);

    // Hidden entries are not listed, as the filter does not ask for them.
    const QFileInfoList entries = listing.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries,
                                                        QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        // Grows by one name per level, so "data" leads to "data/sub" and then "data/sub/b.txt",
        // relative to the content root throughout.
        const QString relative = folder + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            expandFolder(relative, contentRoot, target, false, foldersOnTheWay);
            continue;
        }
        const QString source = contentRoot.isEmpty() ? relative : contentRoot + QLatin1Char('/') + relative;
        const QString dest = base + QLatin1Char('/') + (contents ? entry.fileName() : relative);
        adoptEvent(new CopyFileEvent(source, dest, false));
    }
    // Leaves only the folders above in the set, so a sibling link to this same folder is walked
    // again. The early return comes before the insertion and so never removes an ancestor's entry.
    foldersOnTheWay.remove(realFolder);
}
