#pragma once

#include <QString>
#include <QtGlobal>

// A product or package version such as 1.2.3b. `stage` is 0 for a release,
// -1 for an "a" and -2 for a "b" version, so that field-by-field ordering puts
// 1.0b before 1.0a before 1.0.
struct Version
{
    qint32 major = 0;
    qint32 minor = 0;
    qint32 patch = 0;
    qint32 build = 0;
    qint32 stage = 0;

    bool isNull() const { return major == 0 && minor == 0 && patch == 0 && build == 0 && stage == 0; }
};

Version parseVersion(const QString &text);
QString formatVersion(const Version &version);

bool operator==(const Version &left, const Version &right);
bool operator!=(const Version &left, const Version &right);
bool operator<(const Version &left, const Version &right);
bool operator>(const Version &left, const Version &right);
bool operator<=(const Version &left, const Version &right);
bool operator>=(const Version &left, const Version &right);
