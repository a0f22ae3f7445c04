// "find" and "variable": facts about the machine gathered while the
// manifest is read and kept as package variables.

#include "manifest/manifestreader.h"

#include <QFileInfo>
#include <QRegExp>
#include <QXmlStreamReader>

#include "model/package.h"
#include "platform/platformtools.h"
#include "process/processrunner.h"
#include "xml/xmlreading.h"
#include "xml/xmltext.h"

void ManifestReader::readFind(Package *package, QXmlStreamReader &reader)
{
    QStringList applications;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (reader.name() == QLatin1String("app"))
                applications.append(reader.readElementText());
        } else if (reader.isEndElement()) {
            break;
        }
    }
    package->setVariable(QStringLiteral("find"), runFindScript(applications));
}

// The value of the first finder line whose first field matches `key` and,
// when `version` is given, whose third field matches it; null when none does.
static QString findMatch(const QStringList &lines, const QString &key, const QString &version)
{
    const QRegExp keyPattern(key, Qt::CaseSensitive, QRegExp::Wildcard);
    const QRegExp versionPattern(version, Qt::CaseSensitive, QRegExp::Wildcard);
    for (const QString &line : lines) {
        if (!keyPattern.exactMatch(line.section(QLatin1Char(','), 0, 0)))
            continue;
        if (version.isEmpty() || versionPattern.exactMatch(line.section(QLatin1Char(','), 2, 2)))
            return line.section(QLatin1Char(','), 1, 1);
    }
    return QString();
}

void ManifestReader::readVariable(Package *package, QXmlStreamReader &reader)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    const QString name = attributes.value(QStringLiteral("id")).toString();
    const QString command = attributes.value(QStringLiteral("cmd")).toString();
    const QString find = attributes.value(QStringLiteral("find")).toString();
    const bool isPath = isTrue(attributes, QStringLiteral("path"));

    QString value;
    if (!find.isEmpty()) {
        value = findMatch(package->variable(QStringLiteral("find")).toStringList(),
                          find.section(QLatin1Char(','), 0, 0), find.section(QLatin1Char(','), 1, 1));
    }
    if (!command.isEmpty()) {
        // Running the manifest's command is the point; its text is split the
        // toolkit's way. Output that was cut is not what the command said.
        const ProcessResult result = runCommandLine(command);
        if (result.finished && result.exitCode == 0 && result.standardOutputOmitted == 0)
            value = processOutputText(result.standardOutput).trimmed();
    } else {
        const QString text = readText(reader);
        if (!text.isEmpty())
            value = text;
    }
    if (value.isEmpty())
        return;
    if (isPath)
        value = QFileInfo(value).canonicalFilePath();
    package->setVariable(name, value);
}
