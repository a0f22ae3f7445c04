#include "installpage.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "installer/installer.h"
#include "wizard/installthread.h"
#include "wizard/naturalorder.h"

InstallPage::InstallPage()
{
    setObjectName(QStringLiteral("install"));
    auto *layout = new QVBoxLayout(this);

    auto *heading = new QLabel(tr("Ready to make changes"), this);
    layout->addWidget(heading);

    m_summaryView = new QTextEdit(this);
    m_summaryView->setObjectName(QStringLiteral("summaryView"));
    m_summaryView->setReadOnly(true);
    layout->addWidget(m_summaryView);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->hide();
    layout->addWidget(m_progressBar);

    // Package names and status lines come from the manifest and the file
    // system: they are shown as they are, never as markup.
    m_packageLabel = new QLabel(this);
    m_packageLabel->setObjectName(QStringLiteral("packageLabel"));
    m_packageLabel->setTextFormat(Qt::PlainText);
    m_packageLabel->hide();
    layout->addWidget(m_packageLabel);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setFixedHeight(2 * m_statusLabel->sizeHint().height());
    m_statusLabel->hide();
    layout->addWidget(m_statusLabel);

    // Both lines take the width the page has: a long package name or a path
    // without a place to break would otherwise widen the window during the
    // run, past the screen's edge if need be. What does not fit is cut off.
    for (QLabel *label : {m_packageLabel, m_statusLabel})
        label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
}

// Nothing outlives the page half done: a run still going when the page goes
// away (only at the end of the program) is waited for.
InstallPage::~InstallPage()
{
    if (!m_thread)
        return;
    disconnect(m_thread, nullptr, this, nullptr);
    m_thread->wait();
    delete m_thread;
    QGuiApplication::restoreOverrideCursor();
}

bool InstallPage::isBackEnabled() const
{
    return !isRunning();
}

// A run can be stopped, once.
bool InstallPage::isCancelEnabled() const
{
    return !m_cancelPending;
}

bool InstallPage::isNextEnabled() const
{
    return !isRunning();
}

WizardPage::NextAction InstallPage::nextAction() const
{
    return m_changes > 0 ? NextPage : FinishWizard;
}

QString InstallPage::nextText() const
{
    const Installer *product = installer();
    return product && product->isUninstallMode() ? tr("Uninstall") : tr("Install");
}

// While a run lasts the wizard must not be closed by any path: Cancel, the
// Escape key and the window's close button ask to stop the run instead.
bool InstallPage::isBusy() const
{
    return isRunning();
}

QString InstallPage::headerText() const
{
    const Installer *product = installer();
    return product && product->isUninstallMode() ? tr("Uninstall Summary") : tr("Installation Summary");
}

void InstallPage::activate()
{
    // The page is shown again when the window comes back from being
    // minimised; during a run the package tree belongs to the run.
    if (isRunning())
        return;

    m_summaryView->clear();
    m_cancelPending = false;
    m_changes = 0;

    // What goes, then what comes, each in the order of the names.
    QList<const Package *> removed;
    QList<const Package *> installed;
    if (Installer *product = installer()) {
        const QList<Package *> packages = product->runPackages();
        for (const Package *package : packages) {
            if (!package->isVisible())
                continue;
            const bool uninstalling = package->installer()->isUninstallMode();
            if (package->isEnabled() && package->hasInstallActions() && !uninstalling)
                installed.append(package);
            else if (package->hasRemoveActions() && uninstalling)
                removed.append(package);
        }
    }
    for (const Package *package : inNaturalOrder(removed)) {
        //: uninstall: <package> summary
        appendSummaryLine(tr("Remove: %1").arg(package->name()));
    }
    for (const Package *package : inNaturalOrder(installed)) {
        //: install: <package> summary
        appendSummaryLine(tr("Install: %1").arg(package->name()));
    }
    m_changes = removed.size() + installed.size();
    if (m_changes == 0)
        appendSummaryLine(tr("No changes required"));

    InstallerPage::activate();
}

bool InstallPage::next()
{
    if (nextAction() != NextPage)
        return InstallerPage::next();
    Installer *product = installer();
    if (!product || isRunning())
        return false;

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_progressBar->reset();
    m_packageLabel->clear();
    m_statusLabel->clear();
    setProgressVisible(true);

    m_thread = new InstallThread(product);
    connect(m_thread, &InstallThread::progress, this, &InstallPage::onProgress);
    connect(m_thread, &InstallThread::status, this, &InstallPage::onStatus);
    connect(m_thread, &InstallThread::beginPackage, this, &InstallPage::onPackage);
    connect(m_thread, &QThread::finished, this, &InstallPage::onFinished);
    m_thread->start(QThread::InheritPriority);

    updateState();
    return false;
}

bool InstallPage::cancel()
{
    if (!isRunning())
        return true;
    if (m_cancelPending)
        return false;
    const bool uninstalling = installer()->isUninstallMode();
    // An uninstall, and an install told to keep what it did, stop where
    // they are; any other install is put back.
    QString consequence;
    if (uninstalling)
        consequence = tr("Stop the uninstall after the change in hand? What is removed by then "
                         "stays removed, and the rest stays installed.");
    else if (installer()->keepsPartialRuns())
        consequence = tr("Stop the install after the change in hand? What is installed by then "
                         "stays installed, and can be removed later.");
    else
        consequence = tr("Stop the install after the change in hand? Everything it has changed is then "
                         "put back as it was.");
    QMessageBox question(QMessageBox::Question, uninstalling ? tr("Stop the uninstall?") : tr("Stop the install?"),
                         consequence, QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(QStringLiteral("stopQuestion"));
    question.button(QMessageBox::Yes)->setText(tr("Yes"));
    question.button(QMessageBox::No)->setText(tr("No"));
    question.setDefaultButton(QMessageBox::No);
    // The run goes on while the question is asked; when it ends meanwhile,
    // there is nothing left to stop, and the question goes.
    connect(m_thread, &QThread::finished, &question, &QDialog::reject);
    if (question.exec() != QMessageBox::Yes || !isRunning())
        return false;
    m_cancelPending = true;
    m_thread->cancel();
    updateState();
    return false;
}

void InstallPage::onProgress(int value, int total)
{
    m_progressBar->setRange(0, total);
    m_progressBar->setValue(value);
}

void InstallPage::onStatus(const QString &msg)
{
    m_statusLabel->setText(msg);
}

void InstallPage::onPackage(const Package *pkg)
{
    if (pkg->installer()->isUninstallMode()) {
        //: status
        m_packageLabel->setText(tr("Removing Package: %1").arg(pkg->name()));
    } else {
        //: status
        m_packageLabel->setText(tr("Installing Package: %1").arg(pkg->name()));
    }
}

void InstallPage::onFinished()
{
    if (!m_thread)
        return;
    // `finished` comes while the thread is still winding down; the wait
    // makes sure it has ended before the object goes.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;

    setProgressVisible(false);
    m_cancelPending = false;
    QGuiApplication::restoreOverrideCursor();
    updateState();
    // The done page tells how the run ended, a cancelled one too.
    showPage(QStringLiteral("done"));
}

void InstallPage::appendSummaryLine(const QString &line)
{
    // Inserted as plain text: package names come from the manifest.
    QTextCursor cursor(m_summaryView->document());
    cursor.movePosition(QTextCursor::End);
    if (!m_summaryView->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
}

void InstallPage::setProgressVisible(bool visible)
{
    m_progressBar->setVisible(visible);
    m_packageLabel->setVisible(visible);
    m_statusLabel->setVisible(visible);
}
