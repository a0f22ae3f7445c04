#pragma once

#include <QCoreApplication>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "wizard/installerpage.h"

class Package;
class QLabel;
class QTimer;

// The view of the package tree: no header, the size or installed state in a
// narrow second column.
class PackageTree : public QTreeWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(PackageTree)

public:
    explicit PackageTree(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitColumns();

    QTimer *m_fitLater;
};

// One package in the tree. Its check box and its texts are read from the
// package each time the view asks, and a click on the check box goes
// straight into the package's selection, so item and package never differ.
class PackageItem : public QTreeWidgetItem
{
    Q_DECLARE_TR_FUNCTIONS(PackageItem)

public:
    PackageItem(QTreeWidget *view, Package *package);
    PackageItem(QTreeWidgetItem *parent, Package *package);

    Package *package() const { return m_package; }
    // Whether a check means "remove": the package's product is uninstalling.
    bool isUninstallMode() const;

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant &value) override;

    // Tells the view that what `data` answers has changed.
    void refresh() { emitDataChanged(); }

private:
    void setUp();
    QVariant stateText() const;

    Package *m_package;
};

// The choice of components: a tree of the product's packages (in uninstall
// mode of its installed packages) whose check boxes select them, with the
// link to the product's help address below.
class ComponentPage : public InstallerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(ComponentPage)

public:
    ComponentPage();

    PackageTree *tree() const { return m_tree; }

    bool isBackEnabled() const override;
    bool isNextEnabled() const override;
    NextAction nextAction() const override;
    QString headerText() const override;

public slots:
    void init() override;
    void activate() override;

    void packageChanged();
    void updateTotalSize();
    void activateItem(QTreeWidgetItem *item, int column);

private:
    void addPackageItem(PackageItem *parent, Package *package);
    PackageItem *findItem(const Package *package) const;
    void updateItem(PackageItem *item);

    PackageTree *m_tree;
    QLabel *m_hostLabel;
    QLabel *m_sizeLabel;
};
