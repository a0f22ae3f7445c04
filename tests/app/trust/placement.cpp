#include <QtTest>

#include "testsupport.h"
#include "trust/trustcase.h"

QVector<TrustCase> placementCases()
{
    return {};
}
