#include "manifest/manifestwriter.h"

#include "events/event.h"
#include "model/product.h"
#include "xml/xmltext.h"
#include "xml/xmlwriter.h"

namespace {

void writeAttributes(XmlWriter &writer, const Package &package)
{
    const QString trueText = QStringLiteral("true");
    writer.writeAttribute(QStringLiteral("id"), package.id());
    writeTextAttribute(writer, QStringLiteral("name"), package.name());
    if (!package.version().isNull())
        writer.writeAttribute(QStringLiteral("version"), formatVersion(package.version()));
    if (package.isRequired())
        writer.writeAttribute(QStringLiteral("required"), trueText);
    if (package.isInstalled())
        writer.writeAttribute(QStringLiteral("installed"), trueText);
    if (package.isIncomplete())
        writer.writeAttribute(QStringLiteral("incomplete"), trueText);
    if (package.runMark() != 0)
        writer.writeAttribute(QStringLiteral("runMark"), QString::number(package.runMark()));
    writer.writeAttribute(QStringLiteral("enabled"), package.enabledFlag() ? trueText : QStringLiteral("false"));
    if (!package.isVisible())
        writer.writeAttribute(QStringLiteral("visible"), QStringLiteral("false"));
    if (package.isRedist())
        writer.writeAttribute(QStringLiteral("redist"), trueText);
    if (!package.isRemovable())
        writer.writeAttribute(QStringLiteral("removable"), QStringLiteral("false"));
    if (package.isAutoSelect())
        writer.writeAttribute(QStringLiteral("auto"), trueText);
    // The attribute only informs a reader; a target that cannot be expanded
    // fails where it is used and is left out here.
    QString target;
    try {
        target = package.expandVariables(package.target(), false);
    } catch (const QString &) {
    }
    if (!target.isEmpty())
        writeTextAttribute(writer, QStringLiteral("target"), target);
}

// The variables, dependencies, events and installed packages of `package`.
void writeChildren(XmlWriter &writer, const Package &package)
{
    const QMap<QString, QVariant> variables = package.variables();
    for (auto it = variables.constBegin(); it != variables.constEnd(); ++it) {
        writer.writeStartElement(QStringLiteral("variable"));
        writer.writeAttribute(QStringLiteral("id"), it.key());
        writeText(writer, it.value().toString());
        writer.writeEndElement();
    }
    for (const QString &dependency : package.dependencies())
        writeTextElement(writer, QStringLiteral("dependency"), dependency);
    // A package that is not installed is written only as the group of
    // installed ones below it: its events placed nothing.
    const QList<Event *> events = package.events();
    if (!events.isEmpty() && (package.isInstalled() || package.installer() == &package)) {
        writer.writeStartElement(QStringLiteral("events"));
        for (const Event *event : events)
            event->writeElement(writer);
        writer.writeEndElement();
    }
    // Whatever is installed is written, at any depth, also when it is no
    // longer supported: its files are on disk until it is removed.
    for (const Package *child : package.children()) {
        if (child->isInstalled() || child->hasInstalledDescendant()) {
            writer.writeStartElement(QStringLiteral("package"));
            writeAttributes(writer, *child);
            writeChildren(writer, *child);
            writer.writeEndElement();
        }
    }
}

} // namespace

void writePackage(XmlWriter &writer, const Package &package)
{
    writeAttributes(writer, package);
    writeChildren(writer, package);
}

QByteArray manifestXml(const Product &product)
{
    // Texts that XML cannot hold are escaped on the way (xmltext.h).
    XmlWriter writer;
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("installer"));
    writeAttributes(writer, product);
    writer.writeStartElement(QStringLiteral("product"));
    writeTextElement(writer, QStringLiteral("id"), product.productId());
    writeTextElement(writer, QStringLiteral("name"), product.name());
    writeTextElement(writer, QStringLiteral("version"), formatVersion(product.effectiveVersion()));
    writeTextElement(writer, QStringLiteral("company"), product.company());
    writeTextElement(writer, QStringLiteral("url"), product.productUrl());
    writeTextElement(writer, QStringLiteral("help"), product.helpUrl());
    writer.writeEndElement();
    for (const QString &id : product.declinedPackages())
        writeTextElement(writer, QStringLiteral("declined"), id);
    writeChildren(writer, product);
    writer.writeEndElement();
    writer.writeEndDocument();
    return writer.data();
}

QString eventsXml(const Package *package)
{
    XmlWriter writer(false);
    for (const Event *event : package->events())
        event->writeElement(writer);
    return QString::fromUtf8(writer.data());
}
