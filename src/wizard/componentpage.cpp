#include "componentpage.h"

#include <algorithm>
#include <functional>

#include <QBoxLayout>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTimer>

#include "installer/installer.h"
#include "model/packageiterator.h"
#include "wizard/naturalorder.h"

namespace {

// Sizes in kilobytes up to half a megabyte, in megabytes above.
const qint64 largestKilobyteSize = 0x7ffff;

QString formatSize(float value)
{
    return QString::number(value, 'f', 1);
}

// The help address goes into a single-quoted attribute of the link; what the
// manifest says must not be able to end it.
QString attributeEscaped(const QString &text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

} // namespace

PackageTree::PackageTree(QWidget *parent)
    : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setAllColumnsShowFocus(true);
    // A state text that comes or goes may change the columns' widths; a
    // choice that changes many packages fits them once.
    m_fitLater = new QTimer(this);
    m_fitLater->setSingleShot(true);
    m_fitLater->setInterval(0);
    connect(m_fitLater, &QTimer::timeout, this, &PackageTree::fitColumns);
    connect(model(), &QAbstractItemModel::dataChanged, m_fitLater, qOverload<>(&QTimer::start));
}

void PackageTree::keyPressEvent(QKeyEvent *event)
{
    QTreeWidget::keyPressEvent(event);
    // In the tree Enter toggles the current item (itemActivated), and only
    // that. The view passes the key on all the same, and the wizard would
    // take it for its Next button: the page would move on under the user.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}

void PackageTree::mousePressEvent(QMouseEvent *event)
{
    QTreeWidget::mousePressEvent(event);
    // A click on a check box leaves the current item where it was: the item
    // clicked becomes the current one, so that the focus frame shows where
    // the keys now act.
    const QModelIndex clicked = indexAt(event->pos());
    if (clicked.isValid() && clicked != currentIndex() && (model()->flags(clicked) & Qt::ItemIsEnabled))
        setCurrentIndex(clicked);
}

void PackageTree::resizeEvent(QResizeEvent *event)
{
    QTreeWidget::resizeEvent(event);
    fitColumns();
}

// The names take the width that the second column leaves, and never less
// than they need (the view then scrolls sideways); the second column is
// only as wide as its texts, and takes nothing while it has none.
void PackageTree::fitColumns()
{
    const int available = viewport()->width();
    int stateWidth = 0;
    if (columnCount() > 1 && !isColumnHidden(1)) {
        const int needed = sizeHintForColumn(1);
        stateWidth = needed > 0 ? std::max(needed, 50) : 0;
        setColumnWidth(1, stateWidth);
    }
    setColumnWidth(0, std::max(available - stateWidth, sizeHintForColumn(0)));
}

PackageItem::PackageItem(QTreeWidget *view, Package *package)
    : QTreeWidgetItem(view, Type)
    , m_package(package)
{
    setUp();
}

PackageItem::PackageItem(QTreeWidgetItem *parent, Package *package)
    : QTreeWidgetItem(parent, Type)
    , m_package(package)
{
    setUp();
    if (parent->treeWidget())
        setExpanded(true);
}

void PackageItem::setUp()
{
    setText(0, m_package->name());
    // Items are checked, never selected.
    setFlags(flags() & ~Qt::ItemIsSelectable);
}

bool PackageItem::isUninstallMode() const
{
    return m_package->installer()->isUninstallMode();
}

QVariant PackageItem::data(int column, int role) const
{
    if (column == 1) {
        if (role == Qt::DisplayRole) {
            const QVariant text = stateText();
            if (text.isValid())
                return text;
        }
        return QTreeWidgetItem::data(column, role);
    }

    if (role == Qt::FontRole && m_package->isInstalled()) {
        QFont font = QTreeWidgetItem::data(column, role).value<QFont>();
        font.setWeight(QFont::Bold);
        return font;
    }
    if (role == Qt::CheckStateRole) {
        if (isUninstallMode())
            return m_package->isEnabled() ? Qt::Unchecked : Qt::Checked;
        // A group that is partly installed is chosen through its children.
        if (m_package->hasInstalledChild())
            return QVariant();
        return m_package->isEnabled() ? Qt::Checked : Qt::Unchecked;
    }
    return QTreeWidgetItem::data(column, role);
}

// The text of column 1: the installed state, or the install size; invalid
// when the base item's (empty) text stands.
QVariant PackageItem::stateText() const
{
    if (m_package->isInstalled())
        return m_package->isUpgrade() ? tr("Upgrade") : tr("Installed");

    const qint64 size = m_package->installSize();
    if (size == 0)
        return QVariant();
    const float bytes = float(size);
    if (size > largestKilobyteSize) {
        //: install size in megabytes
        return tr("%1 MB").arg(formatSize(bytes * (1.0f / 1048576.0f)));
    }
    //: install size in kilobytes
    return tr("%1 KB").arg(formatSize(bytes * (1.0f / 1024.0f)));
}

void PackageItem::setData(int column, int role, const QVariant &value)
{
    if (column == 0 && role == Qt::CheckStateRole) {
        const auto state = Qt::CheckState(value.toInt());
        // The package model propagates the choice and reports every package
        // it changed; the item keeps nothing of its own.
        m_package->setEnabled(isUninstallMode() ? state == Qt::Unchecked : state == Qt::Checked);
        return;
    }
    QTreeWidgetItem::setData(column, role, value);
}

ComponentPage::ComponentPage()
{
    setObjectName(QStringLiteral("components"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    m_tree = new PackageTree(this);
    m_tree->setObjectName(QStringLiteral("packageTree"));
    layout->addWidget(m_tree);

    auto *row = new QHBoxLayout;
    layout->addLayout(row);
    m_hostLabel = new QLabel(this);
    m_hostLabel->setObjectName(QStringLiteral("hostLabel"));
    m_hostLabel->setTextFormat(Qt::RichText);
    m_hostLabel->setOpenExternalLinks(true);
    row->addWidget(m_hostLabel);
    row->addStretch(100);
    m_sizeLabel = new QLabel(this);
    m_sizeLabel->setObjectName(QStringLiteral("sizeLabel"));
    m_sizeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_sizeLabel->hide();
    row->addWidget(m_sizeLabel);

    connect(m_tree, &QTreeWidget::itemActivated, this, &ComponentPage::activateItem);
}

bool ComponentPage::isBackEnabled() const
{
    return true;
}

bool ComponentPage::isNextEnabled() const
{
    return true;
}

WizardPage::NextAction ComponentPage::nextAction() const
{
    return NextPage;
}

QString ComponentPage::headerText() const
{
    const Installer *product = installer();
    return product && product->isUninstallMode() ? tr("Uninstall Components") : tr("Select Components");
}

void ComponentPage::init()
{
    Installer *product = installer();
    if (!product)
        return;

    const bool uninstalling = product->isUninstallMode();
    m_tree->setColumnCount(uninstalling ? 1 : 2);
    m_sizeLabel->hide();

    if (uninstalling) {
        m_hostLabel->hide();
        for (Package *package : inNaturalOrder(installedPackages(product)))
            addPackageItem(nullptr, package);
        return;
    }

    const QString helpUrl = product->helpUrl();
    m_hostLabel->setVisible(!helpUrl.isEmpty());
    m_hostLabel->setText(tr("Click <a href='%1'>here</a> if you do not see your host.").arg(attributeEscaped(helpUrl)));
    for (Package *package : inNaturalOrder(product->children()))
        addPackageItem(nullptr, package);
}

void ComponentPage::activate()
{
    updateTotalSize();
    InstallerPage::activate();
}

void ComponentPage::addPackageItem(PackageItem *parent, Package *package)
{
    if (!package->isSupported() || !package->isVisible())
        return;

    connect(package, &Package::changed, this, &ComponentPage::packageChanged, Qt::UniqueConnection);
    auto *item = parent ? new PackageItem(parent, package) : new PackageItem(m_tree, package);
    for (Package *child : inNaturalOrder(package->children()))
        addPackageItem(item, child);
    if (item->childCount() > 0)
        item->setExpanded(true);
    updateItem(item);
}

PackageItem *ComponentPage::findItem(const Package *package) const
{
    const std::function<PackageItem *(QTreeWidgetItem *)> search = [&](QTreeWidgetItem *item) -> PackageItem * {
        auto *packageItem = static_cast<PackageItem *>(item);
        if (packageItem->package() == package)
            return packageItem;
        for (int i = 0; i < item->childCount(); ++i) {
            if (PackageItem *found = search(item->child(i)))
                return found;
        }
        return nullptr;
    };
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        if (PackageItem *found = search(m_tree->topLevelItem(i)))
            return found;
    }
    return nullptr;
}

void ComponentPage::updateItem(PackageItem *item)
{
    Package *package = item->package();
    const bool uninstalling = item->isUninstallMode();
    const Qt::CheckState enabledState = uninstalling ? Qt::Unchecked : Qt::Checked;
    const bool enabled = item->checkState(0) == enabledState;

    // A package that an enabled package needs cannot be deselected.
    const bool needed = enabled && package->hasEnabledDependent();

    if (!uninstalling) {
        // A package installed as offered stays installed either way: its box
        // only says whether to install it again.
        const bool locked = package->isAutoSelect() || (!package->isUpToDate() && (needed || package->isRequired()));
        Qt::ItemFlags flags = item->flags();
        flags.setFlag(Qt::ItemIsEnabled, !locked);
        if (flags != item->flags())
            item->setFlags(flags);
    }
    item->refresh();
}

void ComponentPage::packageChanged()
{
    const auto *package = qobject_cast<const Package *>(sender());
    if (!package)
        return;
    if (PackageItem *item = findItem(package)) {
        updateItem(item);
        updateState();
    }
    const Installer *product = installer();
    if (product && !product->isUninstallMode())
        updateTotalSize();
}

void ComponentPage::updateTotalSize()
{
    Installer *product = installer();
    if (!product)
        return;
    const float bytes = float(totalInstallSize(product));
    m_sizeLabel->setText(tr("Total Install Size: %1 MB").arg(formatSize(bytes * (1.0f / 1048576.0f))));
}

void ComponentPage::activateItem(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column)
    if (!item || item->childCount() > 0 || !(item->flags() & Qt::ItemIsEnabled))
        return;
    const Qt::CheckState next = item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    item->setData(0, Qt::CheckStateRole, next);
}
