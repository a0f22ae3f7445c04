#include "donepage.h"

#include <QBoxLayout>
#include <QLabel>

#include "product/installer.h"

DonePage::DonePage()
{
    setObjectName(QStringLiteral("done"));
    auto *layout = new QVBoxLayout(this);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("doneMessage"));
    layout->addWidget(m_message, 100, Qt::AlignCenter);
}

// The product is known only once the page is in a wizard.
void DonePage::activate()
{
    InstallerPage::activate();
    const Installer *product = installer();
    m_message->setText(product && product->isUninstallMode() ? tr("%1 was removed.").arg(product->name())
                                                             : tr("The install changes are finished."));
}

// The changes cannot be taken back from here, so there is nothing to go back
// to and nothing to cancel.
bool DonePage::isBackEnabled() const
{
    return false;
}

bool DonePage::isCancelEnabled() const
{
    return false;
}

WizardPage::NextAction DonePage::nextAction() const
{
    return FinishWizard;
}

QString DonePage::headerText() const
{
    return tr("Finished");
}
