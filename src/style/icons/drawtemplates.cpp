// Draws the four message-box icon templates (information, warning, critical,
// question) at 32 and 64 pixels. Only their alpha channel matters: the style
// colours them itself. Run once after changing a drawing and commit the PNGs:
//   QT_QPA_PLATFORM=offscreen draw_icon_templates src/style/icons
#include <cstdio>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

// Every shape is drawn in a 32-unit square; the 64-pixel image scales it.
using Drawing = void (*)(QPainter &);

// Makes all later drawing erase to transparent, whatever its colour; pen and brush still decide
// the area. Call it after the solid shape, as the mode stays set on the painter.
void cutOut(QPainter &painter)
{
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
}

void drawInformation(QPainter &painter)
{
    painter.drawEllipse(QRectF(1, 1, 30, 30));
    cutOut(painter);
    painter.drawEllipse(QRectF(13.5, 6.5, 5, 5));
    painter.drawRoundedRect(QRectF(13.75, 13, 4.5, 13), 1, 1);
}

void drawWarning(QPainter &painter)
{
    QPainterPath triangle;
    triangle.moveTo(16, 2.5);
    triangle.lineTo(30.5, 28.5);
    triangle.lineTo(1.5, 28.5);
    triangle.closeSubpath();
    // The pen adds 1.5 units around the triangle and rounds its corners, so the shape reaches from
    // 0 to 32 across and from 1 to 30 down.
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(triangle);
    cutOut(painter);
    // With the pen left on, the erased bar and dot would also grow by 1.5 units on each side.
    painter.setPen(Qt::NoPen);
    QPainterPath bar;
    bar.moveTo(14, 11);
    bar.lineTo(18, 11);
    bar.lineTo(17.2, 21);
    bar.lineTo(14.8, 21);
    bar.closeSubpath();
    painter.drawPath(bar);
    painter.drawEllipse(QRectF(14, 22.5, 4, 4));
}

void drawCritical(QPainter &painter)
{
    QPolygonF octagon;
    const qreal near = 1, cut = 10, far = 31;
    // Clockwise from the top left: (10, 1), (22, 1), (31, 10) and so on; drawPolygon closes the
    // last edge itself.
    octagon << QPointF(cut, near) << QPointF(32 - cut, near) << QPointF(far, cut) << QPointF(far, 32 - cut)
            << QPointF(32 - cut, far) << QPointF(cut, far) << QPointF(near, 32 - cut) << QPointF(near, cut);
    painter.drawPolygon(octagon);
    cutOut(painter);
    // The round caps lengthen the strokes by 2 units, so the cross spans about 8.5 to 23.5.
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(10.5, 10.5), QPointF(21.5, 21.5));
    painter.drawLine(QPointF(21.5, 10.5), QPointF(10.5, 21.5));
}

void drawQuestion(QPainter &painter)
{
    painter.drawEllipse(QRectF(1, 1, 30, 30));
    cutOut(painter);
    painter.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // An open path is filled as if closed, so a brush would erase the inside of the hook too.
    painter.setBrush(Qt::NoBrush);
    QPainterPath hook;
    hook.moveTo(11.5, 12);
    // Starts at the left of the circle and runs 240 degrees clockwise over the top, ending at the
    // lower right near (18.25, 14.9), where the curve leads into the stem.
    hook.arcTo(QRectF(11.5, 6.5, 9, 9), 180, -240);
    hook.quadTo(QPointF(16, 16), QPointF(16, 19));
    painter.drawPath(hook);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // The stem's cap ends at 20.75, which leaves a solid gap above the dot.
    painter.drawEllipse(QRectF(14, 22, 4, 4));
}

bool writeTemplate(const QDir &folder, const QString &name, Drawing draw)
{
    for (int scale : {1, 2}) {
        QImage image(32 * scale, 32 * scale, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // A fresh painter per image, so the erasing mode of one drawing doesn't carry over into
        // the next.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        // The drawings rely on this start: no outline and a solid fill.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        draw(painter);
        // Painting has to be finished before the image is saved.
        painter.end();
        // Qt takes the @2x suffix as the variant for a device pixel ratio of 2.
        const QString fileName = folder.filePath(name + (scale == 2 ? "@2x.png" : ".png"));
        if (!image.save(fileName)) {
            fprintf(stderr, "cannot write %s\n", qPrintable(fileName));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    // Read after the application object is built, which removes Qt's own options from argc and
    // argv.
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    // Stops at the first failure; templates already written stay in the folder.
    const bool written = writeTemplate(folder, "sinfo_32", drawInformation)
            && writeTemplate(folder, "cancl_32", drawWarning) && writeTemplate(folder, "stop_32", drawCritical)
            && writeTemplate(folder, "help_32", drawQuestion);
    return written ? 0 : 1;
}
