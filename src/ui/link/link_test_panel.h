#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "acquisition/link_test_job.h"

class QPlainTextEdit;
class QPushButton;

namespace Ui {
class LinkTestPanel;
}

namespace tramilo {

// The part of the link dialogs that runs a link test: the log ("Journal du
// test"), the result icon, "Test" and "Annuler". The test runs as a
// LinkTestJob that the panel polls, so the dialog keeps answering meanwhile.
class LinkTestPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPollMs = 20;

    explicit LinkTestPanel(QWidget* parent = nullptr);
    ~LinkTestPanel() override;

    // What "Test" runs: called on each press, it takes the dialog's choices
    // as they stand then.
    void setTest(std::function<LinkTestRun()> makeTest);

    // Whether "Test" may be pressed when no test runs; the serial dialog's
    // port search holds the ports meanwhile.
    void setTestAllowed(bool allowed);

    bool running() const { return job_ != nullptr; }

    // Cancels the test that runs, if any, and waits for its thread without
    // reporting anything: the dialog is being left.
    void stop();

    // Shows a text of the dialog's own in the log field (the port search's).
    void showLog(const std::string& text);
    // What the log field shows, lines separated by "\r\n".
    const std::string& log() const { return log_; }

    // For the dialog's tab order.
    QPushButton* testButton() const;
    QPushButton* cancelButton() const;
    QPlainTextEdit* logField() const;

signals:
    void testStarted();
    // Not emitted for a test stopped by stop().
    void testFinished(bool passed);

private:
    void start();
    void cancel();
    void poll();
    void showJobLog();
    void updateButtons();

    std::unique_ptr<Ui::LinkTestPanel> ui_;
    QPixmap checkMark_;
    QPixmap cross_;
    std::function<LinkTestRun()> makeTest_;
    std::unique_ptr<LinkTestJob> job_;
    std::uint64_t shownVersion_ = 0;
    QTimer poll_;
    bool allowed_ = true;
    std::string log_;
};

}  // namespace tramilo
