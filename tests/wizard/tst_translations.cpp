/*
 * Checks the German translation from three sides: the .ts file itself, the wizard's texts on
 * screen and the messages of the installed program run as a separate process. The file checks read
 * entries with readMessages() and compare them with their own source texts and with a fresh
 * extraction by lupdate. The wizard test loads German into this process, so cleanup() has to take
 * the translators out again before the next test. The last test starts the program in a sandbox
 * and looks at its standard error.
 */
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

#include "app/translations.h"
#include "installer/installer.h"
#include "testsupport.h"
#include "wizard/headerwidget.h"
#include "wizard/installwizard.h"
#include "wizard/wizardpage.h"

// The German translation: complete, true to the texts of the sources, and
// what the wizard shows when the user's language is German.
class tst_Translations : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void everyTextIsTranslated();
    void translationsFollowTheSources();
    void wizardSpeaksGerman();
    void languageOption();
};

namespace {

// One entry of a .ts file. The type is that of the translation element, such as "unfinished"; it
// stays empty when the attribute is absent, as in a finished entry.
struct Message
{
    QString context;
    QString source;
    QString translation;
    QString type;
};

// Reads the entries in file order in a single pass. The list is empty both when the file cannot be
// opened and when its XML is faulty, so callers have to rule out an empty result before they trust
// a loop over it.
QList<Message> readMessages(const QString &path)
{
    QList<Message> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader reader(&file);
    QString context;
    Message message;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        // A context's name comes before its messages and holds until the next name, so each
        // message takes the last one read.
        if (reader.name() == QLatin1String("name")) {
            context = reader.readElementText();
        } else if (reader.name() == QLatin1String("message")) {
            // Starts from empty texts, so nothing carries over from the message before.
            message = Message{context, QString(), QString(), QString()};
        } else if (reader.name() == QLatin1String("source")) {
            message.source = reader.readElementText();
        } else if (reader.name() == QLatin1String("translation")) {
            message.type = reader.attributes().value(QStringLiteral("type")).toString();
            message.translation = reader.readElementText();
            // The translation follows the source within a message, so the entry is complete at
            // this point.
            messages.append(message);
        }
    }
    // After an error the part already read is dropped, as it would look like a shorter but valid
    // file. readElementText() also reports an error on a child element, so a translation with
    // nested plural forms empties the list too.
    return reader.hasError() ? QList<Message>() : messages;
}

// Collects each percent sign followed by a digit, repeats included. Sorting lets a translation
// change the order: "%1 of %2" and "%2: %1" both give "%1", "%2".
QStringList placeholders(const QString &text)
{
    QStringList found;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("%\\d")).globalMatch(text);
    while (it.hasNext())
        found.append(it.next().captured());
    found.sort();
    return found;
}

} // namespace

void tst_Translations::cleanup()
{
    // findChildren() returns a list of its own, so deleting translators does not disturb the loop.
    // Each is removed from the application before it is deleted.
    for (QTranslator *translator : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    QLocale::setDefault(QLocale::c());
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// No entry is left unfinished or empty, and each keeps the placeholders
// of its text, so that no value goes missing from a German line.
void tst_Translations::everyTextIsTranslated()
{
    const QList<Message> messages = readMessages(QStringLiteral(INSTALLER_TRANSLATIONS_FILE));
    // Without this, a file that could not be read would give an empty list and the loop would pass
    // without checking anything.
    QVERIFY(messages.size() > 50);
    for (const Message &message : messages) {
        const QString where = message.context + QLatin1String(": ") + message.source;
        QVERIFY2(message.type.isEmpty(), qPrintable(where + QLatin1String(" is ") + message.type));
        QVERIFY2(!message.translation.isEmpty(), qPrintable(where));
        QVERIFY2(placeholders(message.translation) == placeholders(message.source), qPrintable(where));
    }
}

// The texts the sources have now are the ones translated: a text added or
// changed without running the translation update shows in English.
void tst_Translations::translationsFollowTheSources()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Extracts into a new file, so the real translation file is only read and its entries cannot
    // mix with the extracted ones.
    const QString extracted = dir.filePath(QStringLiteral("extracted_de.ts"));
    QProcess lupdate;
    lupdate.start(QStringLiteral(INSTALLER_LUPDATE),
                  {QStringLiteral("-no-obsolete"), QStringLiteral("-locations"), QStringLiteral("none"),
                   QStringLiteral(INSTALLER_SOURCES_DIR), QStringLiteral("-ts"), extracted});
    // Waits up to a minute; the result is also false when the program could not be started.
    QVERIFY(lupdate.waitForFinished(60000));
    QCOMPARE(lupdate.exitCode(), 0);

    // The context is part of the key because the same text can occur in two contexts and needs a
    // translation in each.
    const auto keys = [](const QList<Message> &messages) {
        QSet<QString> found;
        for (const Message &message : messages)
            found.insert(message.context + QLatin1Char('|') + message.source);
        return found;
    };
    const QSet<QString> inSources = keys(readMessages(extracted));
    const QSet<QString> translated = keys(readMessages(QStringLiteral(INSTALLER_TRANSLATIONS_FILE)));
    QVERIFY(!inSources.isEmpty());
    // subtract() changes the set it is called on, hence the copies. The first comparison finds
    // texts without a translation, the second translations whose text has left the sources.
    QCOMPARE(QSet<QString>(inSources).subtract(translated), QSet<QString>());
    QCOMPARE(QSet<QString>(translated).subtract(inSources), QSet<QString>());
}

// With German chosen, the pages' headings, the window title and the
// buttons are German, page after page.
void tst_Translations::wizardSpeaksGerman()
{
    // Has to come before the product and the wizard are built, because tr() looks a text up at the
    // moment it is called.
    QVERIFY(loadTranslations(QStringLiteral("de")));
    QTemporaryDir payload;
    QVERIFY(payload.isValid());
    QVERIFY(writeWholeFile(payload.filePath("licence.txt"), "Terms"));
    QVERIFY(writeWholeFile(payload.filePath("installer.xml"), R"(<installer><product><name>A</name>
        <version>2.1</version><license>licence.txt</license></product></installer>)"));
    Installer product(false);
    QVERIFY(product.load(payload.filePath("installer.xml")));
    InstallWizard wizard(&product, false);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));

    // Each text, the longer German ones too, fits its button whole.
    const auto button = [&wizard](const char *name) {
        // A button narrower than its size hint gets the prefix "(cut) ", which makes the
        // comparison fail and tells why. The widths mean something only once the window has been
        // laid out.
        auto *pushButton = wizard.findChild<QPushButton *>(QLatin1String(name));
        if (pushButton->sizeHint().width() > pushButton->width())
            return QStringLiteral("(cut) ") + pushButton->text();
        return pushButton->text();
    };
    QCOMPARE(wizard.windowTitle(), QStringLiteral("A v2.1 installieren"));
    QCOMPARE(wizard.header()->title(), QStringLiteral("Lizenzvereinbarung"));
    QCOMPARE(button("backButton"), QStringLiteral("Zurück"));
    QCOMPARE(button("nextButton"), QStringLiteral("Zustimmen"));
    QCOMPARE(button("cancelButton"), QStringLiteral("Abbrechen"));

    wizard.onNext();
    QCOMPARE(wizard.header()->title(), QStringLiteral("Komponenten auswählen"));
    QCOMPARE(button("nextButton"), QStringLiteral("Weiter"));
    wizard.onNext();
    QCOMPARE(wizard.header()->title(), QStringLiteral("Übersicht der Installation"));
    QCOMPARE(button("nextButton"), QStringLiteral("Installieren"));
    wizard.currentPage()->showPage(QStringLiteral("done"));
    QCOMPARE(wizard.header()->title(), QStringLiteral("Abgeschlossen"));
    QCOMPARE(button("nextButton"), QStringLiteral("Fertigstellen"));
    QCOMPARE(wizard.currentPage()->findChild<QLabel *>(QStringLiteral("doneMessage"))->text(),
             QStringLiteral("Die Änderungen der Installation sind abgeschlossen."));
    // The longest text the Next button takes.
    product.beginUninstall();
    // The product changed its mode after the wizard was built, so the page has to work out its
    // button text anew when it is shown.
    wizard.currentPage()->showPage(QStringLiteral("install"));
    QCOMPARE(button("nextButton"), QStringLiteral("Deinstallieren"));
}

// "-language de" reaches the program's own texts, whatever the system's
// language; without it the system's language (here English) holds, except
// in a quiet run, whose lines scripts read.
void tst_Translations::languageOption()
{
    Sandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorString()));
    // This file is never created, so each run fails and the language of its message can be
    // checked.
    const QString missing = sandbox.payloadPath(QStringLiteral("nothing.xml"));
    // An explicit -language counts in a quiet run too; only the system's language is ignored
    // there.
    const ProgramRun german
            = runProgram(installerExecutable(), {"-quiet", "-language", "de", "-data", missing}, sandbox.environment());
    QCOMPARE(german.exitCode, 2);
    // Standard error is captured as bytes, so the path is converted to bytes as well before the
    // search.
    QVERIFY2(german.standardError.contains(QFile::encodeName(missing) + " konnte nicht geöffnet werden"),
             german.standardError.constData());
    const ProgramRun english = runProgram(installerExecutable(), {"-quiet", "-data", missing}, sandbox.environment());
    QVERIFY2(english.standardError.contains("Could not open " + QFile::encodeName(missing)),
             english.standardError.constData());
    // A quiet run in a German system speaks to scripts: as written.
    QProcessEnvironment german_system = sandbox.environment();
    // LC_ALL overrides LANG and the other LC_ variables. It is set in a copy, so the sandbox's own
    // environment stays as it was.
    german_system.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    const ProgramRun scripted = runProgram(installerExecutable(), {"-quiet", "-data", missing}, german_system);
    QVERIFY2(scripted.standardError.contains("Nothing was changed; see "), scripted.standardError.constData());
}

QTEST_MAIN(tst_Translations)
#include "tst_translations.moc"
