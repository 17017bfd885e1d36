#include "ui/common/help_window.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QVBoxLayout>

#include "ui/common/window_placement.h"
#include "ui/common/window_role.h"

// The guide lives in a static library, whose resources register only when asked.
static void initGuideResources() { Q_INIT_RESOURCE(guide); }

namespace tramilo {

namespace {

// Where the anchor `name` begins in `document`; the start when none is named so.
int anchorPosition(const QTextDocument& document, const QString& name)
{
    if (name.isEmpty()) return 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorNames().contains(name)) return it.fragment().position();
    return 0;
}

}  // namespace

QUrl HelpWindow::guideUrl() { return QUrl(QStringLiteral("qrc:/guide/guide.html")); }

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    static const bool registered = (initGuideResources(), true);
    (void)registered;
    announceAsWindow(staticMetaObject);
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(QStringLiteral("Aide - Tramilo"));
    setAccessibleName(QStringLiteral("Aide"));

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    home_ = new QPushButton(QStringLiteral("Sommaire"), this);
    home_->setToolTip(QStringLiteral("Revenir au début du guide (Alt+Début)"));
    home_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
    back_ = new QPushButton(QStringLiteral("Précédent"), this);
    back_->setToolTip(QStringLiteral("Revenir à la section lue avant (Alt+Gauche)"));
    back_->setShortcut(QKeySequence(QKeySequence::Back));
    forward_ = new QPushButton(QStringLiteral("Suivant"), this);
    forward_->setToolTip(QStringLiteral("Retourner à la section quittée par « Précédent » (Alt+Droite)"));
    forward_->setShortcut(QKeySequence(QKeySequence::Forward));
    close_ = new QPushButton(QStringLiteral("Fermer"), this);
    close_->setToolTip(QStringLiteral("Fermer l'aide (Échap)"));
    for (QPushButton* b : {home_, back_, forward_, close_}) b->setAccessibleName(b->text());
    bar->addWidget(home_);
    bar->addWidget(back_);
    bar->addWidget(forward_);
    bar->addStretch(1);
    bar->addWidget(close_);
    layout->addLayout(bar);

    browser_ = new QTextBrowser(this);
    browser_->setAccessibleName(QStringLiteral("Guide de l'utilisateur"));
    browser_->setToolTip(QStringLiteral("Le guide ; ses liens mènent aux autres sections"));
    // The guide is read from the program's resources; nothing is fetched from elsewhere.
    browser_->setOpenExternalLinks(false);
    browser_->setOpenLinks(true);
    layout->addWidget(browser_, 1);

    back_->setEnabled(false);
    forward_->setEnabled(false);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QWidget::setEnabled);
    // A link followed, back or forward: the cursor goes with the section too,
    // once the browser has done with the move (it sets its own cursor last).
    connect(browser_, &QTextBrowser::sourceChanged, this, &HelpWindow::placeCursorAtSection, Qt::QueuedConnection);
    connect(home_, &QPushButton::clicked, this, [this] { showSection(QString()); });
    connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    // A window of its own: Escape closes it, and never reaches the window it was opened from.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    resize(760, 640);
    keepWindowPlacement(this, QStringLiteral("help"));
}

void HelpWindow::showSection(const QString& section)
{
    QUrl url = guideUrl();
    if (!section.isEmpty()) url.setFragment(section);
    // Asked again for the section on show, after scrolling away, it scrolls back to its start.
    browser_->setSource(url);
    placeCursorAtSection();
    show();
    raise();
    activateWindow();
}

void HelpWindow::placeCursorAtSection()
{
    // A screen reader reads from the text cursor, not from what is in view:
    // the cursor stands at the section's heading, and the view stays on it.
    QTextCursor cursor(browser_->document());
    cursor.setPosition(anchorPosition(*browser_->document(), section()));
    browser_->setTextCursor(cursor);
    if (!section().isEmpty()) browser_->scrollToAnchor(section());
}

QString HelpWindow::section() const { return browser_->source().fragment(); }

}  // namespace tramilo
