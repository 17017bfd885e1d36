#pragma once

#include <QGroupBox>
#include <QString>

#include <array>

#include "settings/settings.h"

class QCheckBox;
class QLineEdit;

namespace Ui {
class CTramiloDlg;
}

namespace tramilo {

class ColorSwatch;

// "Données": per channel its colour, whether it is shown, its name, its
// current value and its unit.
class DataPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit DataPanel(QWidget* parent = nullptr);
    void bind(const Ui::CTramiloDlg& form);

    // The records are the source: the edits take their text without handing it back.
    void showChannels(const ChannelSettings& channel1, const ChannelSettings& channel2);
    void showValues(double y1, double y2);
    // A new connection shows both channels again.
    void showBothChannels();

signals:
    void nameEdited(int channel, const QString& name);
    void unitEdited(int channel, const QString& unit);
    void colorRequested(int channel);
    void channelShown(int channel, bool shown);

private:
    std::array<ColorSwatch*, 2> swatches_{};
    std::array<QCheckBox*, 2> shown_{};
    std::array<QLineEdit*, 2> names_{};
    std::array<QLineEdit*, 2> values_{};
    std::array<QLineEdit*, 2> units_{};
};

}  // namespace tramilo
