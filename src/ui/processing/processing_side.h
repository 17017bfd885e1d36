#pragma once

#include <QGroupBox>
#include <QIcon>

#include <memory>

#include "analysis/processing_model.h"

namespace Ui {
class ProcessingSide;
}  // namespace Ui

namespace tramilo {

// One half of "Traitement des acquisitions" beside its chart: the controls
// and readouts of one channel. It holds nothing of its own: render() puts what
// the model holds into the controls, and each control's change goes out as
// a signal for the window to hand to the model.
class ProcessingSide : public QGroupBox {
    Q_OBJECT
public:
    explicit ProcessingSide(QWidget* parent = nullptr);
    ~ProcessingSide() override;

    // Chart k (1 or 2): the controls take their accessible names, tooltips
    // and object names with its number.
    void setChart(int k);
    int chartNumber() const { return k_; }

    // Every control and readout as the model has them for this chart.
    void render(const ProcessingModel& model);

signals:
    void traceColorClicked();
    void thickToggled(bool on);
    void adjustYClicked();
    void cursorClicked();
    void viewToggled(ViewKind kind, bool on);
    void lowPassToggled(bool on);
    void cutoffChosen(int index);
    void cursorColorClicked(int pair);
    void spectrumToggled(bool on);
    void decibelsToggled(bool on);
    void windowChosen(int index);

private:
    void showReadouts(const ProcessingModel& model);
    void showStatistics(const ProcessingModel& model);

    std::unique_ptr<Ui::ProcessingSide> ui_;
    int k_ = 1;
    QIcon cursorIcon_, cursorOnIcon_;
    bool cursorIconOn_ = false;
};

}  // namespace tramilo
