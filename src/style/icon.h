#pragma once

#include <memory>

#include <QtGlobal>

class QColor;
class QIcon;
class QImage;
class QPixmap;
class QString;

// A single-channel image buffer of one byte per pixel, used for the alpha
// mask of an icon template while its pixmaps are built.
class Raster
{
public:
    // width × height pixels of `channels` channels of one byte each. The
    // data is not initialised.
    Raster(int width, int height, int channels);
    Raster(const Raster &) = delete;
    Raster &operator=(const Raster &) = delete;

    uchar *data() { return m_data.get(); }
    const uchar *data() const { return m_data.get(); }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int channels() const { return m_channels; }
    int stride() const { return m_stride; }

    uchar *scanLine(int y) { return m_data.get() + y * m_stride; }
    const uchar *scanLine(int y) const { return m_data.get() + y * m_stride; }
    uchar at(int x, int y) const { return scanLine(y)[x * m_channels]; }
    void fill(uchar value);

private:
    std::unique_ptr<uchar[]> m_data;
    int m_width;
    int m_height;
    int m_channels;
    int m_stride;
};

// The icon made from the template image at path: for every size of the
// template, six pixmaps (disabled, normal and active, each off and on), the
// template's shape in a colour per mode over a black shadow, with a margin of
// transparent pixels around it. A template that cannot be found gives an
// empty icon.
QIcon generateIcon(const QString &path);

// One pixmap of the size of alpha: the black shadow layer, then the colour
// (its channels × gain × 0.33, at most 1) laid over it with the opacity,
// weighted by alpha, for the pixels of image centred in it.
QPixmap buildPixmap(const Raster &alpha, const Raster &shadow, const QImage &image, const QColor &color, float gain,
                    float opacity);
