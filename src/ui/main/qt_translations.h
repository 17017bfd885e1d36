#pragma once

#include <QString>

class QCoreApplication;

namespace tramilo {

// Our windows speak French whatever the desktop's language, and Qt's own
// texts beside them (file dialogs, the colour chooser, standard buttons)
// must not answer in English. Qt's French translations are used when the
// messages locale is French, or when no language is chosen at all (unset,
// "C", "POSIX", "C.UTF-8"): there Qt would fall back to English in a French
// program. Any other language the user chose is left to Qt's own texts.
bool wantsFrenchQtTexts(const QString& messagesLocale);

// The locale that chooses the language of messages, as the C library reads
// it: LC_ALL, else LC_MESSAGES, else LANG; empty when none is set.
QString messagesLocaleName();

// Installs Qt's French translations (qtbase_fr.qm from Qt's translations
// folder) into `app` when the messages locale wants them. False when they
// are not wanted or not installed; the windows then work as they are.
bool installQtTranslations(QCoreApplication& app);

}  // namespace tramilo
