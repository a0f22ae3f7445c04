/*
 * Sets the icon beside a title label that takes the spare width, and paints the panel and rule
 * behind them.
 */
#include "headerwidget.h"

#include <QBoxLayout>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

HeaderWidget::HeaderWidget(const QString &iconPath, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(16);

    // A missing or unreadable icon leaves the label empty; the header works
    // without it.
    auto *iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("headerIcon"));
    iconLabel->setPixmap(QPixmap(iconPath));
    layout->addWidget(iconLabel, 0);

    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("headerTitle"));
    // Two points above the widget's own font: 9 becomes 11. For a font set in pixels pointSize()
    // is -1, so this gives 1 until the pixel size replaces it.
    QFont titleFont(font().family(), font().pointSize() + 2, QFont::Bold, false);
    // A font given in pixels has no point size: grow it in pixels instead.
    if (font().pointSize() <= 0)
        titleFont.setPixelSize(font().pixelSize() + 2);
    m_titleLabel->setFont(titleFont);
    layout->addWidget(m_titleLabel, 100, Qt::AlignLeft | Qt::AlignVCenter);
}

QString HeaderWidget::title() const
{
    return m_titleLabel->text();
}

void HeaderWidget::setTitle(const QString &title)
{
    m_titleLabel->setText(title);
    // Fits the label to the new text at once, without waiting for the layout's next pass.
    m_titleLabel->resize(m_titleLabel->sizeHint());
}

void HeaderWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelToolBar, &option, &painter, this);

    painter.setPen(Qt::black);
    // Rows count from 0: a band 40 high ends at row 39. Drawn after the panel, which would
    // otherwise cover it.
    painter.drawLine(0, height() - 1, width(), height() - 1);
}
