/*
 * Paints Qt widgets in a flat dark look on top of QCommonStyle, which still handles the elements,
 * metrics, sizes and hints that the switches here leave out. Polishing the application hands out
 * palettes per widget class and sets the dark factor; the drawing code later reads both, so that
 * step has to come before any painting. Drawing enters through drawPrimitive, drawControl and
 * drawComplexControl, which pass the larger parts to private methods and free helpers, and most
 * fills come from stateColor. Rectangles and metrics are mostly asked for through proxy(), so that
 * a style wrapped around this one can change them. Sizes in sizeFromContents and pixelMetric have
 * to agree with the fixed offsets used while drawing.
 */
#include "style/flatstyle.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QIcon>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPolygon>
#include <QStyleOption>
#include <QToolButton>
#include <QToolTip>

#include "style/icon.h"

namespace {

// The accent marks what is active: highlights in menus, arrows under the mouse, pressed spin-box
// arrows and the filled part of progress bars. The greys are named after their channel value,
// which makes the factors of lighter() and darker() easy to work out.
const QColor accentColor(129, 151, 165);
const QColor grey24(24, 24, 24);
const QColor grey41(41, 41, 41);
const QColor grey71(71, 71, 71);
const QColor grey100(100, 100, 100);
const QColor grey130(130, 130, 130);
const QColor white(255, 255, 255);

// The fill of most controls: Button (or Highlight) of the active or disabled
// group, lighter while pressed and again while under the mouse.
QColor stateColor(const QStyleOption *option, bool highlight)
{
    // An enabled control uses the Active group even in a window without focus, so its fill does
    // not change when the window loses focus.
    const QPalette::ColorGroup group = option->state & QStyle::State_Enabled ? QPalette::Active : QPalette::Disabled;
    QColor color = option->palette.color(group, highlight ? QPalette::Highlight : QPalette::Button);
    // The two steps multiply: a Button grey of 71 becomes about 106 while pressed, and about 128
    // when the mouse is over it as well. Pressing lightens a disabled option too; hovering does
    // not.
    if (option->state & QStyle::State_Sunken)
        color = color.lighter(150);
    if ((option->state & QStyle::State_Enabled) && (option->state & QStyle::State_MouseOver))
        color = color.lighter(120);
    return color;
}

// The Disabled colour of role becomes the one just set, darker by factor.
void darkenDisabled(QPalette &palette, QPalette::ColorRole role, int factor)
{
    // Reads the value already in the palette, so the role has to be set for all groups first, and
    // a second call would darken it again. A factor of 200 halves the brightness: 130 becomes 65.
    palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Disabled, role).darker(factor));
}

// Command-button panels, combo boxes and check-box indicators: a flat fill
// with a one-pixel outline in the Shadow colour.
void drawBorderedPanel(const QStyleOption *option, QPainter *painter, bool highlight)
{
    painter->save();
    // A one-pixel outline from drawRect covers one column and one row more than the rectangle's
    // size. For an option 20 pixels wide the rectangle is 19 wide and the outline runs from column
    // 0 to 19, just inside the option.
    const QRect rect = option->rect.adjusted(0, 0, -1, -1);
    painter->fillRect(rect, stateColor(option, highlight));
    // Without this a brush left in the painter would fill the outline and cover the panel colour.
    painter->setBrush(Qt::NoBrush);
    painter->setPen(option->palette.color(QPalette::Shadow));
    painter->drawRect(rect);
    painter->restore();
}

// Draws an arrow as an open line of fixed size in the middle of the option's rectangle; it does
// not grow with the control. Any element other than down, up or left comes out as a right arrow.
void drawArrow(QStyle::PrimitiveElement element, const QStyleOption *option, QPainter *painter)
{
    QPolygon arrow;
    QSize box(9, 4);
    switch (element) {
    case QStyle::PE_IndicatorArrowDown:
        // The two middle points, one pixel apart, give the arrow a blunt tip that is symmetric
        // within the nine-pixel width.
        arrow << QPoint(0, 0) << QPoint(4, 3) << QPoint(5, 3) << QPoint(9, 0);
        break;
    case QStyle::PE_IndicatorArrowUp:
        arrow << QPoint(0, 3) << QPoint(4, 0) << QPoint(5, 0) << QPoint(9, 3);
        break;
    case QStyle::PE_IndicatorArrowLeft:
        arrow << QPoint(3, 0) << QPoint(0, 4) << QPoint(0, 5) << QPoint(3, 9);
        box = QSize(4, 9);
        break;
    default:
        arrow << QPoint(0, 0) << QPoint(3, 4) << QPoint(3, 5) << QPoint(0, 9);
        box = QSize(4, 9);
        break;
    }
    const QRect &rect = option->rect;
    // Centres the box with whole-number division: in a 16 by 16 rectangle at the origin the down
    // arrow moves by (16 - 9) / 2 = 3 and (16 - 4) / 2 = 6.
    arrow.translate(rect.x() + (rect.width() - box.width()) / 2, rect.y() + (rect.height() - box.height()) / 2);

    // Callers that draw several arrows with one option have to clear State_MouseOver for those not
    // under the mouse, as drawScrollBar does, or they would all light up.
    const bool hovered = (option->state & QStyle::State_Enabled) && (option->state & QStyle::State_MouseOver);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(hovered ? accentColor : option->palette.color(QPalette::Text), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawPolyline(arrow);
    painter->restore();
}

// Draws one cell of a tree's branch column: the lines that join an item to its neighbours and,
// where it has children, a small box with a plus or a minus. The state flags decide which of the
// lines appear.
void drawBranchIndicator(const QStyleOption *option, QPainter *painter)
{
    const QRect &rect = option->rect;
    const QPoint centre = rect.center();
    const bool children = option->state & QStyle::State_Children;
    // With children the lines stop at the edge of the box, which spans four pixels to each side of
    // the centre; without, they meet at the centre itself.
    const int reach = children ? 4 : 0;

    painter->save();
    painter->setBrush(Qt::NoBrush);
    if (children) {
        painter->setPen(Qt::white);
        // The horizontal stroke is the minus of an open item; a closed one gets the vertical
        // stroke as well, which makes it a plus.
        painter->drawLine(centre.x() - 2, centre.y(), centre.x() + 2, centre.y());
        if (!(option->state & QStyle::State_Open))
            painter->drawLine(centre.x(), centre.y() - 2, centre.x(), centre.y() + 2);
        // The sign is drawn in white before this, the box around it in the Dark colour of the
        // connecting lines.
        painter->setPen(option->palette.color(QPalette::Dark));
        painter->drawRect(centre.x() - 4, centre.y() - 4, 8, 8);
    }
    painter->setPen(option->palette.color(QPalette::Dark));
    // The line towards the item's text runs to the right, or to the left in a right-to-left
    // layout.
    if (option->state & QStyle::State_Item) {
        if (option->direction == Qt::RightToLeft)
            painter->drawLine(rect.left(), centre.y(), centre.x() - reach, centre.y());
        else
            painter->drawLine(centre.x() + reach, centre.y(), rect.right(), centre.y());
    }
    // A cell with State_Sibling alone, as beside the children of an item that has a sibling
    // further down, gets this line and the one above the centre: together a line through the full
    // height, because reach is 0.
    if (option->state & QStyle::State_Sibling)
        painter->drawLine(centre.x(), centre.y() + reach, centre.x(), rect.bottom());
    // A cell with none of these flags stays empty.
    if (option->state & (QStyle::State_Item | QStyle::State_Sibling | QStyle::State_Children | QStyle::State_Open)) {
        painter->drawLine(centre.x(), rect.top(), centre.x(), centre.y() - reach);
    }
    painter->restore();
}

// The check mark is seven short vertical strokes, three pixels each, whose
// tops trace a tick; it is scaled up with the indicator.
void drawCheckMark(const QStyleOption *option, QPainter *painter)
{
    static const int strokeTops[] = {2, 3, 4, 3, 2, 1, 0};
    const QRect &rect = option->rect;
    // An indicator of 16 pixels gives a unit of 1, one of 24 a unit of 2. The lower bound keeps
    // the mark visible in a rectangle smaller than 12, where the division gives 0.
    const int unit = std::max(1, std::min(rect.width(), rect.height()) / 12);
    const int size = 7 * unit;
    const int left = rect.x() + (rect.width() - size) / 2;
    const int top = rect.y() + (rect.height() - size) / 2;

    // The pen is as wide as a unit, so neighbouring strokes touch and read as one shape; flat caps
    // keep each stroke exactly three units long. The pen is left set, so the caller has to save
    // and restore the painter.
    painter->setPen(QPen(option->palette.color(QPalette::ButtonText), unit, Qt::SolidLine, Qt::FlatCap));
    for (int stroke = 0; stroke < 7; ++stroke) {
        // The half unit puts the stroke in the middle of its column, since a line spreads to both
        // sides of its coordinate. The lowest stroke starts at 4 units and ends at 7, the full
        // height of the mark.
        const qreal x = left + (stroke + 0.5) * unit;
        const qreal y = top + strokeTops[stroke] * unit;
        painter->drawLine(QPointF(x, y), QPointF(x, y + 3 * unit));
    }
}

// Fills the indicator with Highlight when it is checked or partly checked, then adds a diagonal
// line for partly checked or a tick for checked. The partly checked state wins if both flags are
// set.
void drawCheckBoxIndicator(const QStyleOption *option, QPainter *painter)
{
    drawBorderedPanel(option, painter, option->state & (QStyle::State_On | QStyle::State_NoChange));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option->state & QStyle::State_NoChange) {
        const QRect &rect = option->rect;
        // Through the pixel centres, so that the antialiased line stays bright.
        painter->setPen(QPen(option->palette.color(QPalette::ButtonText), 1.5));
        // QRect::right() and bottom() name the last pixel, not the edge beyond it. In a box of 16
        // the line runs from 2.5 to 13.5 and so keeps the same distance of 2.5 from both corners.
        painter->drawLine(QPointF(rect.left() + 2.5, rect.top() + 2.5),
                          QPointF(rect.right() - 1.5, rect.bottom() - 1.5));
    } else if (option->state & QStyle::State_On) {
        drawCheckMark(option, painter);
    }
    painter->restore();
}

// Lays an item out as a column for the icon or check mark, then the label with its shortcut, then
// the submenu arrow. The rectangles are worked out for left-to-right and mirrored by visualRect.
// Sub-elements are drawn through the given style, which the caller passes as proxy().
void drawMenuItem(const QStyle *style, const QStyleOptionMenuItem *item, QPainter *painter, const QWidget *widget)
{
    const bool selected = item->state & QStyle::State_Selected;
    const bool enabled = item->state & QStyle::State_Enabled;
    const QRect &rect = item->rect;

    painter->save();
    painter->fillRect(rect, selected ? item->palette.highlight() : item->palette.button());
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        painter->setPen(item->palette.color(QPalette::Dark));
        painter->drawLine(rect.left(), rect.center().y(), rect.right(), rect.center().y());
        // This early return has to restore the painter itself, as the restore at the end is not
        // reached.
        painter->restore();
        return;
    }

    // The column is kept even in a menu without icons, so that the labels line up. CT_MenuItem in
    // sizeFromContents adds the same width; change both together, or the text loses its room.
    const int checkWidth = std::max(item->maxIconWidth, 20);
    const QRect checkRect
            = QStyle::visualRect(item->direction, rect, QRect(rect.x(), rect.y(), checkWidth, rect.height()));
    // An icon takes the place of the check mark: a checked item with an icon shows its state
    // through the icon's On picture alone.
    if (!item->icon.isNull()) {
        const int iconSize = style->pixelMetric(QStyle::PM_SmallIconSize, item, widget);
        const QIcon::Mode mode = !enabled ? QIcon::Disabled : selected ? QIcon::Active : QIcon::Normal;
        const QPixmap pixmap
                = item->icon.pixmap(QSize(iconSize, iconSize), mode, item->checked ? QIcon::On : QIcon::Off);
        style->drawItemPixmap(painter, checkRect, Qt::AlignCenter, pixmap);
    } else if (item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked) {
        // The copy narrows the rectangle to the column, as the primitive fills what it is given,
        // and leaves the caller's option untouched.
        QStyleOptionMenuItem check = *item;
        check.rect = checkRect;
        check.state |= QStyle::State_On;
        style->drawPrimitive(QStyle::PE_IndicatorMenuCheckMark, &check, painter, widget);
    }

    const bool submenu = item->menuItemType == QStyleOptionMenuItem::SubMenu;
    const int arrowWidth = 12;
    // Starts with no width and gets its right edge next. For an item 200 wide with a column of 20
    // the text runs from 24 to 191, or to 187 when a submenu arrow needs its 12 pixels.
    QRect textRect(rect.x() + checkWidth + 4, rect.y(), 0, rect.height());
    textRect.setRight(rect.right() - (submenu ? arrowWidth : 8));
    textRect = QStyle::visualRect(item->direction, rect, textRect);

    // TextShowMnemonic takes the ampersand out of the label and underlines the letter after it;
    // TextHideMnemonic, added below, drops just the underline.
    int flags = Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
    if (!style->styleHint(QStyle::SH_UnderlineShortcut, item, widget))
        flags |= Qt::TextHideMnemonic;
    QFont font = item->font;
    if (item->menuItemType == QStyleOptionMenuItem::DefaultItem)
        font.setBold(true);
    painter->setFont(font);

    // Qt passes label and shortcut in one text, parted by a tab. "Open\tCtrl+O" becomes "Open" on
    // the left and "Ctrl+O" on the right of the same rectangle.
    QString label = item->text;
    QString shortcut;
    const int tab = label.indexOf(QLatin1Char('\t'));
    if (tab >= 0) {
        shortcut = label.mid(tab + 1);
        label.truncate(tab);
    }
    const auto drawTexts = [&](const QRect &area) {
        painter->drawText(area, flags | Qt::AlignLeft, label);
        if (!shortcut.isEmpty())
            painter->drawText(area, flags | Qt::AlignRight, shortcut);
    };
    // A disabled item is etched: a copy in the Light colour, one pixel down and to the right, goes
    // under the text proper and so has to be drawn first. A selected item leaves it out.
    if (!enabled && !selected) {
        painter->setPen(item->palette.color(QPalette::Light));
        drawTexts(textRect.translated(1, 1));
    }
    // Disabled is tested before selected, so a disabled item under the mouse keeps its disabled
    // text colour.
    painter->setPen(item->palette.color(!enabled           ? QPalette::Text
                                                : selected ? QPalette::HighlightedText
                                                           : QPalette::ButtonText));
    drawTexts(textRect);

    if (submenu) {
        QStyleOptionMenuItem arrow = *item;
        // For an item whose last column is 199 the arrow takes columns 188 to 197, just beyond the
        // text, which ended at 187.
        arrow.rect = QStyle::visualRect(item->direction, rect,
                                        QRect(rect.right() - arrowWidth + 1, rect.y(), arrowWidth - 2, rect.height()));
        // visualRect moves the rectangle to the other side but does not turn the arrow, so the
        // direction picks the element here.
        style->drawPrimitive(item->direction == Qt::RightToLeft ? QStyle::PE_IndicatorArrowLeft
                                                                : QStyle::PE_IndicatorArrowRight,
                             &arrow, painter, widget);
    }
    painter->restore();
}

// Draws a menu bar entry as its icon or, when it has none, as its text.
void drawMenuBarItem(const QStyle *style, const QStyleOptionMenuItem *item, QPainter *painter, const QWidget *widget)
{
    // A widget that has declared that it has no system background is not erased;
    // CE_MenuBarEmptyArea follows the same rule, so that entries and the space beside them match.
    if (!widget || !widget->testAttribute(Qt::WA_NoSystemBackground))
        painter->eraseRect(item->rect);
    if (!item->icon.isNull()) {
        const int iconSize = style->pixelMetric(QStyle::PM_SmallIconSize, item, widget);
        const QPixmap pixmap = item->icon.pixmap(QSize(iconSize, iconSize),
                                                 item->state & QStyle::State_Enabled ? QIcon::Normal : QIcon::Disabled);
        style->drawItemPixmap(painter, item->rect, Qt::AlignCenter, pixmap);
        // An entry with an icon shows no text.
        return;
    }
    int flags = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
    if (!style->styleHint(QStyle::SH_UnderlineShortcut, item, widget))
        flags |= Qt::TextHideMnemonic;
    style->drawItemText(painter, item->rect, flags, item->palette, item->state & QStyle::State_Enabled, item->text,
                        QPalette::ButtonText);
}

// The part of a progress bar's groove that the work done fills, in one
// solid piece of the accent colour: no segments, and the whole groove at
// the end. A bar without a range (busy, or reset) shows its groove only.
void drawProgressFill(const QStyleOptionProgressBar *bar, QPainter *painter)
{
    // Worked out in 64 bits, as a bar from a large negative minimum to a large positive maximum
    // has a range that does not fit an int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    if (range <= 0)
        return;
    // Progress below the minimum counts as nothing done and progress beyond the maximum as all of
    // it, so the fill cannot leave the groove.
    const qint64 done = qBound<qint64>(0, qint64(bar->progress) - bar->minimum, range);
    // Leaves the one-pixel edge of the groove visible around the fill.
    const QRect inner = bar->rect.adjusted(1, 1, -1, -1);
    const bool horizontal = bar->state & QStyle::State_Horizontal;
    // Multiplies before it divides, or the result would be 0 until the end. A bar 200 wide has 198
    // inside: 50 of 200 gives 198 * 50 / 200 = 49, and 200 of 200 gives exactly 198.
    const int length = int((horizontal ? inner.width() : inner.height()) * done / range);
    QRect fill = inner;
    if (horizontal) {
        // Inverting the bar and a right-to-left layout cancel each other out: the fill starts at
        // the right when just one of them holds.
        const bool fromRight = bar->invertedAppearance != (bar->direction == Qt::RightToLeft);
        fill.setWidth(length);
        if (fromRight)
            fill.moveRight(inner.right());
    } else {
        // Upwards unless inverted; bottomToTop only turns the label.
        fill.setHeight(length);
        if (!bar->invertedAppearance)
            fill.moveBottom(inner.bottom());
    }
    // With nothing done the rectangle is empty and nothing is painted. A disabled bar uses the
    // accent at half brightness.
    painter->fillRect(fill, bar->state & QStyle::State_Enabled ? accentColor : accentColor.darker(200));
}

} // namespace

// Prepares a single widget: a small size on macOS where no other was asked for, and hover tracking
// for the classes whose look depends on the mouse.
void FlatStyle::polish(QWidget *widget)
{
    QCommonStyle::polish(widget);
    // Menus keep their size, and so does a widget that was given the mini or the normal size
    // explicitly.
    if (!qobject_cast<QMenu *>(widget) && !widget->testAttribute(Qt::WA_MacMiniSize)
        && !widget->testAttribute(Qt::WA_MacNormalSize)) {
        widget->setAttribute(Qt::WA_MacSmallSize);
    }
    // WA_Hover makes Qt repaint a widget when the mouse enters or leaves it. Without it the
    // colours that depend on State_MouseOver would not follow the mouse. The names are base
    // classes: inherits() also matches their subclasses, so a push button is covered by
    // QAbstractButton.
    static const char *const hoverClasses[] = {
            "QAbstractButton",   "QMenuBar",         "QMenu", "QTabBar", "QComboBox", "QGroupBox", "QAbstractSlider",
            "QAbstractItemView", "QAbstractSpinBox",
    };
    for (const char *className : hoverClasses) {
        if (widget->inherits(className)) {
            widget->setAttribute(Qt::WA_Hover);
            break;
        }
    }
}

// The palettes build on one another: each step changes the palette the
// previous steps left, unless it starts from a new one, and hands a copy to
// the application or to a widget class.
void FlatStyle::polish(QApplication *)
{
    // Used as the factor of darker() for the dark end of the gradients in line edits, scroll bars
    // and sliders: 160 divides the brightness by 1.6.
    m_darkFactor = 160;

    // QPalette derives the remaining roles from this one colour, so roles that are not set below
    // still get matching shades.
    QPalette palette(grey41);
    palette.setColor(QPalette::All, QPalette::BrightText, accentColor);
    palette.setColor(QPalette::All, QPalette::Base, grey41);
    palette.setColor(QPalette::All, QPalette::Button, grey71);
    palette.setColor(QPalette::All, QPalette::Link, accentColor.lighter(150));
    // Colours for the Disabled group have to follow those for All, which include Disabled and
    // would overwrite them. The same order holds in the steps below.
    palette.setColor(QPalette::Disabled, QPalette::Text, grey41);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, grey71.lighter(150));
    // Setting a palette without a class name applies to all widgets and replaces class palettes
    // set earlier, so it has to come before the calls that name a class.
    QApplication::setPalette(palette);

    // Menu bars and tool bars get palettes of their own; the shared one is not changed by them.
    QApplication::setPalette(QPalette(Qt::black), "QMenuBar");
    QApplication::setPalette(QPalette(grey41), "QToolBar");

    // Goes on from the application palette for views: a lighter Window around the dark Base, and a
    // grey Highlight instead of the accent.
    palette.setColor(QPalette::All, QPalette::Window, grey71);
    palette.setColor(QPalette::All, QPalette::Base, grey41);
    palette.setColor(QPalette::All, QPalette::BrightText, accentColor);
    palette.setColor(QPalette::All, QPalette::Dark, grey24);
    palette.setColor(QPalette::All, QPalette::Highlight, grey100);
    palette.setColor(QPalette::All, QPalette::HighlightedText, white);
    palette.setColor(QPalette::Disabled, QPalette::Text, grey71);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, grey24);
    QApplication::setPalette(palette, "QListView");

    palette.setColor(QPalette::All, QPalette::Base, grey41);
    palette.setColor(QPalette::Disabled, QPalette::Text, grey71);
    // Dialogs, trees and scroll areas end up with the same colours as list views.
    for (const char *className : {"QDialog", "QTreeView", "QTreeWidget", "QScrollArea"})
        QApplication::setPalette(palette, className);

    // Menus differ from the views mainly in their Highlight, which drawMenuItem uses as the fill
    // of the selected item: the accent, at half brightness where the Disabled group is used.
    palette.setColor(QPalette::All, QPalette::Highlight, accentColor);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, accentColor.darker(200));
    palette.setColor(QPalette::Disabled, QPalette::Text, grey41);
    QApplication::setPalette(palette, "QMenu");

    // Unlike in menus, disabled text in a line edit is light, a grey of 150, on a Base of about
    // 49.
    palette.setColor(QPalette::All, QPalette::Window, grey71);
    palette.setColor(QPalette::Disabled, QPalette::Text, grey100.lighter(150));
    palette.setColor(QPalette::Disabled, QPalette::Base, grey41.lighter(120));
    QApplication::setPalette(palette, "QLineEdit");

    palette.setColor(QPalette::All, QPalette::HighlightedText, accentColor);
    QApplication::setPalette(palette, "QAbstractSpinBox");

    // For tabs these two roles are what CE_TabBarTabShape fills with: 71 for an ordinary tab, 100
    // for the selected one.
    palette.setColor(QPalette::All, QPalette::Base, grey71);
    palette.setColor(QPalette::All, QPalette::Button, grey71);
    palette.setColor(QPalette::All, QPalette::Highlight, grey100);
    // Disabled, the Button goes from 71 to about 64 and the Highlight from 100 to 50.
    darkenDisabled(palette, QPalette::Button, 110);
    darkenDisabled(palette, QPalette::Highlight, 200);
    for (const char *className : {"QHeaderView", "QTabBar", "QScrollBar"})
        QApplication::setPalette(palette, className);

    // Starts afresh, so none of the colours set for the views and line edits carry over to tool
    // buttons, sliders and tool tips.
    palette = QPalette(grey71);
    palette.setColor(QPalette::All, QPalette::Button, grey130);
    palette.setColor(QPalette::All, QPalette::ButtonText, white);
    palette.setColor(QPalette::All, QPalette::Text, Qt::white);
    palette.setColor(QPalette::All, QPalette::Highlight, accentColor);
    // The disabled Button becomes 65; drawSlider fills the handle of a disabled slider with it.
    darkenDisabled(palette, QPalette::Button, 200);
    darkenDisabled(palette, QPalette::Highlight, 200);
    QApplication::setPalette(palette, "QToolButton");
    QApplication::setPalette(palette, "QSlider");
    QToolTip::setPalette(palette);

    // Push buttons build on the tool-button palette with a darker face: 130 becomes about 108, and
    // about 76 when disabled.
    palette.setColor(QPalette::All, QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::All, QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::All, QPalette::Button, grey130.darker(120));
    palette.setColor(QPalette::All, QPalette::Window, grey130.darker(120));
    palette.setColor(QPalette::Disabled, QPalette::Button, grey130.darker(170));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, grey41);
    QApplication::setPalette(palette, "QPushButton");

    // Combo boxes keep the colours of push buttons except for WindowText.
    palette.setColor(QPalette::All, QPalette::WindowText, grey24);
    QApplication::setPalette(palette, "QComboBox");

    // Starts afresh once more for check boxes, radio buttons and group boxes. Highlight is the
    // fill of a checked indicator, see drawCheckBoxIndicator.
    palette = QPalette(grey71);
    palette.setColor(QPalette::All, QPalette::Text, Qt::white);
    palette.setColor(QPalette::All, QPalette::Button, grey130);
    palette.setColor(QPalette::All, QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::All, QPalette::Highlight, accentColor);
    palette.setColor(QPalette::All, QPalette::HighlightedText, accentColor);
    darkenDisabled(palette, QPalette::Button, 200);
    darkenDisabled(palette, QPalette::Highlight, 200);
    palette.setColor(QPalette::All, QPalette::Base, grey41);
    for (const char *className : {"QRadioButton", "QCheckBox", "QGroupBox"})
        QApplication::setPalette(palette, className);
}

// Handles the small parts that widgets and the larger controls are made of. Elements that draw
// nothing here break out of the switch on purpose, so that QCommonStyle does not draw them either.
void FlatStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    switch (element) {
    case PE_FrameFocusRect: {
        painter->save();
        painter->setBrush(Qt::NoBrush);
        QPen pen(Qt::white, 0, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
        // A cosmetic pen stays one pixel wide whatever scaling the painter has.
        pen.setCosmetic(true);
        painter->setPen(pen);
        // For a rectangle 20 wide at 0 the frame runs from column 1 to 17: one pixel free on the
        // left, two on the right. Callers that want it elsewhere have to allow for this, as
        // CE_ShapedFrame does.
        const QRect &rect = option->rect;
        // drawRect outlines one pixel beyond the rectangle's width.
        painter->drawRect(QRect(QPoint(rect.x() + 1, rect.y() + 1), QPoint(rect.right() - 2, rect.bottom() - 2))
                                  .adjusted(0, 0, -1, -1));
        painter->restore();
        break;
    }
    // Both share one method; the element then decides how dark the gradient starts.
    case PE_PanelLineEdit:
    case PE_FrameStatusBarItem:
        drawLineEditPanel(element, option, painter, widget);
        break;
    // A tab widget has no frame and a tool button no panel; of the latter just the label, and the
    // focus frame if it has one, is drawn.
    case PE_FrameTabWidget:
    case PE_PanelButtonTool:
        break;
    case PE_FrameTabBarBase:
        if (const auto *base = qstyleoption_cast<const QStyleOptionTabBarBase *>(option); base && base->version >= 2) {
            // Without State_Enabled stateColor takes Button from the Disabled group, with no
            // lightening, so the strip beside the tabs stays darker than they are and does not
            // react to the mouse.
            QStyleOption empty = *option;
            empty.state = State_None;
            // Fills just the part of the row after the last tab: with tabs up to column 149 in a
            // widget 400 wide, 250 pixels from column 150. It relies on the bar being as wide as
            // the tab widget, see SE_TabWidgetTabBar.
            const int left = base->tabBarRect.right() + 1;
            const int right = widget ? widget->rect().right() : option->rect.right();
            painter->fillRect(QRect(left, option->rect.y(), right - left + 1, option->rect.height()),
                              stateColor(&empty, false));
        } else {
            QCommonStyle::drawPrimitive(element, option, painter, widget);
        }
        break;
    case PE_PanelButtonCommand:
        drawBorderedPanel(option, painter, false);
        break;
    case PE_PanelToolBar: {
        QStyleOption panel = *option;
        // Drops State_MouseOver, among others, so that a whole tool bar does not light up when the
        // mouse crosses it.
        panel.state &= State_Enabled | State_Sunken | State_Selected;
        painter->fillRect(option->rect, stateColor(&panel, panel.state & State_Selected));
        break;
    }
    case PE_IndicatorArrowDown:
    case PE_IndicatorArrowLeft:
    case PE_IndicatorArrowRight:
    case PE_IndicatorArrowUp:
        drawArrow(element, option, painter);
        break;
    case PE_IndicatorBranch:
        drawBranchIndicator(option, painter);
        break;
    // Tool buttons get no separate panel behind their drop-down arrow; for other widgets
    // QCommonStyle draws it.
    case PE_IndicatorButtonDropDown:
        if (!qobject_cast<const QToolButton *>(widget))
            QCommonStyle::drawPrimitive(element, option, painter, widget);
        break;
    case PE_IndicatorCheckBox:
        drawCheckBoxIndicator(option, painter);
        break;
    default:
        QCommonStyle::drawPrimitive(element, option, painter, widget);
        break;
    }
}

// Frameless line edits only take their surroundings' background; framed
// ones get a dark vertical gradient with a one-pixel outline.
void FlatStyle::drawLineEditPanel(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                  const QWidget *widget) const
{
    const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
    const QWidget *parent = widget ? widget->parentWidget() : nullptr;
    // The line edit of an editable combo box goes on to the panel below even without a frame of
    // its own.
    if (frame && frame->version >= 3 && frame->lineWidth == 0 && !qobject_cast<const QComboBox *>(parent)) {
        // The line edit of a spin box lies on the spin box's own panel.
        const bool inSpinBox
                = qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(parent);
        // Without a widget the option's own palette has to do. Otherwise the parent's Window brush
        // is used, so that the edit blends in; a widget without a parent is left unpainted, and so
        // is the edit in a spin box, whose panel would be covered.
        if (!widget)
            painter->fillRect(option->rect, option->palette.window());
        else if (parent && !(element == PE_PanelLineEdit && inSpinBox))
            painter->fillRect(option->rect, parent->palette().window());
        return;
    }

    // With a Button grey of 71 a line edit runs from about 47 at the top to about 30 at the
    // bottom; a status-bar item starts at about 64.
    QColor top = option->palette.color(QPalette::Button).darker(element == PE_PanelLineEdit ? 150 : 110);
    QColor bottom = top.darker(m_darkFactor);
    // Read-only is tested first, so a field that is both read-only and disabled gets the stronger
    // lightening. Both ends change by the same factor, which keeps the gradient's contrast.
    if (option->state & State_ReadOnly) {
        top = top.lighter(150);
        bottom = bottom.lighter(150);
    } else if (!(option->state & State_Enabled)) {
        top = top.lighter(110);
        bottom = bottom.lighter(110);
    }

    painter->save();
    painter->setPen(Qt::NoPen);
    const QRect rect = option->rect.adjusted(0, 0, -1, -1);
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter->fillRect(rect, gradient);
    painter->setPen(option->palette.color(QPalette::Shadow));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect);
    painter->restore();
}

// Draws whole controls, or the layers of one, from the helpers above. The menu helpers get proxy()
// rather than this, so that a wrapping style also sees the calls they make.
void FlatStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                            const QWidget *widget) const
{
    switch (element) {
    case CE_ProgressBarGroove:
        // A flat groove in the style's darkest grey, edged like a panel.
        painter->save();
        painter->setPen(option->palette.color(QPalette::Shadow));
        painter->setBrush(option->state & State_Enabled ? grey24 : grey24.lighter(150));
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
        break;
    case CE_ShapedFrame:
        QCommonStyle::drawControl(element, option, painter, widget);
        // A view that the keys act on (a text, a tree) shows it: its edge
        // becomes the focus frame, the inside being the view's own.
        if ((option->state & State_HasFocus) && qobject_cast<const QAbstractScrollArea *>(widget)) {
            QStyleOptionFocusRect focus;
            // Copies the part that all options share, such as state and palette; the rectangle is
            // replaced next.
            focus.QStyleOption::operator=(*option);
            // Makes up for the inset of the focus primitive: a frame from 0 to 19 becomes -1 to
            // 21, and the focus line then runs from 0 to 19, exactly on the frame's edge.
            focus.rect = option->rect.adjusted(-1, -1, 2, 2);
            proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
        }
        break;
    // With an option of another type nothing is filled, and the groove drawn before it stays
    // visible.
    case CE_ProgressBarContents:
        if (const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option))
            drawProgressFill(bar, painter);
        break;
    case CE_PushButtonBevel: {
        painter->save();
        // A bevel with State_Selected takes Highlight as its fill; pressing and hovering then
        // lighten whichever colour was chosen.
        painter->fillRect(option->rect, stateColor(option, option->state & State_Selected));
        painter->setPen(Qt::black);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
        break;
    }
    case CE_TabBarTabShape:
        if (const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option); tab && tab->version >= 3) {
            QStyleOptionTab shape = *tab;
            if (shape.state & State_Selected) {
                // The selected tab is told apart by its Highlight fill; State_Sunken would lighten
                // that by half as well, from 100 to 150.
                shape.state &= ~State_Sunken;
                shape.state |= State_On;
            }
            painter->fillRect(shape.rect, stateColor(&shape, shape.state & State_Selected));
        } else {
            QCommonStyle::drawControl(element, option, painter, widget);
        }
        break;
    case CE_MenuItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option))
            drawMenuItem(proxy(), item, painter, widget);
        break;
    case CE_MenuBarItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option))
            drawMenuBarItem(proxy(), item, painter, widget);
        break;
    case CE_MenuBarEmptyArea:
        if (!widget || !widget->testAttribute(Qt::WA_NoSystemBackground))
            painter->eraseRect(option->rect);
        break;
    case CE_HeaderSection: {
        painter->save();
        // A pressed section changes twice: it takes Highlight instead of Button, and stateColor
        // lightens that because of the same flag.
        painter->fillRect(option->rect, stateColor(option, option->state & State_Sunken));
        painter->setPen(option->palette.color(QPalette::Shadow));
        // Just the right edge gets a line, so there is one line between two sections and not a
        // double one.
        painter->drawLine(option->rect.topRight(), option->rect.bottomRight());
        painter->restore();
        break;
    }
    case CE_DockWidgetTitle:
        if (const auto *title = qstyleoption_cast<const QStyleOptionDockWidget *>(option)) {
            QStyleOption fill = *option;
            // Keeps the title bar from lighting up under the mouse, as it is not a button.
            fill.state &= ~State_MouseOver;
            painter->fillRect(option->rect, stateColor(&fill, fill.state & State_Selected));
            const QRect textRect = option->rect.adjusted(4, 0, -4, 0);
            // The text is shortened to the width that the margins of four pixels leave, with an
            // ellipsis at its end.
            const QString text = option->fontMetrics.elidedText(title->title, Qt::ElideRight, textRect.width());
            proxy()->drawItemText(painter, textRect, Qt::AlignLeft | Qt::AlignVCenter, option->palette,
                                  option->state & State_Enabled, text, QPalette::WindowText);
        }
        break;
    case CE_ToolBar:
        proxy()->drawPrimitive(PE_PanelToolBar, option, painter, widget);
        break;
    default:
        QCommonStyle::drawControl(element, option, painter, widget);
        break;
    }
}

// Changes the places of three kinds of parts and leaves the others to QCommonStyle, as well as the
// tab parts when the option is not a tab-widget frame of version 2 or later.
QRect FlatStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    const auto *tabFrame = qstyleoption_cast<const QStyleOptionTabWidgetFrame *>(option);
    const bool newTabFrame = tabFrame && tabFrame->version >= 2;
    switch (element) {
    // The whole button; the focus primitive itself moves the dotted line inwards.
    case SE_PushButtonFocusRect:
        return option->rect;
    case SE_TabWidgetTabBar:
        if (newTabFrame) {
            // The bar runs the full width so that its base fills the rest of
            // the row beside the tabs.
            QRect rect = QCommonStyle::subElementRect(element, option, widget);
            // The order matters: setLeft keeps the right edge and so changes the width, which
            // setWidth then puts right.
            rect.setLeft(0);
            rect.setWidth(widget ? widget->width() : option->rect.width());
            return rect;
        }
        break;
    case SE_TabWidgetTabPane:
    case SE_TabWidgetTabContents:
        if (newTabFrame) {
            QRect rect = option->rect;
            // The page starts directly under the tab bar, without the overlap that a raised tab
            // would need: with a bar 30 high, at row 30. The zero tab metrics in pixelMetric
            // belong to this.
            rect.setTop(tabFrame->tabBarSize.height());
            return rect;
        }
        break;
    default:
        break;
    }
    return QCommonStyle::subElementRect(element, option, widget);
}

// Draws controls made of several parts. The places of the parts come from subControlRect through
// proxy(), so that painting and mouse handling can work from the same rectangles.
void FlatStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                   const QWidget *widget) const
{
    switch (control) {
    case CC_SpinBox:
        if (const auto *spinBox = qstyleoption_cast<const QStyleOptionSpinBox *>(option))
            drawSpinBox(spinBox, painter, widget);
        break;
    case CC_ComboBox:
        if (const auto *comboBox = qstyleoption_cast<const QStyleOptionComboBox *>(option)) {
            drawBorderedPanel(comboBox, painter, false);
            const QRect arrowRect = proxy()->subControlRect(control, comboBox, SC_ComboBoxArrow, widget);
            painter->save();
            painter->setPen(comboBox->palette.color(QPalette::Shadow));
            // A line at the left edge of the arrow's part sets it off from the text.
            painter->drawLine(arrowRect.topLeft(), arrowRect.bottomLeft());
            painter->restore();
            // The copy keeps the combo box's state, so the arrow takes the accent colour when the
            // mouse is anywhere over the box.
            QStyleOption arrow = *comboBox;
            arrow.rect = arrowRect;
            proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
            // Keyboard users need to see where the focus is.
            if ((comboBox->state & State_HasFocus) && !comboBox->editable) {
                QStyleOptionFocusRect focus;
                focus.QStyleOption::operator=(*comboBox);
                focus.rect = proxy()->subControlRect(control, comboBox, SC_ComboBoxEditField, widget);
                proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
            }
        }
        break;
    case CC_ScrollBar:
        if (const auto *scrollBar = qstyleoption_cast<const QStyleOptionSlider *>(option))
            drawScrollBar(scrollBar, painter, widget);
        break;
    case CC_Slider:
        if (const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option))
            drawSlider(slider, painter, widget);
        break;
    case CC_ToolButton:
        if (const auto *toolButton = qstyleoption_cast<const QStyleOptionToolButton *>(option)) {
            if (toolButton->state & State_HasFocus) {
                QStyleOptionFocusRect focus;
                focus.QStyleOption::operator=(*toolButton);
                focus.rect = toolButton->rect.adjusted(3, 3, -3, -3);
                // With a separate menu part the frame ends before it: PM_MenuButtonIndicator, 16
                // here, comes off the right side.
                if (toolButton->features & QStyleOptionToolButton::MenuButtonPopup)
                    focus.rect.adjust(0, 0, -proxy()->pixelMetric(PM_MenuButtonIndicator, toolButton, widget), 0);
                proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
            }
            QStyleOptionToolButton label = *toolButton;
            // An auto-raise button looks raised just while it is enabled and under the mouse.
            if ((label.state & State_AutoRaise)
                && !((label.state & State_Enabled) && (label.state & State_MouseOver))) {
                label.state &= ~State_Raised;
            }
            // When the menu part is the one pressed, the label of the main part must not look
            // pressed.
            if (!(toolButton->activeSubControls & SC_ToolButton))
                label.state &= ~State_Sunken;
            label.rect = proxy()->subControlRect(control, toolButton, SC_ToolButton, widget);
            proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);
        }
        break;
    default:
        QCommonStyle::drawComplexControl(control, option, painter, widget);
        break;
    }
}

// Draws the panel shared with line edits, then the two step buttons over it, each with its own
// copy of the option, so that the state of one does not carry over to the other.
void FlatStyle::drawSpinBox(const QStyleOptionSpinBox *option, QPainter *painter, const QWidget *widget) const
{
    // A spin-box option is not a frame option, so the panel method skips its frameless branch and
    // paints the gradient.
    if (option->frame && (option->subControls & SC_SpinBoxFrame))
        drawLineEditPanel(PE_PanelLineEdit, option, painter, widget);

    const bool plusMinus = option->buttonSymbols == QAbstractSpinBox::PlusMinus;
    const struct
    {
        SubControl subControl;
        QAbstractSpinBox::StepEnabledFlag step;
        PrimitiveElement element;
    } buttons[] = {
            {SC_SpinBoxUp, QAbstractSpinBox::StepUpEnabled, plusMinus ? PE_IndicatorSpinPlus : PE_IndicatorSpinUp},
            {SC_SpinBoxDown, QAbstractSpinBox::StepDownEnabled,
             plusMinus ? PE_IndicatorSpinMinus : PE_IndicatorSpinDown},
    };
    for (const auto &button : buttons) {
        if (!(option->subControls & button.subControl))
            continue;
        QStyleOptionSpinBox copy = *option;
        copy.rect = proxy()->subControlRect(CC_SpinBox, option, button.subControl, widget);
        // A spin box without room for its buttons gives an empty rectangle here.
        if (copy.rect.isEmpty())
            continue;
        // Narrows the button so that the sign does not touch its sides: 16 pixels become 9.
        copy.rect.adjust(3, 0, -4, 0);
        // A button that cannot step further, as at the maximum, looks disabled even though the
        // spin box is enabled.
        if (!(option->stepEnabled & button.step)) {
            copy.palette.setCurrentColorGroup(QPalette::Disabled);
            copy.state &= ~State_Enabled;
        } else if ((option->activeSubControls & button.subControl) && (option->state & State_Sunken)) {
            copy.state |= State_Sunken | State_On;
            // A pressed button shows by its accent-coloured sign; there is no bevel around it that
            // could sink.
            copy.palette.setColor(QPalette::ButtonText, accentColor);
        } else {
            copy.state |= State_Raised;
            copy.state &= ~State_Sunken;
        }
        QCommonStyle::drawPrimitive(button.element, &copy, painter, widget);
    }
}

// Paints from back to front: background, line buttons, groove and the slider last, as the slider
// lies on the groove. The Shadow pen and the empty brush set at the start serve for the outlines
// throughout.
void FlatStyle::drawScrollBar(const QStyleOptionSlider *option, QPainter *painter, const QWidget *widget) const
{
    const bool horizontal = option->orientation == Qt::Horizontal;
    painter->save();
    painter->fillRect(option->rect, option->palette.color(QPalette::Button));
    painter->setPen(option->palette.color(QPalette::Shadow));
    painter->setBrush(Qt::NoBrush);

    const struct
    {
        SubControl subControl;
        PrimitiveElement arrow;
    } lineButtons[] = {
            {SC_ScrollBarSubLine, horizontal ? PE_IndicatorArrowLeft : PE_IndicatorArrowUp},
            {SC_ScrollBarAddLine, horizontal ? PE_IndicatorArrowRight : PE_IndicatorArrowDown},
    };
    for (const auto &button : lineButtons) {
        const QRect rect = proxy()->subControlRect(CC_ScrollBar, option, button.subControl, widget);
        // A part with no rectangle is not in this scroll bar.
        if (rect.isEmpty())
            continue;
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        QStyleOption arrow = *option;
        arrow.rect = rect;
        // Only the line button under the mouse lights up.
        if (!(option->activeSubControls & button.subControl))
            arrow.state &= ~State_MouseOver;
        proxy()->drawPrimitive(button.arrow, &arrow, painter, widget);
    }

    const QRect groove = proxy()->subControlRect(CC_ScrollBar, option, SC_ScrollBarGroove, widget);
    if (!groove.isEmpty()) {
        const QColor colour = option->palette.color(QPalette::Button).darker(150);
        // The gradient runs across the bar, from top to bottom when it is horizontal and from left
        // to right when it is vertical. With a Button grey of 71 it goes from about 30 to about
        // 47.
        QLinearGradient gradient(groove.topLeft(), horizontal ? groove.bottomLeft() : groove.topRight());
        gradient.setColorAt(0, colour.darker(m_darkFactor));
        gradient.setColorAt(1, colour);
        painter->fillRect(groove, gradient);
        painter->drawRect(groove.adjusted(0, 0, -1, -1));
    }

    const QRect slider = proxy()->subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget);
    if (!slider.isEmpty()) {
        const bool active = option->activeSubControls & SC_ScrollBarSlider;
        QStyleOption handle = *option;
        // The state describes the scroll bar as a whole. Without clearing these flags the slider
        // would light up while a line button is pressed or the mouse is over the groove.
        if (!active)
            handle.state &= ~(State_Sunken | State_MouseOver);
        painter->fillRect(slider, stateColor(&handle, active));
        painter->drawRect(slider.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

// Draws the groove and then the handle over it, each just when the option asks for it.
void FlatStyle::drawSlider(const QStyleOptionSlider *option, QPainter *painter, const QWidget *widget) const
{
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(option->palette.color(QPalette::Shadow));
    if (option->subControls & SC_SliderGroove) {
        const QRect groove = proxy()->subControlRect(CC_Slider, option, SC_SliderGroove, widget);
        const bool active = option->activeSubControls & SC_SliderGroove;
        const QColor colour = option->palette.color(active ? QPalette::Highlight : QPalette::Button).darker(150);
        QLinearGradient gradient(groove.topLeft(), groove.bottomLeft());
        // With the slider palette's Button of 130 the groove goes from about 42 at the top to
        // about 67 at the bottom.
        gradient.setColorAt(0, colour.darker(m_darkFactor).darker(130));
        gradient.setColorAt(1, colour.darker(130));
        painter->fillRect(groove, gradient);
        painter->drawRect(groove.adjusted(0, 0, -1, -1));
    }
    if (option->subControls & SC_SliderHandle) {
        const QRect handle = proxy()->subControlRect(CC_Slider, option, SC_SliderHandle, widget);
        // An enabled handle takes the accent through Highlight; a disabled one falls back to the
        // Disabled Button grey.
        painter->fillRect(handle, stateColor(option, option->state & State_Enabled));
        painter->drawRect(handle.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

// Places the slider's handle; other parts come from QCommonStyle. drawSlider asks for the handle
// here through proxy(), so drawing follows any change to this rectangle.
QRect FlatStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                                const QWidget *widget) const
{
    if (control == CC_Slider && subControl == SC_SliderHandle) {
        if (const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            const bool horizontal = slider->orientation == Qt::Horizontal;
            const int length = proxy()->pixelMetric(PM_SliderLength, slider, widget);
            const int thickness = proxy()->pixelMetric(PM_SliderControlThickness, slider, widget);
            const int span = horizontal ? slider->rect.width() : slider->rect.height();
            // The handle's near edge can move over the length that is left beside the handle. For
            // a slider 200 long with a handle of 24 that is 176, so the value 25 in 0 to 100 puts
            // it at 44. With upsideDown the position counts from the other end.
            const int position = sliderPositionFromValue(slider->minimum, slider->maximum, slider->sliderPosition,
                                                         span - length, slider->upsideDown);
            const QRect &rect = slider->rect;
            const QRect handle = horizontal ? QRect(rect.x() + position, rect.y(), length, thickness)
                                            : QRect(rect.x(), rect.y() + position, thickness, length);
            return visualRect(slider->direction, rect, handle);
        }
    }
    return QCommonStyle::subControlRect(control, option, subControl, widget);
}

// Gives the fixed sizes that the drawing code and Qt's own layouts build on. A metric without a
// case comes from QCommonStyle.
int FlatStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    // Flat buttons and tabs need no margin for a bevel, no shift of the label while pressed, and
    // no overlap between tabs and page. The room around a button's text is added in
    // sizeFromContents instead.
    case PM_ButtonMargin:
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
    case PM_TabBarTabOverlap:
    case PM_TabBarBaseHeight:
    case PM_TabBarBaseOverlap:
    case PM_TabBarTabShiftHorizontal:
    case PM_TabBarTabShiftVertical:
        return 0;
    // One pixel, as wide as the outlines that the panels are drawn with.
    case PM_DefaultFrameWidth:
    case PM_ComboBoxFrameWidth:
    case PM_MenuPanelWidth:
        return 1;
    case PM_ToolBarItemMargin:
        return 2;
    // An indicator of 16 gives drawCheckMark a unit of 1, and the menu part of a tool button is as
    // wide as what its focus frame leaves free.
    case PM_MenuButtonIndicator:
    case PM_ScrollBarExtent:
    case PM_SliderThickness:
    case PM_SliderControlThickness:
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        return 16;
    case PM_ToolBarExtensionExtent:
        return 20;
    // The same length serves as the handle of a slider and as the smallest slider of a scroll bar,
    // so that it can still be grabbed in a very long document.
    case PM_ScrollBarSliderMin:
    case PM_SliderLength:
    case PM_TabBarTabHSpace:
    case PM_DialogButtonsButtonHeight:
        return 24;
    case PM_ToolBarIconSize:
    case PM_SmallIconSize:
    case PM_ButtonIconSize:
        return 28;
    case PM_LargeIconSize:
    case PM_MessageBoxIconSize:
        return 36;
    case PM_DialogButtonsButtonWidth:
        return 80;
    // Turns off the snapping back of a scroll bar's slider when the mouse strays too far from it
    // during a drag.
    case PM_MaximumDragDistance:
        return -1;
    case PM_SliderSpaceAvailable:
        if (const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            const int span = slider->orientation == Qt::Horizontal ? slider->rect.width() : slider->rect.height();
            // For a slider 200 long this is 200 - 2 - 24 = 174.
            return span - 2 - proxy()->pixelMetric(PM_SliderLength, slider, widget);
        }
        break;
    default:
        break;
    }
    return QCommonStyle::pixelMetric(metric, option, widget);
}

// Adds the room that the flat drawing needs to the size of the contents, mostly on top of what
// QCommonStyle works out.
QSize FlatStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                                  const QWidget *widget) const
{
    switch (type) {
    case CT_PushButton: {
        QSize size = QCommonStyle::sizeFromContents(type, option, contentsSize, widget) + QSize(8, 5);
        // Without a button margin an "OK" would shrink to its text; the
        // buttons of a dialog keep the dialog-button size at least.
        if (widget && qobject_cast<const QDialogButtonBox *>(widget->parentWidget())) {
            // expandedTo raises each side separately, so a button with a longer text keeps its
            // width and still gets the height.
            size = size.expandedTo(QSize(proxy()->pixelMetric(PM_DialogButtonsButtonWidth, option, widget),
                                         proxy()->pixelMetric(PM_DialogButtonsButtonHeight, option, widget)));
        }
        return size;
    }
    // No frame is drawn around a tool button, so none is added.
    case CT_ToolButton:
        return contentsSize;
    case CT_ComboBox:
        return QCommonStyle::sizeFromContents(type, option, contentsSize, widget) + QSize(0, 4);
    case CT_MenuItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            QSize size = QCommonStyle::sizeFromContents(type, option, contentsSize, widget);
            // Room for the column that drawMenuItem puts before the text, with the same lower
            // bound. An item of 100 becomes 120 in a menu without icons, and 124 when it opens a
            // submenu.
            size.rwidth() += std::max(item->maxIconWidth, 20);
            if (item->menuItemType == QStyleOptionMenuItem::SubMenu)
                size.rwidth() += 4;
            return size;
        }
        break;
    case CT_MenuBarItem:
        return QCommonStyle::sizeFromContents(type, option, contentsSize, widget) + QSize(8, 0);
    case CT_LineEdit:
        // One pixel each for the outline at the top and at the bottom.
        return contentsSize + QSize(0, 2);
    default:
        break;
    }
    return QCommonStyle::sizeFromContents(type, option, contentsSize, widget);
}

// Settles a few choices of behaviour and leaves the rest to QCommonStyle.
int FlatStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                         QStyleHintReturn *returnData) const
{
    switch (hint) {
    // No etching of disabled text by the base style, and menus open without a delay.
    case SH_EtchDisabledText:
    case SH_Menu_SubMenuPopupDelay:
    case SH_ToolButton_PopupDelay:
        return 0;
    case SH_TabBar_Alignment:
        return Qt::AlignLeft;
    case SH_Menu_MouseTracking:
    case SH_MenuBar_MouseTracking:
        return 1;
    // A left click on the groove moves the handle straight there; the middle button moves it by a
    // page.
    case SH_Slider_AbsoluteSetButtons:
        return Qt::LeftButton;
    case SH_Slider_PageSetButtons:
        return Qt::MiddleButton;
    case SH_DialogButtonBox_ButtonsHaveIcons:
        // The platform theme of some desktops asks for icons on dialog
        // buttons, which the compact flat buttons are not made for.
        return 0;
    default:
        break;
    }
    return QCommonStyle::styleHint(hint, option, widget, returnData);
}

// Returns the style's own pictures for the four message-box icons, whatever the option and widget
// are; other icons come from QCommonStyle.
QIcon FlatStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    // Built once for the life of the process; the static's guarded
    // initialisation also keeps two first calls from building them twice.
    struct MessageBoxIcons
    {
        MessageBoxIcons()
        {
            // The templates live in this library; registering them here pulls
            // them into every program that links it.
            Q_INIT_RESOURCE(style);
            // The names are resource paths, so the registration above has to come first for them
            // to be found.
            information = generateIcon(QStringLiteral(":sinfo_32"));
            warning = generateIcon(QStringLiteral(":cancl_32"));
            critical = generateIcon(QStringLiteral(":stop_32"));
            question = generateIcon(QStringLiteral(":help_32"));
        }
        QIcon information;
        QIcon warning;
        QIcon critical;
        QIcon question;
    };

    switch (standardIcon) {
    case SP_MessageBoxInformation:
    case SP_MessageBoxWarning:
    case SP_MessageBoxCritical:
    case SP_MessageBoxQuestion: {
        // Built at the first request for any of the four, not at program start; a program that
        // shows no message box does not pay for it.
        static const MessageBoxIcons icons;
        if (standardIcon == SP_MessageBoxInformation)
            return icons.information;
        if (standardIcon == SP_MessageBoxWarning)
            return icons.warning;
        if (standardIcon == SP_MessageBoxCritical)
            return icons.critical;
        return icons.question;
    }
    default:
        break;
    }
    return QCommonStyle::standardIcon(standardIcon, option, widget);
}
