/*
 * Converts between version texts and comparable numbers. Parsing moves a trailing letter into the
 * stage and reads up to four dotted parts; formatting reverses this but drops a zero patch or
 * build at the end. The comparisons all rest on one tuple of the fields, so equality and order
 * agree.
 */
#include "version.h"

#include <tuple>

#include <QStringList>

// The tuple refers to the fields of `version` and must not outlive it. Its order decides the
// comparison, stage last.
static auto fields(const Version &version)
{
    return std::tie(version.major, version.minor, version.patch, version.build, version.stage);
}

Version parseVersion(const QString &text)
{
    Version version;
    QString numbers = text;
    if (numbers.endsWith(QLatin1Char('a'))) {
        version.stage = -1;
        numbers.chop(1);
    } else if (numbers.endsWith(QLatin1Char('b'))) {
        version.stage = -2;
        numbers.chop(1);
    }

    // A part that is not a number gives -1, so that "1.x" still orders
    // below every proper 1.0 release.
    const QStringList parts = numbers.split(QLatin1Char('.'));
    qint32 *const targets[] = {&version.major, &version.minor, &version.patch, &version.build};
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int value = parts.at(i).toInt(&ok, 10);
        *targets[i] = ok ? value : -1;
    }
    return version;
}

QString formatVersion(const Version &version)
{
    QString text = QStringLiteral("%1.%2").arg(version.major).arg(version.minor);
    if (version.patch != 0 || version.build != 0)
        text += QLatin1Char('.') + QString::number(version.patch);
    if (version.build != 0)
        text += QLatin1Char('.') + QString::number(version.build);
    if (version.stage == -2)
        text += QLatin1Char('b');
    else if (version.stage == -1)
        text += QLatin1Char('a');
    return text;
}

bool operator==(const Version &left, const Version &right)
{
    return fields(left) == fields(right);
}

bool operator!=(const Version &left, const Version &right)
{
    return !(left == right);
}

bool operator<(const Version &left, const Version &right)
{
    return fields(left) < fields(right);
}

bool operator>(const Version &left, const Version &right)
{
    return right < left;
}

bool operator<=(const Version &left, const Version &right)
{
    return !(right < left);
}

bool operator>=(const Version &left, const Version &right)
{
    return !(left < right);
}
