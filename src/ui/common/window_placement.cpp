#include "ui/common/window_placement.h"

#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

#include "ui/common/scrolled_content.h"
#include "ui/common/user_settings.h"

namespace tramilo {

namespace {

bool placementKept = false;
QRect windowRoom;

// A title bar and borders, for a window not shown yet whose frame the
// window manager has not told.
constexpr QSize kUsualFrame{16, 40};

QString settingsKey(const QString& key) { return QStringLiteral("windows/") + key; }

// The room inside the frame: borders of equal width on three sides, the title bar on top.
QRect roomInside(QSize frame, QRect available)
{
    const int border = frame.width() / 2;
    return available.adjusted(border, frame.height() - border, -border, -border);
}

class PlacementKeeper : public QObject {
public:
    PlacementKeeper(QWidget* window, const QString& key) : QObject(window), window_(window), key_(key)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_ || !placementKept) return false;
        if (event->type() == QEvent::Show && !placed_) {
            placed_ = true;
            place();
        } else if (event->type() == QEvent::Hide && placed_) {
            userSettings().setValue(settingsKey(key_), window_->saveGeometry());
        }
        return false;
    }

private:
    void place()
    {
        const QScreen* screen = window_->screen();
        const QRect available = !windowRoom.isEmpty() ? windowRoom : screen ? screen->availableGeometry() : QRect();
        QSize frame = window_->frameGeometry().size() - window_->size();
        if (frame.isEmpty()) frame = kUsualFrame;
        const int scrollBar = window_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window_);
        const WindowFit fit =
            available.isEmpty()
                ? WindowFit{window_->geometry(), false}
                : fittedOrScrolled(window_->geometry(), window_->minimumSize().expandedTo(window_->minimumSizeHint()),
                                   frame, available, scrollBar);
        if (fit.scrolled) scrollContent(window_);

        const QByteArray saved = userSettings().value(settingsKey(key_)).toByteArray();
        // Qt moves a restored window back onto a screen that has become smaller.
        if (!saved.isEmpty() && window_->restoreGeometry(saved)) {
            // It keeps a size the screen had room for before it scrolled.
            if (fit.scrolled) {
                const QRect restored = fittedGeometry(window_->geometry(), window_->minimumSize(), frame, available);
                if (restored != window_->geometry()) window_->setGeometry(restored);
            }
            return;
        }
        if (fit.geometry != window_->geometry()) window_->setGeometry(fit.geometry);
    }

    QWidget* window_;
    QString key_;
    bool placed_ = false;
};

}  // namespace

void setWindowPlacementKept(bool kept) { placementKept = kept; }
bool windowPlacementKept() { return placementKept; }

void setWindowRoom(QRect room) { windowRoom = room; }

void keepWindowPlacement(QWidget* window, const QString& key) { new PlacementKeeper(window, key); }

QRect fittedGeometry(QRect wanted, QSize minimum, QSize frame, QRect available)
{
    const QRect inside = roomInside(frame, available);
    if (wanted.width() <= inside.width() && wanted.height() <= inside.height()) return wanted;
    const QSize size(std::max(minimum.width(), std::min(wanted.width(), inside.width())),
                     std::max(minimum.height(), std::min(wanted.height(), inside.height())));
    QRect fitted(QPoint(), size);
    fitted.moveCenter(inside.center());
    // Too large even at its smallest: the title bar stays on the screen, and the bottom goes.
    fitted.moveLeft(std::max(fitted.left(), inside.left()));
    fitted.moveTop(std::max(fitted.top(), inside.top()));
    return fitted;
}

WindowFit fittedOrScrolled(QRect wanted, QSize minimum, QSize frame, QRect available, int scrollBar)
{
    const QRect inside = roomInside(frame, available);
    if (minimum.width() <= inside.width() && minimum.height() <= inside.height())
        return {fittedGeometry(wanted, minimum, frame, available), false};
    // A scroll bar along one side takes room from the other, which may then have to scroll too.
    bool vertical = minimum.height() > inside.height();
    const bool horizontal = minimum.width() + (vertical ? scrollBar : 0) > inside.width();
    vertical = vertical || (horizontal && minimum.height() + scrollBar > inside.height());
    const QSize content = wanted.size().expandedTo(minimum);
    QRect scrolled(QPoint(), QSize(std::min(inside.width(), content.width() + (vertical ? scrollBar : 0)),
                                   std::min(inside.height(), content.height() + (horizontal ? scrollBar : 0))));
    scrolled.moveCenter(inside.center());
    return {scrolled, true};
}

}  // namespace tramilo
