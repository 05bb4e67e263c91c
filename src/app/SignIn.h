#pragma once

#include <QString>

#include <functional>

// The automatic sign-in with the stored cookie, run once by the start-up timer.
void LoginTimerProc();

// The steps after an accepted sign-in, shared by both ways in. The reply is read whole first:
// when it cannot be read, ReplyError is thrown and nothing has changed. beforeShowing runs
// after the sites and menus are filled and before the main window is shown (the sign-in by
// hand stores the cookie there).
void CompleteSignIn(const QString& reply, const std::function<void()>& beforeShowing = {});

// Starts the one-shot 20 ms timer of the automatic sign-in.
void StartSignInTimer();
