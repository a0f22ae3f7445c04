#pragma once

#include <memory>

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "events/eventscope.h"
#include "model/version.h"

class Event;
class PackageIndex;
class Product;
class QDir;

// One component of the product: a node of the package tree that owns its
// child packages. The selection (`enabled`) of the leaves, together with the
// dependencies between packages, decides what the install run does.
//
// Dependency questions (closures, dependents, support) are answered from an
// index that the root of the tree keeps and drops whenever the tree, an id,
// a dependency or a supported flag changes.
class Package
    : public QObject
    , public EventScope
{
    Q_OBJECT
    Q_DISABLE_COPY(Package)

public:
    explicit Package(QObject *parent = nullptr);
    ~Package() override;

    // The root of the tree, which keeps the dependency index: the product,
    // or the top package of a tree without one.
    virtual Package *installer() const;
    // The product this package belongs to, or null in a tree without one.
    virtual Product *product() const;
    // Bytes the package places; the component page shows it.
    virtual qint64 installSize() const;
    QVariant variable(const QString &name) const;
    virtual QList<Package *> scheduledPackages() const;
    void setVariable(const QString &name, const QVariant &value);
    void notifyChanged();
    // Whether the product is being uninstalled; the product answers from its
    // own flag, a package asks its product.
    virtual bool isUninstallMode() const;

    // How its events resolve their paths: with the package's variables, and
    // in its source folder in the payload.
    QString expandReferences(const QString &text, QStringList *unexpandedNames) const override;
    QString sourceFolder() const override;

    Package *parentPackage() const;

    QString id() const { return m_id; }
    void setId(const QString &id);
    QString name() const { return m_name; }
    void setName(const QString &name);
    QString root() const { return m_root; }
    void setRoot(const QString &root) { m_root = root; }
    QString target() const { return m_target; }
    void setTarget(const QString &target) { m_target = target; }
    Version version() const { return m_version; }
    void setVersion(const Version &version) { m_version = version; }

    bool isRemovable() const { return m_removable; }
    void setRemovable(bool removable) { m_removable = removable; }
    // The package's own supported flag; `isSupported` folds in children and
    // dependencies.
    bool supportedFlag() const { return m_supported; }
    void setSupportedFlag(bool supported);
    // The package's own selection flag; `isEnabled` folds in children and
    // support.
    bool enabledFlag() const { return m_enabled; }
    // Sets the own selection flag alone, without the propagation of
    // `setEnabled` and without signals.
    void setEnabledFlag(bool enabled) { m_enabled = enabled; }
    // Whether the manifest selects the package unless the user declines it.
    bool isDefault() const { return m_default; }
    void setDefault(bool isDefault) { m_default = isDefault; }
    bool isRequired() const { return m_required; }
    void setRequired(bool required) { m_required = required; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    bool isCustom() const { return m_custom; }
    void setCustom(bool custom) { m_custom = custom; }
    bool isInstalled() const { return m_installed; }
    // Installed also selects the package; `setInstalledFlag` sets the flag
    // alone, as it is read.
    void setInstalled(bool installed);
    void setInstalledFlag(bool installed) { m_installed = installed; }
    // An installed package whose events did not all succeed (a failure, a
    // cancel, a run that was killed): what it placed is recorded so that it
    // can be removed, and the next run installs it again.
    bool isIncomplete() const { return m_incomplete; }
    void setIncomplete(bool incomplete) { m_incomplete = incomplete; }
    // While a run installs the package, a number that marks its entry in
    // the record being made, written as "runMark"; 0 otherwise. The record
    // of a run that did just what it set out to do is the one made at its
    // start without the marks.
    qint64 runMark() const { return m_runMark; }
    void setRunMark(qint64 runMark) { m_runMark = runMark; }
    bool isRedist() const { return m_redist; }
    void setRedist(bool redist) { m_redist = redist; }
    bool isAutoSelect() const { return m_autoSelect; }
    void setAutoSelect(bool autoSelect) { m_autoSelect = autoSelect; }

    QList<Package *> children() const { return m_children; }
    // Makes `child` a child of this package, last in order.
    void appendChild(Package *child);

    QMap<QString, QVariant> variables() const { return m_variables; }
    // Replaces the own variables, "PackageName" included, as a whole.
    void setVariables(const QMap<QString, QVariant> &variables) { m_variables = variables; }
    QStringList dependencies() const { return m_dependencies; }
    void setDependencies(const QStringList &dependencies);
    void appendDependency(const QString &id);

    QList<Event *> events() const { return m_events; }
    // The event is owned by its QObject parent: normally this package, or
    // the package of the manifest that a record entry made in this run
    // shares its events with.
    void appendEvent(Event *event) { m_events.append(event); }
    // Makes `event` ours and appends it to the events.
    void adoptEvent(Event *event);

    // The package's source folder in the payload.
    QDir rootDir() const;
    Version effectiveVersion() const;
    QString effectiveRoot() const;
    QString effectiveTarget() const;
    // Variable expansion from this package (see expandVariableReferences):
    // throws a QString message for a text that expands without bound.
    QString expandVariables(const QString &text, bool dropUnknown, QStringList *unexpandedNames = nullptr) const;

    // The packages of this subtree, this one included.
    int packageCount() const;
    bool isSupported() const;
    bool isEnabled() const;
    bool hasInstalledChild() const;
    bool hasInstalledDescendant() const;
    bool isGroup() const { return !m_children.isEmpty() && m_events.isEmpty(); }
    bool hasEvents() const { return !m_events.isEmpty(); }
    // Whether the installed-state record holds this package in an older
    // version, or incomplete, so that installing this one replaces it.
    bool isUpgrade() const;
    // Whether the record holds this package complete, in the version
    // offered or a newer one: installing it would only install it again.
    bool isUpToDate() const;
    // The record's entry of this package, or null.
    const Package *recordedPackage() const;
    bool hasInstallActions() const;
    bool hasRemoveActions() const;
    QStringList dependencyClosure() const;
    QStringList dependents() const;
    // Whether a package whose closure names this one is enabled.
    bool hasEnabledDependent() const;

    // The index of the dependencies of the tree this package belongs to,
    // which the selection and the run order ask.
    PackageIndex &index() const;

public slots:
    void setEnabled(bool state);

signals:
    void changed();

private:
    QList<Package *> scheduledOneByOne() const;

    friend class PackageIndex;
    friend class SelectionRun;
    friend Package *findPackage(const Package *root, const QString &id);

    void invalidateIndex();

    QString m_id;
    QString m_name;
    QString m_root;
    Version m_version;
    bool m_removable = true;
    bool m_supported = true;
    bool m_enabled = false;
    bool m_default = false;
    bool m_required = false;
    bool m_visible = true;
    bool m_custom = false;
    bool m_installed = false;
    bool m_incomplete = false;
    // Kept beside the other flags: a product has tens of thousands of
    // packages, and a flag between wider members costs each of them a word.
    bool m_redist = false;
    bool m_autoSelect = false;
    qint64 m_runMark = 0;
    QList<Package *> m_children;
    QString m_target;
    QMap<QString, QVariant> m_variables;
    QStringList m_dependencies;
    QList<Event *> m_events;

    // Kept by the package that answers `installer()` for its tree.
    mutable std::unique_ptr<PackageIndex> m_index;
    // Where the index that read this package last holds it (see
    // PackageIndex::positionOf).
    quint64 m_indexSerial = 0;
    int m_indexPosition = -1;
};
