#include "ui/main/about_dlg.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include "ui_about_dlg.h"

namespace tramilo {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::CAboutDlg>())
{
    ui_->setupUi(this);
    ui_->icon->setPixmap(QIcon(QStringLiteral(":/icons/tramilo.svg")).pixmap(QSize(32, 32)));
    ui_->text->setText(QStringLiteral("Tramilo %1").arg(QStringLiteral(TRAMILO_VERSION)));
    connect(ui_->okButton, &QPushButton::clicked, this, &QDialog::accept);
    // The guide opens beside the window the box was asked from, which stays;
    // the box itself goes.
    connect(ui_->guideLink, &QLabel::linkActivated, this, [this] {
        accept();
        emit guideRequested();
    });
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

CAboutDlg::~CAboutDlg() = default;

}  // namespace tramilo
