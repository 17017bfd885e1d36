/*
 * Ties the form's controls for the two channels to the channel records. bind() has to run first,
 * because it fills the arrays that the other methods index without a check. After that, what the
 * user edits or ticks leaves as signals carrying a channel number, while names, units and colours
 * come back in through showChannels(), which keeps the edits silent so that a record being shown
 * is not reported as an edit. Measured values only come in, through showValues().
 */
#include "ui/main/data_panel.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "ui/common/chart_style.h"
#include "ui/common/color_swatch.h"
#include "ui/settings/param_dlg.h"
#include "ui_main_window.h"

namespace tramilo {

DataPanel::DataPanel(QWidget* parent) : QGroupBox(parent) {}

void DataPanel::bind(const Ui::CTramiloDlg& form)
{
    swatches_ = {form.colorSwatch1, form.colorSwatch2};
    shown_ = {form.showCheck1, form.showCheck2};
    names_ = {form.nameEdit1, form.nameEdit2};
    values_ = {form.valueEdit1, form.valueEdit2};
    units_ = {form.unitEdit1, form.unitEdit2};

    for (int i = 0; i < 2; ++i) {
        // The arrays count from 0 and the signals from 1, so index 0 speaks for channel 1.
        const int n = i + 1;
        connect(swatches_[i], &QPushButton::clicked, this, [this, n] { emit colorRequested(n); });
        connect(shown_[i], &QCheckBox::toggled, this, [this, n](bool on) { emit channelShown(n, on); });
        // Every change of the text, not only typing: a screen reader's dictation
        // or an on-screen keyboard sets it without a keystroke. Without its
        // quotes, the text comes back here at once.
        QLineEdit* name = names_[i];
        QLineEdit* unit = units_[i];
        connect(name, &QLineEdit::textChanged, this, [this, n, name](const QString& text) {
            if (!dropQuotes(*name)) emit nameEdited(n, text);
        });
        connect(unit, &QLineEdit::textChanged, this, [this, n, unit](const QString& text) {
            if (!dropQuotes(*unit)) emit unitEdited(n, text);
        });
        // A double quote would end the name early in config.ini.
        for (QLineEdit* edit : {name, unit})
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\"]*")), edit));
    }

    QFont valueFont;
    // Families are tried in order; the system's fixed font closes the list so that digits keep one
    // width where the first two are absent.
    valueFont.setFamilies({QStringLiteral("Lucida Console"), QStringLiteral("DejaVu Sans Mono"),
                           QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    valueFont.setStyleHint(QFont::TypeWriter);
    valueFont.setPointSize(20);
    const QFontMetrics valueMetrics(valueFont);
    // Room for a sign, five digits and three decimals, plus 12 pixels, so the field keeps its size
    // as the values change.
    const int valueWidth = valueMetrics.horizontalAdvance(QStringLiteral("-00000.000")) + 12;
    for (QLineEdit* value : values_) {
        value->setFont(valueFont);
        value->setFixedWidth(valueWidth);
        value->setText(QString::asprintf("%lf", 0.0));
    }
}

void DataPanel::showChannels(const ChannelSettings& channel1, const ChannelSettings& channel2)
{
    // Setting an edit's own text again would throw its cursor to the end.
    const auto show = [](QLineEdit* edit, const QString& text) {
        if (edit->text() == text) return;
        // Signals resume when this leaves scope at the end of the lambda.
        const QSignalBlocker quiet(edit);
        edit->setText(text);
    };
    const ChannelSettings* channels[] = {&channel1, &channel2};
    for (int i = 0; i < 2; ++i) {
        show(names_[i], QString::fromStdWString(channels[i]->name));
        show(units_[i], QString::fromStdWString(channels[i]->unit));
        swatches_[i]->setColor(toQColor(channels[i]->color));
    }
}

void DataPanel::showValues(double y1, double y2)
{
    values_[0]->setText(QString::asprintf("%.3f", y1));
    values_[1]->setText(QString::asprintf("%.3f", y2));
}

void DataPanel::showBothChannels()
{
    // toggled is emitted only by a box that was off, so channelShown goes out just for the
    // channels that were hidden.
    for (QCheckBox* box : shown_) box->setChecked(true);
}

}  // namespace tramilo
