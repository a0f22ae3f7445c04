/*
 * Checks WizardPage first by itself, with signal spies in place of a wizard, and then inside one.
 * The standalone tests fix the answers of an untouched page and of one that finishes. The others
 * show, hide and click a wizard and read the counters of its pages to see when they are activated
 * and deactivated.
 */
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "testpage.h"
#include "wizard/wizard.h"

// A page that only says Next finishes the wizard; the rest is WizardPage's.
class FinishingPage : public WizardPage
{
public:
    // This one answer is enough to enable Next, change its text and make next() ask for the end,
    // as finishingPage checks.
    NextAction nextAction() const override { return FinishWizard; }
};

class tst_WizardPage : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void defaults();
    void finishingPage();
    void finishingPageEndsWizard();
    void updateStateEmitsStateChanged();
    void showAndHideActivateAndDeactivate();
    void showPage();
};

void tst_WizardPage::cleanup()
{
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_WizardPage::defaults()
{
    WizardPage page;
    QSignalSpy finish(&page, &WizardPage::requestFinish);

    QVERIFY(!page.wizard());
    QVERIFY(!page.isBackEnabled());
    QVERIFY(page.isCancelEnabled());
    QCOMPARE(page.nextAction(), WizardPage::NoAction);
    QVERIFY(!page.isNextEnabled());
    QCOMPARE(page.nextText(), QStringLiteral("Next"));
    QVERIFY(page.backPageName().isNull());
    QVERIFY(page.nextPageName().isNull());
    QVERIFY(!page.isBusy());
    QVERIFY(page.pageTitle().isNull());
    QVERIFY(page.back());
    QVERIFY(page.next());
    QVERIFY(page.cancel());
    // The default next() agrees without asking the wizard to finish.
    QCOMPARE(finish.count(), 0);

    Wizard wizard;
    wizard.addPage(&page);
    QCOMPARE(page.wizard(), &wizard);
    QVERIFY(page.nextPageName().isNull());
    // The wizard is declared last and so destroyed first, deleting its child widgets. The page
    // lives on the stack and must be detached before that.
    page.setParent(nullptr);
}

void tst_WizardPage::finishingPage()
{
    FinishingPage page;
    QSignalSpy finish(&page, &WizardPage::requestFinish);

    QVERIFY(page.isNextEnabled());
    QCOMPARE(page.nextText(), QStringLiteral("Finish"));
    QVERIFY(page.next());
    QCOMPARE(finish.count(), 1);
    // The argument is the dialog's result; 1 equals QDialog::Accepted.
    QCOMPARE(finish.at(0).at(0).toInt(), 1);
}

void tst_WizardPage::finishingPageEndsWizard()
{
    Wizard wizard;
    auto *first = new TestPage(QStringLiteral("first"));
    auto *last = new FinishingPage;
    wizard.addPage(first);
    wizard.addPage(last);
    auto *next = wizard.findChild<QPushButton *>(QStringLiteral("nextButton"));
    QVERIFY(next);

    // exec() blocks in its own event loop, so the clicks are queued beforehand and run once that
    // loop starts. The second click ends it.
    QTimer::singleShot(0, &wizard, [&]() {
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(wizard.currentPage(), last);
        QCOMPARE(next->text(), QStringLiteral("Finish"));
        QTest::mouseClick(next, Qt::LeftButton);
    });
    QCOMPARE(wizard.exec(), 1);
    QVERIFY(!wizard.isVisible());
    QCOMPARE(wizard.currentPage(), last);
}

void tst_WizardPage::updateStateEmitsStateChanged()
{
    WizardPage page;
    QSignalSpy changed(&page, &WizardPage::stateChanged);
    page.updateState();
    QCOMPARE(changed.count(), 1);
}

void tst_WizardPage::showAndHideActivateAndDeactivate()
{
    Wizard wizard;
    auto *first = new TestPage(QStringLiteral("first"));
    auto *second = new TestPage(QStringLiteral("second"));
    wizard.addPage(first);
    wizard.addPage(second);
    // Adding a page makes it current but does not activate it while the wizard is hidden.
    QCOMPARE(first->activateCount, 0);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    QVERIFY(first->activateCount > 0);
    QCOMPARE(second->activateCount, 0);

    const int firstActivations = first->activateCount;
    QTest::mouseClick(wizard.findChild<QPushButton *>(QStringLiteral("nextButton")), Qt::LeftButton);
    QCOMPARE(first->deactivateCount, 1);
    QCOMPARE(first->activateCount, firstActivations);
    // Once for being shown and once for being made current.
    QCOMPARE(second->activateCount, 2);
    QCOMPARE(second->deactivateCount, 0);

    // Hiding deactivates just the page on view; the first page keeps the count from when it was
    // left.
    wizard.hide();
    QCOMPARE(second->deactivateCount, 1);
    QCOMPARE(first->deactivateCount, 1);
}

void tst_WizardPage::showPage()
{
    Wizard wizard;
    auto *first = new TestPage(QStringLiteral("first"));
    auto *second = new TestPage(QStringLiteral("second"));
    wizard.addPage(first);
    wizard.addPage(second);
    second->title = QStringLiteral("Second");

    first->showPage(QStringLiteral("second"));
    QCOMPARE(wizard.currentPage(), second);
    // Only one activation here, for being made current: the wizard is not visible, so the one for
    // being shown is absent.
    QCOMPARE(second->activateCount, 1);
    QCOMPARE(wizard.windowTitle(), QStringLiteral("Second"));
}

QTEST_MAIN(tst_WizardPage)
#include "tst_wizardpage.moc"
