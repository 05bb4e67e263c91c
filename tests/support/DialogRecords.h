#pragma once

// Dialog records as the update cycle and the dialog start hand them to the dialog list.
#include "service/Records.h"

#include <QString>

#include <cstdint>

// A chat request of the visitor with the counter, a name, the address 10.0.0.1 and markup of
// its own; the rest empty.
inline TUserDialogEntry DialogRecord(int32_t id, const QString& newmsgcnt, const QString& name,
                                     const QString& optypemsg, const QString& innerHTML) {
    TUserDialogEntry dialog;
    dialog.id = id;
    dialog.newmsgcnt = newmsgcnt;
    dialog.name = name;
    dialog.ip = QStringLiteral("10.0.0.1");
    dialog.optypemsg = optypemsg;
    dialog.innerHTML = innerHTML;
    dialog.msgtime = QStringLiteral("2026-12-17 09:00:00");
    dialog.visittime = QStringLiteral("2026-12-17 08:59:00");
    return dialog;
}
