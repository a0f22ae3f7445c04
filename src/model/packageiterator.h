#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Package;

// A depth-first, pre-order walk over a package tree in document order. A
// `visit` that returns false ends the whole walk.
class PackageIterator
{
public:
    virtual bool iterate(Package *package);
    virtual bool visit(Package *package) = 0;

protected:
    ~PackageIterator() = default;
};

// Finds the first package in pre-order with an id.
class PackageFinder : public PackageIterator
{
public:
    explicit PackageFinder(const QString &id)
        : m_id(id)
    {
    }

    bool visit(Package *package) override;
    Package *found() const { return m_found; }

private:
    QString m_id;
    Package *m_found = nullptr;
};

// Collects, once each and in pre-order, the ids of the packages whose
// dependency closure holds an id.
class DependencyFinder : public PackageIterator
{
public:
    explicit DependencyFinder(const QString &id)
        : m_id(id)
    {
    }

    bool visit(Package *package) override;
    QStringList found() const { return m_found; }

private:
    QStringList m_found;
    QString m_id;
};

// Collects the packages with events that are marked installed.
class InstalledPackageIterator : public PackageIterator
{
public:
    bool visit(Package *package) override;
    QList<Package *> found() const { return m_found; }

private:
    QList<Package *> m_found;
};

// Adds up the install size of the selected packages with events.
class ContentSizeFinder : public PackageIterator
{
public:
    bool visit(Package *package) override;
    qint64 total() const { return m_total; }

private:
    qint64 m_total = 0;
};

// The first package in pre-order below (and including) `root` with the id,
// or null. Answered from the tree's index when `root` is its product.
Package *findPackage(const Package *root, const QString &id);
// The first package below `root` with the id that is installed and has
// events: in a record, the entry that says what is on disk.
Package *findInstalledPackage(const Package *root, const QString &id);
QList<Package *> installedPackages(Package *root);
qint64 totalInstallSize(Package *root);
