#include "installwizard.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QIcon>

#include "installer/installer.h"
#include "wizard/componentpage.h"
#include "wizard/donepage.h"
#include "wizard/headerwidget.h"
#include "wizard/installpage.h"
#include "wizard/textpage.h"

InstallWizard::InstallWizard(Installer *installer, bool skipLicence)
    : Wizard(nullptr, Qt::WindowFlags())
    , m_installer(installer)
{
    Q_ASSERT(installer);

    // The uninstaller runs from the installed-state record's folder, which
    // keeps the icon at its top rather than under "resources".
    const QString iconPath = payloadFilePath(installer->isUninstallMode() ? QStringLiteral("icon.png")
                                                                          : QStringLiteral("resources/icon.png"));
    m_header = new HeaderWidget(iconPath, this);
    mainLayout()->insertWidget(0, m_header, 0);

    // The application icon comes from the product's "Resources" folder; on a
    // file system that tells letter case apart the payload's "resources"
    // folder is another one, so the window falls back to the header's icon.
    // An icon made from a missing file is not null, only without sizes.
    const QIcon headerIcon(iconPath);
    if (QApplication::windowIcon().availableSizes().isEmpty() && !headerIcon.availableSizes().isEmpty())
        setWindowIcon(headerIcon);

    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // The licence was accepted already, or there is nothing to accept when
    // removing or only trying the installer out.
    if (!installer->isUninstallMode() && !installer->isDebugMode() && !skipLicence)
        addPage(new TextPage);
    addPage(new ComponentPage);
    addPage(new InstallPage);
    addPage(new DonePage);
}

QString InstallWizard::payloadFilePath(const QString &relativePath) const
{
    return m_installer->manifestDir().absoluteFilePath(relativePath);
}

void InstallWizard::setCurrentPage(WizardPage *page)
{
    if (auto *installerPage = qobject_cast<InstallerPage *>(page))
        m_header->setTitle(installerPage->headerText());
    Wizard::setCurrentPage(page);
}

QString InstallWizard::nextPageName() const
{
    const WizardPage *page = currentPage();
    const QString name = page ? page->objectName() : QString();
    if (name == QLatin1String("text"))
        return QStringLiteral("components");
    if (name == QLatin1String("components"))
        return QStringLiteral("install");
    if (name == QLatin1String("install"))
        return QStringLiteral("done");
    return Wizard::nextPageName();
}

QSize InstallWizard::sizeHint() const
{
    const QSize hint = Wizard::sizeHint();
    return QSize(int(float(hint.width()) * 1.2f), int(float(hint.height()) * 1.2f));
}
