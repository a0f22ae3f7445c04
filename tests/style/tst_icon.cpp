/*
 * Checks the pixmaps that generateIcon builds from template images, pixel by pixel. The first slot
 * writes small PNG templates into a temporary folder, and the later slots pass their paths to
 * generateIcon, so that folder must live as long as the test object. A template of 32 pixels is
 * expected in a 36-pixel icon with a transparent margin of 2, and both double with a "@2x"
 * template. The scale factor set in main before the application starts is what makes Qt pick those
 * larger images.
 */
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>

#include "style/icon.h"

namespace {

// Pixels are compared premultiplied, so half-transparent white reads as equal numbers, such as
// (126, 126, 126, 126), and a fully transparent pixel is plain 0.
QImage rawImage(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Whether every pixel closer than margin to an edge is fully transparent.
bool borderIsTransparent(const QImage &image, int margin)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // With a margin of 2 in 36 pixels, columns 0, 1, 34 and 35 count as border. A margin
            // of half the size covers the whole image.
            const bool inBorder
                    = x < margin || y < margin || x >= image.width() - margin || y >= image.height() - margin;
            if (inBorder && image.pixel(x, y) != 0)
                return false;
        }
    }
    return true;
}

// Each channel may be off by one, which leaves room for rounding in the blending.
bool channelsNear(QRgb actual, QRgb expected)
{
    return qAbs(qRed(actual) - qRed(expected)) <= 1 && qAbs(qGreen(actual) - qGreen(expected)) <= 1
            && qAbs(qBlue(actual) - qBlue(expected)) <= 1 && qAbs(qAlpha(actual) - qAlpha(expected)) <= 1;
}

QString describe(QRgb pixel)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel)).arg(qAlpha(pixel));
}

// The Selected mode is not in this list, so the loops over it say nothing about that mode.
const QPair<QIcon::Mode, QIcon::State> allVariants[] = {
        {QIcon::Disabled, QIcon::Off}, {QIcon::Disabled, QIcon::On}, {QIcon::Normal, QIcon::Off},
        {QIcon::Normal, QIcon::On},    {QIcon::Active, QIcon::Off},  {QIcon::Active, QIcon::On},
};

} // namespace

class tst_Icon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void variants_data();
    void variants();
    void edgeBlendsShadowAndColour();
    void doubleDensityTemplate();
    void ownTemplatesHaveBothSizes_data();
    void ownTemplatesHaveBothSizes();
    void transparentTemplate();
    void missingTemplate();

private:
    // Returns the path of the saved square, or an empty string when saving fails, which the caller
    // has to check.
    QString writeTemplate(const QString &name, int size, const QColor &fill);

    QTemporaryDir m_dir;
    QString m_shape;
    // Path of the 32-pixel image. Its 64-pixel twin lies beside it under the "@2x" name, where Qt
    // looks for it.
    QString m_doubleDensity;
    QString m_transparent;
};

QString tst_Icon::writeTemplate(const QString &name, int size, const QColor &fill)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(fill);
    const QString path = m_dir.filePath(name);
    return image.save(path) ? path : QString();
}

void tst_Icon::initTestCase()
{
    // Registers the resources named "style", which the ":" paths further down need. Resources
    // linked in from a static library are not registered without this.
    Q_INIT_RESOURCE(style);
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    // The double-density expectations hold only at this ratio. A failure in this slot keeps the
    // other tests from running.
    QCOMPARE(qGuiApp->devicePixelRatio(), 2.0);

    // An opaque square with one half-transparent pixel at (5, 5).
    QImage shape(32, 32, QImage::Format_ARGB32);
    shape.fill(Qt::white);
    shape.setPixel(5, 5, qRgba(255, 255, 255, 128));
    m_shape = m_dir.filePath(QStringLiteral("shape.png"));
    QVERIFY(shape.save(m_shape));

    m_doubleDensity = writeTemplate(QStringLiteral("square.png"), 32, Qt::white);
    // The path of the larger image is not kept, since it is found through the name of the smaller
    // one.
    QVERIFY(!writeTemplate(QStringLiteral("square@2x.png"), 64, Qt::white).isEmpty());
    QVERIFY(!m_doubleDensity.isEmpty());
    m_transparent = writeTemplate(QStringLiteral("clear.png"), 32, Qt::transparent);
    QVERIFY(!m_transparent.isEmpty());
}

void tst_Icon::variants_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("state");
    QTest::addColumn<QRgb>("opaquePixel");

    // White times gain times 0.33 (and the opacity); the tint, about
    // (134, 189, 225), times 2.5 × 0.33 = 0.825 or 4 × 0.33 = 1.32 up to 255.
    QTest::newRow("disabled off faint") << int(QIcon::Disabled) << int(QIcon::Off) << qRgba(42, 42, 42, 42);
    QTest::newRow("disabled on faint") << int(QIcon::Disabled) << int(QIcon::On) << qRgba(42, 42, 42, 42);
    // Worked out: 255 × 0.33 × 1.5 = 126, where disabled has 255 × 0.33 × 0.5 = 42.
    QTest::newRow("normal off grey-white") << int(QIcon::Normal) << int(QIcon::Off) << qRgba(126, 126, 126, 126);
    QTest::newRow("normal on light blue") << int(QIcon::Normal) << int(QIcon::On) << qRgba(111, 156, 186, 210);
    QTest::newRow("active off brighter") << int(QIcon::Active) << int(QIcon::Off) << qRgba(210, 210, 210, 210);
    // The tint's blue gives 225 × 1.32 = 297 and is capped at 255, while red gives 134 × 1.32 =
    // 177.
    QTest::newRow("active on full") << int(QIcon::Active) << int(QIcon::On) << qRgba(177, 249, 255, 255);
}

void tst_Icon::variants()
{
    QFETCH(int, mode);
    QFETCH(int, state);
    QFETCH(QRgb, opaquePixel);

    const QIcon icon = generateIcon(m_shape);
    // QIcon falls back to another mode's pixmap when one is lacking, so the exact size list shows
    // that this mode and state has a pixmap of its own.
    QCOMPARE(icon.availableSizes(QIcon::Mode(mode), QIcon::State(state)), QList<QSize>{QSize(36, 36)});
    const QPixmap pixmap = icon.pixmap(QSize(36, 36), QIcon::Mode(mode), QIcon::State(state));
    QCOMPARE(pixmap.size(), QSize(36, 36));
    // This template has no "@2x" twin, so the ratio stays 1 although the application runs at 2.
    QCOMPARE(pixmap.devicePixelRatio(), 1.0);

    const QImage image = rawImage(pixmap);
    QVERIFY(borderIsTransparent(image, 2));
    // First corner, middle and last corner of the template, which fills 2 to 33 in the icon.
    for (const QPoint &opaque : {QPoint(2, 2), QPoint(18, 18), QPoint(33, 33)}) {
        QVERIFY2(channelsNear(image.pixel(opaque), opaquePixel), qPrintable(describe(image.pixel(opaque))));
    }
}

// The half-transparent template pixel lays half the colour over half the
// black shadow: alpha (1 - a) a + a 0.495, colour a 0.495, with a = 128/255.
void tst_Icon::edgeBlendsShadowAndColour()
{
    const QImage image = rawImage(generateIcon(m_shape).pixmap(QSize(36, 36)));
    // Template pixel (5, 5) lands at (7, 7) behind the margin of 2. Colour is 0.502 × 0.495 × 255
    // = 63, and alpha adds 0.498 × 0.502 × 255 = 64 of shadow to reach 127.
    QCOMPARE(image.pixel(7, 7), qRgba(63, 63, 63, 127));
}

void tst_Icon::doubleDensityTemplate()
{
    const QIcon icon = generateIcon(m_doubleDensity);
    for (const auto &variant : allVariants) {
        const QPixmap pixmap = icon.pixmap(QSize(36, 36), variant.first, variant.second);
        // Asking for 36 yields 72 device pixels at ratio 2. The 64-pixel template then fills 4 to
        // 67, whose two end corners are checked below.
        QCOMPARE(pixmap.size(), QSize(72, 72));
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        const QImage image = rawImage(pixmap);
        QVERIFY(borderIsTransparent(image, 4));
        QVERIFY(image.pixel(4, 4) != 0);
        QVERIFY(image.pixel(67, 67) != 0);
    }
    QCOMPARE(rawImage(icon.pixmap(QSize(36, 36))).pixel(36, 36), qRgba(126, 126, 126, 126));
}

void tst_Icon::ownTemplatesHaveBothSizes_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("information") << QStringLiteral(":sinfo_32");
    QTest::newRow("warning") << QStringLiteral(":cancl_32");
    QTest::newRow("critical") << QStringLiteral(":stop_32");
    QTest::newRow("question") << QStringLiteral(":help_32");
}

void tst_Icon::ownTemplatesHaveBothSizes()
{
    QFETCH(QString, path);

    const QList<QSize> sizes = QIcon(path).availableSizes();
    QVERIFY(sizes.contains(QSize(32, 32)));
    QVERIFY(sizes.contains(QSize(64, 64)));
    // Both files are loaded by their full names, without Qt's own "@2x" lookup. An image that
    // fails to load has no alpha channel and so fails here too.
    for (const QString &file : {path, path + QStringLiteral("@2x")}) {
        const QImage image(file);
        QVERIFY2(image.hasAlphaChannel(), qPrintable(file));
    }

    const QPixmap pixmap = generateIcon(path).pixmap(QSize(36, 36));
    QCOMPARE(pixmap.size(), QSize(72, 72));
    const QImage image = rawImage(pixmap);
    QVERIFY(borderIsTransparent(image, 4));
    // Counts pixels of exactly the normal, off colour, so blended edges and shadow are left out.
    // The 64-pixel template allows 4096 at most, and the count must lie between 1025 and 4095.
    int shaped = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            shaped += image.pixel(x, y) == qRgba(126, 126, 126, 126);
    }
    // A shape of its own, neither empty nor the whole square.
    QVERIFY2(shaped > 64 * 64 / 4 && shaped < 64 * 64, qPrintable(QString::number(shaped)));
}

void tst_Icon::transparentTemplate()
{
    const QIcon icon = generateIcon(m_transparent);
    QVERIFY(!icon.isNull());
    for (const auto &variant : allVariants) {
        const QImage image = rawImage(icon.pixmap(QSize(36, 36), variant.first, variant.second));
        QCOMPARE(image.size(), QSize(36, 36));
        // A margin of 18 in 36 pixels takes in the whole image, so neither colour nor shadow may
        // show.
        QVERIFY(borderIsTransparent(image, 18));
    }
}

void tst_Icon::missingTemplate()
{
    const QIcon icon = generateIcon(m_dir.filePath(QStringLiteral("missing.png")));
    // An unreadable template must give a null icon, unlike a clear one, which gives an icon with
    // invisible pixmaps.
    QVERIFY(icon.isNull());
    QVERIFY(icon.availableSizes().isEmpty());
}

int main(int argc, char **argv)
{
    // As on a double-density screen, where a template's "@2x" image is used
    // and its pixmaps carry a device pixel ratio of 2.
    qputenv("QT_SCALE_FACTOR", "2");
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // The environment variable is read while the application is constructed, so it has to be set
    // before this line.
    QGuiApplication application(argc, argv);
    tst_Icon test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_icon.moc"
