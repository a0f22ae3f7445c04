#include "componentpage.h"

#include <QBoxLayout>
#include <QTreeWidget>

#include "product/installer.h"

ComponentPage::ComponentPage()
{
    setObjectName(QStringLiteral("components"));
    // The empty tree holds the place, and the size, of the package tree.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *tree = new QTreeWidget(this);
    tree->setHeaderHidden(true);
    layout->addWidget(tree);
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
    return product && product->isUninstallMode() ? tr("Uninstall Components")
                                                 : tr("Select Components");
}
