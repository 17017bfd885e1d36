#include "ui/common/scrolled_content.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace tramilo {

namespace {

// What is kept in view around a control that takes the focus, so that its
// neighbours show where it stands.
constexpr int kFocusMargin = 20;

// The whole content of a window too large for its screen. With room enough
// it is the window as built, its charts taking the extra room; with less, it
// scrolls, and a control the focus moves to comes into view whether Tab, a
// mnemonic or the program moved it there.
class ContentScroller : public QScrollArea {
public:
    explicit ContentScroller(QWidget* window) : QScrollArea(window)
    {
        setObjectName(QStringLiteral("windowContentScroller"));
        setAccessibleName(QStringLiteral("Contenu de la fenêtre"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        // Not one more stop for Tab: the controls inside take the focus.
        setFocusPolicy(Qt::NoFocus);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { reveal(now); });
    }

protected:
    // Keys the controls leave go on to the window as before (Enter, Escape,
    // the arrows): the scroll area would take the arrows and page keys.
    void keyPressEvent(QKeyEvent* event) override { event->ignore(); }

private:
    void reveal(QWidget* focused)
    {
        if (!focused || !widget() || !widget()->isAncestorOf(focused)) return;
        const QRect shown(focused->mapTo(widget(), QPoint()), focused->size());
        const QSize view = viewport()->size();
        // A control larger than the view shows its middle.
        ensureVisible(shown.center().x(), shown.center().y(),
                      std::min(shown.width() / 2 + kFocusMargin, view.width() / 2),
                      std::min(shown.height() / 2 + kFocusMargin, view.height() / 2));
    }
};

}  // namespace

// The scroll area is in the window before the widgets move, so that they stay
// in the same window and keep their tab order, names and connections.
void scrollContent(QWidget* window)
{
    QLayout* layout = window->layout();
    if (!layout) return;
    const QSize smallest = window->minimumSize();
    const QSize laidOut = layout->totalMinimumSize();
    // The style gives a window's own layout wider margins than a child's: they stay as they were.
    layout->setContentsMargins(layout->contentsMargins());
    auto* scroller = new ContentScroller(window);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("windowContent"));
    scroller->setWidget(content);
    content->setLayout(layout);
    // A smallest size given to the window beyond what its layout needs is now its content's.
    content->setMinimumSize(smallest.width() > laidOut.width() ? smallest.width() : 0,
                            smallest.height() > laidOut.height() ? smallest.height() : 0);
    window->setMinimumSize(0, 0);
    auto* whole = new QVBoxLayout(window);
    whole->setContentsMargins(QMargins());
    whole->addWidget(scroller);
    scroller->show();
    whole->activate();
}

}  // namespace tramilo
