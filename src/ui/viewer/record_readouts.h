#pragma once

#include <QWidget>

#include <array>

#include "viewer/record_viewer_model.h"

class QGroupBox;
class QLineEdit;

namespace tramilo {

// The viewer's readouts: the cursors' times, and for each channel its values
// at the cursors and the statistics of the span between them. It shows what
// the model measured, and nothing while the cursors are hidden.
class RecordReadouts : public QWidget {
    Q_OBJECT
public:
    explicit RecordReadouts(QWidget* parent = nullptr);

    // Channel k's group takes the channel's name.
    void setChannelName(int k, const QString& name);
    void showReadouts(const RecordViewerModel::Readouts& readouts);

private:
    struct Channel {
        QGroupBox* group = nullptr;
        std::array<QLineEdit*, 9> fields{};  // Y1, Y2, ΔY, Min, Max, Moyenne, RMS, Crête à crête, Échantillons
    };
    QGroupBox* buildChannel(int k);

    std::array<QLineEdit*, 3> times_{};  // t1, t2, Δt
    std::array<Channel, 2> channels_{};
};

}  // namespace tramilo
