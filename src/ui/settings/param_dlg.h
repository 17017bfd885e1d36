#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "settings/settings.h"

class QLineEdit;
class QPushButton;

namespace Ui {
class CParamDlg;
}

namespace tramilo {

// A name or a unit is written between double quotes in a configuration file,
// so it never holds one. The edits' validator refuses a typed quote, but text
// put in from elsewhere (a screen reader's dictation, an on-screen keyboard,
// both through the accessibility interface) never meets the validator: call
// this on every change of such an edit's text. It takes any quote out, leaving
// the cursor between the same characters, and returns true when it did, the
// edit having then announced its clean text already.
bool dropQuotes(QLineEdit& edit);

}  // namespace tramilo

// "Paramètres des données": names, units, axis bounds, gains, offsets and
// colours of both channels, and whole configuration files saved or loaded.
//
// The dialog works on the caller's records. The twelve edited values reach
// them only through OK; a colour reaches them at once (colorChanged says so);
// "Charger config" replaces every record at once. The caller applies its
// channel records after exec() returns, however the dialog was closed.
class CParamDlg : public QDialog {
    Q_OBJECT

public:
    explicit CParamDlg(tramilo::SettingsSet& settings, QWidget* parent = nullptr);
    ~CParamDlg() override;

    // Pulls every field into the working copies and checks the axis bounds,
    // channel 1 first. A field that holds no number, or bounds in the wrong
    // order, are reported to the user and make it return false.
    bool ValidateRanges();

    // OK: the twelve values go to the records once they pass ValidateRanges.
    void accept() override;

signals:
    // A colour button has just written `color` into channel 1's or 2's record.
    void colorChanged(int channel, tramilo::Color color);

protected:
    // Everything that waits for the user goes through these, so that a test
    // can answer without a modal loop.
    virtual void showMessage(QMessageBox::Icon icon, const QString& caption, const QString& text);
    // An empty path means the user cancelled.
    virtual QString chooseSaveFile();
    virtual QString chooseOpenFile();
    // Nothing when the user cancelled.
    virtual std::optional<tramilo::Color> chooseColor(tramilo::Color initial);

private:
    struct ChannelFields {
        QLineEdit* name;
        QLineEdit* unit;
        QLineEdit* axisMin;
        QLineEdit* axisMax;
        QLineEdit* gain;
        QLineEdit* offset;
        QPushButton* color;
    };
    // What the fields held at the last successful ValidateRanges.
    struct WorkingCopy {
        std::wstring name;
        std::wstring unit;
        double axisMin = 0.0;
        double axisMax = 0.0;
        double gain = 0.0;
        double offset = 0.0;
    };

    tramilo::ChannelSettings& record(int channel);
    bool pullFields(int channel, WorkingCopy& copy);
    bool pullNumber(QLineEdit* field, double& value);
    static void storeWorkingCopy(const WorkingCopy& copy, tramilo::ChannelSettings& channel);
    void refreshFromRecords();
    void paintSwatch(int channel);

    void onColorClicked(int channel);
    void onSaveClicked();
    void onLoadClicked();

    std::unique_ptr<Ui::CParamDlg> ui_;
    tramilo::SettingsSet& settings_;
    std::array<ChannelFields, 2> fields_{};
    std::array<WorkingCopy, 2> copies_{};
};
