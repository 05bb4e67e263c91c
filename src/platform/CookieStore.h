#pragma once

#include "platform/SettingsStore.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace platform {

// The cookie store awaited off the user-interface thread: its work (the Secret Service over
// D-Bus with its deadline, the key file, the settings file) runs on a thread of its own, one
// operation after another in the order they were asked for, so a read sees every write asked
// before it. The awaiting coroutine resumes on its own thread.

// What the automatic sign-in reads at start.
struct StoredSignIn {
    QString cookie;  // "0" when there is none or it cannot be read back
    QString logedin; // "true" or "false"
};

QCoro::Task<StoredSignIn> LoadStoredSignIn();

// Stores "logedin" (when remember is given), then the cookie, as WriteStoredLogedin and
// WriteStoredCookie do; the result is the cookie's.
QCoro::Task<CookieWrite> SaveStoredSignIn(QString cookie,
                                          std::optional<bool> remember = std::nullopt);

// Returns once every operation asked for so far has run: as the program leaves, so that a
// sign-out's cleared cookie is not lost.
void FinishCookieStoreWork();

} // namespace platform
