#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The values kept between runs in the settings of organisation "Ulmora" (on Linux
// ~/.config/Ulmora.conf): the sign-in in group "cookie", the notice in group "notice". Every
// write reaches the file before the function returns.

// The sign-in cookie, "0" when there is none or it cannot be read back. A protected value
// (bytes) is unprotected; a plain text value is taken unchanged.
QString ReadStoredCookie();

// What became of a cookie given to WriteStoredCookie.
enum class CookieWrite {
    Stored,       // the next start reads it back
    NotProtected, // no key could protect it, so "0" is stored in its place
    NotWritten,   // the settings file cannot be written
};

// Stores the cookie protected for this user, never in the clear. Storing "0" (no cookie) needs no
// key: where none can be had it is kept as plain "0".
CookieWrite WriteStoredCookie(const QString& cookie);

// "true" or "false" (the default): sign in automatically at the next start.
QString ReadStoredLogedin();

void WriteStoredLogedin(bool remember);

// Whether the notice is raised without its sound; false (the default) plays it.
bool ReadNoticeMuted();

void WriteNoticeMuted(bool muted);

// How often a waiting chat request raises the notice again, in seconds; 0 never. Absent or not a
// number that can be an interval, the given default.
int ReadReminderSeconds(int byDefault);
void WriteReminderSeconds(int seconds);

// Whether notices go to the desktop's notification service also where the corner notice could
// be shown; false (the default) keeps the corner notice there.
bool ReadDesktopNotices();
void WriteDesktopNotices(bool on);

// Whether the reply box is checked for spelling; true (the default) checks it.
bool ReadSpellChecking();
void WriteSpellChecking(bool on);

// The operator's own quick phrases, in the order the phrase menu shows them (group "phrases").
QStringList ReadSavedPhrases();
// False when the settings file cannot be written.
bool WriteSavedPhrases(const QStringList& phrases);

} // namespace platform
