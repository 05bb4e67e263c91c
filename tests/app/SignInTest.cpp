/*
 * Runs the console with its real windows against a local recording server and checks what a
 * sign-in posts, shows and stores. SetUp() clears the saved settings and sets a default reply to
 * the login path, and Start() then builds the Console and waits for the automatic sign-in to
 * finish. Stored values and replies that start-up depends on must therefore be set before Start(),
 * and those for a sign-in by hand after it. Messages and exit codes go through hooks into lists of
 * the fixture, so nothing blocks on a dialog or ends the test process. The last test skips the
 * windows and reads a reply directly.
 */
#include "ConnectProxy.h"
#include "DesignControls.h"
#include "DesktopProxySettings.h"
#include "HeldSecretService.h"
#include "ProcessUntil.h"
#include "RecordingServer.h"
#include "ScopedEnvironment.h"

#include "app/Console.h"
#include "app/SignIn.h"
#include "app/SignInReply.h"
#include "app/Unit8.h"
#include "chat/Unit7.h"
#include "mainwindow/Unit4.h"
#include "mainwindow/Unit6.h"
#include "platform/CookieStore.h"
#include "platform/DataProtection.h"
#include "platform/SettingsStore.h"
#include "pages/OperatorsPage.h"
#include "pages/SitesPage.h"
#include "pages/VisitorsPage.h"
#include "service/Session.h"
#include "service/Readers.h"
#include "widgets/UiHelpers.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The automatic sign-in and the one by hand both post here, so the tests tell them apart by order
// and by form fields.
const char* LoginPath = "/sitesusers/loginoperator.php";

// The arguments are pasted in unescaped, so they must not hold quotes or backslashes. The rest
// covers variants on purpose: one site id is a string and the other a number, one site has a
// department and the other none, and the name carries markup that a label must show as plain text.
std::string SignInReplyJson(const std::string& cookie, const std::string& jpgname = "") {
    return R"({"cookies":")" + cookie + R"(","id":"7","jpgname":")" + jpgname +
           R"(","name":"Анна <b>Смирнова</b>","sites":[)"
           R"({"id":"12","site":"shop.example","department":[{"department":"Продажи"}]},)"
           R"({"id":13,"site":"help.example","department":[]}]})";
}

RecordingServer::Reply Json(const std::string& body) {
    return {200, "application/json; charset=utf-8", body, {}};
}

// Encodes a real picture in memory, because the tests wait for the label's pixmap to become
// non-null and arbitrary bytes would not decode. The buffer has to be open for writing before
// save() gets it.
QByteArray JpegBytes() {
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// Keeps the menu's order and counts "-" as an entry, so two sites give four captions: the two
// names, "-" and the entry for all sites.
QStringList Captions(const QMenu* menu) {
    QStringList captions;
    for (const QAction* item : menu->actions())
        captions << ItemCaption(item);
    return captions;
}

class SignIn : public testing::Test {
protected:
    // The key store is pinned to a key file, so the stored cookie does not depend on a keyring of
    // the desktop. Removing the settings file makes each test begin as a first start; a file that
    // is not there is no error.
    void SetUp() override {
        platform::SetKeyStoreForTests(platform::KeyStore::KeyFile);
        QFile::remove(
            QSettings(QSettings::NativeFormat, QSettings::UserScope, u"Ulmora"_s).fileName());
        // The hook is global and its lambda holds this fixture, so TearDown() must clear it before
        // the fixture goes.
        ServiceMessageHook = [this](const QString& text) { messages << text; };
        // A cookie of "0" means that nobody is signed in. With this default the automatic sign-in
        // leaves the sign-in window up, and one by hand counts as refused although the HTTP status
        // is 200.
        server.SetReplyFor(LoginPath, Json(SignInReplyJson("0")));
    }

    void TearDown() override {
        // A store operation still queued would land in the next test's settings.
        platform::FinishCookieStoreWork();
        // The windows go while the hook is still set and the lists still exist. Left to the
        // destructor, messages and endCodes would be destroyed before console, whose EndProcess
        // lambda writes to endCodes.
        console.reset();
        ServiceMessageHook = nullptr;
        platform::SetKeyStoreForTests(std::nullopt);
    }

    // Makes the windows as the program start does and waits for the automatic sign-in.
    void Start() {
        console = std::make_unique<Console>();
        // Records the exit code instead of ending the process, which would take the whole test run
        // with it.
        console->Form4->EndProcess = [this](int code) { endCodes << code; };
        console->Form8->show();
        // Both conditions are needed: the request count is met while the reply is still on its
        // way, and only the button leaving its busy state shows that the reply has been handled. A
        // failed ASSERT returns from Start() alone, not from the calling test.
        ASSERT_TRUE(ProcessUntil(
            [this] { return LoginRequests().size() == 1 && !IsBusy(SignInButton()); }));
    }

    // The sign-in window's controls by their names in its form.
    QLineEdit* Edit(const QString& name) const {
        return DesignControl<QLineEdit>(console->Form8, name);
    }
    QWidget* SignInButton() const { return DesignControl(console->Form8, u"Image1"_s); }

    // Filters out the picture and update requests, which reach the same server. Order of arrival
    // is kept, so at(0) is the start-up sign-in and back() the latest one. The result is a copy
    // and does not grow with later requests.
    std::vector<RecordingServer::Request> LoginRequests() const {
        std::vector<RecordingServer::Request> logins;
        for (const auto& request : server.Requests())
            if (request.path == LoginPath)
                logins.push_back(request);
        return logins;
    }

    // Returns the first field of that name. The marker keeps an absent field apart from one posted
    // empty.
    static std::string Field(const RecordingServer::Request& request, const std::string& name) {
        for (const auto& field : request.form.fields)
            if (field.name == name)
                return field.value;
        return "<missing>";
    }

    // Fills the form and calls the click handler directly. waitFor() runs an event loop until the
    // handler's task is done, so a test can check windows, messages and stored values right after.
    // The button must not be busy, since a click is ignored then.
    void SignInByHand(const QString& login, const QString& password, bool remember = true) {
        Edit(u"Edit1"_s)->setText(login);
        Edit(u"Edit2"_s)->setText(password);
        DesignControl<QCheckBox>(console->Form8, u"CheckBox1"_s)->setChecked(remember);
        QCoro::waitFor(console->Form8->Image1Click());
    }

    int SitePanelCount() const {
        return int(console->Form4->findChild<SitesPage*>()->SitePanels().size());
    }

    // Declared before console, so the server is destroyed after the windows that send requests to
    // it.
    RecordingServer server;
    std::unique_ptr<Console> console;
    QStringList messages;
    QList<int> endCodes;
};

TEST_F(SignIn, FirstStartPostsNoCookieAndLeavesTheSignInWindow) {
    Start();
    const auto login = LoginRequests().at(0);
    // Exactly one field: an automatic sign-in sends the cookie and no login or password, even when
    // nothing is stored and the cookie is "0".
    ASSERT_EQ(login.form.fields.size(), 1u);
    EXPECT_EQ(Field(login, "cookies"), "0");
    EXPECT_TRUE(console->Form8->isVisible());
    EXPECT_FALSE(console->Form4->isVisible());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(console->session.CookieValue, u"0"_s);
    EXPECT_FALSE(console->Form4->UpdateTimerActive());
    // Starting the console also leaves a .desktop entry for autostart. XDG_CONFIG_HOME has to be
    // set for the run; unset, it would read as empty and the path would become "/autostart".
    const QString autostartDir = qEnvironmentVariable("XDG_CONFIG_HOME") + u"/autostart"_s;
    EXPECT_FALSE(QDir(autostartDir).entryList({u"*.desktop"_s}).isEmpty());
}

TEST_F(SignIn, StoredCookieWithoutRememberShowsTheSignInWindow) {
    platform::WriteStoredCookie(u"stored-cookie"_s);
    platform::WriteStoredLogedin(false);
    // The reply's cookie differs from the stored one, so the checks can tell the two apart: the
    // session takes "fresh" while the store keeps "stored-cookie".
    server.SetReplyFor(LoginPath, Json(SignInReplyJson("fresh")));
    Start();
    EXPECT_EQ(Field(LoginRequests().at(0), "cookies"), "stored-cookie");
    EXPECT_TRUE(console->Form8->isVisible());
    EXPECT_FALSE(console->Form4->isVisible());
    EXPECT_EQ(console->session.CookieValue, u"fresh"_s);
    EXPECT_TRUE(messages.isEmpty());
    // The automatic sign-in writes nothing.
    EXPECT_EQ(platform::ReadStoredCookie(), u"stored-cookie"_s);
}

TEST_F(SignIn, StoredCookieWithRememberOpensTheMainWindow) {
    platform::WriteStoredCookie(u"stored-cookie"_s);
    platform::WriteStoredLogedin(true);
    const QByteArray jpeg = JpegBytes();
    server.SetReplyFor(LoginPath, Json(SignInReplyJson("fresh", "anna.jpg")));
    // The reply gives only the file name; the console asks for it under /img/.
    server.SetReplyFor("/img/anna.jpg", {200, "image/jpeg", jpeg.toStdString(), {}});
    Start();
    EXPECT_TRUE(console->Form4->isVisible());
    EXPECT_FALSE(console->Form8->isVisible());
    EXPECT_EQ(DesignControl<QLabel>(console->Form4, u"Label20"_s)->text(),
              u"Анна <b>Смирнова</b>"_s);
    EXPECT_EQ(DesignControl<QLabel>(console->Form4, u"Label20"_s)->textFormat(), Qt::PlainText);
    // The picture arrives on its own, after the window is up.
    EXPECT_TRUE(ProcessUntil(
        [this] { return !DesignControl<QLabel>(console->Form4, u"Image8"_s)->pixmap().isNull(); }));
    EXPECT_EQ(SitePanelCount(), 2);
    EXPECT_EQ(console->session.SitesList.size(), 2);
    EXPECT_EQ(Captions(console->Form4->findChild<OperatorsPage*>()->OpsSites),
              (QStringList{u"shop.example"_s, u"help.example"_s, u"-"_s, u"Всех сайтах"_s}));
    EXPECT_EQ(Captions(console->Form4->findChild<VisitorsPage*>()->UsersSites),
              (QStringList{u"shop.example"_s, u"help.example"_s, u"-"_s, u"Все сайты"_s}));
    // The reply gives shop.example a department, yet this menu holds only the two fixed entries
    // right after the sign-in.
    EXPECT_EQ(Captions(console->Form4->findChild<OperatorsPage*>()->Departments),
              (QStringList{u"-"_s, u"Все отделы"_s}));
    EXPECT_TRUE(console->Form4->UpdateTimerActive());
    EXPECT_FALSE(console->Form4->QuitIsPending());
}

// A main window that came up while the automatic sign-in was out goes again when the stored
// sign-in does not hold.
TEST_F(SignIn, AStoredSignInThatDoesNotHoldPutsTheMainWindowAway) {
    platform::WriteStoredCookie(u"stored-cookie"_s);
    platform::WriteStoredLogedin(false);
    RecordingServer::Reply stalled = Json(SignInReplyJson("fresh"));
    // Far longer than the test needs, so the reply stays out until EndStalls() lets it go. Start()
    // cannot be used here, because it waits for the sign-in to finish and the main window has to
    // be shown before that.
    stalled.stall = std::chrono::minutes(1);
    server.SetReplyFor(LoginPath, stalled);
    console = std::make_unique<Console>();
    console->Form8->show();
    ASSERT_TRUE(ProcessUntil([this] { return LoginRequests().size() == 1; }));
    console->Form4->show();
    server.EndStalls();
    ASSERT_TRUE(ProcessUntil([this] { return !IsBusy(SignInButton()); }));
    EXPECT_FALSE(console->Form4->isVisible());
    EXPECT_TRUE(console->Form8->isVisible());
    EXPECT_EQ(console->session.CookieValue, u"fresh"_s);
}

// A console started under desktop settings that name a proxy signs in, fetches the operator's
// picture and runs its ticks through it, and gives its chat page's engine the same proxy before
// the page is made.
TEST_F(SignIn, TheConsoleGoesThroughTheProxyTheDesktopNames) {
    platform::WriteStoredCookie(u"stored-cookie"_s);
    platform::WriteStoredLogedin(true);
    server.SetReplyFor(LoginPath, Json(SignInReplyJson("fresh", "anna.jpg")));
    server.SetReplyFor("/img/anna.jpg", {200, "image/jpeg", JpegBytes().toStdString(), {}});
    // The proxy leads the test host name to this machine, where the recording server listens, so
    // the console's requests can be recognised by the tunnels they open.
    const ConnectProxy proxy(
        std::map<std::string, std::string>{{TestPki::ProxiedHost, "127.0.0.1"}});
    // A PAC file: the script runs on the window's thread at start and on the request threads.
    const QTemporaryDir pacFolder;
    const GnomeProxySettings settings(
        GnomeProxySettings::PacFileProxy(pacFolder, TestPki::ProxiedHost, proxy.Port()));
    // Host and port as a CONNECT request names them, for example "host:8443". The same string
    // builds the service address and is compared with each tunnel's target at the end.
    const std::string target =
        std::string(TestPki::ProxiedHost) + ':' + std::to_string(server.Port());
    ScopedEnvironment base;
    base.Set("ULMORA_SERVICE_BASE", "https://" + QByteArray::fromStdString(target));
    // Both settings belong to the whole process and starting the console changes them, so they are
    // kept here and put back before the checks. A failed check then cannot leave the proxy on for
    // later tests.
    const QNetworkProxy applicationProxy = QNetworkProxy::applicationProxy();
    const bool systemConfiguration = QNetworkProxyFactory::usesSystemConfiguration();

    Start();
    // The engine takes the application proxy only where Qt's reading of the system's settings is
    // off; it would read them on its own otherwise.
    const bool engineReadsItsOwn = QNetworkProxyFactory::usesSystemConfiguration();
    const QNetworkProxy engineProxy = QNetworkProxy::applicationProxy();
    EXPECT_TRUE(console->Form4->isVisible());
    const auto asked = [this](const std::string& path) {
        for (const auto& request : server.Requests())
            if (request.path == path)
                return true;
        return false;
    };
    // Waits for the request to arrive at the server, not for its effect in the window. The picture
    // and the update tick are sent after the sign-in, so each needs its own wait.
    EXPECT_TRUE(ProcessUntil([&] { return asked("/img/anna.jpg"); }));
    EXPECT_TRUE(ProcessUntil([&] { return asked("/sitesusers/updateop.php"); }));
    // The windows must go before the proxy settings are put back, or a running tick could still go
    // out under the changed ones. It also keeps the console from outliving the proxy and the
    // environment, which are locals of this test and are gone by TearDown().
    console.reset();
    QNetworkProxy::setApplicationProxy(applicationProxy);
    QNetworkProxyFactory::setUseSystemConfiguration(systemConfiguration);

    EXPECT_FALSE(engineReadsItsOwn);
    EXPECT_EQ(engineProxy.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(engineProxy.hostName(), u"127.0.0.1"_s);
    EXPECT_EQ(engineProxy.port(), proxy.Port());
    // Without this the loop below would pass with no tunnel at all, as when the requests went
    // straight to the server.
    ASSERT_FALSE(proxy.Tunnels().empty());
    for (const ConnectProxy::Tunnel& tunnel : proxy.Tunnels())
        EXPECT_EQ(tunnel.target, target);
}

// The stored cookie is read while the Secret Service keeps its answer back: the window goes on
// taking events, the sign-in by hand waits with the automatic one, and the sign-in posts the
// stored cookie once the store has it.
TEST_F(SignIn, TheWindowGoesOnWhileTheCookieStoreWaits) {
    // Written while the key file from SetUp() is still in force, before the held service comes
    // into play.
    platform::WriteStoredCookie(u"stored-cookie"_s);
    platform::WriteStoredLogedin(false);
    HeldSecretService keyring;
    // Start() returns an empty string on success and the reason otherwise; where the service
    // cannot run, the test is skipped, not failed.
    if (const QString why = keyring.Start(); !why.isEmpty())
        GTEST_SKIP() << "No stand-in Secret Service: " << why.toStdString();
    ScopedEnvironment bus;
    bus.Set("DBUS_SESSION_BUS_ADDRESS", keyring.Address());
    // Takes the override off, so that the console turns to the Secret Service on the bus set
    // above. The wait for HeldCalls() below confirms that it did.
    platform::SetKeyStoreForTests(std::nullopt);
    server.SetReplyFor(LoginPath, Json(SignInReplyJson("fresh")));
    console = std::make_unique<Console>();
    console->Form8->show();

    ASSERT_TRUE(ProcessUntil([&keyring] { return keyring.HeldCalls() > 0; }));
    bool timerRan = false;
    // A zero timer fires only when the window's thread is back in its event loop, so its running
    // while the call is held shows that the read does not block the thread.
    QTimer::singleShot(0, console->Form8, [&timerRan] { timerRan = true; });
    ASSERT_TRUE(ProcessUntil([&timerRan] { return timerRan; }));
    EXPECT_EQ(console->session.CookieValue, u"0"_s) << "the read has not come back";
    EXPECT_TRUE(LoginRequests().empty()) << "the cookie is read before the sign-in posts it";
    EXPECT_TRUE(IsBusy(SignInButton()));
    // This returns although the read is still held, so the click ends without waiting for the
    // store. If it did wait, the test would hang here, because Release() comes only afterwards.
    QCoro::waitFor(console->Form8->Image1Click());
    EXPECT_TRUE(LoginRequests().empty()) << "no sign-in by hand meanwhile";

    keyring.Release();
    ASSERT_TRUE(
        ProcessUntil([this] { return LoginRequests().size() == 1 && !IsBusy(SignInButton()); }));
    EXPECT_EQ(Field(LoginRequests().at(0), "cookies"), "stored-cookie");
    EXPECT_EQ(console->session.CookieValue, u"fresh"_s);
    EXPECT_TRUE(console->Form8->isVisible());
}

TEST_F(SignIn, ByHandStoresTheCookieAndTheRememberChoice) {
    Start();
    // The round without remembering comes first, so "c-once" must leave the stored cookie at "0"
    // before "c-remember" replaces it. "cookies" is expected to be "0" in both rounds: the cookie
    // of the first sign-in is not posted with the second.
    for (bool remember : {false, true}) {
        SCOPED_TRACE(remember);
        server.SetReplyFor(LoginPath, Json(SignInReplyJson(remember ? "c-remember" : "c-once")));
        // The "=" in the password checks that the form encoding keeps it inside the value and does
        // not split the field there.
        SignInByHand(u"anna@example.com"_s, u"pa=ss"_s, remember);
        const auto login = LoginRequests().back();
        EXPECT_EQ(Field(login, "cookies"), "0");
        EXPECT_EQ(Field(login, "login"), "anna@example.com");
        EXPECT_EQ(Field(login, "password"), "pa=ss");
        EXPECT_TRUE(console->Form4->isVisible());
        EXPECT_EQ(platform::ReadStoredLogedin(), remember ? u"true"_s : u"false"_s);
        // Without "Запомнить" nothing is kept that would sign the operator in at the next start.
        EXPECT_EQ(platform::ReadStoredCookie(), remember ? u"c-remember"_s : u"0"_s);
        // Signs out, which puts the sign-in window back for the next round.
        console->Form4->Label5Click();
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SignIn, ARememberThatCannotBeKeptIsToldOnceAndStoresNothing) {
    Start();
    // No key can be made where the data folder cannot exist.
    ScopedEnvironment noKey;
    // /dev/null is not a folder, so nothing can be created beneath it. The variable is set after
    // Start(), so only the sign-ins by hand meet the missing key.
    noKey.Set("XDG_DATA_HOME", "/dev/null/nowhere");
    server.SetReplyFor(LoginPath, Json(SignInReplyJson("c1")));
    SignInByHand(u"anna@example.com"_s, u"secret"_s, true);
    EXPECT_EQ(messages, QStringList{CannotRememberMessage()});
    // Failing to remember does not fail the sign-in: the main window opens and only the stored
    // cookie stays at "0".
    EXPECT_TRUE(console->Form4->isVisible());
    EXPECT_EQ(platform::ReadStoredCookie(), u"0"_s);
    console->Form4->Label5Click();
    SignInByHand(u"anna@example.com"_s, u"secret"_s, true);
    EXPECT_EQ(messages.size(), 1) << "told once";
    EXPECT_TRUE(console->Form4->isVisible());
}

TEST_F(SignIn, ASecondClickWhileTheSignInIsOutIsIgnored) {
    Start();
    // The half second keeps the first sign-in out long enough for the second click to fall into
    // it.
    server.SetReplyFor(LoginPath, {200,
                                   "application/json; charset=utf-8",
                                   SignInReplyJson("c1"),
                                   {},
                                   std::chrono::milliseconds(500)});
    Edit(u"Edit1"_s)->setText(u"anna@example.com"_s);
    Edit(u"Edit2"_s)->setText(u"secret"_s);
    // The task runs up to its first wait as soon as it is called, so the busy state can be checked
    // on the next line without an event loop. It is kept in a variable to be awaited after the
    // second click.
    QCoro::Task<> first = console->Form8->Image1Click();
    EXPECT_TRUE(IsBusy(SignInButton()));
    EXPECT_FALSE(SignInButton()->isEnabled());
    QCoro::waitFor(console->Form8->Image1Click());
    QCoro::waitFor(first);
    EXPECT_EQ(LoginRequests().size(), 2u) << "the start-up sign-in and one by hand";
    EXPECT_FALSE(IsBusy(SignInButton()));
    EXPECT_TRUE(console->Form4->isVisible());
}

TEST_F(SignIn, RefusedSignInSaysSoAndKeepsTheFields) {
    Start();
    // No reply is set here: the one from SetUp() with cookie "0" is the refusal. It is well
    // formed, so the message differs from those for a failed connection or an unreadable reply.
    SignInByHand(u"anna@example.com"_s, u"wrong"_s);
    EXPECT_EQ(messages, QStringList{u"Пользователь не найден!"_s});
    EXPECT_TRUE(console->Form8->isVisible());
    EXPECT_FALSE(console->Form4->isVisible());
    EXPECT_EQ(Edit(u"Edit1"_s)->text(), u"anna@example.com"_s);
    EXPECT_EQ(Edit(u"Edit2"_s)->text(), u"wrong"_s);
    EXPECT_EQ(platform::ReadStoredCookie(), u"0"_s);
}

TEST_F(SignIn, FailuresShowTheConnectionMessageAndChangeNothing) {
    Start();
    for (int status : {404, 500}) {
        // The whole list is compared in each round, so the message of the round before has to go.
        messages.clear();
        server.SetReplyFor(LoginPath, {status, "text/html", "<h1>no</h1>", {}});
        SignInByHand(u"anna@example.com"_s, u"secret"_s);
        EXPECT_EQ(messages, QStringList{u"Отсутствует связь с сервером\n\r"_s});
        EXPECT_EQ(console->session.CookieValue, u"0"_s);
        EXPECT_TRUE(console->Form8->isVisible());
        EXPECT_FALSE(console->Form4->UpdateTimerActive());
    }
}

TEST_F(SignIn, UnreachableServiceAtStartShowsTheConnectionMessage) {
    ScopedEnvironment unreachable;
    // Nothing is expected to listen on port 1, so the connection is refused at once. Start() would
    // fail here, since it waits for a login request that never reaches the server; the wait is for
    // the message instead.
    unreachable.Set("ULMORA_SERVICE_BASE", "https://127.0.0.1:1");
    console = std::make_unique<Console>();
    console->Form8->show();
    ASSERT_TRUE(ProcessUntil([this] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages, QStringList{u"Отсутствует связь с сервером\n\r"_s});
    EXPECT_TRUE(console->Form8->isVisible());
}

TEST_F(SignIn, UnreadableRepliesDoNotCompleteTheSignIn) {
    Start();
    // Where a cookie is present it is "c1", not "0", so judging by the cookie alone would let
    // these replies through. The id "x1" is not a number, while both "12" and 13 are accepted in a
    // good reply.
    const std::string broken[] = {
        "not json",
        R"({"cookies":"c1","jpgname":"","sites":[]})", // no name
        R"({"cookies":"c1","jpgname":"","name":"A"})", // no sites
        R"({"cookies":"c1","jpgname":"","name":"A","sites":[{"id":"x1","site":"a","department":[]}]})",
        R"({"jpgname":"","name":"A","sites":[]})", // no cookies
    };
    for (const std::string& reply : broken) {
        SCOPED_TRACE(reply);
        messages.clear();
        server.SetReplyFor(LoginPath, Json(reply));
        SignInByHand(u"anna@example.com"_s, u"secret"_s);
        EXPECT_EQ(messages, QStringList{UnreadableReplyMessage()});
        EXPECT_FALSE(console->Form4->isVisible());
        EXPECT_FALSE(console->Form4->UpdateTimerActive());
        // No panel may appear, even from a reply whose fault lies in its sites list: a bad reply
        // must not be shown in part.
        EXPECT_EQ(SitePanelCount(), 0);
        EXPECT_EQ(platform::ReadStoredCookie(), u"0"_s);
    }
}

TEST_F(SignIn, SignOutAndSignInAgainKeepOneTimerAndNoDuplicates) {
    Start();
    server.SetReplyFor(LoginPath, Json(SignInReplyJson("c1")));
    SignInByHand(u"anna@example.com"_s, u"secret"_s);
    console->Form4->Label5Click();
    // The sign-out's store operation may still be queued; without this wait the reads below could
    // see the values from before it.
    platform::FinishCookieStoreWork();
    EXPECT_FALSE(console->Form4->UpdateTimerActive());
    EXPECT_FALSE(console->Form4->isVisible());
    EXPECT_TRUE(console->Form8->isVisible());
    EXPECT_EQ(platform::ReadStoredCookie(), u"0"_s);
    // Signing out resets the cookie but keeps the remember choice, so the next start has no cookie
    // to sign in with.
    EXPECT_EQ(platform::ReadStoredLogedin(), u"true"_s);

    SignInByHand(u"anna@example.com"_s, u"secret"_s);
    // Timers are counted by their interval of 1000 ms among all descendants of the main window.
    // UpdateTimerActive() alone would not reveal a second timer started by the second sign-in.
    int runningUpdateTimers = 0;
    for (const QTimer* timer : console->Form4->findChildren<QTimer*>())
        runningUpdateTimers += timer->isActive() && timer->interval() == 1000 ? 1 : 0;
    EXPECT_EQ(runningUpdateTimers, 1);
    EXPECT_TRUE(console->Form4->UpdateTimerActive());
    EXPECT_EQ(SitePanelCount(), 2);
    // The same sizes as after a single sign-in: two sites, "-" and the entry for all make 4, and
    // "-" with the entry for all departments makes 2. Menus that were added to instead of rebuilt
    // would be longer.
    EXPECT_EQ(Captions(console->Form4->findChild<OperatorsPage*>()->OpsSites).size(), 4);
    EXPECT_EQ(Captions(console->Form4->findChild<VisitorsPage*>()->UsersSites).size(), 4);
    EXPECT_EQ(Captions(console->Form4->findChild<OperatorsPage*>()->Departments).size(), 2);
}

TEST_F(SignIn, ClosingTheSignInWindowEndsTheProgram) {
    Start();
    // Closing this window asks the main window to end the program; the code 0 lands in endCodes
    // through the EndProcess hook that Start() set.
    console->Form8->close();
    EXPECT_TRUE(console->Form4->ExitIsRequested());
    EXPECT_EQ(endCodes, QList<int>{0});
}

TEST_F(SignIn, AVisitorsNoticeReachesTheHookAndARowClickOpensTheCard) {
    Start();
    QStringList notices;
    // Replaces the hook that would show the notice window, so only the text is recorded.
    console->Form4->RaiseNotice = [&notices](const QString& text) { notices << text; };
    TUserSB visitor;
    visitor.id = 77;
    visitor.ip = u"10.7.7.7"_s;
    visitor.urlto = u"shop.example"_s;
    visitor.dialogscnt = u"0"_s;
    visitor.visittime = u"2024-03-01 09:59:00"_s;
    // Fixes the page's clock one minute after the visit time, so the result does not depend on
    // when the test runs.
    console->Form4->findChild<VisitorsPage*>()->Now = [this] { return u"2024-03-01 10:00:00"_s; };
    console->Form4->findChild<VisitorsPage*>()->InsertUserToScrollBox(visitor);
    // The list holds the same visitor, so the row stays and can be clicked below. One notice is
    // expected for both calls together.
    console->Form4->findChild<VisitorsPage*>()->RemoveAbsent({visitor});
    EXPECT_EQ(notices, QStringList{u"НОВЫЙ ПОЛЬЗОВАТЕЛЬ"_s});

    console->Form4->findChild<VisitorsPage*>()->UserPanelClick(77);
    EXPECT_TRUE(console->Form7->isVisible());
    EXPECT_EQ(console->Form7->ShownUser(), visitor);
    // The visitor has no name, so the field is empty and the caption appears only as a
    // placeholder, which text() does not return.
    EXPECT_EQ(DesignControl<QLineEdit>(console->Form7, u"Edit1"_s)->text(), QString());
    EXPECT_EQ(DesignControl<QLineEdit>(console->Form7, u"Edit1"_s)->placeholderText(), u"Имя"_s);
    EXPECT_EQ(DesignControl<QLabel>(console->Form7, u"Label7"_s)->text(), u"10.7.7.7"_s);
}

// The program ties the main window's hooks, the reply button and the tray's mute item to the
// notice.
TEST_F(SignIn, TheNoticeAnswersToTheMainWindow) {
    // Saved before Start(), because the menu item and the notice window take the stored choice as
    // the console starts.
    platform::WriteNoticeMuted(true);
    Start();
    EXPECT_TRUE(console->Form4->findChild<QAction*>(u"SoundOff1"_s)->isChecked());
    EXPECT_TRUE(console->Form6->Muted());
    // One trigger must reach both places: the notice window at once and the stored setting for the
    // next start.
    console->Form4->findChild<QAction*>(u"SoundOff1"_s)->trigger();
    EXPECT_FALSE(console->Form6->Muted());
    EXPECT_FALSE(platform::ReadNoticeMuted());

    console->Form4->RaiseNotice(u"ЗАПРОС ДИАЛОГА"_s);
    EXPECT_TRUE(console->Form6->isVisible());
    EXPECT_EQ(DesignControl<QLabel>(console->Form6, u"Label1"_s)->text(), u"ЗАПРОС ДИАЛОГА"_s);
    console->Form4->HideNotice();
    EXPECT_TRUE(console->Form6->isHidden());

    console->Form4->RaiseNotice(u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s);
    console->Form4->Label2Click();
    // The main window has to be hidden first, or the later check that the click brings it up would
    // prove nothing.
    ASSERT_TRUE(console->Form4->isHidden());
    // A real mouse click, unlike the direct handler calls elsewhere, so the link from the notice's
    // button to the main window is tested too. It opens the main window on TabSheet3 and hides the
    // notice.
    QTest::mouseClick(DesignControl<QLabel>(console->Form6, u"Image2"_s), Qt::LeftButton);
    EXPECT_TRUE(console->Form4->isVisible());
    EXPECT_EQ(DesignControl<QStackedWidget>(console->Form4, u"PageControl1"_s)->currentWidget(),
              DesignControl(console->Form4, u"TabSheet3"_s));
    EXPECT_TRUE(console->Form6->isHidden());
}

// Needs no fixture, since reading a reply works on the text alone. The second site's id is the
// number 13 in the JSON and comes out as the string "13", so both forms of id end up alike.
TEST(SignInReplyReading, ReadsWhatTheConsoleShows) {
    const SignInDetails details =
        ReadSignInReply(QString::fromStdString(SignInReplyJson("c", "a.jpg")));
    EXPECT_EQ(details.jpgname, u"a.jpg"_s);
    ASSERT_EQ(details.sites.size(), 2);
    EXPECT_EQ(details.sites[1].id, u"13"_s);
    EXPECT_EQ(details.sites[0].department.at(0).department, u"Продажи"_s);
    // A cookie on its own is not a readable reply, even when it is "0"; the refusal used in the
    // other tests carries the remaining fields as well.
    EXPECT_THROW(ReadSignInReply(u"{\"cookies\":\"0\"}"_s), ReplyError);
}

} // namespace
