/*
 * Gives a page its neutral answers and links it to the wizard that holds it. Requests travel back
 * as signals, which Wizard::addPage() connects: stateChanged to updateButtons(), requestFinish to
 * done().
 */
#include "wizardpage.h"

#include "wizard/wizard.h"

WizardPage::WizardPage()
    : QWidget(nullptr)
{
}

void WizardPage::showPage(const QString &name)
{
    Q_ASSERT(m_wizard);
    if (!m_wizard)
        return;
    WizardPage *page = m_wizard->pageByName(name);
    Q_ASSERT(page);
    m_wizard->setCurrentPage(page);
}

bool WizardPage::isBackEnabled() const
{
    return false;
}

bool WizardPage::isCancelEnabled() const
{
    return true;
}

bool WizardPage::isNextEnabled() const
{
    return nextAction() != NoAction;
}

WizardPage::NextAction WizardPage::nextAction() const
{
    return NoAction;
}

QString WizardPage::nextText() const
{
    return nextAction() == FinishWizard ? tr("Finish") : tr("Next");
}

QString WizardPage::backPageName() const
{
    // The wizard tests for a null name, not an empty one: null sends Back along the history.
    return QString();
}

QString WizardPage::nextPageName() const
{
    // A page that is not in a wizard yet has no successor to name.
    return m_wizard ? m_wizard->nextPageName() : QString();
}

bool WizardPage::isBusy() const
{
    return false;
}

QString WizardPage::pageTitle() const
{
    return QString();
}

void WizardPage::init()
{
}

void WizardPage::activate()
{
}

void WizardPage::deactivate()
{
}

bool WizardPage::back()
{
    return true;
}

bool WizardPage::next()
{
    // The wizard's onNext() moves on only for NextPage, so returning true after finishing changes
    // no page.
    if (nextAction() == FinishWizard)
        emit requestFinish(1);
    return true;
}

bool WizardPage::cancel()
{
    return true;
}

void WizardPage::updateState()
{
    emit stateChanged();
}

void WizardPage::showEvent(QShowEvent *event)
{
    // Wizard::setCurrentPage() calls activate() as well, so one page change can run it twice;
    // overrides must bear that.
    activate();
    QWidget::showEvent(event);
}

void WizardPage::hideEvent(QHideEvent *event)
{
    deactivate();
    QWidget::hideEvent(event);
}
