#pragma once

#include "pages/RecordListModel.h"
#include "service/Records.h"

#include <QMetaType>

Q_DECLARE_METATYPE(TOperator)
Q_DECLARE_METATYPE(TUserSB)

// The operators of the operators page and the visitors of the visitors page, as the update
// cycle brings them.
using OperatorsModel = RecordListModel<TOperator>;
using VisitorsModel = RecordListModel<TUserSB>;
