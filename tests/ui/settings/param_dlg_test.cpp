/*
 * Drives the channel settings dialog as a user would, finding fields and buttons by object name,
 * and checks what it shows and what reaches the SettingsSet it was opened on. The usual path is to
 * fill sample settings, keep a copy, open ScriptedParamDlg on the original, edit fields, click a
 * button and compare the records with the copy. ScriptedParamDlg answers messages and choosers at
 * once and records the calls, so no modal loop runs. The last two tests open the plain CParamDlg
 * instead and let ModalAnswer deal with the real Qt dialogs from a timer. Typed values wait in the
 * fields until OK, while a picked colour or a loaded file reaches the records straight away.
 */
#include "ui/settings/param_dlg.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QElapsedTimer>
#include <QtTest>

#include <clocale>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "settings/config_file.h"
#include "support/assistive_tech.h"
#include "support/fifo_without_writer.h"

using tramilo::Color;
using tramilo::SettingsSet;
using tramilo::test::FifoWithoutWriter;

using Edits = QList<QPair<QString, QString>>;
// Lets the test tables hold a column of edits, pairs of a field's object name and the text to put
// there. The alias is needed because the comma inside QPair would split the macro's argument in
// two.
Q_DECLARE_METATYPE(Edits)

namespace {

// The same text is expected for either channel; the message's caption tells which one is wrong.
const QString kRangeText = QStringLiteral(
    "la valeur min doit être inférieure ou égale à la valeur max.\n\n"
    "Cliquez sur \"OK\" pour revenir à la fenêtre des paramètres.");
// Also the caption expected when a field holds no valid number.
const QString kTitle = QStringLiteral("Paramètres des données");

// Answers the dialog's questions from the test instead of a modal loop.
class ScriptedParamDlg : public CParamDlg {
public:
    using CParamDlg::CParamDlg;

    // One call of showMessage(). The calls are kept in order, so tests check the size of the list
    // before they read messages[0].
    struct Message {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
    };
    QList<Message> messages;
    // An empty answer, the default, stands for a chooser the user cancelled.
    QString saveAnswer;
    QString openAnswer;
    // Counted apart from the answers, so that a chooser that was never opened can be told from one
    // that was cancelled.
    int saveAsked = 0;
    int openAsked = 0;
    // No value stands for a cancelled colour choice.
    std::optional<Color> colorAnswer;
    // The colour the dialog proposed at each call, so the size of the list is also the number of
    // calls.
    QList<Color> colorInitials;

protected:
    void showMessage(QMessageBox::Icon icon, const QString& caption, const QString& text) override
    {
        // Returns at once where a real message box would wait, so the click that caused the
        // message is fully handled before the test goes on.
        messages.append({icon, caption, text});
    }
    QString chooseSaveFile() override
    {
        ++saveAsked;
        return saveAnswer;
    }
    QString chooseOpenFile() override
    {
        ++openAsked;
        return openAnswer;
    }
    std::optional<Color> chooseColor(Color initial) override
    {
        colorInitials.append(initial);
        return colorAnswer;
    }
};

// Every value set for channel 1 differs from its counterpart in channel 2, so a dialog that mixes
// up the channels fails the comparisons. The 1e-05 offset is there for the exponent form, the
// accented name and the degree sign for text outside ASCII.
SettingsSet sampleSettings()
{
    SettingsSet s;
    s.link.comPort = 7;
    s.link.baudRate = 115200;
    s.display.resolution = 20;
    s.channel1.name = L"Température";
    s.channel1.unit = L"°C";
    s.channel1.gain = 0.5;
    s.channel1.offset = 1e-05;
    s.channel1.axisMin = -40;
    s.channel1.axisMax = 1023;
    s.channel1.color = tramilo::rgb(10, 200, 30);
    s.channel2.name = L"Pression";
    s.channel2.unit = L"bar";
    s.channel2.gain = 2.25;
    s.channel2.offset = 512;
    s.channel2.axisMin = 0;
    s.channel2.axisMax = 10;
    s.channel2.color = tramilo::rgb(250, 20, 120);
    return s;
}

// Exact on purpose, with no tolerance, so that a value altered on its way through a text field
// shows. NaN needs its own case because it is unequal even to itself: NaN with NaN gives true, NaN
// with 1 gives false.
bool sameDouble(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Covers the seven values a channel has here. A member added to ChannelSettings has to be added to
// this list, or the tests for unchanged records will not notice a change in it.
bool sameChannel(const tramilo::ChannelSettings& a, const tramilo::ChannelSettings& b)
{
    return a.name == b.name && a.unit == b.unit && sameDouble(a.gain, b.gain) &&
           sameDouble(a.offset, b.offset) && sameDouble(a.axisMin, b.axisMin) &&
           sameDouble(a.axisMax, b.axisMax) && a.color == b.color;
}

// Ends the whole run when the field is missing, so callers use the result without a null check.
// The dialog keeps ownership of the widget.
QLineEdit* edit(const QDialog& dlg, const QString& name)
{
    auto* e = dlg.findChild<QLineEdit*>(name);
    if (!e) {
        qFatal("no line edit %s", qPrintable(name));
    }
    return e;
}

QPushButton* button(const QDialog& dlg, const QString& name)
{
    auto* b = dlg.findChild<QPushButton*>(name);
    if (!b) {
        qFatal("no button %s", qPrintable(name));
    }
    return b;
}

// setText() does not consult a validator, so text that a user might be kept from typing, such as
// "abc" in an offset, still gets into the field and puts the check behind the button to the test.
void applyEdits(const QDialog& dlg, const Edits& edits)
{
    for (const auto& [field, text] : edits) {
        edit(dlg, field)->setText(text);
    }
}

// The face colour as the user sees it, not as the code meant to set it.
QColor swatchFace(QPushButton* swatch)
{
    // Renders the button, even if its window is hidden, and reads the centre pixel, away from
    // border and focus frame. The size comes from the image and not from the widget, so the centre
    // is also right on a screen where one widget pixel is several image pixels.
    const QImage image = swatch->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

QColor qcolor(Color c)
{
    return QColor(tramilo::redOf(c), tramilo::greenOf(c), tramilo::blueOf(c));
}

void writeFile(const QString& path, const std::string& bytes)
{
    // Binary mode keeps the line ends as given. The stream closes when the function returns, so
    // the file is complete before a dialog is asked to load it.
    std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::binary);
    out << bytes;
}

SettingsSet loadFile(const QString& path)
{
    SettingsSet s;
    s.channel1.gain = -999;  // a value no saved file holds, so a failed read shows
    // A failed read is only logged here; it is the caller's comparison of the channel 1 gain that
    // then fails the test.
    if (tramilo::LoadConfig(QFile::encodeName(path).toStdString(), s) != tramilo::ConfigLoad::kLoaded) {
        qWarning("cannot read %s", qPrintable(path));
    }
    return s;
}

// While it lives, hands the first modal dialog of type T that opens to
// `answer`, then accepts it if `answer` returns true, else rejects it. Any
// other modal dialog (a warning of the file dialog, say), or T still open
// after its answer, is closed and logged, so that a fault fails the test
// instead of hanging it.
template <typename T>
class ModalAnswer {
public:
    // Must exist before the click that opens the dialog, because that click does not return until
    // the dialog closes. The timer goes on firing inside the dialog's own event loop, and that is
    // how the answer gets in. The connection ends with poll_, which is destroyed before answer_,
    // so check() cannot run on a callback that is gone.
    explicit ModalAnswer(std::function<bool(T*)> answer) : answer_(std::move(answer))
    {
        QObject::connect(&poll_, &QTimer::timeout, &poll_, [this] { check(); });
        poll_.start(10);
    }

    // Tests must check this, since a dialog that never opened leaves no other trace here.
    bool answered = false;
    // What had to be closed by force: the text of a message box, or the class name of another
    // dialog. Tests expect it to be empty.
    QStringList unexpected;

private:
    void check()
    {
        // Null while no modal widget is open; both casts then give null too and the tick does
        // nothing.
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QDialog*>(modal);
        auto* wanted = qobject_cast<T*>(modal);
        // Tested before the general case because a T is a QDialog as well. Once answered, a
        // further T falls through to the branch below and counts as unexpected.
        if (wanted && !answered) {
            // Set before the callback runs, so that it is called once even if it lets the event
            // loop turn and the timer fire again.
            answered = true;
            // The dialog is still open here, so the callback can read its state and fill it in.
            // The closing call queued next has the dialog as its context object and is dropped if
            // the dialog is destroyed first.
            const bool accept = answer_(wanted);
            // Closed from the event loop, so that whatever the closing opens
            // is seen here too.
            QMetaObject::invokeMethod(
                wanted,
                [wanted, accept] {
                    // Through QDialog, where accept() is public; QFileDialog's own still runs.
                    QDialog* asDialog = wanted;
                    accept ? asDialog->accept() : asDialog->reject();
                },
                Qt::QueuedConnection);
        } else if (dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            unexpected.append(box ? box->text() : QString::fromLatin1(dialog->metaObject()->className()));
            // Ends the dialog's event loop, so the click waiting on it can return and the test can
            // reach its checks.
            dialog->reject();
        }
    }

    std::function<bool(T*)> answer_;
    QTimer poll_;
};

// Types a name into a file dialog's name field, as the user does; selectFile()
// leaves that field alone while it has the focus.
void typeFileName(QFileDialog* fileDialog, const QString& path)
{
    // This is the object name inside Qt's own file dialog. A native dialog of the platform has no
    // such child, so the test depends on Qt's dialog being the one in use.
    auto* nameField = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!nameField) {
        qFatal("the file dialog has no name field");
    }
    nameField->setText(path);
}

}  // namespace

// QTest finds the private slots and runs them in this order; a slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row. The class has no fields,
// and each test makes its own settings and dialog, so none depends on another.
class ParamDlgTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void showsRecordsInShortForm();
    void okValidatesThenCopies_data();
    void okValidatesThenCopies();
    void okCopiesTheTwelveValues();
    void cancelDiscardsEdits_data();
    void cancelDiscardsEdits();
    void colourIsWrittenAtOnce_data();
    void colourIsWrittenAtOnce();
    void saveWritesFieldsNotRecords_data();
    void saveWritesFieldsNotRecords();
    void loadWithoutChannel2KeepsChannel2();
    void loadOfUnreadableFileNamesIt();
    void loadOfWhatIsNotAFileSaysSo_data();
    void loadOfWhatIsNotAFileSaysSo();
    void quoteRefusedInNamesAndUnits_data();
    void quoteRefusedInNamesAndUnits();
    void quoteDroppedFromAssistiveTechText_data();
    void quoteDroppedFromAssistiveTechText();
    void accessibleNames_data();
    void accessibleNames();
    void colourDialogStartsBlack_data();
    void colourDialogStartsBlack();
    void fileDialogsOfferIniFiles();
};

void ParamDlgTest::initTestCase()
{
    // The run under a French environment proves nothing unless the locale
    // really took.
    if (qEnvironmentVariable("LC_ALL").startsWith(QLatin1String("fr"))) {
        // Checked separately because Qt's default locale and the C library's locale are two
        // settings: one may have a comma while the other still has a point. With both on a comma,
        // the tests below still expect "0.5" with a point.
        QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));
        QCOMPARE(QString::fromLatin1(std::localeconv()->decimal_point), QStringLiteral(","));
    }
}

void ParamDlgTest::showsRecordsInShortForm()
{
    SettingsSet s = sampleSettings();
    ScriptedParamDlg dlg(s);
    dlg.show();
    QCOMPARE(dlg.windowTitle(), kTitle);
    QCOMPARE(edit(dlg, "nameEdit1")->text(), QStringLiteral("Température"));
    QCOMPARE(edit(dlg, "unitEdit1")->text(), QStringLiteral("°C"));
    QCOMPARE(edit(dlg, "gainEdit1")->text(), QStringLiteral("0.5"));
    // Numbers are expected in their shortest form: 1e-05 rather than 0.00001, and 1023 below
    // without a decimal part.
    QCOMPARE(edit(dlg, "offsetEdit1")->text(), QStringLiteral("1e-05"));
    QCOMPARE(edit(dlg, "minEdit1")->text(), QStringLiteral("-40"));
    QCOMPARE(edit(dlg, "maxEdit1")->text(), QStringLiteral("1023"));
    QCOMPARE(edit(dlg, "gainEdit2")->text(), QStringLiteral("2.25"));
    QCOMPARE(edit(dlg, "offsetEdit2")->text(), QStringLiteral("512"));
    // Read from the drawn button, so a colour that is stored but hidden by the style would fail.
    QCOMPARE(swatchFace(button(dlg, "colorButton1")), qcolor(s.channel1.color));
    QCOMPARE(swatchFace(button(dlg, "colorButton2")), qcolor(s.channel2.color));
}

void ParamDlgTest::okValidatesThenCopies_data()
{
    // An empty caption means that no message may appear, and an empty focusField that the focus is
    // not checked.
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("focusField");

    // 5 > 1 and 9 > 2 are both wrong, yet the test expects a single message, the one for channel
    // 1.
    QTest::newRow("both channels wrong: channel 1 reported")
        << Edits{{"minEdit1", "5"}, {"maxEdit1", "1"}, {"minEdit2", "9"}, {"maxEdit2", "2"}} << false
        << "Erreur sur donnée 1 !" << QString();
    QTest::newRow("channel 2 wrong")
        << Edits{{"minEdit2", "9"}, {"maxEdit2", "2"}} << false << "Erreur sur donnée 2 !" << QString();
    // Pins the edge of the rule: min may equal max, here 3 with 3 and -2.5 with -2.5.
    QTest::newRow("equal bounds pass")
        << Edits{{"minEdit1", "3"}, {"maxEdit1", "3"}, {"minEdit2", "-2.5"}, {"maxEdit2", "-2.5"}} << true
        << QString() << QString();
    // A comparison with NaN is false, so a check that refuses when min > max lets it through,
    // while one that demands min <= max would refuse it. Either bound may be the NaN, so each
    // channel tries one.
    QTest::newRow("NaN bound passes")
        << Edits{{"minEdit1", "nan"}, {"maxEdit1", "1"}, {"minEdit2", "4"}, {"maxEdit2", "nan"}} << true
        << QString() << QString();
    // Refused under any locale, also a French one where the comma is the usual decimal sign.
    QTest::newRow("decimal comma refused")
        << Edits{{"gainEdit1", "0,5"}} << false << kTitle << "gainEdit1";
    QTest::newRow("letters refused")
        << Edits{{"offsetEdit2", "abc"}} << false << kTitle << "offsetEdit2";
    QTest::newRow("empty field refused")
        << Edits{{"maxEdit2", ""}} << false << kTitle << "maxEdit2";
    // Shows the order of the checks: all fields have to parse before any bounds are compared.
    // Otherwise 5 > 1 in channel 1 would be reported ahead of "1,5" in channel 2.
    QTest::newRow("bad number before wrong bounds: the number is reported")
        << Edits{{"minEdit1", "5"}, {"maxEdit1", "1"}, {"gainEdit2", "1,5"}} << false << kTitle
        << "gainEdit2";
}

void ParamDlgTest::okValidatesThenCopies()
{
    QFETCH(Edits, edits);
    QFETCH(bool, accepted);
    QFETCH(QString, caption);
    QFETCH(QString, focusField);

    SettingsSet s = sampleSettings();
    const SettingsSet before = s;
    ScriptedParamDlg dlg(s);
    dlg.show();
    // hasFocus() is true only in the active window, so the focus check further down needs this
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    applyEdits(dlg, edits);
    // Puts the focus on a field that no row expects, so that finding it on the bad field
    // afterwards is the dialog's doing.
    edit(dlg, "nameEdit1")->setFocus();
    QTest::mouseClick(button(dlg, "okButton"), Qt::LeftButton);

    QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
    // A refused OK has to leave the dialog open with the user's edits still in it.
    QCOMPARE(dlg.isVisible(), !accepted);
    if (caption.isEmpty()) {
        QCOMPARE(dlg.messages.size(), 0);
    } else {
        QCOMPARE(dlg.messages.size(), 1);
        QCOMPARE(dlg.messages[0].caption, caption);
        QCOMPARE(dlg.messages[0].icon, QMessageBox::Warning);
    }
    if (caption.startsWith(QLatin1String("Erreur"))) {
        QCOMPARE(dlg.messages[0].text, kRangeText);
    }
    if (!focusField.isEmpty()) {
        // The user is led to the fault twice: the focus goes to the field and the message contains
        // its accessible name.
        QLineEdit* bad = edit(dlg, focusField);
        QVERIFY(bad->hasFocus());
        QVERIFY(dlg.messages[0].text.contains(bad->accessibleName()));
    }
    if (accepted) {
        for (const auto& [field, text] : edits) {
            // The record is worked out from the field's name: "maxEdit2" ends in 2 and does not
            // start with "min", so it is axisMax of channel 2. A row that is accepted may
            // therefore edit only min and max fields; a gain would be compared with axisMax.
            const auto& channel = field.endsWith('1') ? s.channel1 : s.channel2;
            const double value = field.startsWith(QLatin1String("min")) ? channel.axisMin : channel.axisMax;
            QVERIFY2(sameDouble(value, edit(dlg, field)->text().toDouble()) ||
                         (text == QLatin1String("nan") && std::isnan(value)),
                     qPrintable(field));
        }
    } else {
        // All or nothing: a refused OK must not have copied the fields that were valid.
        QVERIFY(sameChannel(s.channel1, before.channel1));
        QVERIFY(sameChannel(s.channel2, before.channel2));
    }
}

void ParamDlgTest::okCopiesTheTwelveValues()
{
    SettingsSet s = sampleSettings();
    const SettingsSet before = s;
    ScriptedParamDlg dlg(s);
    // The dialog is never shown here; the click goes straight to the button. The numbers try
    // several spellings: "2e3" is 2000, "+3" is 3, "1e-3" is 0.001, and " 8 " is 8 once its spaces
    // are ignored. The units carry characters outside ASCII through to the wide strings.
    applyEdits(dlg, {{"nameEdit1", "Débit"}, {"unitEdit1", "m³/h"}, {"minEdit1", "-1.5"},
                     {"maxEdit1", "2e3"}, {"gainEdit1", "0.125"}, {"offsetEdit1", "+3"},
                     {"nameEdit2", "Vitesse"}, {"unitEdit2", "µm/s"}, {"minEdit2", "-7"},
                     {"maxEdit2", " 8 "}, {"gainEdit2", "1e-3"}, {"offsetEdit2", "-0.75"}});
    QTest::mouseClick(button(dlg, "okButton"), Qt::LeftButton);

    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.messages.size(), 0);
    QCOMPARE(QString::fromStdWString(s.channel1.name), QStringLiteral("Débit"));
    QCOMPARE(QString::fromStdWString(s.channel1.unit), QStringLiteral("m³/h"));
    QCOMPARE(s.channel1.axisMin, -1.5);
    QCOMPARE(s.channel1.axisMax, 2000.0);
    QCOMPARE(s.channel1.gain, 0.125);
    QCOMPARE(s.channel1.offset, 3.0);
    QCOMPARE(QString::fromStdWString(s.channel2.name), QStringLiteral("Vitesse"));
    QCOMPARE(QString::fromStdWString(s.channel2.unit), QStringLiteral("µm/s"));
    QCOMPARE(s.channel2.axisMin, -7.0);
    QCOMPARE(s.channel2.axisMax, 8.0);
    QCOMPARE(s.channel2.gain, 0.001);
    QCOMPARE(s.channel2.offset, -0.75);
    // From here on, what OK has no field for and must leave as it was.
    QCOMPARE(s.channel1.color, before.channel1.color);
    QCOMPARE(s.channel2.color, before.channel2.color);
    QCOMPARE(s.link.comPort, before.link.comPort);
    QCOMPARE(s.display.resolution, before.display.resolution);
}

void ParamDlgTest::cancelDiscardsEdits_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Escape") << true;
    QTest::newRow("close box") << false;
}

void ParamDlgTest::cancelDiscardsEdits()
{
    QFETCH(bool, byEscape);
    SettingsSet s = sampleSettings();
    const SettingsSet before = s;
    ScriptedParamDlg dlg(s);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    applyEdits(dlg, {{"nameEdit1", "Autre"}, {"gainEdit1", "4"}, {"maxEdit2", "99"}});
    edit(dlg, "gainEdit1")->setFocus();
    if (byEscape) {
        // Sent to the field, not the dialog, since that is where a user's key arrives; the line
        // edit does not use Escape and lets it pass up to its parent.
        QTest::keyClick(edit(dlg, "gainEdit1"), Qt::Key_Escape);
    } else {
        dlg.close();
    }
    // Matters as much as the result below: Rejected is also what a dialog returns before it has
    // been closed at all.
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(sameChannel(s.channel1, before.channel1));
    QVERIFY(sameChannel(s.channel2, before.channel2));
}

void ParamDlgTest::colourIsWrittenAtOnce_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("picked");
    QTest::newRow("channel 1 picked") << 1 << true;
    QTest::newRow("channel 2 picked") << 2 << true;
    QTest::newRow("channel 1 cancelled") << 1 << false;
    QTest::newRow("channel 2 cancelled") << 2 << false;
}

void ParamDlgTest::colourIsWrittenAtOnce()
{
    QFETCH(int, channel);
    QFETCH(bool, picked);
    SettingsSet s = sampleSettings();
    const SettingsSet before = s;
    ScriptedParamDlg dlg(s);
    // Set up before the click, as a spy records only the signals sent after it was made.
    QSignalSpy spy(&dlg, &CParamDlg::colorChanged);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // Three different components, so that red and blue swapped on the way would show.
    const Color chosen = tramilo::rgb(1, 128, 254);
    if (picked) {
        dlg.colorAnswer = chosen;
    }
    QPushButton* swatch = button(dlg, QStringLiteral("colorButton%1").arg(channel));
    // An edit left pending beside the colour. It shows that picking a colour does not carry the
    // other fields into the record.
    applyEdits(dlg, {{QStringLiteral("gainEdit%1").arg(channel), "42"}});
    QTest::mouseClick(swatch, Qt::LeftButton);

    const Color expected = picked ? chosen : (channel == 1 ? before.channel1.color : before.channel2.color);
    auto& record = channel == 1 ? s.channel1 : s.channel2;
    const auto& other = channel == 1 ? s.channel2 : s.channel1;
    const auto& otherBefore = channel == 1 ? before.channel2 : before.channel1;
    // One request, and it starts from black rather than from the channel's present colour.
    QCOMPARE(dlg.colorInitials, QList<Color>{tramilo::rgb(0, 0, 0)});
    QCOMPARE(record.color, expected);
    QCOMPARE(swatchFace(swatch), qcolor(expected));
    // Cancelling sends no signal, not even one with the old colour.
    QCOMPARE(spy.size(), picked ? 1 : 0);
    if (picked) {
        QCOMPARE(spy[0][0].toInt(), channel);
        QCOMPARE(spy[0][1].value<Color>(), chosen);
    }

    // Leaving by Escape keeps the picked colour but throws away the 42 typed as gain.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(record.color, expected);
    QCOMPARE(record.gain, channel == 1 ? before.channel1.gain : before.channel2.gain);
    QVERIFY(sameChannel(other, otherBefore));
}

void ParamDlgTest::saveWritesFieldsNotRecords_data()
{
    QTest::addColumn<Edits>("edits");
    // Here answered means that the chooser would give a path, asked that it should open at all,
    // and written that a file should result.
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("written");

    QTest::newRow("new gain saved") << Edits{{"gainEdit1", "2.5"}, {"nameEdit2", "Niveau"}} << true << true
                                    << true;
    QTest::newRow("cancelled") << Edits{{"gainEdit1", "2.5"}} << false << true << false;
    // The chooser has a path ready in this row and the next, so the missing file can only come
    // from the check made before it, not from a cancel.
    QTest::newRow("bounds wrong: no chooser")
        << Edits{{"gainEdit1", "2.5"}, {"minEdit2", "3"}, {"maxEdit2", "1"}} << true << false << false;
    QTest::newRow("comma: no chooser") << Edits{{"gainEdit1", "2,5"}} << true << false << false;
}

void ParamDlgTest::saveWritesFieldsNotRecords()
{
    QFETCH(Edits, edits);
    QFETCH(bool, answered);
    QFETCH(bool, asked);
    QFETCH(bool, written);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("saved.ini");
    SettingsSet s = sampleSettings();
    const SettingsSet before = s;
    ScriptedParamDlg dlg(s);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.saveAnswer = answered ? path : QString();
    applyEdits(dlg, edits);
    QTest::mouseClick(button(dlg, "saveButton"), Qt::LeftButton);

    QCOMPARE(dlg.saveAsked, asked ? 1 : 0);
    QCOMPARE(QFile::exists(path), written);
    // Saving does not close the dialog and leaves both channel records alone, so the new gain
    // found in the file below must have come from the fields.
    QVERIFY(dlg.isVisible());
    QVERIFY(sameChannel(s.channel1, before.channel1));
    QVERIFY(sameChannel(s.channel2, before.channel2));
    if (!written) {
        return;
    }
    // The values below belong to the first row. Another row that writes a file would need the same
    // two edits to pass.
    const SettingsSet file = loadFile(path);
    QCOMPARE(file.channel1.gain, 2.5);
    QCOMPARE(QString::fromStdWString(file.channel2.name), QStringLiteral("Niveau"));
    QCOMPARE(QString::fromStdWString(file.channel1.name), QStringLiteral("Température"));
    // Colours, link and display have no text field in these edits, and the file is expected to
    // hold them as the records do.
    QCOMPARE(file.channel1.color, before.channel1.color);
    QCOMPARE(file.channel2.color, before.channel2.color);
    QCOMPARE(file.link.comPort, before.link.comPort);
    QCOMPARE(file.link.baudRate, before.link.baudRate);
    QCOMPARE(file.display.resolution, before.display.resolution);

    // The edits are still in the fields after the save, so OK now brings the 2.5 into the record,
    // which held 0.5 until here.
    QTest::mouseClick(button(dlg, "okButton"), Qt::LeftButton);
    QCOMPARE(s.channel1.gain, 2.5);
}

void ParamDlgTest::loadWithoutChannel2KeepsChannel2()
{
    SettingsSet other;
    other.link.comPort = 12;
    other.display.resolution = 40;
    other.channel1.name = L"Chargé";
    other.channel1.gain = 3.5;
    other.channel1.axisMax = 4095;
    other.channel1.color = tramilo::rgb(5, 6, 7);
    other.channel2.gain = 77;  // must not arrive: its section is cut out
    std::string bytes = tramilo::formatConfig(other);
    const auto from = bytes.find("[Channel2]");
    const auto to = bytes.find("[Display]");
    // The cut below relies on the Channel2 section standing before Display in the formatted text.
    // It removes everything from the one header up to, but not including, the next, so Display
    // stays whole.
    QVERIFY(from != std::string::npos && to != std::string::npos && from < to);
    bytes.erase(from, to - from);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("partial.ini");
    writeFile(path, bytes);

    SettingsSet s = sampleSettings();
    const SettingsSet before = s;
    ScriptedParamDlg dlg(s);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // Two edits that the load has to wipe out, one in the channel the file sets and one in the
    // channel it lacks.
    applyEdits(dlg, {{"gainEdit2", "9"}, {"nameEdit1", "pas appliqué"}});
    dlg.openAnswer = path;
    QTest::mouseClick(button(dlg, "loadButton"), Qt::LeftButton);

    QCOMPARE(dlg.openAsked, 1);
    QCOMPARE(dlg.messages.size(), 0);
    // The records already hold the file's values although OK was never clicked.
    QVERIFY(sameChannel(s.channel1, other.channel1));
    QVERIFY(sameChannel(s.channel2, before.channel2));
    QCOMPARE(s.link.comPort, 12);
    QCOMPARE(s.display.resolution, 40);
    QCOMPARE(edit(dlg, "nameEdit1")->text(), QStringLiteral("Chargé"));
    QCOMPARE(edit(dlg, "gainEdit1")->text(), QStringLiteral("3.5"));
    QCOMPARE(edit(dlg, "maxEdit1")->text(), QStringLiteral("4095"));
    // Back to the record's value and not the 9 typed before: the fields are refilled for a channel
    // the file does not mention as well.
    QCOMPARE(edit(dlg, "gainEdit2")->text(), QStringLiteral("2.25"));
    QCOMPARE(edit(dlg, "nameEdit2")->text(), QStringLiteral("Pression"));
    QCOMPARE(swatchFace(button(dlg, "colorButton1")), qcolor(other.channel1.color));
    QVERIFY(dlg.isVisible());
}

void ParamDlgTest::loadOfUnreadableFileNamesIt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder "absent" is never created, so opening must fail. The accent and the space check
    // that the message shows the name as the user knows it.
    const QString path = dir.filePath("absent/config été.ini");
    SettingsSet s = sampleSettings();
    const SettingsSet before = s;
    ScriptedParamDlg dlg(s);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    applyEdits(dlg, {{"gainEdit1", "9"}});
    dlg.openAnswer = path;
    QTest::mouseClick(button(dlg, "loadButton"), Qt::LeftButton);

    QCOMPARE(dlg.messages.size(), 1);
    QCOMPARE(dlg.messages[0].icon, QMessageBox::Warning);
    QCOMPARE(dlg.messages[0].text, QStringLiteral("Fichier %1 non trouvé.").arg(path));
    QVERIFY(sameChannel(s.channel1, before.channel1));
    QVERIFY(sameChannel(s.channel2, before.channel2));
    QCOMPARE(s.link.comPort, before.link.comPort);
    // The dialog is refreshed from the records all the same.
    QCOMPARE(edit(dlg, "gainEdit1")->text(), QStringLiteral("0.5"));
}

void ParamDlgTest::loadOfWhatIsNotAFileSaysSo_data()
{
    QTest::addColumn<bool>("fifo");  // otherwise a link to /dev/zero
    // Opening a FIFO for reading normally blocks until a writer comes, so a plain open would
    // freeze the dialog.
    QTest::newRow("fifo without writer") << true;
    // The opposite trap: it opens at once but never reaches an end, so reading it whole would not
    // finish.
    QTest::newRow("link to /dev/zero") << false;
}

void ParamDlgTest::loadOfWhatIsNotAFileSaysSo()
{
    QFETCH(bool, fifo);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("config.ini");
    // A dialog that waits on the FIFO is let go after a while, so that the test fails rather than hangs.
    std::unique_ptr<FifoWithoutWriter> noWriter;
    if (fifo) {
        // Made before the dialog and thus destroyed after it, so it covers the whole load.
        noWriter = std::make_unique<FifoWithoutWriter>(QFile::encodeName(path).toStdString());
        QVERIFY(noWriter->made());
    } else {
        QVERIFY(QFile::link("/dev/zero", path));
    }
    SettingsSet s = sampleSettings();
    const SettingsSet before = s;
    ScriptedParamDlg dlg(s);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.openAnswer = path;
    QTest::mouseClick(button(dlg, "loadButton"), Qt::LeftButton);

    // Checked first, so that a dialog that waited is reported as such and not as a wrong message.
    if (noWriter) QVERIFY(!noWriter->readerWasStuck());
    QCOMPARE(dlg.messages.size(), 1);
    QCOMPARE(dlg.messages[0].icon, QMessageBox::Warning);
    QCOMPARE(dlg.messages[0].text,
             path + " n'est pas un fichier ordinaire (tube, périphérique ou dossier) : il n'a pas été lu.");
    QVERIFY(sameChannel(s.channel1, before.channel1));
    QVERIFY(sameChannel(s.channel2, before.channel2));
}

void ParamDlgTest::quoteRefusedInNamesAndUnits_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("name 1") << "nameEdit1";
    QTest::newRow("unit 1") << "unitEdit1";
    QTest::newRow("name 2") << "nameEdit2";
    QTest::newRow("unit 2") << "unitEdit2";
}

void ParamDlgTest::quoteRefusedInNamesAndUnits()
{
    QFETCH(QString, field);
    SettingsSet s = sampleSettings();
    ScriptedParamDlg dlg(s);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QLineEdit* e = edit(dlg, field);
    e->clear();
    e->setFocus();
    // Keys come one at a time, so only the quote is turned away and the letters on both sides
    // stay.
    QTest::keyClicks(e, QStringLiteral("a\"b"));
    QCOMPARE(e->text(), QStringLiteral("ab"));
    // Inserted text is judged as a whole: with a quote inside, c and d are refused too and the
    // field keeps "ab".
    e->insert(QStringLiteral("c\"d"));  // as a paste does
    QCOMPARE(e->text(), QStringLiteral("ab"));
    // The apostrophe, accents and µ are allowed; the rule concerns the double quote alone.
    e->insert(QStringLiteral("é'µ"));
    QCOMPARE(e->text(), QStringLiteral("abé'µ"));

    QTest::mouseClick(button(dlg, "okButton"), Qt::LeftButton);
    const auto& channel = field.endsWith('1') ? s.channel1 : s.channel2;
    const std::wstring& stored = field.startsWith(QLatin1String("name")) ? channel.name : channel.unit;
    QCOMPARE(QString::fromStdWString(stored), QStringLiteral("abé'µ"));
}

void ParamDlgTest::quoteDroppedFromAssistiveTechText_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("insertAt");  // -1: the whole text replaced
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");

    QTest::newRow("name 1 replaced") << "nameEdit1" << -1 << "a\"b" << "ab";
    // The quote is taken out and the rest kept: x goes in after the first character, turning "°C"
    // into "°xC". Typing or pasting differs, as there the whole insertion is refused.
    QTest::newRow("unit 1, inserted") << "unitEdit1" << 1 << "x\"" << "°xC";
    QTest::newRow("name 2 replaced") << "nameEdit2" << -1 << "\"Débit\"" << "Débit";
    // Nothing is left to insert, so the old text must stand unchanged.
    QTest::newRow("unit 2, a lone quote inserted") << "unitEdit2" << 0 << "\"" << "bar";
}

// Dictation and on-screen keyboards set the text through the accessibility
// interface, where no validator looks at it.
void ParamDlgTest::quoteDroppedFromAssistiveTechText()
{
    QFETCH(QString, field);
    QFETCH(int, insertAt);
    QFETCH(QString, text);
    QFETCH(QString, kept);

    SettingsSet s = sampleSettings();
    ScriptedParamDlg dlg(s);
    dlg.show();
    QLineEdit* e = edit(dlg, field);
    if (insertAt < 0) {
        QVERIFY(tramilo::test::replaceTextByAction(e, text));
    } else {
        QVERIFY(tramilo::test::insertTextByAction(e, insertAt, text));
    }
    QCOMPARE(e->text(), kept);

    QTest::mouseClick(button(dlg, "okButton"), Qt::LeftButton);
    // The cleaned text must also pass the checks behind OK and be what the record receives.
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    const auto& channel = field.endsWith('1') ? s.channel1 : s.channel2;
    const std::wstring& stored = field.startsWith(QLatin1String("name")) ? channel.name : channel.unit;
    QCOMPARE(QString::fromStdWString(stored), kept);
}

void ParamDlgTest::accessibleNames_data()
{
    QTest::addColumn<QString>("name");
    // Two channels with seven names and three buttons give 17 rows, so a failure names the control
    // at fault.
    for (int n = 1; n <= 2; ++n) {
        for (const char* what : {"Nom", "Unité", "Min", "Max", "Gain", "Offset", "Couleur"}) {
            const QString name = QStringLiteral("%1 donnée %2").arg(QString::fromUtf8(what)).arg(n);
            QTest::newRow(qPrintable(name)) << name;
        }
    }
    for (const char* b : {"Sauver config", "Charger config", "OK"}) {
        QTest::newRow(b) << QString::fromUtf8(b);
    }
}

void ParamDlgTest::accessibleNames()
{
    QFETCH(QString, name);
    SettingsSet s;
    ScriptedParamDlg dlg(s);
    QList<QWidget*> found;
    // Looks through all child widgets for an exact match. A name borne by two of them fails just
    // as a missing one does, since a screen reader's user could not tell them apart.
    for (QWidget* w : dlg.findChildren<QWidget*>()) {
        if (w->accessibleName() == name) {
            found.append(w);
        }
    }
    QCOMPARE(found.size(), 1);
    auto* asButton = qobject_cast<QPushButton*>(found[0]);
    QVERIFY(asButton || qobject_cast<QLineEdit*>(found[0]));
    // Picks out the buttons without text, for which the tooltip is the visible caption: for
    // channel 1 it has to begin with "Couleur donnée 1 : ".
    if (asButton && asButton->text().isEmpty()) {
        // The caption, which the colour hides, then what the button does.
        QVERIFY2(asButton->toolTip().startsWith(name + " : "), qPrintable(asButton->toolTip()));
    }
}

void ParamDlgTest::colourDialogStartsBlack_data()
{
    QTest::addColumn<bool>("picked");
    QTest::newRow("picked") << true;
    QTest::newRow("cancelled") << false;
}

void ParamDlgTest::colourDialogStartsBlack()
{
    QFETCH(bool, picked);
    SettingsSet s = sampleSettings();
    const Color before = s.channel2.color;
    // The plain class, so that the real colour dialog opens rather than the scripted answer.
    CParamDlg dlg(s);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QColor initial;
    ModalAnswer<QColorDialog> chooser([&](QColorDialog* chooser) {
        initial = chooser->currentColor();
        // The cancelled row also sets a colour, one that is neither black nor the record's own, so
        // that a choice leaking through a cancel would show.
        chooser->setCurrentColor(picked ? QColor(200, 100, 50) : QColor(1, 2, 3));
        return picked;
    });
    QTest::mouseClick(button(dlg, "colorButton2"), Qt::LeftButton);

    QVERIFY(chooser.answered);
    QCOMPARE(chooser.unexpected, QStringList());
    QCOMPARE(initial, QColor(Qt::black));
    QCOMPARE(s.channel2.color, picked ? tramilo::rgb(200, 100, 50) : before);
}

void ParamDlgTest::fileDialogsOfferIniFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SettingsSet s = sampleSettings();
    CParamDlg dlg(s);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // The list is compared as a whole, so an extra filter such as one for all files would fail.
    const QStringList iniFilter{QStringLiteral("Fichiers de configuration (*.ini)")};
    const QString saved = dir.filePath("sans_extension.ini");
    {
        // The blocks keep one ModalAnswer alive at a time. The first has already given its answer,
        // and if its timer still ran it would close the second file dialog as unexpected.
        QStringList filters;
        QString suffix;
        ModalAnswer<QFileDialog> chooser([&](QFileDialog* fileDialog) {
            filters = fileDialog->nameFilters();
            suffix = fileDialog->defaultSuffix();
            // Typed without an extension: the default suffix has to turn it into
            // sans_extension.ini, which is the name looked for afterwards.
            typeFileName(fileDialog, dir.filePath("sans_extension"));
            return true;
        });
        // OK is not clicked, so the record keeps its gain of 0.5 and 6 goes to the file alone.
        applyEdits(dlg, {{"gainEdit1", "6"}});
        QTest::mouseClick(button(dlg, "saveButton"), Qt::LeftButton);
        QVERIFY(chooser.answered);
        QCOMPARE(chooser.unexpected, QStringList());
        QCOMPARE(filters, iniFilter);
        QCOMPARE(suffix, QStringLiteral("ini"));
        QVERIFY(QFile::exists(saved));
        QCOMPARE(loadFile(saved).channel1.gain, 6.0);
    }
    {
        QStringList filters;
        ModalAnswer<QFileDialog> chooser([&](QFileDialog* fileDialog) {
            filters = fileDialog->nameFilters();
            typeFileName(fileDialog, saved);
            return true;
        });
        QTest::mouseClick(button(dlg, "loadButton"), Qt::LeftButton);
        QVERIFY(chooser.answered);
        QCOMPARE(chooser.unexpected, QStringList());
        QCOMPARE(filters, iniFilter);
        // The record still held 0.5 before this load, so the 6 can only have come from the file.
        QCOMPARE(s.channel1.gain, 6.0);
    }
}

// Supplies main() with the QApplication that widgets need. The moc output is included after it
// because the test class is declared in this source and not in a header.
QTEST_MAIN(ParamDlgTest)
#include "param_dlg_test.moc"
