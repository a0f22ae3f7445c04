#include "installpage.h"

#include <QBoxLayout>
#include <QTextEdit>

#include "product/installer.h"

InstallPage::InstallPage()
{
    setObjectName(QStringLiteral("install"));
    // The empty view holds the place, and the size, of the change summary.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *summary = new QTextEdit(this);
    summary->setReadOnly(true);
    layout->addWidget(summary);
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
        product->runInstall(nullptr);
    return InstallerPage::next();
}
