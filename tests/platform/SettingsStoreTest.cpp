/*
 * Checks that settings survive a write and a read, and that missing or damaged values fall back to
 * known ones. Each test has its own settings file and key folder in a temporary directory, and
 * uses a key file instead of the desktop's key service unless a case asks otherwise. The cookie is
 * the delicate value: it is stored as protected bytes, plain text is also accepted, and whatever
 * cannot be unprotected reads as "0". Some tests go around the store with QSettings to plant
 * values or to see what was really written.
 */
#include "platform/SettingsStore.h"

#include "platform/DataProtection.h"

#include "ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        // Applies to QSettings objects created later in the whole process, so it comes before any
        // access and keeps the tests away from the user's own settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, temp.path());
        // The key file lives below this folder; pointing the variable elsewhere later means a
        // different key.
        environment.Set("XDG_DATA_HOME", QFile::encodeName(temp.path() + u"/data"_s));
        platform::SetKeyStoreForTests(platform::KeyStore::KeyFile);
    }
    // The key store choice does not belong to the fixture object, so it has to be cleared by hand.
    void TearDown() override { platform::SetKeyStoreForTests(std::nullopt); }

    QString FilePath() const { return temp.path() + u"/Ulmora.conf"_s; }

    QByteArray FileContent() const {
        QFile file(FilePath());
        // Also empty when the file cannot be opened, so a check that some text is absent needs
        // another one that the file has content.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Puts a value into the store the way another writer (or an older version) would.
    void Store(const QString& name, const QVariant& value) {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, u"Ulmora"_s);
        settings.setValue(u"cookie/"_s + name, value);
    }

    // Returns the raw variant, whose type tells protected bytes from plain text.
    QVariant Stored(const QString& name) const {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, u"Ulmora"_s);
        return settings.value(u"cookie/"_s + name);
    }

    QTemporaryDir temp;
    ScopedEnvironment environment;
};

TEST_F(SettingsStore, MissingValuesGiveTheDefaults) {
    EXPECT_EQ(platform::ReadStoredCookie(), u"0"_s);
    EXPECT_EQ(platform::ReadStoredLogedin(), u"false"_s);
    EXPECT_FALSE(platform::ReadNoticeMuted());
    EXPECT_EQ(platform::ReadReminderSeconds(30), 30);
    EXPECT_FALSE(platform::ReadDesktopNotices());
}

TEST_F(SettingsStore, CookieIsStoredProtectedAndReadBack) {
    // Has characters outside ASCII to test the conversion to bytes and back.
    const QString cookie = u"c00kie-SECRET-4711-куки"_s;
    platform::WriteStoredCookie(cookie);

    EXPECT_EQ(platform::ReadStoredCookie(), cookie);
    EXPECT_EQ(Stored(u"cookie"_s).typeId(), QMetaType::QByteArray);
    const QByteArray onDisk = FileContent();
    // Proves that the file was read, without which the two checks below would pass on an empty
    // result.
    EXPECT_TRUE(onDisk.contains("[cookie]"));
    // An ASCII part is searched for as well, because the settings format may escape the other
    // characters and hide a plain cookie from the full comparison.
    EXPECT_FALSE(onDisk.contains("SECRET"));
    EXPECT_FALSE(onDisk.contains(cookie.toUtf8()));
}

TEST_F(SettingsStore, PlainTextCookieIsTakenUnchanged) {
    // In Qt's INI format a leading @ marks encoded values and a comma separates list items, so
    // these must come through the escaping intact.
    for (const QString& plain : {u"0"_s, u"4f6c9a0e2b7d"_s, u"@at,comma;semi"_s, QString()}) {
        Store(u"cookie"_s, plain);
        EXPECT_EQ(platform::ReadStoredCookie(), plain);
    }
}

TEST_F(SettingsStore, BytesThatCannotBeUnprotectedReadAsZero) {
    QByteArray tampered = platform::ProtectForUser("cookie");
    // A single changed bit, in the last byte, must be enough for the whole value to be refused.
    tampered[tampered.size() - 1] = char(tampered.back() ^ 0x01);
    // The word "cookie" is refused here as bytes, though as a string it would be taken unchanged:
    // the stored type decides which way a value is read.
    const QByteArray values[] = {QByteArray(), "garbage", "cookie", tampered};
    for (const QByteArray& value : values) {
        Store(u"cookie"_s, value);
        EXPECT_EQ(platform::ReadStoredCookie(), u"0"_s) << value.toHex().toStdString();
    }
}

TEST_F(SettingsStore, CookieFromAnotherKeyReadsAsZero) {
    platform::WriteStoredCookie(u"cookie-4711"_s);
    // The settings file stays where it is; only the key is looked for in a new place.
    environment.Set("XDG_DATA_HOME", QFile::encodeName(temp.path() + u"/other"_s));
    EXPECT_EQ(platform::ReadStoredCookie(), u"0"_s);
}

TEST_F(SettingsStore, WriteTellsWhatBecameOfTheCookie) {
    using platform::CookieWrite;
    const struct {
        const char* label;
        QString cookie;
        // False makes the key unreachable, false in the next field blocks the settings file. When
        // both fail, the result is NotWritten.
        bool protectable;
        bool writable;
        CookieWrite result;
        QString readBack; // what the next start reads, when the file could be written
    } cases[] = {
        {"kept", u"cookie-SECRET"_s, true, true, CookieWrite::Stored, u"cookie-SECRET"_s},
        // Plain "0", not the older cookie: the next start must not sign in with a stale one.
        {"no key", u"cookie-SECRET"_s, false, true, CookieWrite::NotProtected, u"0"_s},
        {"none needs no key", u"0"_s, false, true, CookieWrite::Stored, u"0"_s},
        {"no settings file", u"cookie-SECRET"_s, true, false, CookieWrite::NotWritten, {}},
        {"neither", u"cookie-SECRET"_s, false, false, CookieWrite::NotWritten, {}},
        {"none, no settings file", u"0"_s, false, false, CookieWrite::NotWritten, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        // Set again in every round, as an earlier case may have switched to the secret service.
        platform::SetKeyStoreForTests(platform::KeyStore::KeyFile);
        // Gives each case an older cookie, so that the test can tell a replaced value from one
        // left behind.
        ASSERT_EQ(platform::WriteStoredCookie(u"older"_s), CookieWrite::Stored);
        const QString file = folder.path() + u"/Ulmora.conf"_s;
        QFile older(file);
        ASSERT_TRUE(older.open(QIODevice::ReadOnly));
        const QByteArray olderContent = older.readAll();
        older.close();

        ScopedEnvironment noBus;
        if (!c.protectable) {
            platform::SetKeyStoreForTests(platform::KeyStore::SecretService);
            // The address names a socket that does not exist, so the secret service cannot be
            // reached and no key is available.
            noBus.Set("DBUS_SESSION_BUS_ADDRESS",
                      QFile::encodeName(u"unix:path="_s + folder.path() + u"/no-bus"_s));
        }
        // The settings file swapped for a folder: as root, permissions would not stop the write.
        if (!c.writable) {
            // The file must be moved away first, because mkdir fails while the name is taken.
            ASSERT_TRUE(QFile::rename(file, file + u".old"_s) && QDir().mkdir(file));
        }

        EXPECT_EQ(platform::WriteStoredCookie(c.cookie), c.result);

        if (!c.writable) {
            // rmdir removes only an empty folder, so this also shows that the failed write left
            // nothing inside.
            ASSERT_TRUE(QDir().rmdir(file) && QFile::rename(file + u".old"_s, file));
            QFile unchanged(file);
            ASSERT_TRUE(unchanged.open(QIODevice::ReadOnly));
            EXPECT_EQ(unchanged.readAll(), olderContent);
            continue;
        }
        // The older cookie was protected with the key file. With that key back, it would read as
        // "older" if it were still there, so reading "0" proves that it was replaced.
        platform::SetKeyStoreForTests(platform::KeyStore::KeyFile);
        EXPECT_EQ(platform::ReadStoredCookie(), c.readBack);
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // Holds for each case that could write, also where protection failed: the cookie must not
        // end up in the file as plain text.
        EXPECT_FALSE(written.readAll().contains("SECRET"));
    }
}

TEST_F(SettingsStore, LogedinIsWrittenAsText) {
    platform::WriteStoredLogedin(true);
    EXPECT_EQ(platform::ReadStoredLogedin(), u"true"_s);
    // The reader returns a string, so the file has to hold the words themselves.
    EXPECT_TRUE(FileContent().contains("logedin=true"));
    platform::WriteStoredLogedin(false);
    EXPECT_EQ(platform::ReadStoredLogedin(), u"false"_s);
    EXPECT_TRUE(FileContent().contains("logedin=false"));
}

TEST_F(SettingsStore, NoticeChoicesAreReadBackAndABrokenIntervalGivesTheDefault) {
    platform::WriteReminderSeconds(120);
    EXPECT_EQ(platform::ReadReminderSeconds(30), 120);
    platform::WriteReminderSeconds(0);
    EXPECT_EQ(platform::ReadReminderSeconds(30), 0) << "0 is off, not missing";
    platform::WriteDesktopNotices(true);
    EXPECT_TRUE(platform::ReadDesktopNotices());
    EXPECT_TRUE(FileContent().contains("desktop=true"));

    // A negative number, a word and a number above the accepted range are among the edits; 120 was
    // accepted above.
    for (const QString& edited : {u"-5"_s, u"soon"_s, u""_s, u"90000"_s}) {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, u"Ulmora"_s);
        settings.setValue(u"notice/reminder"_s, edited);
        // Brings the edit into the file before the store reads it.
        settings.sync();
        // The default of 30 differs from the 120 and 0 written before, so an older value cannot
        // pass for it.
        EXPECT_EQ(platform::ReadReminderSeconds(30), 30) << edited.toStdString();
    }
}

TEST_F(SettingsStore, SpellCheckingIsOnUntilSwitchedOff) {
    // Nothing is stored yet, so this is the default, unlike desktop notices, which start switched
    // off.
    EXPECT_TRUE(platform::ReadSpellChecking());
    platform::WriteSpellChecking(false);
    EXPECT_FALSE(platform::ReadSpellChecking());
    EXPECT_TRUE(FileContent().contains("spelling=false"));
    platform::WriteSpellChecking(true);
    EXPECT_TRUE(platform::ReadSpellChecking());
}

} // namespace
