#include "donepage.h"

#include <QBoxLayout>
#include <QHash>
#include <QLabel>
#include <QSet>

#include "installer/installer.h"
#include "installer/runsummary.h"
#include "log/loghandler.h"
#include "log/logtext.h"
#include "model/package.h"
#include "model/packageiterator.h"
#include "wizard/naturalorder.h"

namespace {

enum class RunEnding { Succeeded, Failed, Cancelled };

// Told as the exit status tells it: a run is failed when it logged a
// failure, whether or not it was put back afterwards.
RunEnding runEnding(const Installer &product)
{
    if (product.runOutcome() == Installer::RunOutcome::Cancelled)
        return RunEnding::Cancelled;
    const LogHandler *log = LogHandler::instance();
    if (product.runRolledBack()
        || (product.runOutcome() == Installer::RunOutcome::Finished && log && log->failures() > 0))
        return RunEnding::Failed;
    return RunEnding::Succeeded;
}

// A failure as the log has it, on one line, and no longer than the page
// can show: its path or a program's output may come from anyone, and
// could otherwise make lines of its own or push the page apart.
QString shownFailure(const QString &line)
{
    const int shown = 300;
    return oneLogLine(line.size() <= shown ? line : line.left(shown) + QStringLiteral("..."));
}

// The visible packages recorded as installed after a run that kept what it
// did: of this run, of an earlier one, or those an uninstall did not reach.
// A package is listed once, as in part when the product or the record says
// so: the record is the one that knows when a run failed half-way through
// its events.
QStringList stayedInstalled(Installer *product)
{
    QList<Package *> packages = installedPackages(product);
    if (Product *record = product->installedProduct())
        packages += installedPackages(record);
    QStringList keys;
    QHash<QString, const Package *> shown;
    QSet<QString> inPart;
    for (const Package *package : inNaturalOrder(packages)) {
        if (!package->isVisible() || !package->isInstalled())
            continue;
        // Packages without an id are told apart by their names.
        const QString key = package->id().isEmpty() ? QLatin1Char('\n') + package->name() : package->id();
        if (!shown.contains(key)) {
            keys.append(key);
            shown.insert(key, package);
        }
        if (package->isIncomplete())
            inPart.insert(key);
    }
    QStringList names;
    for (const QString &key : qAsConst(keys)) {
        const QString name = shown.value(key)->name();
        //: a package whose run was stopped half-way
        names.append(inPart.contains(key) ? DonePage::tr("%1 (in part)").arg(name) : name);
    }
    return names;
}

} // namespace

DonePage::DonePage()
{
    setObjectName(QStringLiteral("done"));
    auto *layout = new QVBoxLayout(this);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("doneMessage"));
    // Package names and the logged failure come from outside: shown as they
    // are.
    m_message->setTextFormat(Qt::PlainText);
    // A failure names a whole path: wrapped, it stays inside the window.
    m_message->setWordWrap(true);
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
    const RunEnding ending = runEnding(*product);
    if (ending == RunEnding::Succeeded) {
        m_message->setText(uninstalling ? tr("%1 was removed.").arg(product->name())
                                        : tr("The install changes are finished."));
        return;
    }

    const bool cancelled = ending == RunEnding::Cancelled;
    QStringList lines;
    if (product->runRolledBack()) {
        lines.append(rolledBackSentence(product->runWasUpdate(), cancelled, product->runRolledBackWhole()));
    } else if (cancelled) {
        lines.append(uninstalling ? tr("The uninstall was cancelled.") : tr("The install was cancelled."));
    } else if (uninstalling) {
        lines.append(tr("The uninstall finished with failures; see the log."));
    } else {
        lines.append(product->runWasUpdate() ? tr("The update finished with failures; see the log.")
                                             : tr("The installation finished with failures; see the log."));
    }
    const QString firstFailure = product->runFirstFailure();
    if (!firstFailure.isEmpty()) {
        //: the first failure of the run, as its log has it
        lines.append(tr("First failure: %1").arg(shownFailure(firstFailure)));
    }
    // What a run that was put back left is what was there before; what one
    // that kept its changes left is worth naming.
    if (!product->runRolledBack()) {
        const QStringList names = stayedInstalled(product);
        lines.append(names.isEmpty() ? tr("Nothing of %1 is installed.").arg(product->name())
                                     : tr("These stayed installed:\n%1").arg(names.join(QLatin1Char('\n'))));
    }
    m_message->setText(lines.join(QLatin1Char('\n')));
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
    switch (product ? runEnding(*product) : RunEnding::Succeeded) {
    case RunEnding::Cancelled:
        return tr("Cancelled");
    case RunEnding::Failed:
        return tr("Failed");
    case RunEnding::Succeeded:
        break;
    }
    return tr("Finished");
}
