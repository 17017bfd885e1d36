#include "ui/main/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tramilo {

bool wantsFrenchQtTexts(const QString& messagesLocale)
{
    // "fr_FR.UTF-8@euro" speaks the language before its territory, codeset and modifier.
    qsizetype end = 0;
    while (end < messagesLocale.size() && !QStringLiteral("_.@").contains(messagesLocale[end])) ++end;
    const QString language = messagesLocale.left(end).toLower();
    return language.isEmpty() || language == QLatin1String("c") || language == QLatin1String("posix") ||
           language == QLatin1String("fr");
}

QString messagesLocaleName()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty()) return value;
    }
    return {};
}

bool installQtTranslations(QCoreApplication& app)
{
    if (!wantsFrenchQtTexts(messagesLocaleName())) return false;
    // A child of the application, so that it lasts as long as the texts it gives.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

}  // namespace tramilo
