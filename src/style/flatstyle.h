#pragma once

#include <QCommonStyle>

class QStyleOptionSlider;
class QStyleOptionSpinBox;

// The application's own dark, flat look: palettes per widget class, flat
// fills in a state-dependent colour with one-pixel borders, thin chevron
// arrows, a white dotted focus frame, compact metrics and message-box icons
// generated from our own templates. Everything else is QCommonStyle's.
class FlatStyle : public QCommonStyle
{
    Q_OBJECT

public:
    FlatStyle() = default;

    using QCommonStyle::polish;
    void polish(QWidget *widget) override;
    void polish(QApplication *application) override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option,
                         const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                           const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

    int darkFactor() const { return m_darkFactor; }

private:
    void drawLineEditPanel(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                           const QWidget *widget) const;
    void drawScrollBar(const QStyleOptionSlider *option, QPainter *painter, const QWidget *widget) const;
    void drawSlider(const QStyleOptionSlider *option, QPainter *painter, const QWidget *widget) const;
    void drawSpinBox(const QStyleOptionSpinBox *option, QPainter *painter, const QWidget *widget) const;

    // The factor of QColor::darker for the darker end of gradients; set
    // again when the application is polished.
    int m_darkFactor = 160;
};
