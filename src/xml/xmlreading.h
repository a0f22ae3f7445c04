#pragma once

#include <functional>

class QString;
class QXmlStreamAttributes;
class QXmlStreamReader;

// Walks the tokens of the element the reader stands on and hands every start
// element inside it, at any depth, to `readChild`, up to the first end tag
// with the element's own name. An element that `readChild` does not read is
// walked into, so its children are met too. A reader error ends the walk.
void readChildElements(QXmlStreamReader &reader, const std::function<void(QXmlStreamReader &)> &readChild);

// A flag attribute is set only by the exact, case-sensitive text "true";
// anything else, or no attribute at all, leaves it off.
bool isTrue(const QXmlStreamAttributes &attributes, const QString &name);
