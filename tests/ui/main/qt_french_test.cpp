// Qt's own texts beside our French windows: which locales get them in French,
// and a file dialog and a message box as a screen reader hears them once the
// program's start-up has installed them. Run under fr_FR.UTF-8 and C.UTF-8.

#include <QAccessible>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QtTest>

#include "ui/main/qt_translations.h"

using namespace tramilo;

namespace {

// The names of every element under `w`, as assistive technology walks them.
QStringList namesUnder(QWidget* w)
{
    QStringList names;
    // Held in a `std::function` so that the lambda can call itself; it captures `walk` and `names`
    // by reference, which is sound because both outlive the walk. Each node's name goes in before
    // its children's, and nameless nodes add an empty string.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node) return;
        names << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    // The query gives null for a null widget or one without an interface; the walk then returns at
    // once and the list stays empty.
    walk(QAccessible::queryAccessibleInterface(w));
    return names;
}

}  // namespace

class QtFrenchTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void frenchForFrenchOrNoLanguage_data();
    void frenchForFrenchOrNoLanguage();
    void fileDialogSpeaksFrench_data();
    void fileDialogSpeaksFrench();
    void standardButtonsSpeakFrench();
};

// Runs before the other slots, and a failure here keeps them from running. The translations have
// to be in place before a dialog is built, because Qt looks up its texts as it creates and lays
// out the widgets.
void QtFrenchTest::initTestCase()
{
    QVERIFY2(wantsFrenchQtTexts(messagesLocaleName()),
             qPrintable("this test runs under a French or unset locale, not " + messagesLocaleName()));
    QVERIFY2(installQtTranslations(*QCoreApplication::instance()),
             "qtbase_fr.qm is missing (qt6-translations-l10n)");
}

void QtFrenchTest::frenchForFrenchOrNoLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("french");
    // These rows give the locale as a plain string, so they do not depend on the locale the test
    // runs under.
    QTest::newRow("unset") << "" << true;
    QTest::newRow("C") << "C" << true;
    QTest::newRow("POSIX") << "POSIX" << true;
    QTest::newRow("C.UTF-8") << "C.UTF-8" << true;
    QTest::newRow("C.utf8") << "C.utf8" << true;
    QTest::newRow("fr_FR.UTF-8") << "fr_FR.UTF-8" << true;
    QTest::newRow("fr_BE@euro") << "fr_BE@euro" << true;
    QTest::newRow("fr_CA") << "fr_CA" << true;
    QTest::newRow("fr") << "fr" << true;
    QTest::newRow("en_US.UTF-8") << "en_US.UTF-8" << false;
    QTest::newRow("de_CH") << "de_CH" << false;
    // Friulian and Frisian begin like French, and are not.
    QTest::newRow("fur_IT") << "fur_IT" << false;
    QTest::newRow("fy_NL") << "fy_NL" << false;
    // A prefix test for "C" that ignored case would wrongly take this one.
    QTest::newRow("Catalan, C in its name") << "ca_ES.UTF-8" << false;
}

void QtFrenchTest::frenchForFrenchOrNoLanguage()
{
    QFETCH(QString, locale);
    QFETCH(bool, french);
    QCOMPARE(wantsFrenchQtTexts(locale), french);
}

void QtFrenchTest::fileDialogSpeaksFrench_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("french");
    QTest::addColumn<QStringList>("english");
    QTest::newRow("save") << int(QFileDialog::AcceptSave) << QStringList{"Enregistrer", "Annuler", "Voir dans :"}
                          << QStringList{"Save", "Cancel", "Look in:"};
    QTest::newRow("open") << int(QFileDialog::AcceptOpen) << QStringList{"Ouvrir", "Annuler", "Voir dans :"}
                          << QStringList{"Open", "Cancel", "Look in:"};
}

void QtFrenchTest::fileDialogSpeaksFrench()
{
    QFETCH(int, mode);
    QFETCH(QStringList, french);
    QFETCH(QStringList, english);
    // Qt's own dialog, as the program's windows open it.
    QFileDialog dialog;
    // Set before the dialog is shown: a platform's native dialog has no Qt child widgets for
    // `namesUnder` to walk.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(static_cast<QFileDialog::AcceptMode>(mode));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QStringList heard = namesUnder(&dialog);
    // `contains` compares whole entries, so "Enregistrer" has to be an element's complete name. A
    // failure prints all the names heard.
    for (const QString& text : french) QVERIFY2(heard.contains(text), qPrintable(text + " in " + heard.join('|')));
    for (const QString& text : english) QVERIFY2(!heard.contains(text), qPrintable(text));
}

void QtFrenchTest::standardButtonsSpeakFrench()
{
    // Shown with `show()` rather than `exec()`, which would block the test in its own event loop.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Tramilo"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Save | QMessageBox::Cancel);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QStringList heard = namesUnder(&box);
    for (const char* text : {"Oui", "Non", "Enregistrer", "Annuler"}) QVERIFY2(heard.contains(text), text);
    // Whole entries again: "Non" in the list does not count as "No", though it begins with it.
    for (const char* text : {"Yes", "No", "Save", "Cancel"}) QVERIFY2(!heard.contains(text), text);
}

QTEST_MAIN(QtFrenchTest)
#include "qt_french_test.moc"
