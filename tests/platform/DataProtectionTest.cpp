/*
 * Checks that bytes protected for the user read back only under the same key, and that the key is
 * kept privately. Protecting makes or finds a key, either in the Secret Service keyring or in a
 * key file under XDG_DATA_HOME, and the tests steer that choice through environment variables and
 * SetKeyStoreForTests. Both are process-wide state, so the fixtures set them before the first
 * protect or unprotect call, and the store override is cleared after each test. The tests that
 * need an X display or a keyring share one instance of it, kept in a static member until the test
 * program winds down, and are skipped when it cannot be started.
 */
#include "platform/DataProtection.h"
#include "platform/KeyFile.h"

#include "PrivateDisplay.h"
#include "PrivateSessionBus.h"
#include "ScopedEnvironment.h"
#include "StopProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using platform::KeyStore;
using platform::ProtectForUser;
using platform::UnprotectForUser;

namespace {

// The mask keeps the permission bits together with setuid, setgid and sticky, and drops the file
// type. A path that cannot be examined gives 0, which matches neither 0600 nor 0700, so a missing
// file fails the mode checks.
mode_t ModeOf(const QString& path) {
    struct stat info {};
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Each test gets its own data directory, so its own key file.
class ProtectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        UseDataHome(u"data"_s);
    }
    // The override would outlive the fixture and decide the store for the next test, so it is
    // cleared here for the derived fixtures too.
    void TearDown() override { platform::SetKeyStoreForTests(std::nullopt); }

    // Only the variable changes; the folder is not created. Key paths asked for afterwards lie
    // under the new name, so a test can switch between two sets of keys and back.
    void UseDataHome(const QString& name) {
        environment.Set("XDG_DATA_HOME", QFile::encodeName(temp.path() + u'/' + name));
    }

    // Declared before environment, so it is destroyed after it: the folder is still there while
    // environment is being destroyed.
    QTemporaryDir temp;
    ScopedEnvironment environment;
};

// Pins the key file as the store, so the results do not depend on whether the machine running the
// tests has a session bus with a keyring.
class KeyFileProtection : public ProtectionTest {
protected:
    void SetUp() override {
        ProtectionTest::SetUp();
        platform::SetKeyStoreForTests(KeyStore::KeyFile);
    }
};

TEST_F(KeyFileProtection, RoundTripsAnyBytes) {
    // The explicit length 10 counts 3 letters, the NUL and 6 more letters. Without it the array
    // would end at the NUL and hold just "nul".
    const QByteArray plains[] = {
        QByteArray(),
        "0",
        "4f6c9a0e2b7d4c1f8a3e5b6d7c8e9f0a",
        QByteArray("nul\0inside", 10),
        QByteArray(100000, 'x'),
    };
    for (const QByteArray& plain : plains) {
        const QByteArray protectedBytes = ProtectForUser(plain);
        EXPECT_EQ(UnprotectForUser(protectedBytes), plain);
        // An empty array is contained in any other, and a lone "0" may turn up in the nonce or
        // ciphertext by chance, so only the three longer values are searched for.
        if (plain.size() > 4) {
            EXPECT_FALSE(protectedBytes.contains(plain));
        }
        // A fresh nonce every time: equal cookies do not look equal at rest.
        EXPECT_NE(ProtectForUser(plain), protectedBytes);
    }
}

// Bytes sealed by AES-256-GCM outside the console under a known key, in the layout kept at rest
// (magic "ULDP", version 1, nonce, tag, ciphertext; magic and version authenticated): a value
// stored by any earlier version still reads.
TEST_F(KeyFileProtection, ReadsTheLayoutKeptAtRest) {
    // QFile does not create missing parent folders, so the key's folder has to be made before the
    // key can be written by hand.
    const QString folder = QFileInfo(platform::KeyFilePath()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QFile key(platform::KeyFilePath());
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    // The known key is the 32 bytes 0, 1, 2 up to 31, the length AES-256 needs.
    for (char byte = 0; byte < 32; ++byte)
        key.putChar(byte);
    // Closing flushes the buffered bytes; before that the file on disk could still be shorter than
    // a key.
    key.close();
    ASSERT_TRUE(key.setPermissions(QFile::ReadOwner | QFile::WriteOwner));

    // GCM ciphertext is as long as its plaintext, so of these 44 bytes the last 11 belong to the
    // 11 characters of the cookie, and the 33 before them are magic, version, nonce and tag.
    const QByteArray stored = QByteArray::fromHex(
        "554c4450016465666768696a6b6c6d6e6f82cfa5705e3e9fa8966d63c9d4c943182b74b10d108c7baa09536e");
    EXPECT_EQ(UnprotectForUser(stored), QByteArray("cookie-4711"));
}

TEST_F(KeyFileProtection, AnyChangedByteIsRejected) {
    const QByteArray protectedBytes = ProtectForUser("cookie-4711");
    // One bit is flipped in one byte at a time, from the first to the last, so each part of the
    // layout is hit. The two checks after the loop change the length instead, by one byte less and
    // one byte more.
    for (qsizetype i = 0; i < protectedBytes.size(); ++i) {
        QByteArray tampered = protectedBytes;
        tampered[i] = char(tampered[i] ^ 0x01);
        EXPECT_EQ(UnprotectForUser(tampered), std::nullopt) << "byte " << i;
    }
    EXPECT_EQ(UnprotectForUser(protectedBytes.chopped(1)), std::nullopt);
    EXPECT_EQ(UnprotectForUser(protectedBytes + 'x'), std::nullopt);
}

TEST_F(KeyFileProtection, BytesThatAreNotOursAreRejected) {
    // The last value begins with the right magic and version and goes on for 40 bytes, so looking
    // at the header alone would not be enough to turn it down.
    const QByteArray values[] = {QByteArray(), "0", "garbage", QByteArray(64, '\0'),
                                 QByteArray("ULDP\x01") + QByteArray(40, 'a')};
    for (const QByteArray& value : values)
        EXPECT_EQ(UnprotectForUser(value), std::nullopt) << value.toHex().toStdString();
    // Reading never makes a key.
    EXPECT_FALSE(QFile::exists(platform::KeyFilePath()));
}

// Another data home stands in for another user, because the key file's path follows it.
TEST_F(KeyFileProtection, AnotherUsersKeyCannotReadIt) {
    const QByteArray protectedBytes = ProtectForUser("cookie-4711");

    UseDataHome(u"other"_s);
    // Makes a key in the other folder. Without it the next check would only show that reading
    // fails when there is no key, not that a different key fails.
    ProtectForUser("their own");
    EXPECT_EQ(UnprotectForUser(protectedBytes), std::nullopt);

    UseDataHome(u"data"_s);
    EXPECT_EQ(UnprotectForUser(protectedBytes), QByteArray("cookie-4711"));
}

TEST_F(KeyFileProtection, KeyFileIsPrivateWhateverTheUmask) {
    // With a umask of 0 the system takes no bits away from the modes of new files, so the private
    // modes expected below must come from the code under test. The mask belongs to the whole
    // process and is put back right after the call.
    const mode_t oldMask = umask(0);
    ProtectForUser("cookie");
    umask(oldMask);

    const QString keyFile = platform::KeyFilePath();
    EXPECT_EQ(keyFile, temp.path() + u"/data/Ulmora/cookie.key"_s);
    EXPECT_EQ(QFileInfo(keyFile).size(), 32);
    EXPECT_EQ(ModeOf(keyFile), mode_t(0600));
    EXPECT_EQ(ModeOf(QFileInfo(keyFile).absolutePath()), mode_t(0700));
    EXPECT_EQ(QDir(QFileInfo(keyFile).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"cookie.key"_s}); // no temporary file left behind
}

// A key file of 5 bytes cannot be a 32-byte key. Protecting puts a new key in its place, and the
// result must be readable and private like a key made from nothing.
TEST_F(KeyFileProtection, DamagedKeyFileIsReplaced) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(platform::KeyFilePath()).absolutePath()));
    QFile damaged(platform::KeyFilePath());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("short");
    damaged.close();

    const QByteArray protectedBytes = ProtectForUser("cookie");
    EXPECT_EQ(UnprotectForUser(protectedBytes), QByteArray("cookie"));
    EXPECT_EQ(QFileInfo(platform::KeyFilePath()).size(), 32);
    EXPECT_EQ(ModeOf(platform::KeyFilePath()), mode_t(0600));
}

TEST_F(KeyFileProtection, WhatOthersCouldReachIsMadePrivateAndStillUsed) {
    const QByteArray protectedBytes = ProtectForUser("cookie");
    const QByteArray keyFile = QFile::encodeName(platform::KeyFilePath());
    const QByteArray folder = QFile::encodeName(QFileInfo(platform::KeyFilePath()).absolutePath());
    // The first three pairs open both folder and file to others, the fourth only the file (0640)
    // and the last only the folder (0710), so each has to be put right on its own account.
    const struct {
        mode_t folder;
        mode_t file;
    } cases[] = {{0755, 0644}, {0777, 0666}, {0701, 0602}, {0700, 0640}, {0710, 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.folder << " " << c.file);
        ASSERT_EQ(chmod(folder.constData(), c.folder), 0);
        ASSERT_EQ(chmod(keyFile.constData(), c.file), 0);
        EXPECT_EQ(UnprotectForUser(protectedBytes), QByteArray("cookie"));
        EXPECT_EQ(ModeOf(QFile::decodeName(folder)), mode_t(0700));
        EXPECT_EQ(ModeOf(QFile::decodeName(keyFile)), mode_t(0600));

        // Reading has just made both private again, so the modes are loosened a second time to
        // show that protecting repairs them as well.
        ASSERT_EQ(chmod(folder.constData(), c.folder), 0);
        ASSERT_EQ(chmod(keyFile.constData(), c.file), 0);
        EXPECT_EQ(UnprotectForUser(ProtectForUser("again")), QByteArray("again"));
        EXPECT_EQ(ModeOf(QFile::decodeName(folder)), mode_t(0700));
        EXPECT_EQ(ModeOf(QFile::decodeName(keyFile)), mode_t(0600));
    }
    // Still the first key: nothing was replaced on the way.
    EXPECT_EQ(UnprotectForUser(protectedBytes), QByteArray("cookie"));
}

// A key read from a place someone else controls could be theirs: it is neither read nor
// replaced, and protecting fails as when no key can be made.
class RefusedKeyFile : public KeyFileProtection {
protected:
    void SetUp() override {
        KeyFileProtection::SetUp();
        // A good key elsewhere, which the arrangements below point at or copy.
        UseDataHome(u"elsewhere"_s);
        underElsewhereKey = ProtectForUser("cookie");
        elsewhereFolder = QFileInfo(platform::KeyFilePath()).absolutePath();
        UseDataHome(u"data"_s);
        // Only the data home is made here. The folder inside it is left for each test to create,
        // as a real folder or as a link.
        ASSERT_TRUE(QDir().mkpath(temp.path() + u"/data"_s));
    }

    QString Folder() const { return QFileInfo(platform::KeyFilePath()).absolutePath(); }

    // The key in place is the very one underElsewhereKey was sealed with, so reading would succeed
    // if the key were used; an empty result therefore means refusal, not a wrong key. The file's
    // content is read before the two calls and compared after them, and the key elsewhere must
    // still have its 32 bytes, as a link could lead a write there.
    void ExpectRefused() {
        const QString keyFile = platform::KeyFilePath();
        const QFileInfo before(keyFile);
        const QByteArray content = ReadBytes(keyFile);
        EXPECT_EQ(UnprotectForUser(underElsewhereKey), std::nullopt);
        EXPECT_THROW(ProtectForUser("cookie"), platform::DataProtectionFailure);
        const QFileInfo after(keyFile);
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.ownerId(), before.ownerId());
        EXPECT_EQ(ReadBytes(keyFile), content);
        EXPECT_EQ(ReadBytes(elsewhereFolder + u"/cookie.key"_s).size(), 32);
    }

    // Follows links, and gives an empty array for a file that cannot be opened.
    static QByteArray ReadBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QByteArray underElsewhereKey;
    QString elsewhereFolder;
};

TEST_F(RefusedKeyFile, KeyFileThatIsALink) {
    // The folder is a real one, so the link in the file's place is what has to be noticed.
    ASSERT_TRUE(QDir().mkdir(Folder()));
    ASSERT_TRUE(QFile::link(elsewhereFolder + u"/cookie.key"_s, platform::KeyFilePath()));
    ExpectRefused();
}

TEST_F(RefusedKeyFile, FolderThatIsALink) {
    // Here the key file itself is a regular file and only the folder on the way to it is a link.
    ASSERT_TRUE(QFile::link(elsewhereFolder, Folder()));
    ExpectRefused();
}

TEST_F(RefusedKeyFile, KeyFileOrFolderOfAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const uid_t nobody = 65534;
    ASSERT_TRUE(QDir().mkdir(Folder()));
    // Folder and file get the private modes 0700 and 0600 first, so that ownership is all that is
    // left to object to.
    ASSERT_EQ(chmod(QFile::encodeName(Folder()).constData(), 0700), 0);
    ASSERT_TRUE(QFile::copy(elsewhereFolder + u"/cookie.key"_s, platform::KeyFilePath()));
    const QByteArray keyFile = QFile::encodeName(platform::KeyFilePath());
    ASSERT_EQ(chmod(keyFile.constData(), 0600), 0);
    {
        SCOPED_TRACE("key file");
        ASSERT_EQ(chown(keyFile.constData(), nobody, nobody), 0);
        ExpectRefused();
        // Giving the file back undoes the first arrangement. The read that follows shows that the
        // owner alone caused the refusal, and leaves the folder as the only difference in the next
        // block.
        ASSERT_EQ(chown(keyFile.constData(), geteuid(), getegid()), 0);
        EXPECT_EQ(UnprotectForUser(underElsewhereKey), QByteArray("cookie")); // ours again
    }
    {
        SCOPED_TRACE("folder");
        ASSERT_EQ(chown(QFile::encodeName(Folder()).constData(), nobody, nobody), 0);
        ExpectRefused();
    }
}

// No folder can be created below a regular file, whatever the user's rights, so this also holds
// when the tests run as root.
TEST_F(KeyFileProtection, NoDataDirectoryIsAFailure) {
    environment.Set("XDG_DATA_HOME", QFile::encodeName(temp.path() + u"/file"_s));
    QFile blocker(temp.path() + u"/file"_s); // a file where the data folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_THROW(ProtectForUser("cookie"), platform::DataProtectionFailure);
}

// Uses the base fixture, which sets no override, so the store is chosen by the code under test.
TEST_F(ProtectionTest, WithoutASessionBusTheKeyFileIsUsed) {
    environment.Set("DBUS_SESSION_BUS_ADDRESS",
                    QFile::encodeName(u"unix:path="_s + temp.path() + u"/no-bus"_s));
    // The runtime folder is a usual place to look for the bus when the address does not help.
    // Pointing it at the test's own folder keeps the real session's bus out of reach.
    environment.Set("XDG_RUNTIME_DIR", QFile::encodeName(temp.path()));

    const QByteArray protectedBytes = ProtectForUser("cookie");
    EXPECT_TRUE(QFile::exists(platform::KeyFilePath()));
    EXPECT_EQ(UnprotectForUser(protectedBytes), QByteArray("cookie"));

    // With the Secret Service demanded there is no fallback: protecting throws, and reading finds
    // nothing although the right key file is still in place.
    platform::SetKeyStoreForTests(KeyStore::SecretService);
    EXPECT_THROW(ProtectForUser("cookie"), platform::DataProtectionFailure);
    EXPECT_EQ(UnprotectForUser(protectedBytes), std::nullopt);
}

// Message bus processes whose environment carries mark=value, so that buses other programs on
// the machine start meanwhile do not count.
std::set<pid_t> BusProcessesMarked(const QByteArray& mark) {
    std::set<pid_t> found;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        // Names in /proc that are not numbers leave isPid false and are passed over, as is a
        // process that ended after the listing was made.
        const pid_t pid = entry.toInt(&isPid);
        QFile comm(u"/proc/"_s + entry + u"/comm"_s);
        if (!isPid || !comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name != "dbus-daemon" && name != "dbus-launch")
            continue;
        // The entries in environ are separated by NUL bytes, and splitting there makes the mark
        // match a whole name=value entry rather than a part of one. A process whose environment
        // may not be read is not counted.
        QFile variables(u"/proc/"_s + entry + u"/environ"_s);
        if (variables.open(QIODevice::ReadOnly) && variables.readAll().split('\0').contains(mark))
            found.insert(pid);
    }
    return found;
}

// On an X display of our own, GLib would autolaunch a session bus through dbus-launch, and that
// bus would outlive the program.
class NoSessionBus : public ProtectionTest {
protected:
    static void SetUpTestSuite() {
        // A display that is already there is kept, along with its cleanup, when the suite is set
        // up again.
        if (display)
            return;
        display = std::make_unique<PrivateDisplay>();
        skipReason = display->Start();
        ::testing::AddGlobalTestEnvironment(new DisplayCleanup);
    }

    void SetUp() override {
        // The skip leaves SetUp at once and the test body does not run, so display is used only
        // after a successful start.
        if (!skipReason.isEmpty())
            GTEST_SKIP() << "No X display to autolaunch a bus on: " << skipReason.toStdString();
        ProtectionTest::SetUp();
        environment.Set("DISPLAY", display->Display());
        // The variable gets the part of mark after the equals sign. Programs started from here
        // inherit it, which is how BusProcessesMarked tells them from others.
        environment.Set("ULMORA_BUS_MARK", mark.mid(mark.indexOf('=') + 1));
    }

    // Built from temp, which as a member of the base class is ready by then. A folder named
    // "t-Ab12" and process 42 give "ULMORA_BUS_MARK=t-Ab1242".
    const QByteArray mark = "ULMORA_BUS_MARK=" + QFileInfo(temp.path()).fileName().toUtf8() +
                            QByteArray::number(getpid());
    static inline std::unique_ptr<PrivateDisplay> display;
    static inline QString skipReason;

private:
    // GoogleTest owns the registered object and calls TearDown after the tests have run, so the
    // display is stopped there and not during the destruction of statics.
    struct DisplayCleanup : ::testing::Environment {
        void TearDown() override { display.reset(); }
    };
};

TEST_F(NoSessionBus, KeyFileIsUsedAndNoBusIsStarted) {
    const QByteArray emptyRuntimeDir = QFile::encodeName(temp.path());
    // An absent value means the variable is unset, while an empty QByteArray sets it to nothing;
    // the two are separate cases.
    const struct {
        const char* label;
        std::optional<QByteArray> busAddress;
        std::optional<QByteArray> runtimeDir;
    } cases[] = {
        {"no address, runtime folder without a bus", std::nullopt, emptyRuntimeDir},
        {"no address, no runtime folder", std::nullopt, std::nullopt},
        {"empty address", QByteArray(), emptyRuntimeDir},
        {"autolaunch asked for", QByteArray("autolaunch:"), emptyRuntimeDir},
        {"autolaunch after a bus that is gone",
         "unix:path=" + emptyRuntimeDir + "/gone;autolaunch:", emptyRuntimeDir},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Made anew for each case, inside the loop, and destroyed at its end before the next case
        // sets its own variables.
        ScopedEnvironment session;
        if (c.busAddress)
            session.Set("DBUS_SESSION_BUS_ADDRESS", *c.busAddress);
        else
            session.Unset("DBUS_SESSION_BUS_ADDRESS");
        if (c.runtimeDir)
            session.Set("XDG_RUNTIME_DIR", *c.runtimeDir);
        else
            session.Unset("XDG_RUNTIME_DIR");
        const std::set<pid_t> before = BusProcessesMarked(mark);

        const QByteArray protectedBytes = ProtectForUser("cookie");
        EXPECT_EQ(UnprotectForUser(protectedBytes), QByteArray("cookie"));
        EXPECT_TRUE(QFile::exists(platform::KeyFilePath()));

        std::set<pid_t> started;
        // set_difference needs both ranges sorted, which std::set provides. What remains are
        // marked buses that were not there before the calls.
        std::ranges::set_difference(BusProcessesMarked(mark), before,
                                    std::inserter(started, started.end()));
        EXPECT_TRUE(started.empty()) << started.size() << " bus processes were started";
        for (const pid_t pid : started)
            kill(pid, SIGKILL); // ours: started from this process
    }
}

// A private session bus with a GNOME keyring whose login collection is the default one.
class PrivateKeyring {
public:
    // Empty on success, else why no keyring could be started.
    QString Start() {
        keyringProgram = QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s);
        gdbusProgram = QStandardPaths::findExecutable(u"gdbus"_s);
        if (keyringProgram.isEmpty() || gdbusProgram.isEmpty())
            return u"gnome-keyring-daemon or gdbus is not installed"_s;
        if (!home.isValid())
            return u"no temporary folder"_s;
        // The bus has to run before the environment is put together, because its address goes into
        // it for both the daemon and gdbus.
        if (const QString why = bus.Start(); !why.isEmpty())
            return why;

        const QString runtimeDir = home.path() + u"/run"_s;
        QDir().mkpath(runtimeDir);
        QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Starts from the real environment, so that PATH and the like stay usable, and then
        // redirects the folders and the bus address, so the daemon works on the private folder and
        // not on the user's own keyring.
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"XDG_DATA_HOME"_s, home.path() + u"/share"_s);
        environment.insert(u"XDG_CONFIG_HOME"_s, home.path() + u"/config"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtimeDir);
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, QString::fromUtf8(bus.Address()));
        return StartKeyring();
    }

    // A keyring daemon on the same bus, its login collection unlocked by password.
    QString StartKeyring() {
        // Also serves for a restart: the environment and the home folder are those of the first
        // start, so the new daemon finds the collection the old one left.
        keyring.setProcessEnvironment(environment);
        keyring.start(keyringProgram,
                      {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
        if (!keyring.waitForStarted(10000))
            return u"gnome-keyring-daemon did not start"_s;
        // It reads the password up to the end of its input before it joins the bus.
        keyring.write("test-password");
        keyring.waitForBytesWritten(10000);
        keyring.closeWriteChannel();
        // Blocks until the service's name is on the bus or 10 seconds have passed. The caller can
        // then use the keyring at once, without a race against the daemon's start.
        if (!Gdbus(
                {u"wait"_s, u"--session"_s, u"--timeout"_s, u"10"_s, u"org.freedesktop.secrets"_s}))
            return u"the keyring did not appear on the bus: "_s +
                   QString::fromLocal8Bit(keyring.readAllStandardError());
        return QString();
    }

    // As after a login that did not unlock the keyring: using it would need a password prompt.
    bool LockLoginCollection() {
        // The last argument is an array with one object path, written as gdbus reads it. The
        // result says that the call went through.
        return Gdbus({u"call"_s, u"--session"_s, u"--dest"_s, u"org.freedesktop.secrets"_s,
                      u"--object-path"_s, u"/org/freedesktop/secrets"_s, u"--method"_s,
                      u"org.freedesktop.Secret.Service.Lock"_s,
                      u"['/org/freedesktop/secrets/collection/login']"_s});
    }

    void StopKeyring() { StopProcess(keyring); }

    // Runs before the members are destroyed, so the daemon ends while its bus and its home folder
    // still exist.
    ~PrivateKeyring() { StopProcess(keyring); }

    QByteArray Address() const { return bus.Address(); }

private:
    // True only if gdbus ended normally with code 0 within 15 seconds. That is longer than the 10
    // seconds given to its wait command, so gdbus reports its own timeout first.
    bool Gdbus(const QStringList& arguments) {
        QProcess gdbus;
        gdbus.setProcessEnvironment(environment);
        gdbus.start(gdbusProgram, arguments);
        return gdbus.waitForFinished(15000) && gdbus.exitStatus() == QProcess::NormalExit &&
               gdbus.exitCode() == 0;
    }

    QTemporaryDir home;
    QString keyringProgram;
    QString gdbusProgram;
    QProcessEnvironment environment;
    PrivateSessionBus bus;
    QProcess keyring;
};

class SecretServiceProtection : public ProtectionTest {
protected:
    // One bus for the whole program: GLib keeps its first session bus connection, so a second
    // bus would not be reached. It goes when the last test has run.
    static void SetUpTestSuite() {
        if (keyring)
            return;
        keyring = std::make_unique<PrivateKeyring>();
        skipReason = keyring->Start();
        ::testing::AddGlobalTestEnvironment(new KeyringCleanup);
    }

    void SetUp() override {
        if (!skipReason.isEmpty())
            GTEST_SKIP() << "No Secret Service could be started: " << skipReason.toStdString();
        ProtectionTest::SetUp();
        // The same address for each test in the suite, and no store override, so the code under
        // test has to find the keyring by itself.
        environment.Set("DBUS_SESSION_BUS_ADDRESS", keyring->Address());
    }

    static inline std::unique_ptr<PrivateKeyring> keyring;
    static inline QString skipReason;

private:
    struct KeyringCleanup : ::testing::Environment {
        void TearDown() override { keyring.reset(); }
    };
};

TEST_F(SecretServiceProtection, KeyLivesInTheKeyringNotInAFile) {
    const QByteArray protectedBytes = ProtectForUser("cookie-4711");

    EXPECT_FALSE(QFile::exists(platform::KeyFilePath()));
    EXPECT_EQ(UnprotectForUser(protectedBytes), QByteArray("cookie-4711"));
    // Restricting the store to the key file must make the data unreadable, which shows that no
    // copy of the key is used from there; switching back makes it readable again.
    platform::SetKeyStoreForTests(KeyStore::KeyFile);
    EXPECT_EQ(UnprotectForUser(protectedBytes), std::nullopt);
    platform::SetKeyStoreForTests(KeyStore::SecretService);
    EXPECT_EQ(UnprotectForUser(protectedBytes), QByteArray("cookie-4711"));
}

TEST_F(SecretServiceProtection, DataProtectedWhileTheKeyringWasAwayStaysReadable) {
    platform::SetKeyStoreForTests(KeyStore::KeyFile);
    const QByteArray underFileKey = ProtectForUser("old cookie");

    // With the override gone both stores count: data under the file's key still reads, while new
    // data goes under the keyring's key. The last check proves the latter, as the key file alone
    // cannot read it.
    platform::SetKeyStoreForTests(std::nullopt);
    EXPECT_EQ(UnprotectForUser(underFileKey), QByteArray("old cookie"));
    const QByteArray underKeyringKey = ProtectForUser("new cookie");
    EXPECT_EQ(UnprotectForUser(underKeyringKey), QByteArray("new cookie"));

    platform::SetKeyStoreForTests(KeyStore::KeyFile);
    EXPECT_EQ(UnprotectForUser(underKeyringKey), std::nullopt);
}

TEST_F(SecretServiceProtection, LockedKeyringFallsBackToTheKeyFileWithoutPrompting) {
    // Puts a key into the keyring while it is still unlocked, so there is something the lock can
    // withhold later.
    const QByteArray underKeyringKey = ProtectForUser("keyring cookie");
    ASSERT_FALSE(QFile::exists(platform::KeyFilePath()));
    ASSERT_TRUE(keyring->LockLoginCollection());

    const QByteArray underFileKey = ProtectForUser("file cookie");
    EXPECT_TRUE(QFile::exists(platform::KeyFilePath()));
    EXPECT_EQ(UnprotectForUser(underFileKey), QByteArray("file cookie"));
    // The key file now exists but holds a different key, so the keyring's data stays unreadable
    // until the collection is unlocked.
    EXPECT_EQ(UnprotectForUser(underKeyringKey), std::nullopt);

    // Unlocked again (a new daemon with the password), the keyring's key is back in use.
    keyring->StopKeyring();
    // The restart also leaves the shared keyring unlocked for tests that run after this one.
    ASSERT_EQ(keyring->StartKeyring(), QString());
    EXPECT_EQ(UnprotectForUser(underKeyringKey), QByteArray("keyring cookie"));
    EXPECT_EQ(UnprotectForUser(underFileKey), QByteArray("file cookie"));
}

} // namespace
