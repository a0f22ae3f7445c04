#include "naturalorder.h"

#include <algorithm>

#include <QCollator>
#include <QLocale>

#include "model/package.h"

template<typename PackagePointer>
static QList<PackagePointer> sortedByName(QList<PackagePointer> packages)
{
    // The plain "C" language of a bare system compares code points only,
    // numbers too; English orders as most languages do.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names equal to the collator ("7" and "007", "Part 2" and "part 2")
    // come in one fixed order in every list.
    std::stable_sort(packages.begin(), packages.end(), [&collator](PackagePointer a, PackagePointer b) {
        int order = collator.compare(a->name(), b->name());
        if (order == 0)
            order = a->name().compare(b->name());
        if (order == 0)
            order = a->id().compare(b->id());
        return order < 0;
    });
    return packages;
}

QList<const Package *> inNaturalOrder(QList<const Package *> packages)
{
    return sortedByName(std::move(packages));
}

QList<Package *> inNaturalOrder(QList<Package *> packages)
{
    return sortedByName(std::move(packages));
}
