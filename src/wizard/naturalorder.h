#pragma once

#include <QList>

class Package;

// Packages in the order people expect of a list of names: numbers by their
// value ("Part 2" before "Part 10"), letters as the user's language orders
// them, regardless of case; names equal so by their characters, then by
// the packages' ids.
QList<const Package *> inNaturalOrder(QList<const Package *> packages);
QList<Package *> inNaturalOrder(QList<Package *> packages);
