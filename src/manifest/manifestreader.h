#pragma once

#include <QSet>
#include <QString>

class Package;
class Product;
class QIODevice;
class QXmlStreamReader;

// A folder's device and inode: which folder a path leads to.
using FolderIdentity = QPair<quint64, quint64>;

// Reads a manifest, or a record, which has the same form, into a product:
// the product's identity, its packages with their flags, variables, finds
// and events. A package's content folders become folder and copy events as
// they are read.
class ManifestReader
{
public:
    explicit ManifestReader(Product *product);

    // Reads the file at `path`, then sets the variables that name the
    // record and the engine and selects the required packages. False, with
    // nothing read, when the path is no regular file or cannot be opened.
    // Throws a QString message when the product's company or id cannot
    // name a folder. A malformed file is read as far as it goes; `error`
    // then says where and why.
    bool read(const QString &path);
    // The same from a file already open for reading.
    bool read(QIODevice &file);
    // "line:column" and the reason of a malformed file; empty when it was
    // read whole.
    QString error() const { return m_error; }

    // Reads one child element of `package`'s element: a variable, a find,
    // a package, the events, the content...
    void readChildElement(Package *package, QXmlStreamReader &reader);

private:
    void readPackageElement(Package *package, QXmlStreamReader &reader);
    void readProductChild(QXmlStreamReader &reader);
    void readPackage(Package *parent, QXmlStreamReader &reader);
    void readEvents(Package *package, QXmlStreamReader &reader);
    // "supported" and "installed".
    bool readCondition(const Package *package, QXmlStreamReader &reader);
    // Facts about the machine kept as variables.
    void readFind(Package *package, QXmlStreamReader &reader);
    void readVariable(Package *package, QXmlStreamReader &reader);
    // Content folders and files.
    void readContent(Package *package, QXmlStreamReader &reader);
    void readFile(Package *package, QXmlStreamReader &reader, const QString &contentRoot, const QString &contentTarget);
    void readFolder(Package *package, QXmlStreamReader &reader, const QString &contentRoot,
                    const QString &contentTarget);
    void expandFolder(Package *package, const QString &folder, const QString &contentRoot, const QString &target,
                      bool contents, QSet<FolderIdentity> &foldersOnTheWay);

    Product *const m_product;
    QString m_error;
};
