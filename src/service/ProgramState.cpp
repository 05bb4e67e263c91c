/*
 * Puts the shared console state back to its start values; a variable added to the header needs its
 * line here.
 */
#include "service/ProgramState.h"

void ResetProgramState() {
    ExitRequested = false;
    DialogsList = {};
    LastCursorPos = {};
    IdleTicks = 0;
    CookieValue.clear();
    UrlCashList.clear();
    OpsList.clear();
    SitesList.clear();
    OpsUpdate.clear();
    UsersList.clear();
    QuitPending = false;
    TypingLastText.clear();
    TypingSentState = 0;
    TypingUserId = 0;
}
