#pragma once

#include <QByteArray>
#include <QString>

class Package;
class Product;
class XmlWriter;

// Writes the attributes and children of `package`'s element: its variables,
// dependencies, events (when it is installed) and every package below it
// that is installed. The caller writes the start and end of the element.
void writePackage(XmlWriter &writer, const Package &package);

// The whole document of `product`, as a record holds it and "-generate"
// writes it.
QByteArray manifestXml(const Product &product);

// The elements of the package's events, as a record writes them.
QString eventsXml(const Package *package);
