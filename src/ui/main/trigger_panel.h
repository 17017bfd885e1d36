#pragma once

#include <QGroupBox>
#include <QString>

#include "live/sweep_trigger.h"
#include "live/trigger_settings.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace Ui {
class CTramiloDlg;
}

namespace tramilo {

// "Déclenchement": the mode, the source channel, the edge, the level, where
// the event sits in the sweep, and the trigger's state.
class TriggerPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit TriggerPanel(QWidget* parent = nullptr);
    void bind(const Ui::CTramiloDlg& form);

    // Shown as they are, not commands: no signal comes back.
    void showSettings(const TriggerSettings& trigger);
    // A level dragged on the chart, written as a person would type it.
    void showLevel(double level);
    // Whatever the sweeps do, the user must know why no event can come.
    void showState(SweepTrigger::State state, bool levelOutOfRange);

signals:
    void modeChosen(TriggerMode mode);
    void sourceChosen(int channel);
    void edgeChosen(TriggerEdge edge);
    void positionChosen(int percent);
    void levelEntered(double level);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onLevelEdited();
    // Shades the level edit and says why its text is refused; nothing when `why` is empty.
    void showLevelRefusal(const QString& why);

    QComboBox* mode_ = nullptr;
    QComboBox* source_ = nullptr;
    QComboBox* edge_ = nullptr;
    QComboBox* position_ = nullptr;
    QLineEdit* level_ = nullptr;
    QString levelHelp_;  // what the level's tooltip says while no refusal is shown
    QLabel* state_ = nullptr;
    bool levelTyped_ = false;  // typed since the edit was last finished
    SweepTrigger::State shownState_ = SweepTrigger::State::Idle;
    bool shownOutOfRange_ = false;
};

}  // namespace tramilo
