#include "ui/link/link_test_panel.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/link/choice_config.h"
#include "ui_link_test_panel.h"

namespace tramilo {

LinkTestPanel::LinkTestPanel(QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::LinkTestPanel>()),
      checkMark_(source_dialog::checkMark()),
      cross_(source_dialog::cross())
{
    ui_->setupUi(this);
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &LinkTestPanel::poll);
    connect(ui_->testButton, &QPushButton::clicked, this, &LinkTestPanel::start);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &LinkTestPanel::cancel);
}

LinkTestPanel::~LinkTestPanel() = default;

void LinkTestPanel::setTest(std::function<LinkTestRun()> makeTest) { makeTest_ = std::move(makeTest); }

void LinkTestPanel::setTestAllowed(bool allowed)
{
    allowed_ = allowed;
    updateButtons();
}

void LinkTestPanel::stop()
{
    poll_.stop();
    job_.reset();
    updateButtons();
}

void LinkTestPanel::start()
{
    if (job_ || !makeTest_) return;
    // May ask the user about a field first, in a window of its own.
    LinkTestRun run = makeTest_();
    ui_->resultIcon->clear();
    ui_->resultIcon->setAccessibleDescription(QString());
    job_ = std::make_unique<LinkTestJob>(std::move(run));
    shownVersion_ = 0;
    updateButtons();
    emit testStarted();
    poll_.start();
}

void LinkTestPanel::cancel()
{
    if (job_) job_->cancel();
}

void LinkTestPanel::poll()
{
    if (!job_) return;
    // Looked at before the log, so that the text taken is the last one.
    const bool finished = job_->finished();
    showJobLog();
    if (!finished) return;

    poll_.stop();
    const bool passed = job_->outcome().passed;
    job_.reset();
    ui_->resultIcon->setPixmap(passed ? checkMark_ : cross_);
    ui_->resultIcon->setAccessibleDescription(passed ? tr("Test réussi") : tr("Test échoué"));
    updateButtons();
    emit testFinished(passed);
}

void LinkTestPanel::showJobLog()
{
    const std::uint64_t version = job_->logVersion();
    if (version == shownVersion_) return;
    shownVersion_ = version;
    showLog(job_->log());
}

void LinkTestPanel::showLog(const std::string& text)
{
    log_ = text;
    ui_->logEdit->setPlainText(source_dialog::logText(log_));
}

void LinkTestPanel::updateButtons()
{
    const bool running = job_ != nullptr;
    const bool focusOnCancel = ui_->cancelButton->hasFocus();
    // A button disabled with the keyboard focus hands it to the next one: from
    // "Test" to "Annuler" once that is enabled, and from "Annuler" back to "Test".
    ui_->cancelButton->setEnabled(running);
    ui_->testButton->setEnabled(allowed_ && !running);
    if (!running && focusOnCancel && ui_->testButton->isEnabled()) ui_->testButton->setFocus();
}

QPushButton* LinkTestPanel::testButton() const { return ui_->testButton; }
QPushButton* LinkTestPanel::cancelButton() const { return ui_->cancelButton; }
QPlainTextEdit* LinkTestPanel::logField() const { return ui_->logEdit; }

}  // namespace tramilo
