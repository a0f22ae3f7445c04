/*
 * Checks a widget style by asking it for metrics, hints, sizes, rectangles, palettes and icons,
 * and by comparing the pixels it paints. initTestCase installs one FlatStyle on the application,
 * and the tests reach it through m_style or through the palettes and widgets that the application
 * then serves. Tests of single elements fill a style option by hand and paint it with paintedImage
 * over a marker colour, then look at single pixels or use countPixels. Others build real widgets
 * and grab them. Those widgets must be gone when a test function returns, because cleanup fails if
 * a top-level widget is left.
 */
#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOption>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

#include "style/flatstyle.h"

namespace {

// Expected colours are derived from these with lighter() and darker(), whose argument is a
// percentage: darker(200) halves the brightness, and grey130.darker(120) gives a grey of about
// 108.
const QColor accent(129, 151, 165);
const QColor grey24(24, 24, 24);
const QColor grey41(41, 41, 41);
const QColor grey71(71, 71, 71);
const QColor grey100(100, 100, 100);
const QColor grey130(130, 130, 130);
// Painted under every element, so that untouched pixels can be told apart.
const QColor background(10, 200, 30);

// Calls `draw` before returning, so lambdas may capture locals by reference. The ARGB32 format
// lets pixel() be compared directly with QColor::rgba().
QImage paintedImage(const QSize &size, const std::function<void(QPainter *)> &draw)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    draw(&painter);
    // Drawing has to be finished before the image is handed out, as the painter object itself
    // still exists at the return.
    painter.end();
    return image;
}

// Counts exact matches, alpha included, so antialiased pixels of nearly the same colour are left
// out. A default QRect stands for the whole image; any other area must lie inside the image, since
// pixel() needs valid positions.
int countPixels(const QImage &image, const QColor &colour, const QRect &area = QRect())
{
    const QRect rect = area.isNull() ? image.rect() : area;
    int count = 0;
    // QRect's bottom and right are inclusive, hence <=: a rectangle 32 high from 0 ends at row 31.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += image.pixel(x, y) == colour.rgba();
    }
    return count;
}

// Names the option that ContentsOptions prepares. Four of the kinds share the menu item option and
// differ only in the fields set on it.
enum class Contents { PushButton, ToolButton, ComboBox, MenuItem, IconMenuItem, SubMenuItem, MenuBarItem, LineEdit };

// Style options have no virtual destructor, so each kind lives in its own member.
struct ContentsOptions
{
    QStyleOptionButton button;
    QStyleOptionToolButton toolButton;
    QStyleOptionComboBox comboBox;
    QStyleOptionMenuItem menuItem;
    QStyleOptionFrame frame;

    // Sets a few fields for the kind and returns a pointer into this object, so the object must
    // outlive its use. The menu kinds overwrite the same member, which is why sizes() makes a new
    // object for each row.
    QStyleOption *option(Contents contents)
    {
        switch (contents) {
        case Contents::PushButton:
            button.text = QStringLiteral("OK");
            return &button;
        case Contents::ToolButton:
            return &toolButton;
        case Contents::ComboBox:
            comboBox.frame = true;
            return &comboBox;
        case Contents::MenuItem:
        case Contents::IconMenuItem:
        case Contents::SubMenuItem:
            menuItem.text = QStringLiteral("Open");
            menuItem.menuItemType
                    = contents == Contents::SubMenuItem ? QStyleOptionMenuItem::SubMenu : QStyleOptionMenuItem::Normal;
            // The icon row in sizes_data expects a growth of exactly these 32 pixels; with 0 the
            // plain item grows by 20 and the submenu item by 24.
            menuItem.maxIconWidth = contents == Contents::IconMenuItem ? 32 : 0;
            return &menuItem;
        case Contents::MenuBarItem:
            menuItem.text = QStringLiteral("File");
            menuItem.menuItemType = QStyleOptionMenuItem::Normal;
            return &menuItem;
        case Contents::LineEdit:
            return &frame;
        }
        // Reached only by a value outside the enumeration.
        return nullptr;
    }
};

} // namespace

// Lets a Contents value travel through a test data column. The macro specialises a Qt template, so
// it has to stand outside the unnamed namespace and ahead of the first addColumn<Contents>.
Q_DECLARE_METATYPE(Contents)

class tst_FlatStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void pixelMetrics_data();
    void pixelMetrics();
    void sliderSpace();
    void styleHints_data();
    void styleHints();
    void sizes_data();
    void sizes();
    void dialogButtonSize();
    void sliderHandle_data();
    void sliderHandle();
    void pushButtonFocusRect();

    void palettes_data();
    void palettes();
    void disabledButtonInDialog();
    void widgetPolish();

    void pushButtonFill_data();
    void pushButtonFill();
    void toolButtonHasNoPanel_data();
    void toolButtonHasNoPanel();
    void checkBoxIndicator_data();
    void checkBoxIndicator();
    void comboBoxArrow_data();
    void comboBoxArrow();
    void toolBarPanel_data();
    void toolBarPanel();
    void focusFrame();

    void progressBar_data();
    void progressBar();
    void messageBoxIcons();

private:
    // Not owned: the application owns its style. Null until initTestCase has run.
    FlatStyle *m_style = nullptr;
};

void tst_FlatStyle::initTestCase()
{
    // The application takes ownership of the style and takes its palette from it, so this must
    // precede any test that reads a palette.
    QApplication::setStyle(new FlatStyle);
    // Read back from the application, so that the check below also proves which style is in force:
    // the cast gives null for any other type.
    m_style = qobject_cast<FlatStyle *>(QApplication::style());
    QVERIFY(m_style);
    QCOMPARE(m_style->darkFactor(), 160);
}

// Qt Test calls this after each test function and after each data row. Hidden top-level widgets
// are listed too, so a widget that was created but never shown is also noticed.
void tst_FlatStyle::cleanup()
{
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_FlatStyle::pixelMetrics_data()
{
    QTest::addColumn<int>("metric");
    QTest::addColumn<int>("value");
    // The metrics are stored as int and cast back in pixelMetrics, which spares the enumeration a
    // metatype declaration.
    const struct
    {
        const char *name;
        QStyle::PixelMetric metric;
        int value;
    } rows[] = {
            {"button margin", QStyle::PM_ButtonMargin, 0},
            {"button shift horizontal", QStyle::PM_ButtonShiftHorizontal, 0},
            {"button shift vertical", QStyle::PM_ButtonShiftVertical, 0},
            {"tab overlap", QStyle::PM_TabBarTabOverlap, 0},
            {"tab base height", QStyle::PM_TabBarBaseHeight, 0},
            {"tab base overlap", QStyle::PM_TabBarBaseOverlap, 0},
            {"tab shift horizontal", QStyle::PM_TabBarTabShiftHorizontal, 0},
            {"tab shift vertical", QStyle::PM_TabBarTabShiftVertical, 0},
            {"frame width", QStyle::PM_DefaultFrameWidth, 1},
            {"combo frame width", QStyle::PM_ComboBoxFrameWidth, 1},
            {"menu panel width", QStyle::PM_MenuPanelWidth, 1},
            {"tool bar item margin", QStyle::PM_ToolBarItemMargin, 2},
            {"menu button indicator", QStyle::PM_MenuButtonIndicator, 16},
            {"scroll bar extent", QStyle::PM_ScrollBarExtent, 16},
            {"slider thickness", QStyle::PM_SliderThickness, 16},
            {"slider control thickness", QStyle::PM_SliderControlThickness, 16},
            {"indicator width", QStyle::PM_IndicatorWidth, 16},
            {"indicator height", QStyle::PM_IndicatorHeight, 16},
            {"tool bar extension", QStyle::PM_ToolBarExtensionExtent, 20},
            {"scroll bar slider min", QStyle::PM_ScrollBarSliderMin, 24},
            {"slider length", QStyle::PM_SliderLength, 24},
            {"tab horizontal space", QStyle::PM_TabBarTabHSpace, 24},
            {"dialog button height", QStyle::PM_DialogButtonsButtonHeight, 24},
            {"tool bar icon", QStyle::PM_ToolBarIconSize, 28},
            {"small icon", QStyle::PM_SmallIconSize, 28},
            {"button icon", QStyle::PM_ButtonIconSize, 28},
            {"large icon", QStyle::PM_LargeIconSize, 36},
            {"message box icon", QStyle::PM_MessageBoxIconSize, 36},
            {"dialog button width", QStyle::PM_DialogButtonsButtonWidth, 80},
            {"no drag limit", QStyle::PM_MaximumDragDistance, -1},
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << int(row.metric) << row.value;
}

// Neither an option nor a widget is passed, so the style has to answer from the metric alone.
void tst_FlatStyle::pixelMetrics()
{
    QFETCH(int, metric);
    QFETCH(int, value);
    QCOMPARE(m_style->pixelMetric(QStyle::PixelMetric(metric)), value);
}

// The space is the length along the orientation, less 2, less the slider length of 24. The one
// rectangle gives 174 across and 4 upright, so mixing up width and height would show at once.
void tst_FlatStyle::sliderSpace()
{
    QStyleOptionSlider slider;
    slider.rect = QRect(0, 0, 200, 30);
    slider.orientation = Qt::Horizontal;
    QCOMPARE(m_style->pixelMetric(QStyle::PM_SliderSpaceAvailable, &slider), 200 - 2 - 24);
    slider.orientation = Qt::Vertical;
    QCOMPARE(m_style->pixelMetric(QStyle::PM_SliderSpaceAvailable, &slider), 30 - 2 - 24);
}

// styleHint returns an int whatever the hint means, so alignment and mouse button values are
// compared as ints as well.
void tst_FlatStyle::styleHints_data()
{
    QTest::addColumn<int>("hint");
    QTest::addColumn<int>("value");
    QTest::newRow("no etched text") << int(QStyle::SH_EtchDisabledText) << 0;
    QTest::newRow("submenu opens at once") << int(QStyle::SH_Menu_SubMenuPopupDelay) << 0;
    QTest::newRow("tool button menu at once") << int(QStyle::SH_ToolButton_PopupDelay) << 0;
    QTest::newRow("tabs on the left") << int(QStyle::SH_TabBar_Alignment) << int(Qt::AlignLeft);
    QTest::newRow("menu mouse tracking") << int(QStyle::SH_Menu_MouseTracking) << 1;
    QTest::newRow("menu bar mouse tracking") << int(QStyle::SH_MenuBar_MouseTracking) << 1;
    QTest::newRow("slider jumps on left click") << int(QStyle::SH_Slider_AbsoluteSetButtons) << int(Qt::LeftButton);
    QTest::newRow("slider pages on middle click") << int(QStyle::SH_Slider_PageSetButtons) << int(Qt::MiddleButton);
    QTest::newRow("dialog buttons without icons") << int(QStyle::SH_DialogButtonBox_ButtonsHaveIcons) << 0;
}

void tst_FlatStyle::styleHints()
{
    QFETCH(int, hint);
    QFETCH(int, value);
    QCOMPARE(m_style->styleHint(QStyle::StyleHint(hint)), value);
}

// `growth` is what the style adds to a starting size. With `fromBase` that start is QCommonStyle's
// answer; without it, it is the bare contents size of 60 x 20, so the tool button must come out at
// 60 x 20 and the line edit at 60 x 22.
void tst_FlatStyle::sizes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Contents>("contents");
    QTest::addColumn<bool>("fromBase");
    QTest::addColumn<QSize>("growth");

    QTest::newRow("push button 8 wider, 5 higher")
            << int(QStyle::CT_PushButton) << Contents::PushButton << true << QSize(8, 5);
    QTest::newRow("tool button without margin")
            << int(QStyle::CT_ToolButton) << Contents::ToolButton << false << QSize(0, 0);
    QTest::newRow("combo box 4 higher") << int(QStyle::CT_ComboBox) << Contents::ComboBox << true << QSize(0, 4);
    QTest::newRow("menu item leaves a check column")
            << int(QStyle::CT_MenuItem) << Contents::MenuItem << true << QSize(20, 0);
    QTest::newRow("menu item as wide as its icons")
            << int(QStyle::CT_MenuItem) << Contents::IconMenuItem << true << QSize(32, 0);
    QTest::newRow("submenu item room for the arrow")
            << int(QStyle::CT_MenuItem) << Contents::SubMenuItem << true << QSize(24, 0);
    QTest::newRow("menu bar item 8 wider")
            << int(QStyle::CT_MenuBarItem) << Contents::MenuBarItem << true << QSize(8, 0);
    QTest::newRow("line edit 2 higher than its text")
            << int(QStyle::CT_LineEdit) << Contents::LineEdit << false << QSize(0, 2);
}

void tst_FlatStyle::sizes()
{
    QFETCH(int, type);
    QFETCH(Contents, contents);
    QFETCH(bool, fromBase);
    QFETCH(QSize, growth);

    ContentsOptions options;
    QStyleOption *option = options.option(contents);
    // Both size requests see the same option, so whatever the font adds to the base size appears
    // on both sides of the comparison.
    option->fontMetrics = QFontMetrics(QApplication::font());
    const QSize contentsSize(60, 20);
    const auto contentsType = QStyle::ContentsType(type);
    // The base is asked through this style, so it sees this style's metrics.
    const QSize base
            = fromBase ? m_style->QCommonStyle::sizeFromContents(contentsType, option, contentsSize) : contentsSize;
    // The base above was asked with a qualified call, which bypasses the override; this call goes
    // through it, and the difference is what FlatStyle adds.
    QCOMPARE(m_style->sizeFromContents(contentsType, option, contentsSize), base + growth);
}

// A short button in a dialog box is widened to 80, while a long text still makes its button wider.
// The loose button has the same kind of short text and stays below 80, which shows that the
// minimum belongs to the box and not to push buttons in general.
void tst_FlatStyle::dialogButtonSize()
{
    QDialogButtonBox buttons;
    QPushButton *ok = buttons.addButton(QDialogButtonBox::Ok);
    QPushButton *wide = buttons.addButton(QStringLiteral("Install everything now"), QDialogButtonBox::AcceptRole);
    QPushButton loose(QStringLiteral("OK"));

    QCOMPARE(ok->sizeHint().width(), 80);
    QVERIFY(ok->sizeHint().height() >= 24);
    QVERIFY(wide->sizeHint().width() > 80);
    QVERIFY(loose.sizeHint().width() < 80);
}

void tst_FlatStyle::sliderHandle_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("upsideDown");
    QTest::addColumn<QRect>("handle");

    // The slider is 200 long and the handle 24, which leaves 176 pixels of travel: value 100 puts
    // the handle at 176 and value 50 at 88.
    QTest::newRow("horizontal at minimum") << int(Qt::Horizontal) << 0 << false << QRect(0, 0, 24, 16);
    QTest::newRow("horizontal at maximum") << int(Qt::Horizontal) << 100 << false << QRect(176, 0, 24, 16);
    QTest::newRow("horizontal half way") << int(Qt::Horizontal) << 50 << false << QRect(88, 0, 24, 16);
    QTest::newRow("vertical at minimum") << int(Qt::Vertical) << 0 << false << QRect(0, 0, 16, 24);
    // Upside down, the minimum lies at the far end, so value 0 gives y = 176 instead of 0.
    QTest::newRow("vertical upside down") << int(Qt::Vertical) << 0 << true << QRect(0, 176, 16, 24);
}

void tst_FlatStyle::sliderHandle()
{
    QFETCH(int, orientation);
    QFETCH(int, value);
    QFETCH(bool, upsideDown);
    QFETCH(QRect, handle);

    QStyleOptionSlider slider;
    slider.orientation = Qt::Orientation(orientation);
    // The rectangle is exactly as thick as the expected handle, 16, so only the position along the
    // slider can vary.
    slider.rect = orientation == Qt::Horizontal ? QRect(0, 0, 200, 16) : QRect(0, 0, 16, 200);
    slider.minimum = 0;
    slider.maximum = 100;
    slider.sliderPosition = value;
    slider.upsideDown = upsideDown;
    QCOMPARE(m_style->subControlRect(QStyle::CC_Slider, &slider, QStyle::SC_SliderHandle), handle);
}

// The rectangle starts away from the origin, so an answer built from the size alone, or one with
// an inset, would fail.
void tst_FlatStyle::pushButtonFocusRect()
{
    QStyleOptionButton button;
    button.rect = QRect(5, 6, 80, 24);
    QCOMPARE(m_style->subElementRect(QStyle::SE_PushButtonFocusRect, &button), button.rect);
}

// An empty class name stands for the application's general palette; the other rows ask for the
// palette set for one widget class. Group and role are stored as ints and cast back in palettes().
void tst_FlatStyle::palettes_data()
{
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("role");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("application window") << QByteArray() << int(QPalette::Active) << int(QPalette::Window) << grey41;
    QTest::newRow("application button") << QByteArray() << int(QPalette::Active) << int(QPalette::Button) << grey71;
    QTest::newRow("application link") << QByteArray() << int(QPalette::Active) << int(QPalette::Link)
                                      << accent.lighter(150);
    QTest::newRow("application disabled text")
            << QByteArray() << int(QPalette::Disabled) << int(QPalette::Text) << grey41;
    QTest::newRow("menu bar black") << QByteArray("QMenuBar") << int(QPalette::Active) << int(QPalette::Window)
                                    << QColor(Qt::black);
    QTest::newRow("list view highlight") << QByteArray("QListView") << int(QPalette::Active) << int(QPalette::Highlight)
                                         << grey100;
    QTest::newRow("list view dark") << QByteArray("QListView") << int(QPalette::Active) << int(QPalette::Dark)
                                    << grey24;
    // The application's window colour is grey41, so this row would fail if QDialog fell back to
    // the general palette.
    QTest::newRow("dialog keeps the list view window")
            << QByteArray("QDialog") << int(QPalette::Active) << int(QPalette::Window) << grey71;
    QTest::newRow("tree disabled text") << QByteArray("QTreeWidget") << int(QPalette::Disabled) << int(QPalette::Text)
                                        << grey71;
    QTest::newRow("menu highlight") << QByteArray("QMenu") << int(QPalette::Active) << int(QPalette::Highlight)
                                    << accent;
    QTest::newRow("menu disabled highlight")
            << QByteArray("QMenu") << int(QPalette::Disabled) << int(QPalette::Highlight) << accent.darker(200);
    QTest::newRow("line edit disabled base")
            << QByteArray("QLineEdit") << int(QPalette::Disabled) << int(QPalette::Base) << grey41.lighter(120);
    QTest::newRow("spin box highlighted text")
            << QByteArray("QAbstractSpinBox") << int(QPalette::Active) << int(QPalette::HighlightedText) << accent;
    QTest::newRow("header disabled button")
            << QByteArray("QHeaderView") << int(QPalette::Disabled) << int(QPalette::Button) << grey71.darker(110);
    QTest::newRow("scroll bar disabled highlight")
            << QByteArray("QScrollBar") << int(QPalette::Disabled) << int(QPalette::Highlight) << grey100.darker(200);
    QTest::newRow("tool button button") << QByteArray("QToolButton") << int(QPalette::Active) << int(QPalette::Button)
                                        << grey130;
    QTest::newRow("tool tip disabled button")
            << QByteArray("QToolTip") << int(QPalette::Disabled) << int(QPalette::Button) << grey130.darker(200);
    QTest::newRow("push button") << QByteArray("QPushButton") << int(QPalette::Active) << int(QPalette::Button)
                                 << grey130.darker(120);
    // Disabled buttons are darkened by different amounts: darker(170) takes 130 to about 76 here,
    // while the tool tip and group box rows use darker(200), which gives 65.
    QTest::newRow("push button disabled")
            << QByteArray("QPushButton") << int(QPalette::Disabled) << int(QPalette::Button) << grey130.darker(170);
    QTest::newRow("push button disabled text")
            << QByteArray("QPushButton") << int(QPalette::Disabled) << int(QPalette::ButtonText) << grey41;
    QTest::newRow("combo box window text")
            << QByteArray("QComboBox") << int(QPalette::Active) << int(QPalette::WindowText) << grey24;
    // Same value as the push button row, and darker than the plain grey130 of the tool button.
    QTest::newRow("combo box keeps the push button")
            << QByteArray("QComboBox") << int(QPalette::Active) << int(QPalette::Button) << grey130.darker(120);
    QTest::newRow("check box highlight") << QByteArray("QCheckBox") << int(QPalette::Active) << int(QPalette::Highlight)
                                         << accent;
    QTest::newRow("check box base") << QByteArray("QCheckBox") << int(QPalette::Active) << int(QPalette::Base)
                                    << grey41;
    QTest::newRow("group box disabled button")
            << QByteArray("QGroupBox") << int(QPalette::Disabled) << int(QPalette::Button) << grey130.darker(200);
}

void tst_FlatStyle::palettes()
{
    QFETCH(QByteArray, className);
    QFETCH(int, group);
    QFETCH(int, role);
    QFETCH(QColor, colour);

    // QToolTip keeps a palette of its own, apart from the class palettes of QApplication, so it is
    // asked directly.
    const QPalette palette = className.isEmpty() ? QApplication::palette()
            : className == "QToolTip"            ? QToolTip::palette()
                                                 : QApplication::palette(className.constData());
    QCOMPARE(palette.color(QPalette::ColorGroup(group), QPalette::ColorRole(role)), colour);
}

// Dialogs have a class palette of their own. This checks on a real widget that the push button's
// palette still holds for a button inside one, both in the palette it reports and in the pixels it
// shows.
void tst_FlatStyle::disabledButtonInDialog()
{
    QDialog dialog;
    // The dialog is the parent of the button and of the layout, so both go with it before cleanup
    // runs.
    auto *button = new QPushButton(QStringLiteral("Install"), &dialog);
    button->setEnabled(false);
    (new QVBoxLayout(&dialog))->addWidget(button);
    // Widgets are polished when they are first shown, so the palette and the pixels are read only
    // after the dialog is exposed.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    const QColor expected = grey130.darker(170);
    QCOMPARE(button->palette().color(QPalette::Disabled, QPalette::Button), expected);
    const QImage image = button->grab().toImage();
    // A quarter of the way in lies clear of the border and of the centred text. The point is a
    // fraction of the image, not of the button, because a grab may hold more than one pixel per
    // widget unit.
    QCOMPARE(image.pixel(image.width() / 4, image.height() / 4), expected.rgba());
}

// Polishing turns on hover for the button and the menu but not for the label, and the small size
// for the button and the label but not for the menu. A widget already marked as normal sized keeps
// that mark and gets no small size.
void tst_FlatStyle::widgetPolish()
{
    QPushButton button;
    QMenu menu;
    QLabel label;
    QCheckBox normalSized;
    normalSized.setAttribute(Qt::WA_MacNormalSize);
    // The list's element type is spelled out because the four pointers have different types.
    // polish is called directly, so nothing needs to be shown.
    for (QWidget *widget : std::initializer_list<QWidget *>{&button, &menu, &label, &normalSized})
        m_style->polish(widget);

    QVERIFY(button.testAttribute(Qt::WA_Hover));
    QVERIFY(button.testAttribute(Qt::WA_MacSmallSize));
    QVERIFY(menu.testAttribute(Qt::WA_Hover));
    QVERIFY(!menu.testAttribute(Qt::WA_MacSmallSize));
    QVERIFY(!label.testAttribute(Qt::WA_Hover));
    QVERIFY(label.testAttribute(Qt::WA_MacSmallSize));
    QVERIFY(normalSized.testAttribute(Qt::WA_MacNormalSize));
    QVERIFY(!normalSized.testAttribute(Qt::WA_MacSmallSize));
}

void tst_FlatStyle::pushButtonFill_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("fill");

    // From a grey of about 108 the mouse gives roughly 130, pressing 163, and both together 195,
    // since the two factors are applied one after the other.
    const QColor button = grey130.darker(120);
    const int enabled = QStyle::State_Enabled;
    QTest::newRow("resting") << enabled << button;
    QTest::newRow("under the mouse") << (enabled | QStyle::State_MouseOver) << button.lighter(120);
    QTest::newRow("pressed") << (enabled | QStyle::State_Sunken) << button.lighter(150);
    QTest::newRow("pressed under the mouse")
            << (enabled | QStyle::State_Sunken | QStyle::State_MouseOver) << button.lighter(150).lighter(120);
    // There is no flag for disabled: it is the absence of State_Enabled, which leaves only the
    // mouse flag here.
    QTest::newRow("disabled ignores the mouse") << int(QStyle::State_MouseOver) << grey130.darker(170);
}

void tst_FlatStyle::pushButtonFill()
{
    QFETCH(int, state);
    QFETCH(QColor, fill);

    QStyleOptionButton option;
    option.rect = QRect(0, 0, 40, 20);
    // An option made by hand has no widget to take colours from, so the class palette is put in
    // explicitly.
    option.palette = QApplication::palette("QPushButton");
    option.state = QStyle::State(state);
    const QImage image = paintedImage(option.rect.size(), [&](QPainter *painter) {
        m_style->drawControl(QStyle::CE_PushButtonBevel, &option, painter);
    });
    // The same colour at the centre and right beside the border means a flat fill. The two
    // opposite corners show that the border is black and one pixel thick.
    QCOMPARE(image.pixel(20, 10), fill.rgba());
    QCOMPARE(image.pixel(1, 1), fill.rgba());
    QCOMPARE(image.pixel(0, 0), QColor(Qt::black).rgba());
    QCOMPARE(image.pixel(39, 19), QColor(Qt::black).rgba());
}

void tst_FlatStyle::toolButtonHasNoPanel_data()
{
    QTest::addColumn<int>("state");
    const int enabled = QStyle::State_Enabled;
    QTest::newRow("resting") << enabled;
    QTest::newRow("under the mouse") << (enabled | QStyle::State_MouseOver | QStyle::State_Raised);
    QTest::newRow("pressed") << (enabled | QStyle::State_Sunken | QStyle::State_MouseOver);
    QTest::newRow("checked") << (enabled | QStyle::State_On);
    QTest::newRow("disabled") << 0;
}

// Draws the whole control and then the bare panel onto one image; both must leave all 1024 pixels
// at the marker colour, whatever the state.
void tst_FlatStyle::toolButtonHasNoPanel()
{
    QFETCH(int, state);

    QStyleOptionToolButton option;
    option.rect = QRect(0, 0, 32, 32);
    option.palette = QApplication::palette("QToolButton");
    option.state = QStyle::State(state);
    option.subControls = QStyle::SC_ToolButton;
    // Marks the button part as the active one, so that a highlight tied to the active part would
    // be drawn and noticed.
    option.activeSubControls = QStyle::SC_ToolButton;
    // No icon is set, so the label has nothing to paint and any changed pixel would come from a
    // panel or frame.
    option.toolButtonStyle = Qt::ToolButtonIconOnly;
    const QImage image = paintedImage(option.rect.size(), [&](QPainter *painter) {
        m_style->drawComplexControl(QStyle::CC_ToolButton, &option, painter);
        m_style->drawPrimitive(QStyle::PE_PanelButtonTool, &option, painter);
    });
    QCOMPARE(countPixels(image, background), 32 * 32);
}

void tst_FlatStyle::checkBoxIndicator_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<bool>("marked");

    const int enabled = QStyle::State_Enabled;
    QTest::newRow("checked") << (enabled | QStyle::State_On) << accent << true;
    QTest::newRow("partly checked") << (enabled | QStyle::State_NoChange) << accent << true;
    QTest::newRow("unchecked") << (enabled | QStyle::State_Off) << grey130 << false;
}

void tst_FlatStyle::checkBoxIndicator()
{
    QFETCH(int, state);
    QFETCH(QColor, fill);
    QFETCH(bool, marked);

    QStyleOptionButton option;
    option.rect = QRect(0, 0, 16, 16);
    option.palette = QApplication::palette("QCheckBox");
    option.state = QStyle::State(state);
    const QImage image = paintedImage(option.rect.size(), [&](QPainter *painter) {
        m_style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, painter);
    });
    // This is the lower left pixel just inside the one-pixel edge. It lies outside the area
    // scanned for the mark below, so it shows the plain fill.
    QCOMPARE(image.pixel(1, 14), fill.rgba());
    QCOMPARE(image.pixel(0, 0), option.palette.color(QPalette::Shadow).rgba());
    // The mark is drawn antialiased; count the pixels that are nearly white.
    int markPixels = 0;
    // Rows and columns 2 to 13 leave out the edge and one pixel of fill next to it.
    for (int y = 2; y < 14; ++y) {
        for (int x = 2; x < 14; ++x) {
            const QRgb pixel = image.pixel(x, y);
            // The darkest channel has to reach 200. The accent has a red of 129 and the grey is
            // 130 throughout, so neither fill is taken for part of the mark.
            markPixels += qMin(qRed(pixel), qMin(qGreen(pixel), qBlue(pixel))) >= 200;
        }
    }
    if (marked)
        QVERIFY2(markPixels >= 6, qPrintable(QString::number(markPixels)));
    else
        QCOMPARE(markPixels, 0);
    // A full check must also contain at least 7 pure white pixels; the mark for partly checked
    // only has to be nearly white.
    if (state & QStyle::State_On)
        QVERIFY(countPixels(image, Qt::white) >= 7);
}

void tst_FlatStyle::comboBoxArrow_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("accented");

    const int enabled = QStyle::State_Enabled;
    QTest::newRow("under the mouse") << (enabled | QStyle::State_MouseOver) << true;
    QTest::newRow("resting") << enabled << false;
    // Without State_Enabled the mouse must not bring out the accent.
    QTest::newRow("disabled under the mouse") << int(QStyle::State_MouseOver) << false;
}

void tst_FlatStyle::comboBoxArrow()
{
    QFETCH(int, state);
    QFETCH(bool, accented);

    QStyleOptionComboBox option;
    option.rect = QRect(0, 0, 120, 24);
    option.palette = QApplication::palette("QComboBox");
    option.state = QStyle::State(state);
    option.frame = true;
    option.subControls = QStyle::SC_All;
    // The arrow's area is asked from the style itself, so the pixel counts follow its geometry and
    // not a position fixed in the test.
    const QRect arrowRect = m_style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow);
    QVERIFY(arrowRect.isValid());
    const QImage image = paintedImage(option.rect.size(), [&](QPainter *painter) {
        m_style->drawComplexControl(QStyle::CC_ComboBox, &option, painter);
    });
    const int accentPixels = countPixels(image, accent, arrowRect);
    const int textPixels = countPixels(image, option.palette.color(QPalette::Text), arrowRect);
    // The arrow takes one colour or the other: the expected one must cover at least 4 pixels and
    // the other must not appear in the area at all.
    if (accented) {
        QVERIFY2(accentPixels >= 4, qPrintable(QString::number(accentPixels)));
        QCOMPARE(textPixels, 0);
    } else {
        QCOMPARE(accentPixels, 0);
        QVERIFY2(textPixels >= 4, qPrintable(QString::number(textPixels)));
    }
    // The count over the whole image equals the one in the arrow's area, so no accent is painted
    // elsewhere in the box.
    QCOMPARE(countPixels(image, accent), accentPixels);
    // The leftmost column of the arrow's area, at mid-height, is the line that sets it off from
    // the text.
    QCOMPARE(image.pixel(arrowRect.left(), arrowRect.center().y()), option.palette.color(QPalette::Shadow).rgba());
}

void tst_FlatStyle::toolBarPanel_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("fill");

    const int enabled = QStyle::State_Enabled;
    QTest::newRow("enabled") << enabled << grey71;
    QTest::newRow("hover ignored") << (enabled | QStyle::State_MouseOver) << grey71;
    // Taken from the palette instead of a constant. Data functions run after initTestCase, so the
    // style's palette is already in place.
    QTest::newRow("disabled") << 0 << QApplication::palette().color(QPalette::Disabled, QPalette::Button);
}

// The install wizard's header paints its background through this panel.
void tst_FlatStyle::toolBarPanel()
{
    QFETCH(int, state);
    QFETCH(QColor, fill);

    QWidget header;
    header.resize(200, 40);
    QStyleOption option;
    option.initFrom(&header);
    // Must follow initFrom, which fills in the rectangle and the palette but also sets a state
    // taken from the header, which is never shown.
    option.state = QStyle::State(state);
    const QImage image = paintedImage(header.size(), [&](QPainter *painter) {
        m_style->drawPrimitive(QStyle::PE_PanelToolBar, &option, painter, &header);
    });
    // All 8000 pixels have the fill colour, so the panel has neither an edge nor a gradient.
    QCOMPARE(countPixels(image, fill), 200 * 40);
}

void tst_FlatStyle::focusFrame()
{
    QStyleOptionFocusRect option;
    option.rect = QRect(0, 0, 30, 20);
    const QImage image = paintedImage(option.rect.size(), [&](QPainter *painter) {
        m_style->drawPrimitive(QStyle::PE_FrameFocusRect, &option, painter);
    });
    // A dotted white outline from (1, 1) to (right - 2, bottom - 2), nothing else.
    const QRect outline(QPoint(1, 1), QPoint(27, 17));
    // Counts the dots on each side; a dot on a corner counts for both sides that meet there.
    int top = 0, bottom = 0, left = 0, right = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel == background.rgba())
                continue;
            QCOMPARE(pixel, QColor(Qt::white).rgba());
            QVERIFY(outline.contains(x, y));
            top += y == outline.top();
            bottom += y == outline.bottom();
            left += x == outline.left();
            right += x == outline.right();
            // Being inside the outline's rectangle is not enough: the dot has to lie on one of its
            // four lines.
            QVERIFY(y == outline.top() || y == outline.bottom() || x == outline.left() || x == outline.right());
        }
    }
    for (int side : {top, bottom, left, right})
        QVERIFY2(side >= 4, qPrintable(QString::number(side)));
    // Fewer than 40 pixels may be painted. A solid outline of 27 x 17 would take 2 * 27 + 2 * 15 =
    // 84.
    QVERIFY2(countPixels(image, background) > 30 * 20 - 40, "the dots have gaps");
}

void tst_FlatStyle::progressBar_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<int>("textDirection");
    QTest::addColumn<int>("filled");

    // The groove's inside is 98 pixels long.
    const int down = int(QProgressBar::TopToBottom);
    QTest::newRow("empty") << 0 << false << false << down << 0;
    // The bar's range is 0 to 3, so value 1 fills 98 / 3 = 32.67 pixels, and the fraction is
    // dropped.
    QTest::newRow("a third") << 1 << false << false << down << 32;
    QTest::newRow("full at the end") << 3 << false << false << down << 98;
    QTest::newRow("inverted fills from the right") << 1 << false << true << down << 32;
    QTest::newRow("upright fills upwards") << 1 << true << false << down << 32;
    QTest::newRow("upright with the label turned") << 1 << true << false << int(QProgressBar::BottomToTop) << 32;
    QTest::newRow("upright inverted fills downwards") << 1 << true << true << down << 32;
}

// A flat bar: one solid run of the accent colour from the start as far as
// the work goes (the left, or the bottom when upright; the other end when
// inverted; the label's direction does not matter), the style's darkest
// grey after it, a one-pixel edge, no segments; the whole groove when the
// work is done.
void tst_FlatStyle::progressBar()
{
    QFETCH(int, value);
    QFETCH(bool, vertical);
    QFETCH(bool, inverted);
    QFETCH(int, textDirection);
    QFETCH(int, filled);

    QProgressBar bar;
    bar.setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
    bar.setRange(0, 3);
    bar.setValue(value);
    // The label would otherwise cover some of the pixels that are compared below.
    bar.setTextVisible(false);
    bar.setInvertedAppearance(inverted);
    bar.setTextDirection(QProgressBar::Direction(textDirection));
    // Of the 100 pixels along the bar the edge takes one at each end, which leaves the 98 that the
    // data rows count with.
    bar.resize(vertical ? QSize(16, 100) : QSize(100, 16));
    const QImage image = bar.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The positions below rely on one image pixel for each widget pixel.
    QCOMPARE(image.size(), bar.size());
    // Pixel `along` the bar's length, `across` its width.
    const auto pixel
            = [&](int along, int across) { return vertical ? image.pixel(across, along) : image.pixel(along, across); };

    const QColor edge = QApplication::palette(&bar).color(QPalette::Shadow);
    // Samples three lines along the bar: the first and the last inside the edge, and one in the
    // middle.
    for (int across : {1, 8, 14}) {
        QCOMPARE(pixel(0, across), edge.rgba());
        QCOMPARE(pixel(99, across), edge.rgba());
        for (int along = 1; along < 99; ++along) {
            // The low end is the left or the top. A level bar starts there and an upright one at
            // the high end, and inverting swaps this: upright and inverted together start at the
            // top again.
            const bool fromHighEnd = vertical != inverted;
            // Counts from 0 at the bar's start. From the high end, position 98 gives 0 and 67
            // gives 31, the last filled one when 32 are expected; 66 gives 32 and must be grey.
            const int fromStart = fromHighEnd ? 98 - along : along - 1;
            QCOMPARE(QColor(pixel(along, across)), fromStart < filled ? accent : grey24);
        }
    }
    for (int along = 0; along < 100; ++along)
        QCOMPARE(pixel(along, 0), edge.rgba());
}

void tst_FlatStyle::messageBoxIcons()
{
    const QStyle::StandardPixmap kinds[] = {
            QStyle::SP_MessageBoxInformation,
            QStyle::SP_MessageBoxWarning,
            QStyle::SP_MessageBoxCritical,
            QStyle::SP_MessageBoxQuestion,
    };
    for (QStyle::StandardPixmap kind : kinds) {
        const QIcon icon = m_style->standardIcon(kind);
        // 36 is also the message box icon size that pixelMetrics expects, so a box can show the
        // icon without scaling it.
        QVERIFY2(icon.availableSizes().contains(QSize(36, 36)), qPrintable(QString::number(kind)));
        // Built once and handed out again.
        QCOMPARE(m_style->standardIcon(kind).cacheKey(), icon.cacheKey());
    }
    // Equal keys for two kinds would mean that one icon is handed out for both.
    QVERIFY(m_style->standardIcon(QStyle::SP_MessageBoxCritical).cacheKey()
            != m_style->standardIcon(QStyle::SP_MessageBoxQuestion).cacheKey());
    // A standard icon outside the four message box kinds must still give something to show.
    QVERIFY(!m_style->standardIcon(QStyle::SP_DialogOkButton).isNull());

    // The top edge of the stop sign is opaque in its template: the resting
    // icon shows it grey-white at 0.495.
    const QImage critical = m_style->standardIcon(QStyle::SP_MessageBoxCritical)
                                    .pixmap(QSize(36, 36))
                                    .toImage()
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // In a premultiplied format, white at an opacity of 0.495 has the same number in all four
    // channels: 0.495 * 255 = 126.2, so 126.
    QCOMPARE(critical.pixel(18, 5), qRgba(126, 126, 126, 126));
    // The corner lies outside the sign and stays fully transparent.
    QCOMPARE(critical.pixel(1, 1), 0u);

    // The box gets its icon through the application's style and must show the same pixels. Both
    // images are brought to one format first, because comparing QImages takes the format into
    // account.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Installer"), QStringLiteral("Broken"));
    QCOMPARE(box.iconPixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), critical);
}

// Widgets, styles and palettes need a full QApplication, which this macro creates before the tests
// run.
QTEST_MAIN(tst_FlatStyle)
#include "tst_flatstyle.moc"
