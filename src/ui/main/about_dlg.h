#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class CAboutDlg;
}

namespace tramilo {

// "About Tramilo": the program's icon, name and version, what it does, its
// licence, a link to the user guide, and OK.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

signals:
    // The link to the guide was followed; the box has closed.
    void guideRequested();

private:
    std::unique_ptr<Ui::CAboutDlg> ui_;
};

}  // namespace tramilo
