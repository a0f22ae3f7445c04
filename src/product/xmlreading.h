#pragma once

#include <functional>

class QXmlStreamReader;

// Walks the tokens of the element the reader stands on and hands every start
// element inside it, at any depth, to `readChild`, up to the first end tag
// with the element's own name. An element that `readChild` does not read is
// walked into, so its children are met too. A reader error ends the walk.
void readChildElements(QXmlStreamReader &reader, const std::function<void(QXmlStreamReader &)> &readChild);
