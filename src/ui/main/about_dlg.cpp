#include "ui/main/about_dlg.h"

#include <QApplication>
#include <QIcon>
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
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

CAboutDlg::~CAboutDlg() = default;

}  // namespace tramilo
