#include "translations.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

bool loadTranslations(const QString &language)
{
    // The compiled translations live in a resource of a static library.
    Q_INIT_RESOURCE(translations);
    const QLocale locale = language.isEmpty() ? QLocale::system() : QLocale(language);
    // A language asked for also orders and formats as its speakers expect.
    if (!language.isEmpty())
        QLocale::setDefault(locale);
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, QStringLiteral("installer"), QStringLiteral("_"), QStringLiteral(":/translations"))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}
