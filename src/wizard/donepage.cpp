#include "donepage.h"

#include <QBoxLayout>
#include <QLabel>

DonePage::DonePage()
{
    setObjectName(QStringLiteral("done"));
    auto *layout = new QVBoxLayout(this);
    auto *message = new QLabel(tr("The install changes are finished."), this);
    message->setObjectName(QStringLiteral("doneMessage"));
    layout->addWidget(message, 100, Qt::AlignCenter);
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
