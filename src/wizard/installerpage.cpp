/*
 * Looks the product up through the page's wizard on each call, so these helpers give null or an
 * empty string while there is none.
 */
#include "installerpage.h"

#include "installer/installer.h"
#include "wizard/installwizard.h"

InstallerPage::InstallerPage() = default;

Installer *InstallerPage::installer() const
{
    InstallWizard *owner = installWizard();
    return owner ? owner->installer() : nullptr;
}

InstallWizard *InstallerPage::installWizard() const
{
    auto *owner = qobject_cast<InstallWizard *>(wizard());
    // Having no wizard yet is allowed; in a debug build a wizard of another type stops here.
    Q_ASSERT(owner || !wizard());
    return owner;
}

QString InstallerPage::payloadFilePath(const QString &relativePath) const
{
    InstallWizard *owner = installWizard();
    return owner ? owner->payloadFilePath(relativePath) : QString();
}

QString InstallerPage::pageTitle() const
{
    const Installer *product = installer();
    if (!product)
        return QString();
    const QString version = formatVersion(product->effectiveVersion());
    // One arg() call fills both places, so a "%2" inside the product's name is not replaced by the
    // version.
    return product->isUninstallMode() ? tr("Uninstall %1 v%2").arg(product->name(), version)
                                      : tr("Install %1 v%2").arg(product->name(), version);
}
