/*
 * Keeps the console's settings in one per-user file, which each read and write opens anew through
 * ReadValue or WriteValue. Switches are stored as the texts "true" and "false", and each reader
 * supplies the default for a missing value. The cookie alone passes through data protection, and
 * the type of its stored value tells a protected one from plain text.
 */
#include "platform/SettingsStore.h"

#include "platform/DataProtection.h"

#include <QSettings>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace platform {
namespace {

QVariant ReadValue(const QString& name, const QString& group = u"cookie"_s) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, u"Ulmora"_s);
    settings.beginGroup(group);
    return settings.value(name);
}

bool WriteValue(const QString& name, const QVariant& value, const QString& group = u"cookie"_s) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, u"Ulmora"_s);
    settings.beginGroup(group);
    settings.setValue(name, value);
    // setValue only changes the copy in memory; sync writes the file, so that status can then
    // report a failed write.
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    qWarning("Cannot write the settings file %s", qPrintable(settings.fileName()));
    return false;
}

} // namespace

QString ReadStoredCookie() {
    const QVariant value = ReadValue(u"cookie"_s);
    if (!value.isValid())
        return u"0"_s;
    // Protected values are stored as bytes, plain ones as text.
    if (value.typeId() == QMetaType::QByteArray) {
        // A value that cannot be unprotected reads as "0", the same as no cookie.
        const std::optional<QByteArray> plain = UnprotectForUser(value.toByteArray());
        return plain ? QString::fromUtf8(*plain) : u"0"_s;
    }
    return value.toString();
}

CookieWrite WriteStoredCookie(const QString& cookie) {
    try {
        // ProtectForUser throws before WriteValue runs, so the handler below still finds the
        // earlier cookie in the file and has to overwrite it.
        return WriteValue(u"cookie"_s, ProtectForUser(cookie.toUtf8())) ? CookieWrite::Stored
                                                                        : CookieWrite::NotWritten;
    } catch (const DataProtectionFailure& failure) {
        // Keeping no cookie is safe: the next start shows the sign-in window.
        const bool none = cookie == u"0"_s;
        if (!none)
            qWarning("The sign-in cookie cannot be protected (%s), so it is not kept",
                     failure.what());
        if (!WriteValue(u"cookie"_s, u"0"_s))
            return CookieWrite::NotWritten;
        // Without a key, "0" gives Stored, since exactly what was asked for is in the file, while
        // "abc" gives NotProtected.
        return none ? CookieWrite::Stored : CookieWrite::NotProtected;
    }
}

QString ReadStoredLogedin() {
    const QVariant value = ReadValue(u"logedin"_s);
    return value.isValid() ? value.toString() : u"false"_s;
}

void WriteStoredLogedin(bool remember) {
    WriteValue(u"logedin"_s, remember ? u"true"_s : u"false"_s);
}

bool ReadNoticeMuted() {
    return ReadValue(u"muted"_s, u"notice"_s).toString() == u"true"_s;
}

void WriteNoticeMuted(bool muted) {
    WriteValue(u"muted"_s, muted ? u"true"_s : u"false"_s, u"notice"_s);
}

int ReadReminderSeconds(int byDefault) {
    bool isNumber = false;
    // A missing value becomes an empty text, which fails to parse and so gives the default. "0"
    // and "86400" are accepted; "-5" and "86401" give the default.
    const int seconds = ReadValue(u"reminder"_s, u"notice"_s).toString().toInt(&isNumber);
    // A day at most: a longer pause is no reminder.
    return isNumber && seconds >= 0 && seconds <= 86400 ? seconds : byDefault;
}

void WriteReminderSeconds(int seconds) {
    WriteValue(u"reminder"_s, QString::number(seconds), u"notice"_s);
}

bool ReadSpellChecking() {
    // Compared with "false" so that a missing value means on; the switches that default to off
    // compare with "true" instead.
    return ReadValue(u"spelling"_s, u"input"_s).toString() != u"false"_s;
}

void WriteSpellChecking(bool on) {
    WriteValue(u"spelling"_s, on ? u"true"_s : u"false"_s, u"input"_s);
}

bool ReadDesktopNotices() {
    return ReadValue(u"desktop"_s, u"notice"_s).toString() == u"true"_s;
}

void WriteDesktopNotices(bool on) {
    WriteValue(u"desktop"_s, on ? u"true"_s : u"false"_s, u"notice"_s);
}

QStringList ReadSavedPhrases() {
    // A missing value gives an empty list, and a single phrase that the file format hands back as
    // plain text becomes a list of one.
    return ReadValue(u"saved"_s, u"phrases"_s).toStringList();
}

bool WriteSavedPhrases(const QStringList& phrases) {
    return WriteValue(u"saved"_s, phrases, u"phrases"_s);
}

} // namespace platform
