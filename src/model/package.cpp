/*
 * Keeps the tree of packages: each one's flags, variables and events, and the answers worked out
 * from its place in the tree. Root, target, version and variables that a package lacks are looked
 * up through its parents, while the selection of a group is worked out from its children.
 * Questions about support, dependencies and subtree size go to an index that is built when first
 * asked for. Changes to ids, dependencies, support or the children lists drop that index, so the
 * next question builds it anew. Selection changes pass through a run that is shared by nested
 * calls and notifies at the end.
 */
#include "model/package.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <QDir>

#include "events/event.h"
#include "model/packageindex.h"
#include "model/packageiterator.h"
#include "model/product.h"
#include "model/selectionrun.h"
#include "model/variables.h"

Package::Package(QObject *parent)
    : QObject(parent)
{
}

// The parent's list and index hold plain pointers to this package, so both must forget it here.
Package::~Package()
{
    m_index.reset();
    if (Package *parent = parentPackage()) {
        parent->m_children.removeAll(this);
        parent->invalidateIndex();
    }
}

Package *Package::installer() const
{
    if (Package *parent = parentPackage())
        return parent->installer();
    return const_cast<Package *>(this);
}

Product *Package::product() const
{
    const Package *parent = parentPackage();
    return parent ? parent->product() : nullptr;
}

qint64 Package::installSize() const
{
    return 0;
}

// The nearest definition wins, so a package can hide its parent's value. An invalid QVariant means
// that no package up to the top has the name.
QVariant Package::variable(const QString &name) const
{
    const auto it = m_variables.constFind(name);
    if (it != m_variables.constEnd())
        return it.value();
    if (const Package *parent = parentPackage())
        return parent->variable(name);
    return QVariant();
}

QList<Package *> Package::scheduledPackages() const
{
    // One pass over the subtree in the index, the selection of groups
    // worked out from their children bottom up, instead of asking each
    // package where it stands.
    const PackageIndex &packages = index();
    // The pass below needs positions in the whole tree's index; a package known only to its own
    // index is asked one by one.
    if (&packages != installer()->m_index.get())
        return scheduledOneByOne();
    const int first = packages.positionOf(this);
    const int end = packages.subtreeEnd(first);
    // One slot for each package of the subtree, counted from `first`: with first 4 and end 7 there
    // are three, and position 6 uses slot 2.
    std::vector<char> enabled(size_t(end - first), 0);
    // Backwards, because children stand after their parent in the index and their slots must be
    // filled before the parent reads them.
    for (int position = end - 1; position >= first; --position) {
        char &value = enabled[size_t(position - first)];
        // The slot stays 0, so an unsupported package counts as not selected whatever its own flag
        // or its children say.
        if (!packages.isSupported(position))
            continue;
        const std::vector<int> &children = packages.childrenOf(position);
        if (children.empty()) {
            value = packages.packageAt(position)->m_enabled;
        } else {
            // A group's own flag is not consulted: one selected child is enough to select it.
            value = std::any_of(children.cbegin(), children.cend(),
                                [&](int child) { return enabled[size_t(child - first)] != 0; });
        }
    }

    // A package that cannot be removed is still installed; it is only never
    // scheduled for removal.
    const bool uninstallMode = isUninstallMode();
    QList<Package *> scheduled;
    for (int position = first; position < end; ++position) {
        Package *package = packages.packageAt(position);
        if (package->m_events.isEmpty())
            continue;
        const bool isEnabled = enabled[size_t(position - first)] != 0;
        if (uninstallMode) {
            // In uninstall mode the selection means what to keep, so packages that are not enabled
            // are scheduled.
            if (package->m_removable && package->hasRemoveActions() && !isEnabled)
                scheduled.append(package);
        } else if (isEnabled && (!package->m_redist || !package->m_installed || package->isUpgrade())) {
            // An installed redistributable is left alone unless this is an upgrade; other enabled
            // packages are scheduled even when already installed.
            scheduled.append(package);
        }
    }
    return scheduled;
}

void Package::setVariable(const QString &name, const QVariant &value)
{
    m_variables.insert(name, value);
}

void Package::notifyChanged()
{
    emit changed();
}

// A relative root is resolved against the manifest's folder, or the current directory when there
// is no product. An absolute root stands as it is.
QDir Package::rootDir() const
{
    const Product *owner = product();
    const QDir base = owner ? owner->manifestDir() : QDir();
    return QDir(base.absoluteFilePath(effectiveRoot()));
}

const Package *Package::recordedPackage() const
{
    const Product *owner = product();
    const Product *installed = owner ? owner->installedProduct() : nullptr;
    return installed ? findInstalledPackage(installed, m_id) : nullptr;
}

bool Package::isUpgrade() const
{
    const Package *old = recordedPackage();
    return old && (effectiveVersion() > old->effectiveVersion() || old->isIncomplete());
}

// Not the mere opposite of isUpgrade(): without a record both are false. A recorded version newer
// than this one also counts as up to date.
bool Package::isUpToDate() const
{
    if (!m_installed || m_id.isEmpty())
        return false;
    const Package *old = recordedPackage();
    return old && !(effectiveVersion() > old->effectiveVersion()) && !old->isIncomplete();
}

bool Package::hasInstallActions() const
{
    return std::any_of(m_events.cbegin(), m_events.cend(), [](const Event *event) { return event->runsOnInstall(); });
}

// Unlike hasInstallActions(), this looks below the package too. A package that is not removable
// hides its whole subtree from the answer.
bool Package::hasRemoveActions() const
{
    if (!m_removable)
        return false;
    return std::any_of(m_children.cbegin(), m_children.cend(),
                       [](const Package *child) { return child->hasRemoveActions(); })
            || std::any_of(m_events.cbegin(), m_events.cend(),
                           [](const Event *event) { return event->runsOnRemove(); });
}

bool Package::isUninstallMode() const
{
    const Package *product = installer();
    // The top package answers false itself; without the first test it would ask itself without
    // end.
    return product != this && product->isUninstallMode();
}

Package *Package::parentPackage() const
{
    return qobject_cast<Package *>(parent());
}

void Package::setId(const QString &id)
{
    m_id = id;
    invalidateIndex();
}

void Package::setName(const QString &name)
{
    m_name = name;
    setObjectName(name);
    // Kept as a variable too, so that references in this package and below find the nearest
    // package's name.
    setVariable(QStringLiteral("PackageName"), name);
}

void Package::setSupportedFlag(bool supported)
{
    m_supported = supported;
    invalidateIndex();
}

// Installing also selects the package; clearing the flag leaves the selection as it was.
void Package::setInstalled(bool installed)
{
    m_installed = installed;
    if (installed)
        m_enabled = true;
}

void Package::appendChild(Package *child)
{
    // Taken out of the old list first, so a child is never listed twice; appending it again to the
    // same parent moves it to the end.
    if (Package *previous = child->parentPackage()) {
        previous->m_children.removeAll(child);
        previous->invalidateIndex();
    }
    // A package made on another thread (the record's, by a run in the
    // wizard) joins the tree's thread, or it could not be its child.
    if (child->thread() != thread())
        child->moveToThread(thread());
    child->setParent(this);
    m_children.append(child);
    invalidateIndex();
}

void Package::setDependencies(const QStringList &dependencies)
{
    m_dependencies = dependencies;
    invalidateIndex();
}

void Package::appendDependency(const QString &id)
{
    m_dependencies.append(id);
    invalidateIndex();
}

// The first version set on the way up: a child without one under a 2.1 parent answers 2.1. Null
// when none is set up to the top.
Version Package::effectiveVersion() const
{
    const Package *parent = parentPackage();
    return m_version.isNull() && parent ? parent->effectiveVersion() : m_version;
}

QString Package::effectiveRoot() const
{
    const Package *parent = parentPackage();
    return m_root.isEmpty() && parent ? parent->effectiveRoot() : m_root;
}

QString Package::effectiveTarget() const
{
    const Package *parent = parentPackage();
    return m_target.isEmpty() && parent ? parent->effectiveTarget() : m_target;
}

QString Package::expandVariables(const QString &text, bool dropUnknown, QStringList *unexpandedNames) const
{
    return expandVariableReferences(
            text, dropUnknown, [this](const QString &name) { return variable(name).toString(); }, unexpandedNames);
}

QString Package::expandReferences(const QString &text, QStringList *unexpandedNames) const
{
    return expandVariables(text, false, unexpandedNames);
}

QString Package::sourceFolder() const
{
    return rootDir().absolutePath();
}

void Package::adoptEvent(Event *event)
{
    event->setParent(this);
    appendEvent(event);
}

// In a subtree that its product cannot reach, each package answers from an
// index of its own subtree, as it does when asked alone.
QList<Package *> Package::scheduledOneByOne() const
{
    // The conditions must stay the same as in scheduledPackages(), and so must the order, a parent
    // before its children.
    QList<Package *> scheduled;
    if (!m_events.isEmpty()) {
        if (isUninstallMode()) {
            if (m_removable && hasRemoveActions() && !isEnabled())
                scheduled.append(const_cast<Package *>(this));
        } else if (isEnabled() && (!m_redist || !m_installed || isUpgrade())) {
            scheduled.append(const_cast<Package *>(this));
        }
    }
    for (const Package *child : m_children)
        scheduled += child->scheduledOneByOne();
    return scheduled;
}

// Counts the package itself: a leaf at position 5 has its subtree end at 6 and gives 1.
int Package::packageCount() const
{
    const PackageIndex &packages = index();
    const int position = packages.positionOf(this);
    return packages.subtreeEnd(position) - position;
}

bool Package::isSupported() const
{
    const PackageIndex &packages = index();
    return packages.isSupported(packages.positionOf(this));
}

// Follows the rule of scheduledPackages(): the own flag counts only for a package without
// children.
bool Package::isEnabled() const
{
    if (!isSupported())
        return false;
    if (m_children.isEmpty())
        return m_enabled;
    for (const Package *child : m_children) {
        if (child->isEnabled())
            return true;
    }
    return false;
}

bool Package::hasInstalledChild() const
{
    for (const Package *child : m_children) {
        if (child->m_installed)
            return true;
    }
    return false;
}

// Looks at any depth, unlike hasInstalledChild(), so the writer can keep a group that is not
// installed around installed packages.
bool Package::hasInstalledDescendant() const
{
    return std::any_of(m_children.cbegin(), m_children.cend(),
                       [](const Package *child) { return child->m_installed || child->hasInstalledDescendant(); });
}

QStringList Package::dependencyClosure() const
{
    const PackageIndex &packages = index();
    return packages.closureTexts(packages.positionOf(this));
}

QStringList Package::dependents() const
{
    return index().dependentTexts(m_id);
}

bool Package::hasEnabledDependent() const
{
    const PackageIndex &packages = index();
    return packages.anyDependentPackage(
            packages.idNumber(m_id), [&packages](int dependent) { return packages.packageAt(dependent)->isEnabled(); });
}

void Package::setEnabled(bool state)
{
    PackageIndex &packages = index();
    const int position = packages.positionOf(this);
    // A call made while a run is under way joins it, and the outer call sends the notifications.
    if (packages.selectionRun) {
        packages.selectionRun->setEnabled(position, state);
        return;
    }
    SelectionRun run(packages, isUninstallMode());
    packages.selectionRun = &run;
    run.setEnabled(position, state);
    // Cleared before notifying, so a receiver that calls setEnabled() starts a run of its own
    // instead of joining the finished one. The run lives on this stack frame, so the pointer must
    // not outlast it.
    packages.selectionRun = nullptr;
    run.notifyAll();
}

// The index of the tree this package belongs to. A package that its product
// cannot reach through the children lists (created with a parent but never
// appended) answers within its own subtree.
PackageIndex &Package::index() const
{
    const Package *product = installer();
    if (!product->m_index)
        product->m_index = std::make_unique<PackageIndex>(product);
    // A negative position means that the index built from the top does not contain this package.
    if (product->m_index->positionOf(this) >= 0)
        return *product->m_index;
    if (!m_index)
        m_index = std::make_unique<PackageIndex>(this);
    return *m_index;
}

void Package::invalidateIndex()
{
    // Up to the product of this tree: the record's product, whose parent is
    // the product being installed, changes without changing that one.
    const Package *top = product();
    // Packages on the way up may hold an index of their own subtree that covers this one, so each
    // is dropped, the top's included.
    for (Package *package = this; package; package = package->parentPackage()) {
        package->m_index.reset();
        if (package == top)
            break;
    }
}
