#pragma once

#include "service/Records.h"

#include <QString>
#include <QStringList>

// One site of an operator with the departments the operator serves there.
inline TSiteDepts Entry(const QString& domain, const QStringList& depts) {
    TSiteDepts entry;
    entry.domain = domain;
    for (const QString& dept : depts)
        entry.depts.append(TDept{dept});
    return entry;
}
