#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QSize>

class QPainter;

namespace tramilo {

// A band drawn as one vertical run of pixels per column of a plot, each run
// reaching to the one before it, so that a steep edge stays unbroken: the
// live chart's peak band and the viewer's envelope are both drawn so. Each
// says where its columns come from; this draws them.
//
// The runs are set straight into an image the size of the plot, and the image
// goes onto the chart in one piece: the cost is that of the plot's pixels,
// whatever the signal. A painter stroking thousands of tall lines, or filling
// a band whose edges cross each row hundreds of times (a 50 Hz signal seen
// over ten seconds), takes ten to a thousand times longer. Once the first
// picture of a plot's size is made, drawing allocates nothing.
class ColumnBand {
public:
    // Which pixel rows a run from y = top to y = bottom inks (pixels, from the plot's top).
    enum class Rows {
        kNearest,  // from the row nearest to top to the one nearest to bottom
        kCovered,  // the rows top and bottom fall in, as a line drawn from one to the other: a line of no length, the nearest row
    };

    // A new picture, empty, of a plot of `size`, in `ink`.
    void begin(const QSize& size, const QColor& ink, Rows rows);
    // Column x (0: the plot's left edge) inked from top to bottom (top not
    // below bottom), stretched to reach the run before it. What lies beyond
    // the plot is left out, but is still the run the next one reaches to.
    void add(int x, double top, double bottom);
    // Column x inked as the run before it: a gap bridged.
    void repeat(int x) { add(x, lastTop_, lastBottom_); }
    // The next run stands alone, as the first one does.
    void cut() { joined_ = false; }
    // A run stands just before: the next one reaches to it.
    bool joined() const { return joined_; }
    // Puts the picture on the plot, whose top left corner is at `topLeft`.
    void paint(QPainter& painter, const QPoint& topLeft) const;

    const QImage& image() const { return image_; }

private:
    QImage image_;
    QRgb ink_ = 0;
    Rows rows_ = Rows::kNearest;
    bool joined_ = false;
    double lastTop_ = 0.0, lastBottom_ = 0.0;
};

}  // namespace tramilo
