#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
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
    const auto install = [&locale](const QString &name, const QString &folder) {
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(locale, name, QStringLiteral("_"), folder)
            && QCoreApplication::installTranslator(translator))
            return true;
        delete translator;
        return false;
    };
    if (!install(QStringLiteral("installer"), QStringLiteral(":/translations")))
        return false;
    // The toolkit's own texts (a text field's menu), where the system has
    // them.
    install(QStringLiteral("qtbase"), QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    return true;
}
