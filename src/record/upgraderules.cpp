#include "record/upgraderules.h"

#include <QSet>

#include "manifest/manifestwriter.h"
#include "model/packageiterator.h"
#include "model/product.h"

// What a package's events do, with every variable expanded: two packages
// with the same definition place exactly the same things.
static QString expandedDefinition(const Package *package)
{
    QString xml = eventsXml(package);
    // Whether a copy placed a folder is learned when it runs; it is not
    // part of what the package asks for.
    xml.remove(QStringLiteral(" folder=\"true\""));
    // Variables that expand without bound fail the events that use them;
    // compared as written, such a definition still differs from any other.
    try {
        return package->expandVariables(xml, false);
    } catch (const QString &) {
        return xml;
    }
}

// The package of the manifest that corresponds to a recorded one. A
// package without an id cannot be told from any other: it matches none,
// and the product's own events are no package of the manifest's.
static Package *offeredVersion(const Product *product, const Package *installed)
{
    if (installed->id().isEmpty())
        return nullptr;
    Package *current = findPackage(product, installed->id());
    return current == product ? nullptr : current;
}

// Whether installing `current` must first remove the installed package of
// the same id. A package installed again exactly as it is (same version,
// same expanded events, complete) is simply copied over; anything else would
// leave the old events' files unrecorded.
static bool replacesInstalled(const Package *current, const Package *installed)
{
    return current->effectiveVersion() != installed->effectiveVersion() || installed->isIncomplete()
            || expandedDefinition(current) != expandedDefinition(installed);
}

bool supersedes(const Package *current, const Package *installed)
{
    // A package that can never be removed stays on disk whatever the record
    // says; the newest install of it is the one worth keeping.
    return installed->id() == current->id()
            && (!installed->isRemovable() || expandedDefinition(current) == expandedDefinition(installed));
}

// An old version is removed only when a package of the same id is going to
// be installed. Deselecting old packages in the record's product would take
// their dependents along, so that an update removed packages it never puts
// back; the flags are set directly instead.
void removeOnlyReplacedVersions(Product *product)
{
    Product *record = product->installedProduct();
    if (!record)
        return;
    const QList<Package *> scheduledList = product->Package::scheduledPackages();
    const QSet<Package *> scheduled(scheduledList.cbegin(), scheduledList.cend());
    for (Package *old : installedPackages(record)) {
        // A package without an id (the product's own events, too) cannot be
        // told from the manifest's: it stays. One that the manifest no
        // longer offers keeps the state it was read with: removed at an
        // update, as the new version lacks it.
        if (old->id().isEmpty()) {
            old->setEnabledFlag(true);
            continue;
        }
        const Package *current = offeredVersion(product, old);
        if (!current)
            continue;
        old->setEnabledFlag(!(scheduled.contains(const_cast<Package *>(current)) && replacesInstalled(current, old)));
    }
}

// A default package the user left out, or removed, stays out at the next
// run: an unattended run repeated on the same machine must not bring it back.
static void deselectDeclinedPackages(Product *product)
{
    QList<Package *> declined;
    const QStringList ids = product->installedProduct()->declinedPackages();
    for (const QString &id : ids) {
        Package *package = findPackage(product, id);
        if (package && package != product && !package->isInstalled() && !package->isRequired()) {
            package->setEnabled(false);
            declined.append(package);
        }
    }
    // Except what a package still chosen needs: one that this version adds
    // or makes required.
    for (Package *package : qAsConst(declined)) {
        if (!package->isEnabled() && package->hasEnabledDependent())
            package->setEnabled(true);
    }
}

void reconcileWithRecord(Product *product)
{
    deselectDeclinedPackages(product);
    QList<Package *> upgrades;
    for (Package *old : installedPackages(product->installedProduct())) {
        Package *current = offeredVersion(product, old);
        if (!current)
            continue;
        // A newer version replaces the old one; an incomplete one is
        // installed again.
        const bool replace = current->effectiveVersion() > old->effectiveVersion() || old->isIncomplete();
        current->setInstalled(true);
        current->setEnabled(replace);
        if (replace)
            upgrades.append(current);
    }
    // Deselecting a current package can deselect a newer one that it needs
    // when that came earlier in the record: every upgrade ends up selected.
    for (Package *upgrade : upgrades)
        upgrade->setEnabled(true);
    removeOnlyReplacedVersions(product);
}

QStringList currentlyDeclinedPackages(const Product *product)
{
    // Walks the manifest's packages: those it no longer offers are
    // forgotten, and a package chosen again leaves the list.
    class DeclinedFinder : public PackageIterator
    {
    public:
        explicit DeclinedFinder(const QStringList &before)
            : m_before(before.cbegin(), before.cend())
        {
        }
        // A package declined earlier stays so while it is not chosen, also
        // while it is not supported; a default one is declined when it was
        // left out although it could have been chosen.
        bool visit(Package *package) override
        {
            const QString id = package->id();
            if (package->hasEvents() && !id.isEmpty() && !package->isInstalled() && !package->isRequired()
                && !package->isEnabled() && (m_before.contains(id) || (package->isDefault() && package->isSupported()))
                && !package->hasEnabledDependent() && !m_found.contains(id))
                m_found.append(id);
            return true;
        }
        QSet<QString> m_before;
        QStringList m_found;
    };
    const Product *record = product->installedProduct();
    DeclinedFinder finder(record ? record->declinedPackages() : QStringList());
    for (Package *child : product->children())
        finder.iterate(child);
    return finder.m_found;
}

void selectRecordedForRepair(Product *product)
{
    // Leaves only: selecting a package with children would select those
    // that are not installed as well; its own events run with its children.
    // A newer version on disk is left alone rather than replaced with this
    // older one.
    for (Package *package : installedPackages(product)) {
        const Package *recorded = package->recordedPackage();
        if (package->children().isEmpty() && package->isUpToDate() && recorded
            && recorded->effectiveVersion() == package->effectiveVersion())
            package->setEnabled(true);
    }
}
