/*
 * Drives the wizard through simulated clicks and keys and checks what a user would see: page
 * order, headings, button texts, icons, licence text, size and keyboard focus. Tests that need a
 * wizard first build a Payload, a temporary folder plus an Installer loaded from it, and pass the
 * Installer's address on, so the Payload has to outlive the wizard. Data functions supply the rows
 * of the test they are named after, which builds payload and wizard anew for each row. Default
 * locale and application icon are process-wide, so cleanup() resets them. No install is run, so
 * the walks reach the done page through showPage().
 */
#include <memory>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>

#include "installer/installer.h"
#include "style/flatstyle.h"
#include "testsupport.h"
#include "wizard/headerwidget.h"
#include "wizard/installerpage.h"
#include "wizard/installwizard.h"

// A payload folder with a manifest, and a product loaded from it, named A at
// version 2.1.
class Payload
{
public:
    // The mode is fixed when the Installer is constructed. Name and version are set by hand
    // because load() writes a manifest that has neither; titles such as "Install A v2.1" come from
    // these two values.
    explicit Payload(bool uninstallMode = false)
        : product(uninstallMode)
    {
        product.setName(QStringLiteral("A"));
        product.setVersion(parseVersion(QStringLiteral("2.1")));
    }

    bool isValid() const { return dir.isValid(); }
    // Hands on the result of writeWholeFile(), so callers can wrap it in QVERIFY. The licence test
    // writes below resources/ without creating that folder, and so depends on writeWholeFile() to
    // do it.
    bool write(const QString &relativePath, const QByteArray &data)
    {
        return writeWholeFile(dir.filePath(relativePath), data);
    }
    // Fills the image with a single colour, so that reading one pixel later tells which file an
    // icon came from.
    bool writeIcon(const QString &relativePath, const QColor &colour)
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        // QImage::save() creates no folders, so the parent has to exist first; if mkpath() fails,
        // nothing is saved.
        return QDir().mkpath(QFileInfo(dir.filePath(relativePath)).absolutePath())
                && image.save(dir.filePath(relativePath), "PNG");
    }
    // Loads the manifest, so the product knows its payload folder.
    bool load()
    {
        // The file has to exist before the product reads it. This manifest has no packages, so a
        // test that needs some writes its own and calls product.load() directly.
        if (!write(QStringLiteral("installer.xml"), "<product/>\n"))
            return false;
        product.load(dir.filePath(QStringLiteral("installer.xml")));
        // Success is judged by the folder the product reports, not by the return value of
        // product.load().
        return product.manifestDir() == QDir(dir.path());
    }

    // Declared before the product and therefore destroyed after it: the folder still exists while
    // the Installer is torn down.
    QTemporaryDir dir;
    Installer product;
};

// QtTest runs the private slots as tests, in the order declared. A slot ending in _data fills the
// table for the slot it is named after, while initTestCase() and cleanup() are called by their
// special names. The helpers are plain private functions, so they are not taken for tests.
class tst_InstallWizard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void pageOrder_data();
    void pageOrder();
    void walkThroughPages_data();
    void walkThroughPages();
    void nextPageName_data();
    void nextPageName();
    void sizeHint();
    void headerRule();
    void headerIcon_data();
    void headerIcon();
    void licenceFile_data();
    void licenceFile();
    void finishClosesWizard();
    void tabFollowsTheScreen();
    void focusFrameShows();

private:
    static QPushButton *button(const Wizard &wizard, const char *name);
    static QString headerTitle(const InstallWizard &wizard);
    static void showAndWait(Wizard &wizard);

    // The default locale found at the start, put back after each test because licenceFile()
    // changes it.
    QLocale m_defaultLocale;
};

// Searches by object name at any depth below the wizard, so the names "backButton", "nextButton"
// and "cancelButton" must stay the same in the wizard's code.
QPushButton *tst_InstallWizard::button(const Wizard &wizard, const char *name)
{
    auto *found = wizard.findChild<QPushButton *>(QLatin1String(name));
    Q_ASSERT(found);
    return found;
}

// Reads the label and not the header's title() value, so a title that is stored but never
// displayed fails the tests.
QString tst_InstallWizard::headerTitle(const InstallWizard &wizard)
{
    auto *label = wizard.header()->findChild<QLabel *>(QStringLiteral("headerTitle"));
    Q_ASSERT(label);
    return label->text();
}

// show() only requests the window. Waiting for exposure lets the layout give the buttons their
// places before a test clicks or measures them.
void tst_InstallWizard::showAndWait(Wizard &wizard)
{
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
}

// Runs once, before the first test, so the locale saved here is one that no test has changed.
void tst_InstallWizard::initTestCase()
{
    m_defaultLocale = QLocale();
    // As the program draws: the focus frame is the style's.
    QApplication::setStyle(new FlatStyle);
}

// Runs after each test function and each data row, even when a check in it failed. The tests keep
// their wizards on the stack, so these are gone by now, and a top-level widget still alive here
// was left behind by something else.
void tst_InstallWizard::cleanup()
{
    QLocale::setDefault(m_defaultLocale);
    QApplication::setWindowIcon(QIcon());
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_InstallWizard::pageOrder_data()
{
    QTest::addColumn<bool>("uninstall");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<bool>("agree");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QString>("header");

    // The licence page has the object name "text". It is the one page that the options remove; the
    // other three keep their order in each row.
    const QStringList withLicence{"text", "components", "install", "done"};
    const QStringList withoutLicence{"components", "install", "done"};
    QTest::newRow("plain install shows the licence") << false << false << false << withLicence << "License Agreement";
    QTest::newRow("-agree") << false << false << true << withoutLicence << "Select Components";
    QTest::newRow("-debug") << false << true << false << withoutLicence << "Select Components";
    QTest::newRow("uninstall") << true << false << false << withoutLicence << "Uninstall Components";
}

void tst_InstallWizard::pageOrder()
{
    QFETCH(bool, uninstall);
    QFETCH(bool, debug);
    QFETCH(bool, agree);
    QFETCH(QStringList, pages);
    QFETCH(QString, header);

    Payload payload(uninstall);
    QVERIFY(payload.load());
    // Set before the wizard is built, since the pages are listed straight after construction.
    payload.product.setDebugMode(debug);
    InstallWizard wizard(&payload.product, agree);

    QStringList names;
    // pageAt() has to return null past the last page, which ends the loop. Comparing whole lists
    // catches missing, extra and swapped pages alike.
    for (int i = 0; wizard.pageAt(i); ++i)
        names.append(wizard.pageAt(i)->objectName());
    QCOMPARE(names, pages);

    showAndWait(wizard);
    QCOMPARE(wizard.currentPage()->objectName(), pages.first());
    QCOMPARE(headerTitle(wizard), header);
    QCOMPARE(wizard.windowTitle(), uninstall ? QStringLiteral("Uninstall A v2.1") : QStringLiteral("Install A v2.1"));
    // Qt 5 gives dialogs a help button in the title bar by default, so the wizard has to clear the
    // flag itself.
    QVERIFY(!(wizard.windowFlags() & Qt::WindowContextHelpButtonHint));

    // The component page allows Back, but without a page before it the
    // wizard stays where it is.
    if (pages.first() == QLatin1String("components")) {
        QVERIFY(button(wizard, "backButton")->isEnabled());
        QTest::mouseClick(button(wizard, "backButton"), Qt::LeftButton);
        QCOMPARE(wizard.currentPage()->objectName(), QStringLiteral("components"));
    }
}

void tst_InstallWizard::walkThroughPages_data()
{
    QTest::addColumn<bool>("uninstall");
    // Per page: name, header, Next text, Back enabled, Cancel enabled.
    QTest::addColumn<QStringList>("names");
    // The lists run in parallel: entry i of each describes page i, so a new page needs an entry in
    // all of them. In the install row, index 2 reads "install", "Installation Summary", "Install",
    // Back on, Cancel on.
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("nextTexts");
    QTest::addColumn<QList<bool>>("backEnabled");
    QTest::addColumn<QList<bool>>("cancelEnabled");

    QTest::newRow("install") << false << QStringList{"text", "components", "install", "done"}
                             << QStringList{"License Agreement", "Select Components", "Installation Summary",
                                            "Finished"}
                             << QStringList{"Agree", "Next", "Install", "Finish"}
                             << QList<bool>{false, true, true, false} << QList<bool>{true, true, true, false};
    QTest::newRow("uninstall") << true << QStringList{"components", "install", "done"}
                               << QStringList{"Uninstall Components", "Uninstall Summary", "Finished"}
                               << QStringList{"Next", "Uninstall", "Finish"} << QList<bool>{true, true, false}
                               << QList<bool>{true, true, false};
}

void tst_InstallWizard::walkThroughPages()
{
    QFETCH(bool, uninstall);
    QFETCH(QStringList, names);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, nextTexts);
    QFETCH(QList<bool>, backEnabled);
    QFETCH(QList<bool>, cancelEnabled);

    Payload payload(uninstall);
    QVERIFY(payload.load());
    // Agreement is not given in advance, so the install row starts on the licence; an uninstall
    // has no such page either way.
    InstallWizard wizard(&payload.product, false);
    showAndWait(wizard);

    // Each pass checks the page shown and then moves one page on, so a wrong turn appears as a
    // wrong name in the next pass.
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(wizard.currentPage()->objectName(), names.at(i));
        QCOMPARE(headerTitle(wizard), headers.at(i));
        // The label is what the user sees, headerText() is what the page supplies; the two have to
        // agree.
        QCOMPARE(static_cast<InstallerPage *>(wizard.currentPage())->headerText(), headers.at(i));
        QCOMPARE(wizard.windowTitle(),
                 uninstall ? QStringLiteral("Uninstall A v2.1") : QStringLiteral("Install A v2.1"));
        QCOMPARE(button(wizard, "nextButton")->text(), nextTexts.at(i));
        if (names.at(i) == QLatin1String("done")) {
            auto *message = wizard.currentPage()->findChild<QLabel *>(QStringLiteral("doneMessage"));
            QVERIFY(message);
            QCOMPARE(message->text(),
                     uninstall ? QStringLiteral("A was removed.")
                               : QStringLiteral("The install changes are finished."));
        }
        QVERIFY(button(wizard, "nextButton")->isEnabled());
        QCOMPARE(button(wizard, "backButton")->isEnabled(), backEnabled.at(i));
        QCOMPARE(button(wizard, "cancelButton")->isEnabled(), cancelEnabled.at(i));
        // Back from the summary returns to the components and their heading.
        if (names.at(i) == QLatin1String("install")) {
            // The summary is not first in either row, so i - 1 is valid: in the install row i is 2
            // and Back leads to index 1, "components". Next then returns to the summary, leaving
            // the walk where it was.
            QTest::mouseClick(button(wizard, "backButton"), Qt::LeftButton);
            QCOMPARE(wizard.currentPage()->objectName(), names.at(i - 1));
            QCOMPARE(headerTitle(wizard), headers.at(i - 1));
            QTest::mouseClick(button(wizard, "nextButton"), Qt::LeftButton);
            QCOMPARE(headerTitle(wizard), headers.at(i));
        }
        // The last page has been checked by now. Stopping here keeps names.at(i + 1) in range and
        // leaves Finish unpressed.
        if (i + 1 == names.size())
            break;
        // With nothing to change, Install would close the wizard; the end of
        // a run is what shows the done page.
        if (names.at(i) == QLatin1String("install"))
            wizard.currentPage()->showPage(names.at(i + 1));
        else
            QTest::mouseClick(button(wizard, "nextButton"), Qt::LeftButton);
    }
}

void tst_InstallWizard::nextPageName_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");

    QTest::newRow("licence") << "text"
                             << "components";
    QTest::newRow("components") << "components"
                                << "install";
    QTest::newRow("summary") << "install"
                             << "done";
    // A default-constructed QString is null and not merely empty, a difference the test checks.
    QTest::newRow("done has no successor") << "done" << QString();
}

void tst_InstallWizard::nextPageName()
{
    QFETCH(QString, current);
    QFETCH(QString, next);

    Payload payload;
    QVERIFY(payload.load());
    InstallWizard wizard(&payload.product, false);
    // Jumps straight to the page without showing the window or passing the pages before it, so
    // each row tests a single step.
    wizard.setCurrentPage(wizard.pageByName(current));
    QCOMPARE(wizard.currentPage()->objectName(), current);
    QCOMPARE(wizard.nextPageName(), next);
    // QCOMPARE takes a null and an empty QString as equal, so nullness needs a comparison of its
    // own.
    QCOMPARE(wizard.nextPageName().isNull(), next.isNull());
    // The page has to give the same answer as its wizard.
    QCOMPARE(wizard.currentPage()->nextPageName(), next);
}

void tst_InstallWizard::sizeHint()
{
    Payload payload;
    QVERIFY(payload.load());
    InstallWizard wizard(&payload.product, false);

    // The header's title shows from the first page on and counts in the
    // hint; then bring the dialog's own hint to a height of 300 through the
    // page stack.
    wizard.setCurrentPage(wizard.pageAt(0));
    QVERIFY(!wizard.header()->title().isEmpty());
    auto *stack = wizard.findChild<QStackedWidget *>();
    QVERIFY(stack);
    // The qualified call bypasses the overrides and gives the hint of the layout alone.
    const int dialogHeight = wizard.QDialog::sizeHint().height();
    // What the dialog needs beyond the stack stays the same, so moving the stack by the difference
    // moves the total to 300. With a dialog hint of 260 and a stack hint of 180, the stack is
    // fixed at 180 + 300 - 260 = 220.
    stack->setFixedHeight(stack->sizeHint().height() + 300 - dialogHeight);
    QCOMPARE(wizard.QDialog::sizeHint().height(), 300);

    // The expected width of the base wizard is one and a half times its height: 300 gives 450.
    QCOMPARE(wizard.Wizard::sizeHint(), QSize(450, 300));
    // The install wizard is expected to ask for 1.2 times as much on each side: 450 becomes 540
    // and 300 becomes 360.
    QCOMPARE(wizard.sizeHint(), QSize(540, 360));
    showAndWait(wizard);
    // Once shown, the window is expected to be one pixel wider than its hint, at the same height.
    QCOMPARE(wizard.size(), QSize(541, 360));
}

void tst_InstallWizard::headerRule()
{
    // The braces matter: with round brackets this line would declare a function taking a function,
    // not a widget.
    HeaderWidget header{QString()};
    header.setTitle(QStringLiteral("Heading"));
    header.resize(200, 40);
    QImage image(header.size(), QImage::Format_ARGB32);
    // On a white ground, a pixel the header leaves unpainted cannot pass for part of the black
    // rule.
    image.fill(Qt::white);
    header.render(&image);

    const QRgb black = qRgb(0, 0, 0);
    // At a height of 40 the rule is row 39, and it has to run across all 200 columns without a
    // gap.
    for (int x = 0; x < image.width(); ++x)
        QCOMPARE(image.pixel(x, image.height() - 1), black);
    // One pixel high: the row above is panel, not rule, at both ends.
    QVERIFY(image.pixel(0, image.height() - 2) != black);
    QVERIFY(image.pixel(image.width() - 1, image.height() - 2) != black);

    // The heading stands out: bold, two points above the header's font.
    const QFont title = header.findChild<QLabel *>(QStringLiteral("headerTitle"))->font();
    QCOMPARE(title.weight(), int(QFont::Bold));
    // Measured against the header's own font, so the test holds for any default size: 9 points
    // there means 11 here.
    QCOMPARE(title.pointSize(), header.font().pointSize() + 2);
    QCOMPARE(title.family(), header.font().family());
}

void tst_InstallWizard::headerIcon_data()
{
    QTest::addColumn<bool>("uninstall");
    QTest::addColumn<bool>("payloadIcon");
    QTest::addColumn<bool>("recordIcon");
    QTest::addColumn<QColor>("expected");

    // Red marks the file in resources/, blue the icon.png beside the manifest. With both present,
    // the colour displayed tells which one the mode selects.
    QTest::newRow("install takes resources/icon.png") << false << true << true << QColor(Qt::red);
    QTest::newRow("uninstall takes the record's icon.png") << true << true << true << QColor(Qt::blue);
    // An invalid colour stands for no icon. The blue file does exist in this row, so it also shows
    // that an install does not fall back to it.
    QTest::newRow("missing icon leaves the label empty") << false << false << true << QColor();
}

void tst_InstallWizard::headerIcon()
{
    QFETCH(bool, uninstall);
    QFETCH(bool, payloadIcon);
    QFETCH(bool, recordIcon);
    QFETCH(QColor, expected);

    Payload payload(uninstall);
    QVERIFY(payload.load());
    if (payloadIcon)
        QVERIFY(payload.writeIcon(QStringLiteral("resources/icon.png"), Qt::red));
    if (recordIcon)
        QVERIFY(payload.writeIcon(QStringLiteral("icon.png"), Qt::blue));
    // As the program does: the application icon from the product's
    // "Resources" folder, which the payload lacks on this file system.
    QApplication::setWindowIcon(QIcon(payload.dir.filePath(QStringLiteral("Resources/icon.png"))));
    InstallWizard wizard(&payload.product, false);

    auto *label = wizard.header()->findChild<QLabel *>(QStringLiteral("headerIcon"));
    QVERIFY(label);
    const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
    if (!expected.isValid()) {
        QVERIFY(pixmap.isNull());
        // The window has nothing to take over from the header either, so its icon offers no sizes.
        QVERIFY(wizard.windowIcon().availableSizes().isEmpty());
        return;
    }
    QVERIFY(!pixmap.isNull());
    // The point (8, 8) is the middle of the 16 by 16 square, away from its edges.
    QCOMPARE(pixmap.toImage().pixelColor(8, 8), expected);
    // Without a usable application icon the window shows the header's.
    QCOMPARE(wizard.windowIcon().pixmap(16, 16).toImage().pixelColor(8, 8), expected);
}

void tst_InstallWizard::licenceFile_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("translated"); // file name suffix, empty for none
    QTest::addColumn<QByteArray>("translatedText");
    QTest::addColumn<QByteArray>("defaultText"); // null for no file
    QTest::addColumn<QString>("plainText");
    QTest::addColumn<bool>("richText");

    // The locale is fr_FR but the file's suffix is "fr": the name carries the language without the
    // country.
    QTest::newRow("translation for the language")
            << "fr_FR"
            << "fr" << QByteArray("Licence en français") << QByteArray("Licence in English")
            << QStringLiteral("Licence en français") << false;
    QTest::newRow("no translation: the default file")
            << "ja_JP"
            << "fr" << QByteArray("Licence en français") << QByteArray("Licence in English") << "Licence in English"
            << false;
    QTest::newRow("translation without a default file")
            << "de_DE"
            << "de" << QByteArray("Lizenz") << QByteArray() << "Lizenz" << false;
    // Each CR LF pair comes back as one line feed, and the "<" survives because the text is not
    // parsed as HTML.
    QTest::newRow("plain text keeps its line breaks and brackets")
            << "en_GB"
            << "" << QByteArray() << QByteArray("Terms:\r\n  a < b\r\n\r\nEnd\n") << "Terms:\n  a < b\n\nEnd\n"
            << false;
    QTest::newRow("HTML is shown formatted")
            << "en_GB"
            << "" << QByteArray() << QByteArray("<html><body><p><b>Bold</b> terms</p></body></html>") << "Bold terms"
            << true;
    // The length is given because a QByteArray made from the bare literal would stop at the zero.
    // Six letters, the zero and five letters make 12, of which the first six are to appear.
    QTest::newRow("a zero byte ends the text")
            << "en_GB"
            << "" << QByteArray() << QByteArray("Before\0after", 12) << "Before" << false;
    // Null arrays mean that no file is written. The licence page is still there, with an empty
    // view.
    QTest::newRow("no licence file at all") << "en_GB"
                                            << "" << QByteArray() << QByteArray() << "" << false;
}

void tst_InstallWizard::licenceFile()
{
    QFETCH(QString, locale);
    QFETCH(QString, translated);
    QFETCH(QByteArray, translatedText);
    QFETCH(QByteArray, defaultText);
    QFETCH(QString, plainText);
    QFETCH(bool, richText);

    // Locale and files have to be in place before the wizard is built, because the view is read
    // straight afterwards.
    QLocale::setDefault(QLocale(locale));
    Payload payload;
    QVERIFY(payload.load());
    if (!translated.isEmpty())
        QVERIFY(payload.write(QStringLiteral("resources/license_agreement_%1.txt").arg(translated), translatedText));
    if (!defaultText.isNull())
        QVERIFY(payload.write(QStringLiteral("resources/license_agreement.txt"), defaultText));

    InstallWizard wizard(&payload.product, false);
    auto *view = wizard.pageByName(QStringLiteral("text"))->findChild<QTextEdit *>();
    QVERIFY(view);
    QVERIFY(view->isReadOnly());
    QCOMPARE(view->toPlainText(), plainText);
    // Rich text keeps its formatting; plain text is not read as markup.
    QCOMPARE(view->toHtml().contains(QLatin1String("font-weight:600")), richText);
    // toHtml() writes a literal "<" as "&lt;", so finding that proves the bracket was taken as a
    // character and not as the start of a tag.
    QCOMPARE(view->toHtml().contains(QLatin1String("&lt;")), plainText.contains(QLatin1Char('<')));

    // Agreeing moves on even with nothing to read.
    showAndWait(wizard);
    QVERIFY(button(wizard, "nextButton")->isEnabled());
    QTest::mouseClick(button(wizard, "nextButton"), Qt::LeftButton);
    QCOMPARE(wizard.currentPage()->objectName(), QStringLiteral("components"));
}

void tst_InstallWizard::finishClosesWizard()
{
    Payload payload;
    QVERIFY(payload.load());
    // With agreement given there is no licence page, so a single Next leads from the components to
    // the summary.
    InstallWizard wizard(&payload.product, true);
    showAndWait(wizard);
    QTest::mouseClick(button(wizard, "nextButton"), Qt::LeftButton);
    QCOMPARE(wizard.currentPage()->objectName(), QStringLiteral("install"));
    wizard.currentPage()->showPage(QStringLiteral("done"));
    QCOMPARE(wizard.currentPage()->objectName(), QStringLiteral("done"));

    auto *message = wizard.currentPage()->findChild<QLabel *>(QStringLiteral("doneMessage"));
    QVERIFY(message);
    QCOMPARE(message->text(), QStringLiteral("The install changes are finished."));
    QCOMPARE(wizard.currentPage()->layout()->itemAt(0)->alignment(), Qt::AlignCenter);
    QVERIFY(message->isVisible());

    QTest::mouseClick(button(wizard, "nextButton"), Qt::LeftButton);
    QVERIFY(!wizard.isVisible());
    // The value 1 is QDialog::Accepted: Finish ends the dialog as accepted, not as cancelled.
    QCOMPARE(wizard.result(), 1);
}

// The white dots of the flat style's focus frame along the line one pixel
// inside the top edge of `area` of `widget`.
static int focusDots(QWidget *widget, QRect area = QRect())
{
    // grab() renders the widget into an image, so another window lying over it cannot change the
    // count.
    const QImage image = widget->grab().toImage();
    // A null area means the whole widget. The image is measured in device pixels, so its size is
    // divided by the ratio to get widget coordinates.
    if (area.isNull())
        area = QRect(QPoint(0, 0), image.size() / widget->devicePixelRatioF());
    int dots = 0;
    // For a whole button 80 wide, right() is 79, so x runs from 1 to 77 in row 1. Each opaque
    // white pixel adds one.
    for (int x = area.left() + 1; x < area.right() - 1; ++x)
        dots += image.pixel(x, area.top() + 1) == QColor(Qt::white).rgba();
    return dots;
}

// Tab and Shift+Tab go round as the window shows them: the page's control,
// then Back, Next and Cancel.
void tst_InstallWizard::tabFollowsTheScreen()
{
    Payload payload;
    QVERIFY(payload.load());
    InstallWizard wizard(&payload.product, true);
    showAndWait(wizard);
    // Only an active window has a focus widget; without this wait focusWidget() could still be
    // null.
    QVERIFY(QTest::qWaitForWindowActive(&wizard));
    auto *tree = wizard.currentPage()->findChild<QTreeWidget *>();
    QVERIFY(tree);
    QCOMPARE(QApplication::focusWidget(), button(wizard, "nextButton"));

    // Four steps make one full round. From Next, Tab goes to Cancel, wraps to the tree, passes
    // Back and ends on Next, which is also where the backward round has to begin.
    const QList<QWidget *> forwards{button(wizard, "cancelButton"), tree, button(wizard, "backButton"),
                                    button(wizard, "nextButton")};
    for (QWidget *expected : forwards) {
        // Sent to the widget that has the focus at this moment, as a real key press would be, so
        // each step builds on the one before.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
    const QList<QWidget *> backwards{button(wizard, "backButton"), tree, button(wizard, "cancelButton"),
                                     button(wizard, "nextButton")};
    for (QWidget *expected : backwards) {
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
}

// The control the keys act on always shows the focus frame: when the wizard
// opens, after a page change that disables the focused button, and in the
// tree after a click on a check box, around the item clicked.
void tst_InstallWizard::focusFrameShows()
{
    Payload payload;
    QVERIFY(payload.write("licence.txt", "Terms"));
    // Two packages are needed: one to click, and one that must stay without a frame.
    QVERIFY(payload.write("installer.xml", R"(<installer><product><name>A</name><version>2.1</version>
        <license>licence.txt</license></product>
        <package id="one" name="Part 1"><events><createFolder>$(ProgramFiles)/A</createFolder></events></package>
        <package id="two" name="Part 2"><events><createFolder>$(ProgramFiles)/B</createFolder></events></package>
        </installer>)"));
    // Loads through the product, because Payload::load() would overwrite this manifest with its
    // minimal one.
    QVERIFY(payload.product.load(payload.dir.filePath("installer.xml")));
    InstallWizard wizard(&payload.product, false);
    showAndWait(wizard);
    QVERIFY(QTest::qWaitForWindowActive(&wizard));
    QCOMPARE(wizard.currentPage()->objectName(), QStringLiteral("text"));
    QPushButton *next = button(wizard, "nextButton");
    QCOMPARE(QApplication::focusWidget(), next);
    // The number of dots varies with the width, so more than 10 counts as a frame and 0 as none.
    QVERIFY(focusDots(next) > 10);
    // The licence text, clicked, shows the frame on its edge.
    auto *text = wizard.currentPage()->findChild<QTextEdit *>();
    QVERIFY(text);
    // focusDots() looks one row below the top of its area, so a top of -1 makes it scan row 0, the
    // outermost line of the view. At a width of 400 it covers x from 0 to 396.
    const QRect edge(-1, -1, text->width(), 1);
    QCOMPARE(focusDots(text, edge), 0);
    // In a scroll area the viewport receives the mouse events, while the focus belongs to the text
    // view itself.
    QTest::mouseClick(text->viewport(), Qt::LeftButton);
    QVERIFY(text->hasFocus());
    QVERIFY(focusDots(text, edge) > 10);
    QCOMPARE(focusDots(next), 0);

    QTest::mouseClick(next, Qt::LeftButton);
    QPushButton *back = button(wizard, "backButton");
    back->setFocus(Qt::TabFocusReason);
    QVERIFY(focusDots(back) > 10);
    // Space presses Back, which leads to the first page, where Back is disabled. A disabled button
    // cannot keep the focus, so Next has to receive it.
    QTest::keyClick(back, Qt::Key_Space);
    QCOMPARE(wizard.currentPage()->objectName(), QStringLiteral("text"));
    QVERIFY(!back->isEnabled());
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused && focused->isVisible() && focused->isEnabled());
    QCOMPARE(focused, next);
    QVERIFY(focusDots(next) > 10);
    QCOMPARE(focusDots(back), 0);

    QTest::mouseClick(next, Qt::LeftButton);
    auto *tree = wizard.currentPage()->findChild<QTreeWidget *>();
    QTreeWidgetItem *item = tree->topLevelItem(1);
    QCOMPARE(item->text(0), QStringLiteral("Part 2"));
    // Gives the style what it needs to locate the check box. Without HasCheckIndicator it would
    // reserve no room for one, and there would be no box to click.
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.rect = tree->visualItemRect(item);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    // visualItemRect() answers in viewport coordinates, and so the centre is in them too; the
    // click therefore goes to the viewport and not to the tree.
    const QPoint box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box);
    // One click on the box has to tick it, focus the tree and make the item current, so that the
    // frame surrounds the row the keys act on.
    QCOMPARE(item->checkState(0), Qt::Checked);
    QVERIFY(tree->hasFocus());
    QCOMPARE(tree->currentItem(), item);
    QVERIFY(focusDots(tree->viewport(), tree->visualItemRect(item)) > 10);
    QCOMPARE(focusDots(tree->viewport(), tree->visualItemRect(tree->topLevelItem(0))), 0);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the output of moc
// has to be included below it.
QTEST_MAIN(tst_InstallWizard)
#include "tst_installwizard.moc"
