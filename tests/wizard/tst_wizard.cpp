/*
 * Drives a Wizard through scripted pages, mouse clicks and key presses, then checks the current
 * page, button states, titles, result code and sizes. A test sets plain fields on its TestPage
 * objects to decide how they answer, hands them to a wizard on the stack, shows it and reaches the
 * buttons by object name. Those names are therefore part of what the tests rely on. Counters on
 * the pages tell a page that merely stayed current from one that was activated again. The _data
 * functions feed rows to the test of the same name, and cleanup checks that no window outlives a
 * test.
 */
#include <algorithm>
#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "testpage.h"
#include "wizard/wizard.h"

// A wizard whose main title and next page names the test sets.
class TestWizard : public Wizard
{
public:
    QString mainTitle() const override { return main; }
    QString nextPageName() const override
    {
        // A wizard without pages has no current page, hence the null check. A page that is not in
        // the map yields a null string, which names no successor.
        const WizardPage *page = currentPage();
        return page ? successors.value(page->objectName()) : QString();
    }

    QString main;
    // Keyed by the object name of the page being left; the value is the name of the page to go to.
    QMap<QString, QString> successors;
};

class tst_Wizard : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void buttonStates_data();
    void buttonStates();
    void updateStateRefreshesButtons();
    void nextAndBackThroughHistory();
    void backAtStartStays();
    void backWithoutHistoryGoesToPreviousPage();
    void namedBackPage();
    void missingNextPageName();
    void missingBackPageName();
    void wizardNamesNextPage();
    void refusingPageStays_data();
    void refusingPageStays();
    void cancel_data();
    void cancel();
    void cancelWithoutPages();
    void enterKey_data();
    void enterKey();
    void busyPageKeepsWizardOpen_data();
    void busyPageKeepsWizardOpen();
    void windowTitle_data();
    void windowTitle();
    void nullPageTitleKeepsPreviousTitle();
    void versionShortcut();
    void buttonRow();
    void sizeHint_data();
    void sizeHint();
    void showStartsAtFirstPage_data();
    void showStartsAtFirstPage();
    void restoringMinimisedWindowKeepsPlace();
    void pageLookup();
    void clipboardText();

private:
    static QPushButton *button(const Wizard &wizard, const char *name);
    static void showAndWait(Wizard &wizard);
    // Adds pages p0 ... p<count - 1>, each with Back enabled.
    static QList<TestPage *> addPages(Wizard &wizard, int count);
};

// Searches all descendants of the wizard by object name, so the name must be the one the wizard
// gave the button. Q_ASSERT checks this where assertions are compiled in.
QPushButton *tst_Wizard::button(const Wizard &wizard, const char *name)
{
    auto *found = wizard.findChild<QPushButton *>(QLatin1String(name));
    Q_ASSERT(found);
    return found;
}

// Clicks, visibility and geometry checks need a window that is really on screen, so this waits for
// exposure rather than returning straight after show().
void tst_Wizard::showAndWait(Wizard &wizard)
{
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
}

// The list index, the name and the place in the stack agree: pages[2] is "p2" and the third page
// added. The first page added becomes the current one. The tests keep using the returned pointers
// to change the pages while the wizard is alive, and do not delete them.
QList<TestPage *> tst_Wizard::addPages(Wizard &wizard, int count)
{
    QList<TestPage *> pages;
    for (int i = 0; i < count; ++i) {
        auto *page = new TestPage(QStringLiteral("p%1").arg(i));
        // A disabled button ignores mouse clicks, so without this the clicks on Back in the
        // navigation tests would do nothing.
        page->backEnabled = true;
        wizard.addPage(page);
        pages.append(page);
    }
    return pages;
}

// Qt Test runs this after each test function and each data row. A wizard or parentless button
// still alive here would fail the test that left it behind.
void tst_Wizard::cleanup()
{
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// Each row describes a page and the button states it must lead to. The action is stored as an int
// and cast back to WizardPage::NextAction in buttonStates.
void tst_Wizard::buttonStates_data()
{
    QTest::addColumn<bool>("plainPage");
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("backEnabled");
    QTest::addColumn<bool>("cancelEnabled");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("expectBack");
    QTest::addColumn<bool>("expectCancel");
    QTest::addColumn<bool>("expectNext");
    QTest::addColumn<QString>("expectNextText");

    // With plainPage set, a bare WizardPage is used and the next four values are not applied, so
    // the 0 does not stand for a chosen action.
    QTest::newRow("page that overrides nothing")
            << true << 0 << false << true << false << false << true << false << "Next";
    QTest::newRow("page that finishes") << false << int(WizardPage::FinishWizard) << false << true << false << false
                                        << true << true << "Finish";
    QTest::newRow("page that moves on") << false << int(WizardPage::NextPage) << false << true << false << false << true
                                        << true << "Next";
    QTest::newRow("page that allows back")
            << false << int(WizardPage::NextPage) << true << true << false << true << true << true << "Next";
    QTest::newRow("page that refuses cancel")
            << false << int(WizardPage::NextPage) << true << false << false << true << false << true << "Next";
    // Cancel stops the work of a busy page that says it can.
    QTest::newRow("busy page blocks back, not cancel or next")
            << false << int(WizardPage::NextPage) << true << true << true << false << true << true << "Next";
    // Together with the row before, this shows that busy switches off Back by itself, while Cancel
    // follows what the page says and Next is untouched.
    QTest::newRow("busy page that cannot stop")
            << false << int(WizardPage::NextPage) << true << false << true << false << false << true << "Next";
}

void tst_Wizard::buttonStates()
{
    QFETCH(bool, plainPage);
    QFETCH(int, action);
    QFETCH(bool, backEnabled);
    QFETCH(bool, cancelEnabled);
    QFETCH(bool, busy);

    Wizard wizard;
    if (plainPage) {
        wizard.addPage(new WizardPage);
    } else {
        auto *page = new TestPage(QStringLiteral("page"), WizardPage::NextAction(action));
        page->backEnabled = backEnabled;
        page->cancelEnabled = cancelEnabled;
        page->busy = busy;
        wizard.addPage(page);
    }
    showAndWait(wizard);

    // QTEST compares with the column of that name in the current row, which is why the expected
    // values are not fetched above.
    QTEST(button(wizard, "backButton")->isEnabled(), "expectBack");
    QTEST(button(wizard, "cancelButton")->isEnabled(), "expectCancel");
    QTEST(button(wizard, "nextButton")->isEnabled(), "expectNext");
    QTEST(button(wizard, "nextButton")->text(), "expectNextText");
}

void tst_Wizard::updateStateRefreshesButtons()
{
    Wizard wizard;
    auto *page = new TestPage(QStringLiteral("page"));
    page->backEnabled = true;
    page->busy = true;
    wizard.addPage(page);
    showAndWait(wizard);
    QVERIFY(!button(wizard, "backButton")->isEnabled());

    page->busy = false;
    page->label = QStringLiteral("Install");
    // The assignments above are plain writes that the wizard does not notice. This call is what
    // makes it read the page again, so both the Back state and the Next text change here.
    page->updateState();
    QVERIFY(button(wizard, "backButton")->isEnabled());
    QCOMPARE(button(wizard, "nextButton")->text(), QStringLiteral("Install"));
}

// Covers both ways Next picks a page, by name and by stack order, and checks that Back retraces
// the steps in each case.
void tst_Wizard::nextAndBackThroughHistory()
{
    Wizard wizard;
    const QList<TestPage *> pages = addPages(wizard, 4);
    pages[0]->nextName = QStringLiteral("p3");
    showAndWait(wizard);
    QPushButton *next = button(wizard, "nextButton");
    QPushButton *back = button(wizard, "backButton");

    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(wizard.currentPage(), pages[3]);
    // Back returns to the page that was left, not to the one below in the stack.
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(wizard.currentPage(), pages[0]);

    // Without a name Next takes the following page in the stack, so two clicks go from p0 over p1
    // to p2. Back then visits p1 and p0 in reverse, which also needs the earlier trip to p3 to
    // have left nothing in the history.
    pages[0]->nextName.clear();
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(wizard.currentPage(), pages[2]);
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(wizard.currentPage(), pages[1]);
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(wizard.currentPage(), pages[0]);
}

// On the first page with an empty history Back has no target. The page stays current and is
// activated once more, but it is not deactivated, as it was never left.
void tst_Wizard::backAtStartStays()
{
    Wizard wizard;
    const QList<TestPage *> pages = addPages(wizard, 2);
    showAndWait(wizard);
    // Showing the wizard has already activated the page, so the check below is relative to this
    // count.
    const int activations = pages[0]->activateCount;

    QTest::mouseClick(button(wizard, "backButton"), Qt::LeftButton);
    QCOMPARE(wizard.currentPage(), pages[0]);
    QCOMPARE(pages[0]->activateCount, activations + 1);
    QCOMPARE(pages[0]->deactivateCount, 0);
}

void tst_Wizard::backWithoutHistoryGoesToPreviousPage()
{
    Wizard wizard;
    const QList<TestPage *> pages = addPages(wizard, 3);
    showAndWait(wizard);

    // A jump through showPage leaves no entry in the history. Back therefore falls to the page
    // below in the stack, p1; had the jump been recorded, it would return to p0.
    pages[0]->showPage(QStringLiteral("p2"));
    QCOMPARE(wizard.currentPage(), pages[2]);
    QTest::mouseClick(button(wizard, "backButton"), Qt::LeftButton);
    QCOMPARE(wizard.currentPage(), pages[1]);
}

void tst_Wizard::namedBackPage()
{
    Wizard wizard;
    const QList<TestPage *> pages = addPages(wizard, 3);
    // By the time Back is pressed the history would lead to p1. Landing on p0 shows that a name
    // given by the page goes before the history.
    pages[2]->backName = QStringLiteral("p0");
    showAndWait(wizard);
    QTest::mouseClick(button(wizard, "nextButton"), Qt::LeftButton);
    QTest::mouseClick(button(wizard, "nextButton"), Qt::LeftButton);
    QCOMPARE(wizard.currentPage(), pages[2]);

    QTest::mouseClick(button(wizard, "backButton"), Qt::LeftButton);
    QCOMPARE(wizard.currentPage(), pages[0]);
}

void tst_Wizard::missingNextPageName()
{
    Wizard wizard;
    const QList<TestPage *> pages = addPages(wizard, 3);
    // No page has this name, so the lookup fails when Next is pressed on p1.
    pages[1]->nextName = QStringLiteral("nowhere");
    showAndWait(wizard);
    QTest::mouseClick(button(wizard, "nextButton"), Qt::LeftButton);
    QCOMPARE(wizard.currentPage(), pages[1]);
    const int activations = pages[1]->activateCount;

    // The page stays and is activated again; the index it did not leave went
    // into the history all the same, so Back stays on it too.
    QTest::mouseClick(button(wizard, "nextButton"), Qt::LeftButton);
    QCOMPARE(wizard.currentPage(), pages[1]);
    QCOMPARE(pages[1]->activateCount, activations + 1);
    QVERIFY(button(wizard, "nextButton")->isEnabled());

    // The history now holds 0 and 1. This Back takes the 1 and lands on p1 again; the one after it
    // takes the 0 and reaches p0.
    QTest::mouseClick(button(wizard, "backButton"), Qt::LeftButton);
    QCOMPARE(wizard.currentPage(), pages[1]);
    QTest::mouseClick(button(wizard, "backButton"), Qt::LeftButton);
    QCOMPARE(wizard.currentPage(), pages[0]);
}

// An unknown back name does not fall through to the history, which holds p0 at this point. The
// page stays and is activated again, just as with an unknown next name.
void tst_Wizard::missingBackPageName()
{
    Wizard wizard;
    const QList<TestPage *> pages = addPages(wizard, 2);
    pages[1]->backName = QStringLiteral("nowhere");
    showAndWait(wizard);
    QTest::mouseClick(button(wizard, "nextButton"), Qt::LeftButton);
    const int activations = pages[1]->activateCount;

    QTest::mouseClick(button(wizard, "backButton"), Qt::LeftButton);
    QCOMPARE(wizard.currentPage(), pages[1]);
    QCOMPARE(pages[1]->activateCount, activations + 1);
}

void tst_Wizard::wizardNamesNextPage()
{
    // Pages that keep the default nextPageName ask the wizard.
    TestWizard wizard;
    const QList<TestPage *> pages = addPages(wizard, 3);
    // Skips p1 on purpose: stack order would lead there, so arriving at p2 proves that the name
    // came from the wizard.
    wizard.successors.insert(QStringLiteral("p0"), QStringLiteral("p2"));
    showAndWait(wizard);

    QTest::mouseClick(button(wizard, "nextButton"), Qt::LeftButton);
    QCOMPARE(wizard.currentPage(), pages[2]);
}

void tst_Wizard::refusingPageStays_data()
{
    QTest::addColumn<bool>("pressNext");
    QTest::newRow("next refused") << true;
    QTest::newRow("back refused") << false;
}

void tst_Wizard::refusingPageStays()
{
    QFETCH(bool, pressNext);

    Wizard wizard;
    const QList<TestPage *> pages = addPages(wizard, 3);
    showAndWait(wizard);
    QTest::mouseClick(button(wizard, "nextButton"), Qt::LeftButton);
    // Set only after p1 has been reached. Both answers are refused, so the same setup serves
    // either button.
    pages[1]->acceptNext = false;
    pages[1]->acceptBack = false;
    const int activations = pages[1]->activateCount;

    QTest::mouseClick(button(wizard, pressNext ? "nextButton" : "backButton"), Qt::LeftButton);
    QCOMPARE(wizard.currentPage(), pages[1]);
    // A refusal ends the step before any page change, so there is no further activation. This
    // differs from a missing page name, where the page is activated again.
    QCOMPARE(pages[1]->activateCount, activations);

    // A refused Next leaves no trace in the history.
    pages[1]->acceptBack = true;
    // The history must hold p0 alone. Had the refused Next added p1's index, this click would stay
    // on p1, as it does in missingNextPageName.
    QTest::mouseClick(button(wizard, "backButton"), Qt::LeftButton);
    QCOMPARE(wizard.currentPage(), pages[0]);
}

void tst_Wizard::cancel_data()
{
    QTest::addColumn<bool>("pageAgrees");
    QTest::newRow("page agrees: wizard closes") << true;
    QTest::newRow("page refuses: wizard stays") << false;
}

void tst_Wizard::cancel()
{
    QFETCH(bool, pageAgrees);

    Wizard wizard;
    auto *page = new TestPage(QStringLiteral("page"));
    page->acceptCancel = pageAgrees;
    wizard.addPage(page);
    // The value -1 is neither Rejected (0) nor Accepted (1), so a result that was left alone can
    // be told from one set by closing. It survives show(), which does not reset the result.
    wizard.setResult(-1);
    showAndWait(wizard);

    QTest::mouseClick(button(wizard, "cancelButton"), Qt::LeftButton);
    QCOMPARE(wizard.isVisible(), !pageAgrees);
    QCOMPARE(wizard.result(), pageAgrees ? int(QDialog::Rejected) : -1);
}

// With no page to ask for consent, Cancel still has to reject the dialog. The accessors must also
// cope: the start name is null and so is the current page.
void tst_Wizard::cancelWithoutPages()
{
    Wizard wizard;
    QCOMPARE(wizard.startPageName(), QString());
    QVERIFY(!wizard.currentPage());
    wizard.setResult(-1);
    showAndWait(wizard);

    QVERIFY(!button(wizard, "backButton")->isEnabled());
    QVERIFY(!button(wizard, "nextButton")->isEnabled());
    QTest::mouseClick(button(wizard, "cancelButton"), Qt::LeftButton);
    QVERIFY(!wizard.isVisible());
    QCOMPARE(wizard.result(), int(QDialog::Rejected));
}

void tst_Wizard::enterKey_data()
{
    // An empty focus string leaves the focus where showing the wizard put it, "text" means the
    // text field on the page, and any other value is a button's object name.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("nextEnabled");
    QTest::addColumn<int>("expectedPage");

    QTest::newRow("focus as shown") << "" << true << 1;
    QTest::newRow("focus in a read-only text") << "text" << true << 1;
    // Enter must not find another button to press when Next is unavailable, so page 0 stays and
    // the dialog remains open.
    QTest::newRow("Next disabled") << "text" << false << 0;
    // A focused button is the one Enter presses, as its focus frame shows.
    QTest::newRow("focus on Back") << "backButton" << true << 0;
}

// Enter goes on with Next wherever the page leaves it; it never ends the
// wizard through Cancel, the first button in the focus chain.
void tst_Wizard::enterKey()
{
    QFETCH(QString, focus);
    QFETCH(bool, nextEnabled);
    QFETCH(int, expectedPage);

    Wizard wizard;
    const QList<TestPage *> pages = addPages(wizard, 2);
    pages[0]->action = nextEnabled ? WizardPage::NextPage : WizardPage::NoAction;
    auto *text = new QTextEdit(pages[0]);
    // An editable QTextEdit would take Return as a line break. A read-only one lets the key travel
    // on to the dialog.
    text->setReadOnly(true);
    wizard.setResult(-1);
    showAndWait(wizard);
    // An application has a focus widget only while one of its windows is active; being exposed is
    // not enough for the focus checks and the key click below.
    QVERIFY(QTest::qWaitForWindowActive(&wizard));
    if (focus.isEmpty())
        QCOMPARE(QApplication::focusWidget(), button(wizard, "nextButton"));
    else if (focus == QLatin1String("text"))
        text->setFocus();
    else
        button(wizard, qPrintable(focus))->setFocus();

    // Sent to the focused widget rather than to the wizard, so the key takes the same route as a
    // real one: first the widget, then its parents.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(wizard.isVisible());
    QCOMPARE(wizard.result(), -1);
    // In the row with focus on Back, Enter does press that button, but Back on p0 has nowhere to
    // go, so page 0 is expected there too.
    QCOMPARE(wizard.currentPage(), pages[expectedPage]);
}

// The strings select a branch of tryToClose in the test; "finish" is the one its final else
// handles.
void tst_Wizard::busyPageKeepsWizardOpen_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("Escape key") << "escape";
    QTest::newRow("window close button") << "close";
    QTest::newRow("page asks to finish") << "finish";
}

// Escape and the window's close button end the dialog without asking the
// page; a busy page must keep it open all the same, and once it is no longer
// busy the same path closes it.
void tst_Wizard::busyPageKeepsWizardOpen()
{
    QFETCH(QString, path);

    Wizard wizard;
    auto *page = new TestPage(QStringLiteral("page"));
    page->busy = true;
    wizard.addPage(page);
    wizard.setResult(-1);
    showAndWait(wizard);

    // Called twice with the same path, once while the page is busy and once after. The three
    // branches reach the dialog by different routes: a key event, a close request and the page's
    // own signal.
    const auto tryToClose = [&]() {
        if (path == QLatin1String("escape"))
            QTest::keyClick(&wizard, Qt::Key_Escape);
        else if (path == QLatin1String("close"))
            wizard.close();
        else
            emit page->requestFinish(1);
    };
    tryToClose();
    QVERIFY(wizard.isVisible());
    QCOMPARE(wizard.result(), -1);

    // No updateState follows, so the busy state has to be asked for at the moment of closing
    // rather than remembered from the last refresh.
    page->busy = false;
    tryToClose();
    QVERIFY(!wizard.isVisible());
    // Finishing passes on the 1 carried by requestFinish, while Escape and closing the window both
    // end as Rejected.
    QCOMPARE(wizard.result(), path == QLatin1String("finish") ? 1 : int(QDialog::Rejected));
}

void tst_Wizard::windowTitle_data()
{
    // QString() gives a null string and "" an empty one. The difference matters for the page
    // title, where only null means none; for the main title both do.
    QTest::addColumn<QString>("mainTitle");
    QTest::addColumn<QString>("pageTitle");
    QTest::addColumn<QString>("expected");

    QTest::newRow("main and page title") << "Setup"
                                         << "Licence"
                                         << "Setup - Licence";
    QTest::newRow("page title alone") << QString() << "Licence"
                                      << "Licence";
    QTest::newRow("empty main title counts as none") << ""
                                                     << "Licence"
                                                     << "Licence";
    QTest::newRow("main title alone") << "Setup" << QString() << "Setup";
    // The separator is added because the page title is not null, which leaves "Setup - " with
    // nothing behind it.
    QTest::newRow("empty page title is still a title") << "Setup"
                                                       << ""
                                                       << "Setup - ";
    QTest::newRow("neither keeps the old title") << QString() << QString() << "Old";
}

void tst_Wizard::windowTitle()
{
    QFETCH(QString, mainTitle);
    QFETCH(QString, pageTitle);

    TestWizard wizard;
    // The old title, the main title and the page title are all in place before addPage, because
    // adding the first page makes it current and sets the window title without the wizard being
    // shown.
    wizard.setWindowTitle(QStringLiteral("Old"));
    wizard.main = mainTitle;
    auto *page = new TestPage(QStringLiteral("page"));
    page->title = pageTitle;
    wizard.addPage(page);

    QTEST(wizard.windowTitle(), "expected");
}

void tst_Wizard::nullPageTitleKeepsPreviousTitle()
{
    Wizard wizard;
    const QList<TestPage *> pages = addPages(wizard, 2);
    // p0 is already current when its title changes, so "First" appears only because showing the
    // wizard sets the window title again.
    pages[0]->title = QStringLiteral("First");
    showAndWait(wizard);
    QCOMPARE(wizard.windowTitle(), QStringLiteral("First"));

    // p1 is given no title here, and the wizard has no main title either, so nothing replaces
    // "First".
    QTest::mouseClick(button(wizard, "nextButton"), Qt::LeftButton);
    QCOMPARE(wizard.currentPage(), pages[1]);
    QCOMPARE(wizard.windowTitle(), QStringLiteral("First"));
}

void tst_Wizard::versionShortcut()
{
    Wizard wizard;
    auto *page = new TestPage(QStringLiteral("page"));
    // Serves as a focus target inside the page, apart from the wizard's own buttons.
    auto *field = new QPushButton(QStringLiteral("field"), page);
    wizard.addPage(page);
    showAndWait(wizard);
    QVERIFY(QTest::qWaitForWindowActive(&wizard));
    auto *label = wizard.findChild<QLabel *>(QStringLiteral("versionLabel"));
    QVERIFY(label);
    // The label exists with its full text from the start; the shortcut and showVersion only change
    // whether it is visible.
    QCOMPARE(label->text(), QStringLiteral("Installer v1.0a"));
    QVERIFY(!label->isVisible());

    // The key works wherever the focus is in the window.
    field->setFocus();
    QTest::keyClick(field, '?');
    QVERIFY(label->isVisible());
    // The same key toggles: the first press showed the label, and this one, from a different
    // widget, hides it.
    QTest::keyClick(button(wizard, "nextButton"), '?');
    QVERIFY(!label->isVisible());

    // Unlike the key, showVersion sets the state it is given instead of flipping it.
    wizard.showVersion(true);
    QVERIFY(label->isVisible());
    wizard.showVersion(false);
    QVERIFY(!label->isVisible());
}

void tst_Wizard::buttonRow()
{
    // Measured from the three standard texts alone. The temporary buttons are gone at the end of
    // each statement, so they do not linger as top-level widgets.
    int widest = 0;
    for (const char *text : {"Cancel", "Next", "Back"})
        widest = std::max(widest, QPushButton(QLatin1String(text)).sizeHint().width());

    Wizard wizard;
    auto *page = new TestPage(QStringLiteral("page"));
    wizard.addPage(page);
    showAndWait(wizard);
    wizard.showVersion(true);
    // Far longer than the standard texts, to show that a page's label does not widen the buttons.
    page->label = QStringLiteral("Install the whole product now");
    page->updateState();
    // Layout changes are carried out through posted events, so these must run before any geometry
    // is read.
    QApplication::processEvents();

    QPushButton *back = button(wizard, "backButton");
    QPushButton *next = button(wizard, "nextButton");
    QPushButton *cancel = button(wizard, "cancelButton");
    auto *label = wizard.findChild<QLabel *>(QStringLiteral("versionLabel"));
    QCOMPARE(next->text(), page->label);
    // All three share one width, one and a half times the widest standard text in integer
    // arithmetic: a widest of 75 gives 225 / 2 = 112.
    for (QPushButton *b : {back, next, cancel})
        QCOMPARE(b->width(), widest * 3 / 2);

    // Left to right: the version label, then Back, Next and Cancel at the right edge.
    QVERIFY(label->geometry().right() < back->x());
    QVERIFY(back->geometry().right() < next->x());
    QVERIFY(next->geometry().right() < cancel->x());
    // QRect::right() and bottom() name the last pixel inside the rectangle, hence the -1. In a
    // wizard 600 wide, Cancel must end at 591, which leaves 8 free pixels.
    QCOMPARE(cancel->geometry().right(), wizard.width() - 1 - 8);
    QCOMPARE(cancel->geometry().bottom(), wizard.height() - 1 - 8);
}

void tst_Wizard::sizeHint_data()
{
    // The expected width is the height * 3 / 2 in whole numbers: 300 gives 450, and 301 gives 903
    // / 2 = 451.
    QTest::addColumn<int>("dialogHeight");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("height 300") << 300 << QSize(450, 300);
    QTest::newRow("odd height truncates") << 301 << QSize(451, 301);
}

void tst_Wizard::sizeHint()
{
    QFETCH(int, dialogHeight);
    QFETCH(QSize, expected);

    // The frame around the page (the button row) adds to the page's height;
    // a first wizard measures it so the second gets the dialog hint asked for.
    int frame = 0;
    {
        Wizard probe;
        auto *page = new TestPage(QStringLiteral("page"));
        page->hint = QSize(700, 100);
        probe.addPage(page);
        // The qualified call goes past Wizard's own sizeHint to the hint of the layout. The page
        // accounts for 100 of that height and the rest is the frame: a hint of 148 means a frame
        // of 48, so a dialog of 300 needs a page of 252.
        frame = probe.QDialog::sizeHint().height() - 100;
    }
    Wizard wizard;
    auto *page = new TestPage(QStringLiteral("page"));
    // Wide enough that the dialog's own hint is not 3:2 already.
    page->hint = QSize(700, dialogHeight - frame);
    wizard.addPage(page);
    // These two checks confirm the setup: the height is the one asked for and the layout alone
    // would be wider than expected. The narrower width must then come from Wizard::sizeHint.
    QCOMPARE(wizard.QDialog::sizeHint().height(), dialogHeight);
    QVERIFY(wizard.QDialog::sizeHint().width() > expected.width());

    QCOMPARE(wizard.sizeHint(), expected);
    showAndWait(wizard);
    // The shown window is one pixel wider than the hint, 451 for a hint of 450.
    // showStartsAtFirstPage expects the same extra pixel.
    QCOMPARE(wizard.size(), QSize(expected.width() + 1, expected.height()));
}

void tst_Wizard::showStartsAtFirstPage_data()
{
    QTest::addColumn<bool>("named");
    QTest::newRow("named pages") << true;
    QTest::newRow("unnamed pages") << false;
}

void tst_Wizard::showStartsAtFirstPage()
{
    QFETCH(bool, named);

    Wizard wizard;
    QList<TestPage *> pages;
    for (int i = 0; i < 3; ++i) {
        // Unnamed pages cannot be told apart by name, so that row checks that the start page is
        // still found when its name is empty.
        pages.append(new TestPage(named ? QStringLiteral("p%1").arg(i) : QString()));
        // Tall enough that the 3:2 width is more than the button row needs.
        pages.last()->hint = QSize(100, 400);
        wizard.addPage(pages.last());
    }
    QCOMPARE(wizard.startPageName(), pages[0]->objectName());
    // Moves away from the first page before the wizard is ever shown, so that the show has
    // something to undo.
    wizard.setCurrentPage(pages[2]);

    showAndWait(wizard);
    QCOMPARE(wizard.currentPage(), pages[0]);
    QVERIFY(pages[0]->activateCount > 0);

    // Hiding and showing again counts as a new start. Both the page and the size are changed in
    // between, and both must be reset by the second show.
    wizard.hide();
    wizard.setCurrentPage(pages[1]);
    wizard.resize(900, 700);
    showAndWait(wizard);
    QCOMPARE(wizard.currentPage(), pages[0]);
    QCOMPARE(wizard.width(), wizard.sizeHint().width() + 1);
}

void tst_Wizard::restoringMinimisedWindowKeepsPlace()
{
    Wizard wizard;
    const QList<TestPage *> pages = addPages(wizard, 3);
    showAndWait(wizard);
    QTest::mouseClick(button(wizard, "nextButton"), Qt::LeftButton);
    // A size unlike the hint, so that a reset on restoring would be noticed.
    wizard.resize(800, 500);
    QCOMPARE(wizard.currentPage(), pages[1]);

    wizard.setWindowState(Qt::WindowMinimized);
    // Taken after minimising, so that the increase checked below can only come from restoring the
    // window.
    const int activations = pages[1]->activateCount;
    wizard.setWindowState(Qt::WindowNoState);
    // The window system showed the window again...
    QVERIFY(pages[1]->activateCount > activations);
    // ...which is no new start: the page and the size stay.
    QCOMPARE(wizard.currentPage(), pages[1]);
    QCOMPARE(wizard.size(), QSize(800, 500));
}

void tst_Wizard::pageLookup()
{
    Wizard wizard;
    auto *first = new TestPage(QStringLiteral("same"));
    auto *second = new TestPage(QStringLiteral("same"));
    auto *other = new TestPage(QStringLiteral("other"));
    // A page belongs to no wizard until addPage is called; from then on it can reach its wizard.
    QVERIFY(!first->wizard());

    wizard.addPage(first);
    QCOMPARE(first->wizard(), &wizard);
    QCOMPARE(first->initCount, 1);
    QCOMPARE(wizard.currentPage(), first);
    wizard.addPage(second);
    wizard.addPage(other);
    // Adding more pages neither initialises the first one again nor takes its place as the current
    // page.
    QCOMPARE(first->initCount, 1);
    QCOMPARE(wizard.currentPage(), first);

    // A later page with the same name takes the name; both stay stacked.
    QCOMPARE(wizard.pageByName(QStringLiteral("same")), second);
    QCOMPARE(wizard.pageByName(QStringLiteral("other")), other);
    QVERIFY(!wizard.pageByName(QStringLiteral("missing")));
    QCOMPARE(wizard.pageAt(0), first);
    QCOMPARE(wizard.pageAt(1), second);
    QCOMPARE(wizard.pageAt(2), other);
    // Indices outside the stack, on either side, give null instead of failing.
    QVERIFY(!wizard.pageAt(-1));
    QVERIFY(!wizard.pageAt(3));
    QVERIFY(wizard.isPageEnabled(QStringLiteral("other")));
}

void tst_Wizard::clipboardText()
{
    Wizard wizard;
    wizard.setClipboardText(QStringLiteral("Installer v1.0a"));
    // Reads the ordinary clipboard, which is separate from the mouse selection that some platforms
    // also offer.
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("Installer v1.0a"));
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_Wizard)
#include "tst_wizard.moc"
