#include "componentpage.h"

#include "product/installer.h"

ComponentPage::ComponentPage()
{
    setObjectName(QStringLiteral("components"));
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
