#include "donepage.h"

#include <QBoxLayout>
#include <QLabel>
#include <QSet>

#include "installer/installer.h"
#include "model/package.h"
#include "model/packageiterator.h"
#include "wizard/naturalorder.h"

DonePage::DonePage()
{
    setObjectName(QStringLiteral("done"));
    auto *layout = new QVBoxLayout(this);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("doneMessage"));
    // Package names come from the manifest: shown as they are.
    m_message->setTextFormat(Qt::PlainText);
    layout->addWidget(m_message, 100, Qt::AlignCenter);
}

// The product is known only once the page is in a wizard, and the run's
// outcome once the run has ended.
void DonePage::activate()
{
    InstallerPage::activate();
    Installer *product = installer();
    if (!product)
        return;
    const bool uninstalling = product->isUninstallMode();
    if (product->runOutcome() != Installer::RunOutcome::Cancelled) {
        m_message->setText(uninstalling ? tr("%1 was removed.").arg(product->name())
                                        : tr("The install changes are finished."));
        return;
    }
    // What a stopped run leaves: the packages recorded as installed, of
    // this install, of an earlier one, or those an uninstall did not reach.
    QList<Package *> packages = installedPackages(product);
    if (Product *record = product->installedProduct())
        packages += installedPackages(record);
    QStringList names;
    QSet<QString> ids;
    for (const Package *package : inNaturalOrder(packages)) {
        if (package->isVisible() && package->isInstalled() && !ids.contains(package->id())) {
            ids.insert(package->id());
            //: a package whose run was stopped half-way
            names.append(package->isIncomplete() ? tr("%1 (in part)").arg(package->name()) : package->name());
        }
    }
    QString text = uninstalling ? tr("The uninstall was cancelled.") : tr("The install was cancelled.");
    text += QLatin1Char('\n');
    text += names.isEmpty() ? tr("Nothing of %1 is installed.").arg(product->name())
                            : tr("These stayed installed:\n%1").arg(names.join(QLatin1Char('\n')));
    m_message->setText(text);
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
    const Installer *product = installer();
    return product && product->runOutcome() == Installer::RunOutcome::Cancelled ? tr("Cancelled") : tr("Finished");
}
