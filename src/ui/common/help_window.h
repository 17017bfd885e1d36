#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QPushButton;
class QTextBrowser;

namespace tramilo {

// "Aide": the user guide, compiled into the program, read in a window of its
// own beside the window it was asked from. The guide is one HTML page whose
// sections are its anchors; links between them, back and forward move as in
// a web browser.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // Where the guide lies among the program's resources.
    static QUrl guideUrl();

    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows the guide at the anchor `section` (its beginning when empty), its
    // text cursor there too, and brings the window to the front.
    void showSection(const QString& section);
    // The anchor on show, as the last link or showSection left it.
    QString section() const;
    QTextBrowser* browser() const { return browser_; }

private:
    void placeCursorAtSection();

    QTextBrowser* browser_ = nullptr;
    QPushButton* home_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* forward_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace tramilo
