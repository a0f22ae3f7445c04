#pragma once

#include <QList>

class Package;

// Packages in the order people expect of a list of names: numbers by their
// value ("Part 2" before "Part 10"), letters as the user's language orders
// them, regardless of case. Packages of equal names keep their order.
QList<const Package *> inNaturalOrder(QList<const Package *> packages);
QList<Package *> inNaturalOrder(QList<Package *> packages);
