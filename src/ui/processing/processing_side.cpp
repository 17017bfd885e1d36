/*
 * Shows one channel's controls, cursor readouts and statistics, and passes the user's changes on.
 * Widget signals leave as the panel's own signals; CDialogData answers them by changing the model,
 * then calls render(), which copies the model's state back into the widgets. To keep that loop
 * from feeding itself, the helpers that set ticks and lists block the widget's signals while they
 * write. setChart() comes before the first render(), since k_ selects the channel that is read
 * from the model.
 */
#include "ui/processing/processing_side.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <array>

#include "ui/common/chart_style.h"
#include "ui/common/color_swatch.h"
#include "ui/common/readout.h"
#include "ui_processing_side.h"

namespace tramilo {

namespace {

// Measurements show six significant digits: beyond them a capture holds noise, not information.
QString measurementText(double v) { return QString::number(v, 'g', 6); }
// An absent value gives an empty text, which clears its field, so it can't be mistaken for a
// measured 0. With six digits 1234.5678 reads 1234.57.
QString measurementText(const std::optional<double>& v) { return v ? measurementText(*v) : QString(); }

// The form writes the chart's number as {n}.
QString numbered(QString text, int k) { return text.replace(QStringLiteral("{n}"), QString::number(k)); }

// Blocks toggled() while it writes: otherwise a tick set from the model would go out as the user's
// own and start another round of model change and render.
void showTick(QCheckBox* box, bool on)
{
    if (box->isChecked() == on) return;
    const QSignalBlocker quiet(box);
    box->setChecked(on);
}

void showIndex(QComboBox* list, int index)
{
    if (list->currentIndex() == index) return;
    const QSignalBlocker quiet(list);
    list->setCurrentIndex(index);
}

// An unchanged text is left alone because setText() drops the selection, and render() runs at
// every cursor or axis move: a user selecting a value to copy would lose it.
void showText(QLineEdit* edit, const QString& text)
{
    if (edit->text() == text) return;
    edit->setText(text);
    // setText() leaves the cursor at the end; back at 0, a text wider than its field shows its
    // leading digits.
    edit->setCursorPosition(0);
}

void showCaption(QLabel* label, const QString& text)
{
    if (label->text() != text) label->setText(text);
}

}  // namespace

ProcessingSide::ProcessingSide(QWidget* parent) : QGroupBox(parent), ui_(std::make_unique<Ui::ProcessingSide>())
{
    ui_->setupUi(this);
    cursorIcon_ = QIcon(QStringLiteral(":/icons/proc_cursor.svg"));
    cursorOnIcon_ = QIcon(QStringLiteral(":/icons/proc_cursor_on.svg"));
    // The resource paths resolve only once the icons are registered, so CDialogData does that
    // before its form builds the sides.
    ui_->adjustYButton->setIcon(QIcon(QStringLiteral(":/icons/proc_adjust_y.svg")));
    ui_->cursorButton->setIcon(cursorIcon_);

    // The floor is where silence lies on the dB scale: said, so a flat line there reads as none.
    const QString floor = QStringLiteral("Amplitude en dB (20 log10), jamais sous %1 dB").arg(kDecibelFloor);
    ui_->decibelCheck->setToolTip(floor);
    ui_->decibelCheck->setAccessibleDescription(floor);

    // A screen reader announces a list by the label it belongs to, so each list has a caption; a small
    // one, so that the row stays within the width of the readouts below it.
    for (QLabel* caption : {ui_->cutoffLabel, ui_->windowLabel}) {
        QFont small = caption->font();
        // pointSizeF() is -1 for a font sized in pixels, hence the second branch. There 15 px
        // becomes 12 by integer division, and 1 px would become 0, a size Qt refuses, so 1 is the
        // least.
        if (small.pointSizeF() > 0) small.setPointSizeF(small.pointSizeF() * 0.85);
        else small.setPixelSize(std::max(1, small.pixelSize() * 85 / 100));
        caption->setFont(small);
    }

    // A tick changes by a click, a key or a screen reader's toggle, which
    // clicks nothing: everything follows the tick itself.
    connect(ui_->colorSwatch, &QPushButton::clicked, this, &ProcessingSide::traceColorClicked);
    connect(ui_->thickCheck, &QCheckBox::toggled, this, &ProcessingSide::thickToggled);
    connect(ui_->adjustYButton, &QPushButton::clicked, this, &ProcessingSide::adjustYClicked);
    connect(ui_->cursorButton, &QPushButton::clicked, this, &ProcessingSide::cursorClicked);
    connect(ui_->derivativeCheck, &QCheckBox::toggled, this,
            [this](bool on) { emit viewToggled(ViewKind::kDerivative, on); });
    connect(ui_->integralCheck, &QCheckBox::toggled, this,
            [this](bool on) { emit viewToggled(ViewKind::kIntegral, on); });
    connect(ui_->lowPassCheck, &QCheckBox::toggled, this, &ProcessingSide::lowPassToggled);
    // The index goes out as it is, -1 included when the list has no current entry.
    connect(ui_->cutoffCombo, &QComboBox::currentIndexChanged, this, &ProcessingSide::cutoffChosen);
    connect(ui_->cursorColor1Swatch, &QPushButton::clicked, this, [this] { emit cursorColorClicked(1); });
    connect(ui_->cursorColor2Swatch, &QPushButton::clicked, this, [this] { emit cursorColorClicked(2); });
    connect(ui_->spectrumCheck, &QCheckBox::toggled, this, &ProcessingSide::spectrumToggled);
    connect(ui_->decibelCheck, &QCheckBox::toggled, this, &ProcessingSide::decibelsToggled);
    connect(ui_->windowCombo, &QComboBox::currentIndexChanged, this, &ProcessingSide::windowChosen);
}

// Defined here, where Ui::ProcessingSide is complete: the header only declares it, and unique_ptr
// needs the full type to delete it.
ProcessingSide::~ProcessingSide() = default;

// To be called once per side: a second call would add another digit to the object names (t1Edit,
// t1Edit1, t1Edit12) and find no {n} left to replace.
void ProcessingSide::setChart(int k)
{
    k_ = k;
    setTitle(numbered(title(), k));
    const QString suffix = QString::number(k);
    for (QWidget* w : findChildren<QWidget*>()) {
        // Object names stay unique in the window, as they are in its form; Qt's own parts keep theirs.
        const QString name = w->objectName();
        if (!name.isEmpty() && !name.startsWith(QStringLiteral("qt_"))) w->setObjectName(name + suffix);
        w->setAccessibleName(numbered(w->accessibleName(), k));
        w->setToolTip(numbered(w->toolTip(), k));
        if (auto* label = qobject_cast<QLabel*>(w)) label->setText(numbered(label->text(), k));
    }
}

// Runs at each step of a drag or zoom, so most setters first compare with what is shown and leave
// an unchanged widget alone.
void ProcessingSide::render(const ProcessingModel& model)
{
    const int k = k_;
    const ChannelSettings& channel = model.channel(k);
    const QString name = QString::fromStdWString(channel.name);
    if (title() != name) {
        setTitle(name);
        setAccessibleName(name);
    }
    ui_->colorSwatch->setColor(toQColor(channel.color));
    ui_->cursorColor1Swatch->setColor(toQColor(model.cursorColor(k, 1)));
    ui_->cursorColor2Swatch->setColor(toQColor(model.cursorColor(k, 2)));

    showTick(ui_->thickCheck, model.thick(k));
    // Both ticks come from the one view kind the model holds, so they can't both stay on: ticking
    // one clears the other at the next render.
    showTick(ui_->derivativeCheck, model.viewKind(k) == ViewKind::kDerivative);
    showTick(ui_->integralCheck, model.viewKind(k) == ViewKind::kIntegral);
    showTick(ui_->lowPassCheck, model.lowPass(k));
    showIndex(ui_->cutoffCombo, model.cutoffIndex(k));
    showTick(ui_->spectrumCheck, model.spectrumShown(k));
    showTick(ui_->decibelCheck, model.decibels(k));
    // The list's entries must stand in the order of SpectrumWindow's values: the value serves as
    // index here, and CDialogData casts the chosen index back.
    showIndex(ui_->windowCombo, static_cast<int>(model.spectrumWindow(k)));

    ui_->derivativeCheck->setEnabled(model.viewKindEditable(k));
    ui_->integralCheck->setEnabled(model.viewKindEditable(k));
    ui_->lowPassCheck->setEnabled(model.lowPassEditable(k));
    ui_->adjustYButton->setEnabled(model.adjustYEnabled(k));
    // cursorIconOn_ records which icon the button carries. It starts false, matching the icon set
    // in the constructor, and must change together with the icon.
    if (cursorIconOn_ != model.cursors(k).shown) {
        cursorIconOn_ = model.cursors(k).shown;
        ui_->cursorButton->setIcon(cursorIconOn_ ? cursorOnIcon_ : cursorIcon_);
    }

    // Over a spectrum the cursors read frequencies.
    const bool spectrum = model.spectrumShown(k);
    showCaption(ui_->t1Label, spectrum ? QStringLiteral("f1=") : QStringLiteral("t1="));
    showCaption(ui_->t2Label, spectrum ? QStringLiteral("f2=") : QStringLiteral("t2="));
    showCaption(ui_->dtLabel, spectrum ? QStringLiteral("|Δf|=") : QStringLiteral("|Δt|="));
    showText(ui_->peakEdit, spectrum ? measurementText(model.spectrumPeak(k)) : QString());

    showReadouts(model);
    showStatistics(model);
}

void ProcessingSide::showReadouts(const ProcessingModel& model)
{
    const CursorReadouts& r = model.cursors(k_).readouts;
    // Values and fields pair up by position, so both arrays must keep the same order. Over a
    // spectrum the same fields serve, with t1, t2 and dt captioned as frequencies.
    const std::array<double, 6> values{r.t1, r.t2, r.y1, r.y2, r.dt, r.dy};
    const std::array<QLineEdit*, 6> edits{ui_->t1Edit, ui_->t2Edit, ui_->y1Edit,
                                          ui_->y2Edit, ui_->dtEdit, ui_->dyEdit};
    for (std::size_t i = 0; i < values.size(); ++i)
        if (edits[i]->text() != readoutText(values[i])) showReadout(*edits[i], values[i]);
}

void ProcessingSide::showStatistics(const ProcessingModel& model)
{
    const std::optional<SpanStatistics>& st = model.statistics(k_);
    // Without statistics all six texts are empty, which wipes the figures of an earlier span
    // instead of leaving them on screen. The order must match that of the fields below.
    const std::array<QString, 6> texts =
        st ? std::array<QString, 6>{measurementText(st->min),  measurementText(st->max),
                                    measurementText(st->mean), measurementText(st->rms),
                                    measurementText(st->peakToPeak), measurementText(st->frequency)}
           : std::array<QString, 6>{};
    const std::array<QLineEdit*, 6> edits{ui_->minEdit,  ui_->maxEdit,           ui_->meanEdit,
                                          ui_->rmsEdit,  ui_->peakToPeakEdit,    ui_->frequencyEdit};
    for (std::size_t i = 0; i < texts.size(); ++i) showText(edits[i], texts[i]);
}

}  // namespace tramilo
