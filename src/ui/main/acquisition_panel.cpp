/*
 * Turns clicks on the form's acquisition controls into the panel's own signals, and writes run
 * state, resolution and backlog back into those controls. Nothing is decided here about the
 * acquisition itself: requests go out as signals, and the show methods display what they are
 * given. The widgets come from the form through bind(), which has to run before any show method,
 * since the pointers are null until then.
 */
#include "ui/main/acquisition_panel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

#include "acquisition/sample_ring.h"
#include "ui/common/up_down_control.h"
#include "ui_main_window.h"

namespace tramilo {

AcquisitionPanel::AcquisitionPanel(QWidget* parent) : QWidget(parent) {}

// Call it once: a second call on the same form would double the connections, so one click would
// emit its request twice.
void AcquisitionPanel::bind(const Ui::CTramiloDlg& form)
{
    start_ = form.startButton;
    one_ = form.oneButton;
    raz_ = form.razButton;
    saveCurrent_ = form.saveCurrentButton;
    backlog_ = form.bufferGauge;
    resolutionEdit_ = form.resolutionEdit;
    spin_ = form.resolutionSpin;
    peakDetection_ = form.peakDetectionBox;
    connect(peakDetection_, &QCheckBox::toggled, this, &AcquisitionPanel::peakDetectionToggled);
    connect(start_, &QPushButton::clicked, this, &AcquisitionPanel::startRequested);
    connect(one_, &QPushButton::clicked, this, &AcquisitionPanel::oneRequested);
    connect(raz_, &QPushButton::clicked, this, &AcquisitionPanel::razRequested);
    connect(saveCurrent_, &QPushButton::clicked, this, &AcquisitionPanel::saveCurrentRequested);
    connect(spin_, &UpDownControl::deltaPos, this, &AcquisitionPanel::onResolutionDelta);

    playIcon_ = QIcon(QStringLiteral(":/icons/play.svg"));
    pauseIcon_ = QIcon(QStringLiteral(":/icons/pause.svg"));
    raz_->setIcon(QIcon(QStringLiteral(":/icons/reset.svg")));
    saveCurrent_->setIcon(QIcon(QStringLiteral(":/icons/record.svg")));
    one_->setIcon(QIcon(QStringLiteral(":/icons/single_sweep.svg")));

    spin_->setRange(0, 8);
    spin_->decrementButton()->setAccessibleName(QStringLiteral("Résolution d'affichage -"));
    spin_->incrementButton()->setAccessibleName(QStringLiteral("Résolution d'affichage +"));
    spin_->decrementButton()->setToolTip(QStringLiteral("Résolution plus fine : des points plus serrés"));
    spin_->incrementButton()->setToolTip(QStringLiteral("Résolution plus grossière : des points plus espacés"));

    QPalette gaugePalette = backlog_->palette();
    gaugePalette.setColor(QPalette::Highlight, QColor(255, 0, 0));
    backlog_->setPalette(gaugePalette);
    backlog_->setRange(0, SampleRing::kSlots);
    backlog_->setValue(0);
}

// "One" and "RAZ" are never enabled together: the first needs a paused link, the second a running
// one. Without a connection all four controls are disabled, though the icon still follows the
// pause state.
void AcquisitionPanel::showRun(bool connected, bool paused)
{
    start_->setIcon(paused ? playIcon_ : pauseIcon_);
    start_->setEnabled(connected);
    spin_->setEnabled(connected);
    raz_->setEnabled(connected && !paused);
    one_->setEnabled(connected && paused);
}

void AcquisitionPanel::showResolution(int resolution)
{
    int position = 0;
    QString text;
    for (int i = 0; i < 8; ++i) {
        // Table entries are half the resolution in samples: 40 matches the entry 20, giving
        // position 4 and the text "20".
        if (resolutionTable[i] * 2 == resolution) {
            position = i;
            text = QString::number(resolutionTable[i]);
            break;
        }
    }
    spin_->setPosition(position);
    resolutionEdit_->setText(text);
}

// QProgressBar ignores a value outside its range, so without the clamp an excessive backlog would
// leave the old reading instead of a full gauge.
void AcquisitionPanel::showBacklog(int samples) { backlog_->setValue(std::clamp(samples, 0, SampleRing::kSlots)); }

void AcquisitionPanel::showPeakDetection(bool on)
{
    const QSignalBlocker quiet(peakDetection_);
    peakDetection_->setChecked(on);
}

void AcquisitionPanel::onResolutionDelta(int position, int delta)
{
    // The spin's range ends at 8 while the list stops at 7 (200 ms).
    const int i = delta > 0 ? std::min(position + 1, 7) : std::max(position - 1, 0);
    resolutionEdit_->setText(QString::number(resolutionTable[i]));
    emit resolutionChosen(2 * resolutionTable[i]);
}

}  // namespace tramilo
