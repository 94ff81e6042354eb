/*
 * Loads Qt's Polish catalogue and installs it on the application; for a locale in another language
 * it returns false without a warning.
 */
#include "qttranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installQtTranslations(QCoreApplication& app, const QLocale& locale)
{
    if (locale.language() != QLocale::Polish)
        return false;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Installing does not pass on ownership, so the application is made the parent and keeps the
    // translator alive.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_pl"), dir)) {
        delete translator;
        qWarning("Brak polskich tłumaczeń Qt (qtbase_pl.qm, pakiet qt6-translations-l10n) w %s: przyciski "
                 "okien Qt pozostaną po angielsku.",
                 qPrintable(QDir::toNativeSeparators(dir)));
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
