#pragma once

#include "service/Records.h"

#include <QPoint>
#include <QString>

#include <cstdint>

// State of the console that lives from start to end; only the user-interface thread touches it.
inline bool ExitRequested = false;
inline TUsersDialog DialogsList;
inline QPoint LastCursorPos;
inline int32_t IdleTicks = 0;
inline QString CookieValue;
inline TUrlCash UrlCashList;
inline TOperators OpsList;
inline TSitesArray SitesList;
inline TOperators OpsUpdate;
inline TUsersSB UsersList;
inline bool QuitPending = false;
inline QString TypingLastText;
inline int32_t TypingSentState = 0; // 0 none posted yet, 1 typing, 2 not typing
inline int32_t TypingUserId = 0;

// Back to the values at program start.
void ResetProgramState();
