#include "installpage.h"

#include "product/installer.h"

InstallPage::InstallPage()
{
    setObjectName(QStringLiteral("install"));
}

bool InstallPage::isBackEnabled() const
{
    return true;
}

WizardPage::NextAction InstallPage::nextAction() const
{
    return NextPage;
}

QString InstallPage::nextText() const
{
    const Installer *product = installer();
    return product && product->isUninstallMode() ? tr("Uninstall") : tr("Install");
}

QString InstallPage::headerText() const
{
    return tr("Installation Summary");
}

bool InstallPage::next()
{
    // The done page says the changes are made, so they are made before it
    // shows.
    if (Installer *product = installer())
        product->runInstall();
    return InstallerPage::next();
}
