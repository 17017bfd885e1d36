#include "ui/common/help_window.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "ui/common/window_placement.h"

// The guide lives in a static library, whose resources register only when asked.
static void initGuideResources() { Q_INIT_RESOURCE(guide); }

namespace tramilo {

QUrl HelpWindow::guideUrl() { return QUrl(QStringLiteral("qrc:/guide/guide.html")); }

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    static const bool registered = (initGuideResources(), true);
    (void)registered;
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
    show();
    raise();
    activateWindow();
}

QString HelpWindow::section() const { return browser_->source().fragment(); }

}  // namespace tramilo
