/*
 * Saves a chart as a picture in the format its path's extension names. For the bitmap formats
 * chartPicture renders the chart to pixels, which writePicture and encodePicture then encode; for
 * SVG and PDF paintChart draws the chart straight onto a vector device. Each writer hands
 * saveReplacing a function that fills the device it is given and tells whether that worked. Both
 * routes inset the chart by kPictureMargin, so the whole picture is as large as the chart on
 * screen.
 */
#include "ui/common/picture_export.h"

#include <QIODevice>
#include <QFileInfo>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <qcustomplot.h>

#include <gif_lib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ui/common/replacing_save.h"

namespace tramilo {

// Only what follows the last dot counts, in any case: "trace.v2.PNG" is a PNG, and a name without
// a dot has no format.
PictureFormat pictureFormatFor(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("bmp") || suffix == QLatin1String("dib")) return PictureFormat::kBmp;
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") || suffix == QLatin1String("jpe") ||
        suffix == QLatin1String("jfif"))
        return PictureFormat::kJpeg;
    if (suffix == QLatin1String("png")) return PictureFormat::kPng;
    if (suffix == QLatin1String("gif")) return PictureFormat::kGif;
    if (suffix == QLatin1String("svg")) return PictureFormat::kSvg;
    if (suffix == QLatin1String("pdf")) return PictureFormat::kPdf;
    return PictureFormat::kNone;
}

QImage chartPicture(QCustomPlot& chart, const QBrush& background)
{
    const QSize size = chart.size();
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), background);
    const int innerWidth = size.width() - 2 * kPictureMargin;
    const int innerHeight = size.height() - 2 * kPictureMargin;
    // A chart too small to leave room between the margins gives a picture of the background alone.
    if (innerWidth > 0 && innerHeight > 0)
        painter.drawPixmap(kPictureMargin, kPictureMargin, chart.toPixmap(innerWidth, innerHeight));
    // The painter is closed before the pixels are read, so all the drawing has reached the image.
    painter.end();
    return picture.convertToFormat(QImage::Format_RGB888);
}

namespace {

bool encodePicture(const QImage& picture, PictureFormat format, QIODevice& device)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    switch (format) {
    case PictureFormat::kBmp:
        return rgb.save(&device, "BMP");
    case PictureFormat::kJpeg:
        return rgb.save(&device, "JPEG");
    case PictureFormat::kPng:
        return rgb.save(&device, "PNG");
    case PictureFormat::kGif:
        return encodeGif(rgb, device);
    // These formats are not made from pixels; writePicture turns them away before it gets here.
    case PictureFormat::kSvg:
    case PictureFormat::kPdf:
    case PictureFormat::kNone:
        break;
    }
    return false;
}

const QString kUnknownFormat = QStringLiteral("aucun format d'image ne correspond à cette extension");

}  // namespace

SaveResult writePicture(const QImage& picture, const QString& path)
{
    const PictureFormat format = pictureFormatFor(path);
    // Checked before saveReplacing is called, so a path with an unsuitable extension starts no
    // save.
    if (format == PictureFormat::kNone || format == PictureFormat::kSvg || format == PictureFormat::kPdf)
        return {kUnknownFormat};
    return saveReplacing(path, [&](QIODevice& device) { return encodePicture(picture, format, device); });
}

namespace {

// What chartPicture draws, on a device that keeps lines and text as such.
bool paintChart(QPaintDevice& device, QCustomPlot& chart, const QBrush& background)
{
    const QSize size = chart.size();
    QCPPainter painter(&device);
    // The painter stays inactive when it could not begin on the device.
    if (!painter.isActive()) return false;
    // Vector output: no pixel-grid nudging, and no tick labels cached as pixmaps, so they stay text.
    painter.setMode(QCPPainter::pmVectorized);
    // setMode switches on one flag and leaves the others, so both modes hold.
    painter.setMode(QCPPainter::pmNoCaching);
    painter.fillRect(QRect(QPoint(0, 0), size), background);
    const int innerWidth = size.width() - 2 * kPictureMargin;
    const int innerHeight = size.height() - 2 * kPictureMargin;
    if (innerWidth > 0 && innerHeight > 0) {
        painter.translate(kPictureMargin, kPictureMargin);
        chart.toPainter(&painter, innerWidth, innerHeight);
    }
    // Ended by hand rather than by the destructor, because the result of finishing the output
    // decides whether the save succeeded.
    return painter.end();
}

}  // namespace

SaveResult writeSvg(QCustomPlot& chart, const QBrush& background, const QString& path)
{
    return saveReplacing(path, [&](QIODevice& device) {
        const QSize size = chart.size();
        QSvgGenerator svg;
        svg.setOutputDevice(&device);
        // Size and view box agree, so one drawing unit is one chart pixel: a width of 960 is
        // written as 254 mm at the resolution set below.
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        // SVG sizes come out in millimetres; at 96 dots per inch they are CSS
        // pixels, so a viewer shows the picture at the chart's own size.
        svg.setResolution(96);
        svg.setTitle(QStringLiteral("Tramilo"));
        return paintChart(svg, chart, background);
    });
}

SaveResult writePdf(QCustomPlot& chart, const QBrush& background, const QString& path)
{
    return saveReplacing(path, [&](QIODevice& device) {
        const QSize size = chart.size();
        QPdfWriter pdf(&device);
        pdf.setCreator(QStringLiteral("Tramilo"));
        // One point per pixel. A page size is given upright, the layout turns it.
        pdf.setResolution(72);
        // A chart of 800 by 600 gives an upright page of 600 by 800, which Landscape turns back to
        // 800 by 600; a square one stays Portrait.
        const QSizeF upright(std::min(size.width(), size.height()), std::max(size.width(), size.height()));
        // Set before the painter starts, so that the first page has this layout. ExactMatch keeps
        // Qt from swapping in a standard paper size close to the chart's, and the zero margins put
        // the origin at the page's corner.
        pdf.setPageLayout(QPageLayout(QPageSize(upright, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                      size.width() > size.height() ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0), QPageLayout::Point, QMarginsF(0, 0, 0, 0)));
        return paintChart(pdf, chart, background);
    });
}

// The chart is rendered to pixels only in the default branch: vector formats draw it in their own
// writer, and an unknown extension is refused before any drawing.
SaveResult saveChartPicture(QCustomPlot& chart, const QBrush& background, const QString& path)
{
    switch (pictureFormatFor(path)) {
    case PictureFormat::kSvg:
        return writeSvg(chart, background, path);
    case PictureFormat::kPdf:
        return writePdf(chart, background, path);
    case PictureFormat::kNone:
        return {kUnknownFormat};
    default:
        return writePicture(chartPicture(chart, background), path);
    }
}

namespace {

// Closes an encoder still owned when its scope ends; a deleter has no way to pass the error on.
struct GifCloser {
    void operator()(GifFileType* f) const
    {
        int error = 0;
        EGifCloseFile(f, &error);
    }
};

// The encoder takes its own copy of the colour table, so the one made here is freed separately.
struct MapFreer {
    void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};

}  // namespace

namespace {

// Output callback for giflib, which keeps the device passed to EGifOpen in UserData. The count
// returned is how a failure reaches giflib: a short write, or -1 from the device, differs from
// what it asked for.
int writeToDevice(GifFileType* file, const GifByteType* bytes, int count)
{
    auto* device = static_cast<QIODevice*>(file->UserData);
    return static_cast<int>(device->write(reinterpret_cast<const char*>(bytes), count));
}

}  // namespace

// A picture of at most 256 colours keeps them exactly; a richer one is reduced to 256 by giflib.
// Either way `indices` ends up with one table index per pixel, row after row without padding, and
// `map` with the matching colours, and the last part writes both out. False for an empty picture
// or when giflib fails.
bool encodeGif(const QImage& picture, QIODevice& device)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const int width = rgb.width();
    const int height = rgb.height();
    if (width <= 0 || height <= 0) return false;
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

    std::vector<GifPixelType> indices(pixels);
    std::unique_ptr<ColorMapObject, MapFreer> map;

    // Colours are numbered as they are first met: red, blue, red gives the indices 0, 1, 0.
    QHash<QRgb, int> palette;
    bool exact = true;
    for (int y = 0; y < height && exact; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb c = rgb.pixel(x, y);
            auto it = palette.find(c);
            if (it == palette.end()) {
                // This would be colour 257, more than a one-byte index can tell apart. The break
                // leaves only the current row; `exact` stops the loop over the rows.
                if (palette.size() == 256) {
                    exact = false;
                    break;
                }
                // The size is read before the insertion, so the first colour gets 0 and the last
                // possible one 255.
                it = palette.insert(c, static_cast<int>(palette.size()));
            }
            indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                static_cast<GifPixelType>(*it);
        }

    // GifMakeMapObject accepts only powers of two: 5 colours need 3 bits and get 8 entries, and a
    // single colour is counted as 2 to get 1 bit.
    if (exact) {
        // The table is a power of two long; the unused tail stays black.
        map.reset(GifMakeMapObject(1 << GifBitSize(std::max<int>(static_cast<int>(palette.size()), 2)), nullptr));
        if (!map) return false;
        for (auto it = palette.cbegin(); it != palette.cend(); ++it)
            map->Colors[it.value()] = GifColorType{static_cast<GifByteType>(qRed(it.key())),
                                                   static_cast<GifByteType>(qGreen(it.key())),
                                                   static_cast<GifByteType>(qBlue(it.key()))};
    } else {
        // The quantizer wants red, green and blue in separate planes. It fills the whole of
        // `indices`, replacing what the abandoned exact scan had left there.
        std::vector<GifByteType> red(pixels), green(pixels), blue(pixels);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const QRgb c = rgb.pixel(x, y);
                const auto i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
                red[i] = static_cast<GifByteType>(qRed(c));
                green[i] = static_cast<GifByteType>(qGreen(c));
                blue[i] = static_cast<GifByteType>(qBlue(c));
            }
        map.reset(GifMakeMapObject(256, nullptr));
        if (!map) return false;
        // Goes in as the number of colours wanted and comes back as the number found; the table
        // keeps its 256 entries even if fewer are used.
        int size = 256;
        if (GifQuantizeBuffer(static_cast<unsigned>(width), static_cast<unsigned>(height), &size, red.data(),
                              green.data(), blue.data(), indices.data(), map->Colors) != GIF_OK)
            return false;
    }

    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> file(EGifOpen(&device, writeToDevice, &error));
    if (!file) return false;
    // The colour table goes with the screen as the global one; the image brings none of its own
    // (nullptr) and uses that. It is not interlaced, so the rows follow from top to bottom.
    bool ok = EGifPutScreenDesc(file.get(), width, height, map->BitsPerPixel, 0, map.get()) == GIF_OK &&
              EGifPutImageDesc(file.get(), 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int y = 0; y < height && ok; ++y)
        ok = EGifPutLine(file.get(), indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                         width) == GIF_OK;
    // Released first, or the deleter would close the file a second time. Closing writes the end of
    // the GIF, so its result counts too, and it stands before `ok` in the test so that the encoder
    // is freed even after a failed row.
    GifFileType* raw = file.release();
    return EGifCloseFile(raw, &error) == GIF_OK && ok;
}

// Writes a GIF whatever the extension of `path`, which is not looked at here.
SaveResult writeGif(const QImage& picture, const QString& path)
{
    return saveReplacing(path, [&](QIODevice& device) { return encodeGif(picture, device); });
}

}  // namespace tramilo
