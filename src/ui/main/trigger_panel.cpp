#include "ui/main/trigger_panel.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolTip>

#include <algorithm>
#include <iterator>

#include "settings/number_text.h"
#include "ui/common/live_label.h"
#include "ui_main_window.h"

namespace tramilo {

TriggerPanel::TriggerPanel(QWidget* parent) : QGroupBox(parent) {}

void TriggerPanel::bind(const Ui::CTramiloDlg& form)
{
    mode_ = form.triggerModeCombo;
    source_ = form.triggerSourceCombo;
    edge_ = form.triggerEdgeCombo;
    position_ = form.triggerPositionCombo;
    level_ = form.triggerLevelEdit;
    state_ = form.triggerStateLabel;
    levelHelp_ = level_->toolTip();

    connect(mode_, &QComboBox::currentIndexChanged, this,
            [this](int index) { emit modeChosen(static_cast<TriggerMode>(std::clamp(index, 0, 2))); });
    connect(source_, &QComboBox::currentIndexChanged, this, [this](int index) { emit sourceChosen(index == 1 ? 2 : 1); });
    connect(edge_, &QComboBox::currentIndexChanged, this,
            [this](int index) { emit edgeChosen(index == 1 ? TriggerEdge::Falling : TriggerEdge::Rising); });
    connect(position_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(std::size(TriggerSettings::kPositions))) return;
        emit positionChosen(TriggerSettings::kPositions[index]);
    });
    // Typed, the level takes effect when the edit is left or Enter pressed,
    // not at each keystroke ("7" on the way to "712" would start sweeps at 7).
    // Set without the keyboard, by dictation or an assistive tool, it takes
    // effect at once, since no end of typing will come.
    // A keystroke sends textEdited beside textChanged, a text set from outside
    // only textChanged: which it was is known once both have come.
    connect(level_, &QLineEdit::textEdited, this, [this] { levelTyped_ = true; });
    connect(level_, &QLineEdit::textChanged, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!levelTyped_) onLevelEdited();
            },
            Qt::QueuedConnection);
    });
    level_->installEventFilter(this);
    connect(level_, &QLineEdit::editingFinished, this, [this] {
        levelTyped_ = false;
        onLevelEdited();
    });
}

bool TriggerPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == level_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter confirms the level. Let through, it would reach the
            // window's default button, "Quitter", and end the program.
            levelTyped_ = false;
            onLevelEdited();
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

void TriggerPanel::showSettings(const TriggerSettings& trigger)
{
    const QSignalBlocker quietMode(mode_);
    const QSignalBlocker quietSource(source_);
    const QSignalBlocker quietEdge(edge_);
    const QSignalBlocker quietPosition(position_);
    const QSignalBlocker quietLevel(level_);
    mode_->setCurrentIndex(static_cast<int>(trigger.mode));
    source_->setCurrentIndex(trigger.source == 2 ? 1 : 0);
    edge_->setCurrentIndex(trigger.edge == TriggerEdge::Falling ? 1 : 0);
    const auto* position = std::find(std::begin(TriggerSettings::kPositions), std::end(TriggerSettings::kPositions),
                                     trigger.positionPercent);
    position_->setCurrentIndex(static_cast<int>(position - std::begin(TriggerSettings::kPositions)));
    level_->setText(QString::fromStdString(formatNumber(trigger.level)));
}

void TriggerPanel::showLevel(double level)
{
    {
        const QSignalBlocker quiet(level_);
        level_->setText(QString::fromStdString(formatNumber(level)));
    }
    showLevelRefusal(QString());
}

void TriggerPanel::onLevelEdited()
{
    const LevelText parsed = parseTriggerLevel(level_->text().toStdString());
    if (parsed.level) {
        showLevelRefusal(QString());
        emit levelEntered(*parsed.level);
        return;
    }
    // The level in force stays; the text stays too, for the user to mend.
    const QString why = QString::fromStdString(parsed.refusal);
    showLevelRefusal(why);
    QToolTip::showText(level_->mapToGlobal(QPoint(0, level_->height())), why, level_);
}

void TriggerPanel::showLevelRefusal(const QString& why)
{
    level_->setStyleSheet(why.isEmpty() ? QString() : QStringLiteral("QLineEdit { background: #ffd8d8; }"));
    // The refusal takes the tooltip's place while it holds; the usual help comes back after.
    level_->setToolTip(why.isEmpty() ? levelHelp_ : why);
    level_->setAccessibleDescription(why);
}

void TriggerPanel::showState(SweepTrigger::State state, bool outOfRange)
{
    if (state == shownState_ && outOfRange == shownOutOfRange_) return;
    shownState_ = state;
    shownOutOfRange_ = outOfRange;
    QString text;
    QString color;
    switch (state) {
    case SweepTrigger::State::Idle:
        break;
    case SweepTrigger::State::Waiting:
        text = QStringLiteral("Attente");
        color = QStringLiteral("#b36b00");
        break;
    case SweepTrigger::State::Triggered:
        text = QStringLiteral("Déclenché");
        color = QStringLiteral("#007a00");
        break;
    case SweepTrigger::State::Auto:
        text = QStringLiteral("Auto");
        color = QStringLiteral("#0050b0");
        break;
    }
    if (outOfRange) {
        text = QStringLiteral("Niveau hors de l'échelle");
        color = QStringLiteral("#d00000");
    }
    setLiveLabelText(*state_, text);
    state_->setStyleSheet(color.isEmpty() ? QString()
                                          : QStringLiteral("QLabel { color: %1; font-weight: bold; }").arg(color));
}

}  // namespace tramilo
