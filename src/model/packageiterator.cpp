/*
 * Walks a package tree parent first and lets small visitors gather a match, ids, installed
 * packages or a size total. Results build up in the visitor and are not reset, so the free
 * functions make a new one per walk.
 */
#include "packageiterator.h"

#include "model/package.h"
#include "model/packageindex.h"

bool PackageIterator::iterate(Package *package)
{
    if (!visit(package))
        return false;
    for (Package *child : package->children()) {
        if (!iterate(child))
            return false;
    }
    return true;
}

bool PackageFinder::visit(Package *package)
{
    if (package->id() != m_id)
        return true;
    m_found = package;
    return false;
}

bool DependencyFinder::visit(Package *package)
{
    // Packages can share an id, so the second test keeps a repeated one from being listed again.
    if (package->dependencyClosure().contains(m_id) && !m_found.contains(package->id()))
        m_found.append(package->id());
    return true;
}

bool InstalledPackageIterator::visit(Package *package)
{
    if (package->hasEvents() && package->isInstalled())
        m_found.append(package);
    return true;
}

bool ContentSizeFinder::visit(Package *package)
{
    if (package->hasEvents() && package->isEnabled())
        m_total += package->installSize();
    return true;
}

Package *findPackage(const Package *root, const QString &id)
{
    // A product is its own installer. Below it the tree is walked, since the index could return a
    // match outside the subtree.
    if (root->installer() == root)
        return root->index().find(id);
    PackageFinder finder(id);
    finder.iterate(const_cast<Package *>(root));
    return finder.found();
}

Package *findInstalledPackage(const Package *root, const QString &id)
{
    Package *first = findPackage(root, id);
    // Only a first match that does not qualify leads to the full walk, because a later package
    // with the same id may be installed.
    if (!first || (first->hasEvents() && first->isInstalled()))
        return first;
    for (Package *package : installedPackages(const_cast<Package *>(root))) {
        if (package->id() == id)
            return package;
    }
    return nullptr;
}

QList<Package *> installedPackages(Package *root)
{
    InstalledPackageIterator iterator;
    iterator.iterate(root);
    return iterator.found();
}

qint64 totalInstallSize(Package *root)
{
    ContentSizeFinder finder;
    finder.iterate(root);
    return finder.total();
}
