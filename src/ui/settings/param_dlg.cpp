/*
 * Moves the settings of two channels between a SettingsSet owned by the caller and the fields of a
 * dialog. Values reach the fields through refreshFromRecords and come back as text through
 * pullFields, which parses them into copies_. OK and saving both start with ValidateRanges and
 * then write copies_ out with storeWorkingCopy, so copies_ must be refreshed by a successful check
 * just before it is used. Colours bypass the copies and go straight into the records. Channels are
 * numbered 1 and 2, while the arrays are indexed by channel - 1.
 */
#include "ui/settings/param_dlg.h"

#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>

#include <filesystem>

#include "settings/config_file.h"
#include "settings/number_text.h"
#include "ui_param_dlg.h"
#include "ui/common/help_access.h"
#include "ui/common/window_placement.h"

using tramilo::ChannelSettings;
using tramilo::Color;

namespace {

const QString kFileFilter = QStringLiteral("Fichiers de configuration (*.ini)");

// The name passes through the 8-bit form that QFile::encodeName makes for native file calls, so
// accented characters survive the change of string type.
std::filesystem::path toPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString numberText(double value)
{
    return QString::fromStdString(tramilo::formatNumber(value));
}

}  // namespace

namespace tramilo {

// The new cursor position is the old one less the quotes that stood before it. With the text a"b"c
// and the cursor at 4, two quotes lie to its left, so it lands at 2 in abc, still between b and c.
bool dropQuotes(QLineEdit& edit)
{
    const QString text = edit.text();
    if (!text.contains(QLatin1Char('"'))) {
        return false;
    }
    // Read before setText, which moves the cursor to the end of the text.
    const int cursor = edit.cursorPosition();
    const int before = static_cast<int>(text.left(cursor).count(QLatin1Char('"')));
    // When textChanged is connected to this function, setText re-enters it; the nested call finds
    // no quote and returns at once, so the recursion stops there.
    edit.setText(QString(text).remove(QLatin1Char('"')));
    edit.setCursorPosition(cursor - before);
    return true;
}

}  // namespace tramilo

// The dialog keeps a reference to `settings`, which must therefore outlive it. The fields_ table
// has to be filled before the loop that connects the edits and before refreshFromRecords, since
// both reach the widgets through it.
CParamDlg::CParamDlg(tramilo::SettingsSet& settings, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CParamDlg>()), settings_(settings)
{
    ui_->setupUi(this);
    tramilo::keepWindowPlacement(this, QStringLiteral("parameters"));
    tramilo::installHelp(this, tramilo::help_section::kParameters);
    // Inserting at the index of the OK button puts the help button just before it.
    ui_->buttonsLayout->insertWidget(ui_->buttonsLayout->indexOf(ui_->okButton),
                                     tramilo::makeHelpButton(this, tramilo::help_section::kParameters));
    fields_[0] = {ui_->nameEdit1, ui_->unitEdit1, ui_->minEdit1, ui_->maxEdit1,
                  ui_->gainEdit1, ui_->offsetEdit1, ui_->colorButton1};
    fields_[1] = {ui_->nameEdit2, ui_->unitEdit2, ui_->minEdit2, ui_->maxEdit2,
                  ui_->gainEdit2, ui_->offsetEdit2, ui_->colorButton2};

    // A double quote in a name or a unit would end the quoted value early
    // when the configuration file is read back.
    auto* noQuote = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\"]*")), this);
    for (const ChannelFields& f : fields_) {
        for (QLineEdit* e : {f.name, f.unit}) {
            e->setValidator(noQuote);
            // The edit is captured by value because the loop variable is gone when the signal
            // fires. This connection also cleans the text that refreshFromRecords puts in, which a
            // validator does not check.
            connect(e, &QLineEdit::textChanged, this, [e] { tramilo::dropQuotes(*e); });
        }
    }

    ui_->saveButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    ui_->loadButton->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));

    connect(ui_->colorButton1, &QPushButton::clicked, this, [this] { onColorClicked(1); });
    connect(ui_->colorButton2, &QPushButton::clicked, this, [this] { onColorClicked(2); });
    connect(ui_->saveButton, &QPushButton::clicked, this, &CParamDlg::onSaveClicked);
    connect(ui_->loadButton, &QPushButton::clicked, this, &CParamDlg::onLoadClicked);
    connect(ui_->okButton, &QPushButton::clicked, this, &CParamDlg::accept);

    // Comes last, once the fields are known and their signals connected.
    refreshFromRecords();
}

CParamDlg::~CParamDlg() = default;

// Any number other than 1 selects channel 2, so callers must pass 1 or 2.
ChannelSettings& CParamDlg::record(int channel)
{
    return channel == 1 ? settings_.channel1 : settings_.channel2;
}

// Works in two passes: all fields of both channels are parsed first, then the bounds are compared.
// Equal bounds pass, as only a minimum above the maximum is refused: 5 and 5 are accepted, 5 and 4
// are not.
bool CParamDlg::ValidateRanges()
{
    // Each channel is pulled before its bounds are compared, the way the user
    // reads the dialog; a bad field anywhere stops everything.
    std::array<WorkingCopy, 2> pulled;
    for (int channel = 1; channel <= 2; ++channel) {
        if (!pullFields(channel, pulled[channel - 1])) {
            return false;
        }
    }
    // Reached only when every field has parsed, so a bad number in channel 2 cannot leave copies_
    // half replaced.
    copies_ = pulled;

    for (int channel = 1; channel <= 2; ++channel) {
        const WorkingCopy& copy = copies_[channel - 1];
        // NaN compares false and so passes, as it always has.
        if (copy.axisMin > copy.axisMax) {
            showMessage(QMessageBox::Warning,
                        QStringLiteral("Erreur sur donnée %1 !").arg(channel),
                        QStringLiteral("la valeur min doit être inférieure ou égale à la valeur max.\n\n"
                                       "Cliquez sur \"OK\" pour revenir à la fenêtre des paramètres."));
            return false;
        }
    }
    return true;
}

// The && chain stops at the first field that fails, so the user gets one message at a time and the
// focus stays on that field. `copy` may then be partly filled, which is why ValidateRanges passes
// a local one.
bool CParamDlg::pullFields(int channel, WorkingCopy& copy)
{
    const ChannelFields& f = fields_[channel - 1];
    copy.name = f.name->text().toStdWString();
    copy.unit = f.unit->text().toStdWString();
    return pullNumber(f.axisMin, copy.axisMin) && pullNumber(f.axisMax, copy.axisMax) &&
           pullNumber(f.gain, copy.gain) && pullNumber(f.offset, copy.offset);
}

// `value` is written only on success.
bool CParamDlg::pullNumber(QLineEdit* field, double& value)
{
    // Any character outside ASCII becomes bytes above 0x7F, which no number
    // holds, so full-width digits and the like are refused.
    const QByteArray text = field->text().toUtf8();
    if (const auto number = tramilo::parseNumber(std::string_view(text.constData(), text.size()))) {
        value = *number;
        return true;
    }
    showMessage(QMessageBox::Warning, windowTitle(),
                QStringLiteral("« %1 » doit contenir un nombre, écrit avec un point comme séparateur "
                               "décimal (par exemple 0.5 ou 1e-05).")
                    .arg(field->accessibleName()));
    // With the whole text selected, the next key typed replaces the refused entry.
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    return false;
}

// The colour is left out on purpose: onColorClicked has already put it in the record, and the copy
// holds none.
void CParamDlg::storeWorkingCopy(const WorkingCopy& copy, ChannelSettings& channel)
{
    channel.name = copy.name;
    channel.unit = copy.unit;
    channel.axisMin = copy.axisMin;
    channel.axisMax = copy.axisMax;
    channel.gain = copy.gain;
    channel.offset = copy.offset;
}

// Returning without calling the base class keeps the dialog open, with the entries as typed, until
// they pass or the user cancels.
void CParamDlg::accept()
{
    if (!ValidateRanges()) {
        return;
    }
    storeWorkingCopy(copies_[0], settings_.channel1);
    storeWorkingCopy(copies_[1], settings_.channel2);
    QDialog::accept();
}

// Overwrites the fields and copies_ alike, so edits not yet confirmed are lost; it runs at
// construction and after a load.
void CParamDlg::refreshFromRecords()
{
    for (int channel = 1; channel <= 2; ++channel) {
        const ChannelSettings& c = record(channel);
        WorkingCopy& copy = copies_[channel - 1];
        // The values are listed in the order WorkingCopy declares its members; reordering either
        // one alone would swap values silently, for instance gain and offset.
        copy = {c.name, c.unit, c.axisMin, c.axisMax, c.gain, c.offset};

        const ChannelFields& f = fields_[channel - 1];
        f.name->setText(QString::fromStdWString(copy.name));
        f.unit->setText(QString::fromStdWString(copy.unit));
        f.axisMin->setText(numberText(copy.axisMin));
        f.axisMax->setText(numberText(copy.axisMax));
        f.gain->setText(numberText(copy.gain));
        f.offset->setText(numberText(copy.offset));
        paintSwatch(channel);
    }
}

void CParamDlg::paintSwatch(int channel)
{
    // Reads the record, not a copy, so the record must hold the new colour before this is called.
    // QColor::name gives the style sheet its #rrggbb form: 255, 128, 0 becomes #ff8000.
    const Color c = record(channel).color;
    const QColor face(tramilo::redOf(c), tramilo::greenOf(c), tramilo::blueOf(c));
    fields_[channel - 1].color->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; border: 1px solid palette(mid); }")
            .arg(face.name()));
}

void CParamDlg::onColorClicked(int channel)
{
    // The chooser starts from black rather than the current colour, as the
    // main window's swatches do.
    const std::optional<Color> chosen = chooseColor(tramilo::rgb(0, 0, 0));
    if (!chosen) {
        return;
    }
    // The record is written before the signal goes out, so a slot that reads the settings finds
    // the new colour there. Closing the dialog without OK does not bring the old one back.
    record(channel).color = *chosen;
    paintSwatch(channel);
    emit colorChanged(channel, *chosen);
}

void CParamDlg::onSaveClicked()
{
    // Checked before a file is asked for, so the user never picks a name for values that are then
    // refused.
    if (!ValidateRanges()) {
        return;
    }
    const QString path = chooseSaveFile();
    if (path.isEmpty()) {
        return;
    }
    // The file gets the fields as they stand; the records wait for OK.
    tramilo::SettingsSet toWrite = settings_;
    // The copy of settings_ supplies all that the twelve fields do not cover, including colours
    // chosen in this session.
    storeWorkingCopy(copies_[0], toWrite.channel1);
    storeWorkingCopy(copies_[1], toWrite.channel2);
    tramilo::SaveConfig(toPath(path), toWrite);
}

void CParamDlg::onLoadClicked()
{
    const QString path = chooseOpenFile();
    if (path.isEmpty()) {
        return;
    }
    if (const auto loaded = tramilo::LoadConfig(toPath(path), settings_); loaded != tramilo::ConfigLoad::kLoaded) {
        showMessage(QMessageBox::Warning, windowTitle(),
                    QString::fromStdString(tramilo::describeConfigLoad(loaded, path.toStdString())));
    }
    // Runs whatever the outcome, so the fields and swatches show what settings_ holds after the
    // attempt.
    refreshFromRecords();
}

void CParamDlg::showMessage(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, this);
    box.exec();
}

namespace {

// Shared by saving and opening: only opening demands a file that exists. An empty string stands
// for a cancelled dialog, which both callers test with isEmpty.
QString runFileDialog(QWidget* owner, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(owner);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(kFileFilter);
    dialog.setDefaultSuffix(QStringLiteral("ini"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    QString path = dialog.selectedFiles().constFirst();
    // Some native dialogs ignore the default suffix.
    if (mode == QFileDialog::AcceptSave && QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".ini");
    }
    return path;
}

}  // namespace

QString CParamDlg::chooseSaveFile()
{
    return runFileDialog(this, QFileDialog::AcceptSave);
}

QString CParamDlg::chooseOpenFile()
{
    return runFileDialog(this, QFileDialog::AcceptOpen);
}

std::optional<Color> CParamDlg::chooseColor(Color initial)
{
    const QColor picked = QColorDialog::getColor(
        QColor(tramilo::redOf(initial), tramilo::greenOf(initial), tramilo::blueOf(initial)), this);
    // QColorDialog reports a cancel as an invalid colour, which is how it is told apart from a
    // chosen black.
    if (!picked.isValid()) {
        return std::nullopt;
    }
    return tramilo::rgb(picked.red(), picked.green(), picked.blue());
}
