#pragma once

#include <QIcon>
#include <QWidget>

#include <array>

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace Ui {
class CTramiloDlg;
}

namespace tramilo {

class UpDownControl;

// Step 3 and what acts on a running acquisition: "Start", "One", "RAZ",
// "Save Current", and the display resolution with the ring's backlog.
class AcquisitionPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr std::array<int, 9> resolutionTable{1, 2, 5, 10, 20, 50, 100, 200, 500};

    explicit AcquisitionPanel(QWidget* parent = nullptr);
    void bind(const Ui::CTramiloDlg& form);

    void showRun(bool connected, bool paused);
    // The field and the spin from a resolution in samples; one the list does
    // not offer shows no text and the first position, and stays in force.
    void showResolution(int resolution);
    void showBacklog(int samples);
    // The tick of "Détection de crête", without telling anyone.
    void showPeakDetection(bool on);

signals:
    void startRequested();
    void oneRequested();
    void razRequested();
    void saveCurrentRequested();
    // A step of the spin, as a resolution in samples.
    void resolutionChosen(int resolution);
    void peakDetectionToggled(bool on);

private:
    void onResolutionDelta(int position, int delta);

    QPushButton* start_ = nullptr;
    QPushButton* one_ = nullptr;
    QPushButton* raz_ = nullptr;
    QPushButton* saveCurrent_ = nullptr;
    QProgressBar* backlog_ = nullptr;
    QLineEdit* resolutionEdit_ = nullptr;
    UpDownControl* spin_ = nullptr;
    QCheckBox* peakDetection_ = nullptr;
    QIcon playIcon_, pauseIcon_;
};

}  // namespace tramilo
