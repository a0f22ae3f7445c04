#include "wizard.h"

#include <algorithm>

#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>

#include "wizard/wizardpage.h"

Wizard::Wizard(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);

    auto *versionShortcut = new QShortcut(QKeySequence(QStringLiteral("?")), this);
    versionShortcut->setContext(Qt::WindowShortcut);
    connect(versionShortcut, &QShortcut::activated, this, &Wizard::onToggleVersion);

    m_pageStack = new QStackedWidget(this);
    m_mainLayout->addWidget(m_pageStack);

    // Laid out right to left, so the screen shows the version label centred
    // in the free space, then Back, Next and Cancel at the right edge.
    auto *buttonRow = new QBoxLayout(QBoxLayout::RightToLeft);
    buttonRow->setContentsMargins(8, 8, 8, 8);
    m_mainLayout->addLayout(buttonRow);

    // Made in the order the screen shows them, which is the order Tab
    // moves through them; the pages, added later, come before them again
    // once Tab wraps round.
    //: previous page
    m_backButton = new QPushButton(tr("Back"), this);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    //: next page
    m_nextButton = new QPushButton(tr("Next"), this);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_versionLabel = new QLabel(this);
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));

    buttonRow->addWidget(m_cancelButton);
    buttonRow->addWidget(m_nextButton);
    buttonRow->addWidget(m_backButton);
    buttonRow->addStretch(100);
    buttonRow->addWidget(m_versionLabel);
    buttonRow->addStretch(100);

    connect(m_cancelButton, &QPushButton::clicked, this, &Wizard::onCancel);
    connect(m_nextButton, &QPushButton::clicked, this, &Wizard::onNext);
    connect(m_backButton, &QPushButton::clicked, this, &Wizard::onBack);

    // One width for all three, with room to spare for the longer texts pages
    // give Next later; it is not recomputed when they do.
    const int widest = std::max(
            {m_cancelButton->sizeHint().width(), m_nextButton->sizeHint().width(), m_backButton->sizeHint().width()});
    const int buttonWidth = widest * 3 / 2;
    m_cancelButton->setFixedWidth(buttonWidth);
    m_nextButton->setFixedWidth(buttonWidth);
    m_backButton->setFixedWidth(buttonWidth);

    m_versionLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_versionLabel->hide();
    m_versionLabel->setText(QStringLiteral("Installer v1.0a"));

    m_backButton->setEnabled(false);
    m_nextButton->setEnabled(false);

    // Enter means going on. Without a default of our own the dialog would
    // make the first button in the focus chain its default: Cancel, so Enter
    // on a page would end the whole wizard.
    m_nextButton->setDefault(true);

    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &Wizard::onClipboard);
}

void Wizard::addPage(WizardPage *page)
{
    Q_ASSERT(page);
    m_pagesByName.insert(page->objectName(), page);
    page->m_wizard = this;
    page->init();
    m_pageStack->addWidget(page);
    connect(page, &WizardPage::stateChanged, this, &Wizard::updateButtons);
    connect(page, &WizardPage::requestFinish, this, &QDialog::done);
    updateButtons();
}

WizardPage *Wizard::currentPage() const
{
    QWidget *current = m_pageStack->currentWidget();
    if (!current)
        return nullptr;
    auto *page = qobject_cast<WizardPage *>(current);
    Q_ASSERT(page);
    return page;
}

WizardPage *Wizard::pageByName(const QString &name) const
{
    return m_pagesByName.value(name, nullptr);
}

WizardPage *Wizard::pageAt(int index) const
{
    if (index < 0 || index >= m_pageStack->count())
        return nullptr;
    return qobject_cast<WizardPage *>(m_pageStack->widget(index));
}

void Wizard::setCurrentPage(WizardPage *page)
{
    if (page)
        m_pageStack->setCurrentWidget(page);
    if (WizardPage *current = currentPage())
        current->activate();
    updateButtons();
}

QString Wizard::mainTitle() const
{
    return QString();
}

QString Wizard::nextPageName() const
{
    return QString();
}

void Wizard::setClipboardText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

bool Wizard::isPageEnabled(const QString &name) const
{
    return !m_disabledPageNames.contains(name);
}

QString Wizard::startPageName() const
{
    QWidget *first = m_pageStack->widget(0);
    if (!first)
        return QString();
    Q_ASSERT(qobject_cast<WizardPage *>(first));
    return first->objectName();
}

QSize Wizard::sizeHint() const
{
    const QSize hint = QDialog::sizeHint();
    return QSize(hint.height() * 3 / 2, hint.height());
}

void Wizard::done(int result)
{
    const WizardPage *page = currentPage();
    if (page && page->isBusy())
        return;
    QDialog::done(result);
}

void Wizard::showVersion(bool state)
{
    m_versionLabel->setVisible(state);
}

void Wizard::updateButtons()
{
    WizardPage *page = currentPage();
    if (!page)
        return;

    m_backButton->setEnabled(page->isBackEnabled() && !page->isBusy());
    // A busy page that can stop its work (an install run) says so itself.
    m_cancelButton->setEnabled(page->isCancelEnabled());
    m_nextButton->setText(page->nextText());
    m_nextButton->setEnabled(page->isNextEnabled());

    const QString main = mainTitle();
    const QString title = page->pageTitle();
    if (!title.isNull() && !main.isEmpty()) {
        //: main title - page title
        setWindowTitle(tr("%1 - %2").arg(main, title));
    } else if (!title.isNull()) {
        setWindowTitle(title);
    } else if (!main.isEmpty()) {
        setWindowTitle(main);
    }
}

void Wizard::onNext()
{
    WizardPage *page = currentPage();
    if (page && page->next() && page->nextAction() == WizardPage::NextPage) {
        const int current = m_pageStack->currentIndex();
        m_history.append(current);
        const QString name = page->nextPageName();
        int target = current + 1;
        if (!name.isNull()) {
            WizardPage *named = pageByName(name);
            target = named ? m_pageStack->indexOf(named) : -1;
        }
        setCurrentPage(pageAt(target));
    }
    updateButtons();
}

void Wizard::onBack()
{
    WizardPage *page = currentPage();
    if (page && page->back()) {
        const int fromHistory = m_history.isEmpty() ? -1 : m_history.takeLast();
        const QString name = page->backPageName();
        int target = m_pageStack->currentIndex();
        if (name.isNull()) {
            if (target > 0)
                target = fromHistory < 0 ? target - 1 : fromHistory;
        } else {
            WizardPage *named = pageByName(name);
            target = named ? m_pageStack->indexOf(named) : -1;
        }
        setCurrentPage(pageAt(target));
    }
    updateButtons();
}

void Wizard::onCancel()
{
    // Without a page there is nobody to ask, and Cancel must still close.
    WizardPage *page = currentPage();
    if (!page || page->cancel())
        QDialog::reject();
}

void Wizard::reject()
{
    // The Escape key and the window's close button, during work, ask the
    // page to stop it as Cancel does; otherwise they close the wizard.
    WizardPage *page = currentPage();
    if (page && page->isBusy()) {
        if (page->isCancelEnabled())
            page->cancel();
        return;
    }
    QDialog::reject();
}

void Wizard::onClipboard()
{
}

void Wizard::onToggleVersion()
{
    m_versionLabel->setVisible(m_versionLabel->isHidden());
}

void Wizard::showEvent(QShowEvent *event)
{
    // A spontaneous show is the window system restoring a minimised window:
    // the user's place in the wizard and the window size stay as they were.
    if (!event->spontaneous()) {
        // Pages may share a name (unnamed pages all do) and the map keeps the
        // last one, but showing starts at the first page added.
        const QString startName = startPageName();
        WizardPage *first = pageAt(0);
        WizardPage *start = first && first->objectName() == startName ? first : pageByName(startName);
        if (start)
            setCurrentPage(start);
        const QSize hint = sizeHint();
        resize(hint.width() + 1, hint.height());

        // Nothing activates the application for us on this platform, so the
        // wizard comes to the front itself, once the window is on screen.
        if (!m_broughtToFront) {
            m_broughtToFront = true;
            QTimer::singleShot(0, this, [this]() {
                raise();
                activateWindow();
            });
        }
    }
    QDialog::showEvent(event);
}
