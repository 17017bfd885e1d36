#pragma once

#include <QBrush>
#include <QImage>
#include <QString>

#include "ui/common/replacing_save.h"

class QIODevice;

class QCustomPlot;

namespace tramilo {

enum class PictureFormat { kNone, kBmp, kJpeg, kPng, kGif, kSvg, kPdf };

// The format a file name asks for, by its extension whatever its case; kNone
// for an extension no encoder here knows.
PictureFormat pictureFormatFor(const QString& path);

// The whole chart at its on-screen size, 24 bits per pixel: the background
// over the whole rectangle, the chart drawn inside a margin of kPictureMargin.
inline constexpr int kPictureMargin = 3;
QImage chartPicture(QCustomPlot& chart, const QBrush& background);

// Writes the picture in the format of the path's extension. Nothing is
// written for an unknown extension, nor for a vector one (an image has no
// text left to keep). Every writer here writes beside the target and renames
// (saveReplacing): a failure leaves no cut file, and says why.
SaveResult writePicture(const QImage& picture, const QString& path);

// The chart as a vector picture, by the rules of chartPicture (the
// background over the whole rectangle of the chart's on-screen size, the
// chart inside the margin), its text kept as text: SVG one pixel per CSS
// pixel, PDF one page of one point per pixel. False when the file fails.
SaveResult writeSvg(QCustomPlot& chart, const QBrush& background, const QString& path);
SaveResult writePdf(QCustomPlot& chart, const QBrush& background, const QString& path);

// The chart in the format of the path's extension, raster or vector; nothing
// for an extension no writer here knows.
SaveResult saveChartPicture(QCustomPlot& chart, const QBrush& background, const QString& path);

// GIF through giflib: an exact palette when the picture has at most 256
// colours (charts mostly do), a quantised one otherwise.
SaveResult writeGif(const QImage& picture, const QString& path);
bool encodeGif(const QImage& picture, QIODevice& device);

}  // namespace tramilo
