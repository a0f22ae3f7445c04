/*
 * Builds a coloured icon from a template image of which only the alpha channel counts.
 * generateIcon copies the alpha of each available size into the middle of a larger, cleared
 * Raster, then passes that Raster to buildPixmap once per mode and state. There a black layer is
 * laid down first and the colour blended over it in proportion to the alpha.
 */
#include "style/icon.h"

#include <algorithm>
#include <cstring>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

Raster::Raster(int width, int height, int channels)
    : m_width(width)
    , m_height(height)
    , m_channels(channels)
    , m_stride(width * channels)
{
    Q_ASSERT(width > 0);
    Q_ASSERT(height > 0);
    Q_ASSERT(channels >= 1);
    m_data.reset(new uchar[size_t(m_stride) * size_t(m_height)]);
}

void Raster::fill(uchar value)
{
    // One block covers all rows because the stride is exactly width × channels, with no padding
    // between rows as a QImage may have.
    std::memset(m_data.get(), value, size_t(m_stride) * size_t(m_height));
}

static uchar toByte(float value)
{
    if (value < 0.0f)
        return 0;
    if (value > 1.0f)
        return 255;
    // Adding a half rounds to the nearest byte: 0.495 becomes 126.7 and is stored as 126.
    return uchar(value * 255.0f + 0.5f);
}

static float channelFactor(qreal channel, float gain)
{
    // The cap comes before the caller's opacity: white at gain 4 gives 1.32, cut to 1, while gain
    // 1.5 gives 0.495.
    return std::min(float(channel) * gain * 0.33f, 1.0f);
}

QPixmap buildPixmap(const Raster &alpha, const Raster &shadow, const QImage &image, const QColor &color, float gain,
                    float opacity)
{
    Q_ASSERT(alpha.channels() == 1);
    Q_ASSERT(shadow.channels() == 1);

    // Premultiplied pixels need colour channels no larger than their alpha. An opaque colour keeps
    // to that, as all four factors share gain, cap and opacity.
    QImage result(alpha.width(), alpha.height(), QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(image.devicePixelRatio());

    // The new image is uninitialised, so this pass must reach all of it: shadow may not be smaller
    // than alpha.
    for (int y = 0; y < shadow.height() && y < result.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < shadow.width() && x < result.width(); ++x)
            line[x] = qRgba(0, 0, 0, shadow.at(x, y));
    }

    const float red = channelFactor(color.redF(), gain) * opacity;
    const float green = channelFactor(color.greenF(), gain) * opacity;
    const float blue = channelFactor(color.blueF(), gain) * opacity;
    const float alphaChannel = channelFactor(color.alphaF(), gain) * opacity;

    const int offsetX = (shadow.width() - image.width()) / 2;
    const int offsetY = (shadow.height() - image.height()) / 2;
    // There is no bounds check here: image, once centred, has to fit inside alpha.
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y + offsetY));
        for (int x = 0; x < image.width(); ++x) {
            const float a = alpha.at(x + offsetX, y + offsetY) / 255.0f;
            QRgb &pixel = line[x + offsetX];
            // Where a is 1 the shadow vanishes and white at gain 1.5 leaves 126 in all channels;
            // at partly covered edges the black shows through.
            pixel = qRgba(toByte((1.0f - a) * qRed(pixel) / 255.0f + a * red),
                          toByte((1.0f - a) * qGreen(pixel) / 255.0f + a * green),
                          toByte((1.0f - a) * qBlue(pixel) / 255.0f + a * blue),
                          toByte((1.0f - a) * qAlpha(pixel) / 255.0f + a * alphaChannel));
        }
    }
    return QPixmap::fromImage(result);
}

static QColor tintColor()
{
    qreal hue, saturation, value;
    QColor color(152, 196, 225);
    color.getHsvF(&hue, &saturation, &value);
    // Saturation rises from about 0.32 to 0.41, within the 0 to 1 that setHsvF accepts.
    color.setHsvF(hue, saturation * 1.25, value, 1.0);
    return color;
}

QIcon generateIcon(const QString &path)
{
    struct Variant
    {
        QColor color;
        float gain;
        float opacity;
        QIcon::Mode mode;
        QIcon::State state;
    };
    const QColor tint = tintColor();
    const Variant variants[] = {
            {Qt::white, 1.0f, 0.5f, QIcon::Disabled, QIcon::Off}, {Qt::white, 1.0f, 0.5f, QIcon::Disabled, QIcon::On},
            {Qt::white, 1.5f, 1.0f, QIcon::Normal, QIcon::Off},   {tint, 2.5f, 1.0f, QIcon::Normal, QIcon::On},
            {Qt::white, 2.5f, 1.0f, QIcon::Active, QIcon::Off},   {tint, 4.0f, 1.0f, QIcon::Active, QIcon::On},
    };

    const QIcon templateIcon(path);
    QIcon result;
    const QList<QSize> sizes = templateIcon.availableSizes(QIcon::Normal, QIcon::Off);
    for (const QSize &size : sizes) {
        const QPixmap pixmap = templateIcon.pixmap(size, QIcon::Normal, QIcon::Off);
        if (pixmap.isNull())
            continue;
        // Reading the alpha from one known format also copes with templates
        // stored with fewer bits per pixel.
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        // In device pixels, shared by both sides: ratio 1 adds 4, so 2 per side, and ratio 2 adds
        // 8.
        const int margin = qRound(4.0 * int(pixmap.devicePixelRatio()));

        Raster raster(image.width() + margin, image.height() + margin, 1);
        // The copy below leaves the margin untouched, so it has to be cleared first.
        raster.fill(0);
        const int offsetX = (raster.width() - image.width()) / 2;
        const int offsetY = (raster.height() - image.height()) / 2;
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            uchar *target = raster.scanLine(y + offsetY);
            for (int x = 0; x < image.width(); ++x)
                target[x + offsetX] = uchar(qAlpha(line[x]));
        }

        for (const Variant &variant : variants) {
            result.addPixmap(buildPixmap(raster, raster, image, variant.color, variant.gain, variant.opacity),
                             variant.mode, variant.state);
        }
    }
    return result;
}
