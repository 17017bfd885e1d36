#include "ui/common/window_placement.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include "ui/common/user_settings.h"

namespace tramilo {

namespace {

bool placementKept = false;

// A title bar and borders, for a window not shown yet whose frame the
// window manager has not told.
constexpr QSize kUsualFrame{16, 40};

QString settingsKey(const QString& key) { return QStringLiteral("windows/") + key; }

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
        const QByteArray saved = userSettings().value(settingsKey(key_)).toByteArray();
        // Qt moves a restored window back onto a screen that has become smaller.
        if (!saved.isEmpty() && window_->restoreGeometry(saved)) return;
        const QScreen* screen = window_->screen();
        if (!screen) return;
        QSize frame = window_->frameGeometry().size() - window_->size();
        if (frame.isEmpty()) frame = kUsualFrame;
        const QRect fitted = fittedGeometry(window_->geometry(), window_->minimumSize(), frame,
                                            screen->availableGeometry());
        if (fitted != window_->geometry()) window_->setGeometry(fitted);
    }

    QWidget* window_;
    QString key_;
    bool placed_ = false;
};

}  // namespace

void setWindowPlacementKept(bool kept) { placementKept = kept; }
bool windowPlacementKept() { return placementKept; }

void keepWindowPlacement(QWidget* window, const QString& key) { new PlacementKeeper(window, key); }

QRect fittedGeometry(QRect wanted, QSize minimum, QSize frame, QRect available)
{
    // The room inside the frame: borders of equal width on three sides, the title bar on top.
    const int border = frame.width() / 2;
    const QRect inside = available.adjusted(border, frame.height() - border, -border, -border);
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

}  // namespace tramilo
