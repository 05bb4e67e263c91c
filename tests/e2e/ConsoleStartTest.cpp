// The console against the stand-in service over HTTPS: the sign-ins a person makes with the demo
// account, and the next start that signs in with the stored cookie alone.
#include "DemoData.h"
#include "DesignControls.h"
#include "DevService.h"
#include "FaultInjector.h"
#include "ProcessUntil.h"
#include "RequestLog.h"
#include "ServiceState.h"
#include "ServiceUnderTest.h"

#include "app/Console.h"
#include "chat/ChatTab.h"
#include "app/Unit8.h"
#include "chat/ChatPanel.h"
#include "chat/Unit5.h"
#include "widgets/UiHelpers.h"
#include "mainwindow/Unit4.h"
#include "platform/CookieStore.h"
#include "platform/DataProtection.h"
#include "platform/SettingsStore.h"
#include "pages/OperatorsPage.h"
#include "pages/SitesPage.h"
#include "service/Session.h"
#include "widgets/UiHelpers.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Each test has its own service, data directory and console, while the demo data is loaded once
// for the suite. A test calls StartConsole first, which builds the console and waits until its
// automatic sign-in is over; SignInByHand then fills in the form of that console. The service's
// request log and the collected messages show what happened in between.
class ConsoleOnTheStandInService : public testing::Test {
protected:
    // Loading also fills signIn with the login and password that the tests type, so it has to come
    // before the first test.
    static void SetUpTestSuite() {
        demo = new devservice::DemoData(
            devservice::LoadDemoData(devservice::DefaultDemoDataFile(), &signIn));
    }
    static void TearDownTestSuite() {
        delete demo;
        demo = nullptr;
    }

    void SetUp() override {
        // Set before anything touches the stored cookie; TearDown takes the choice back.
        platform::SetKeyStoreForTests(platform::KeyStore::KeyFile);
        // Settings left by an earlier test would otherwise still be there, and a remembered
        // sign-in could open the main window at a start that is expected to ask.
        QFile::remove(
            QSettings(QSettings::NativeFormat, QSettings::UserScope, u"Ulmora"_s).fileName());
        service = StartDemoService(*demo, dataDir.path());
        pointed.emplace(*service);
        // Puts the messages in a list the tests can compare. The function captures the fixture, so
        // TearDown has to clear it.
        ServiceMessageHook = [this](const QString& text) { messages << text; };
    }

    void TearDown() override {
        // Pending cookie work ends first, while the chosen key store still applies. The console
        // goes next, before the hook and the service it uses.
        platform::FinishCookieStoreWork();
        console.reset();
        ServiceMessageHook = nullptr;
        pointed.reset();
        service.reset();
        platform::SetKeyStoreForTests(std::nullopt);
    }

    // The program start, up to the end of the automatic sign-in.
    void StartConsole() {
        // The old console is gone before the new one is built; the assignment below alone would
        // have both alive for a moment.
        console.reset();
        console = std::make_unique<Console>();
        // Replaced by a function that does nothing, so a window that asks for the end of the
        // process leaves the test running.
        console->Form4->EndProcess = [this](int) {};
        console->Form8->show();
        // The automatic sign-in reaches the service and holds the sign-in button until it is
        // over.
        const auto signIns = [this] {
            int count = 0;
            for (const devservice::LoggedRequest& request : service->Requests().Snapshot())
                count += request.path == "/sitesusers/loginoperator.php";
            return count;
        };
        // The log keeps the sign-ins of earlier starts in the same test, so the wait is for one
        // more than before and not for a first one.
        const int before = signIns();
        ASSERT_TRUE(ProcessUntil([&] { return signIns() > before; }));
        // A request in the log does not mean that its reply has been handled, hence this second
        // wait.
        ASSERT_TRUE(
            ProcessUntil([this] { return !IsBusy(DesignControl(console->Form8, u"Image1"_s)); }));
        // Either window is a valid outcome here: the main window if the stored cookie was
        // accepted, the sign-in form if not. The tests check which one it is.
        ASSERT_TRUE(ProcessUntil(
            [this] { return console->Form8->isVisible() || console->Form4->isVisible(); }));
    }

    void SignInByHand(const std::string& login, const std::string& password) {
        DesignControl<QLineEdit>(console->Form8, u"Edit1"_s)
            ->setText(QString::fromStdString(login));
        DesignControl<QLineEdit>(console->Form8, u"Edit2"_s)
            ->setText(QString::fromStdString(password));
        DesignControl<QCheckBox>(console->Form8, u"CheckBox1"_s)->setChecked(true);
        // Runs the event loop until the click's coroutine has finished, so callers can check
        // windows and messages as soon as this returns.
        QCoro::waitFor(console->Form8->Image1Click());
    }

    int SitePanels() const {
        return int(console->Form4->findChild<SitesPage*>()->SitePanels().size());
    }

    static inline devservice::DemoSignIn signIn;
    static inline devservice::DemoData* demo = nullptr;
    // Belongs to the fixture object and is therefore new for each test, unlike the two static
    // members above.
    QTemporaryDir dataDir;
    std::unique_ptr<devservice::DevService> service;
    std::optional<ConsolePointedAt> pointed;
    std::unique_ptr<Console> console;
    QStringList messages;
};

// Three starts in a row: with nothing stored, with the cookie kept from the sign-in by hand, and
// after a sign-out.
TEST_F(ConsoleOnTheStandInService, DemoOperatorSignsInAndIsRememberedAtTheNextStart) {
    StartConsole();
    EXPECT_TRUE(console->Form8->isVisible());
    EXPECT_TRUE(messages.isEmpty());

    SignInByHand(signIn.login, signIn.password);
    ASSERT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_TRUE(console->Form4->isVisible());
    EXPECT_FALSE(console->Form8->isVisible());
    // The demo sign-in is that of the first operator in the data, so name and sites are compared
    // with this entry.
    const auto& anna = demo->operators.front();
    EXPECT_EQ(DesignControl<QLabel>(console->Form4, u"Label20"_s)->text(),
              QString::fromStdString(anna.name));
    // The operator's JPEG from the service.
    EXPECT_TRUE(ProcessUntil(
        [this] { return !DesignControl<QLabel>(console->Form4, u"Image8"_s)->pixmap().isNull(); }));
    EXPECT_EQ(SitePanels(), int(anna.sites.size()));
    // Two actions of the menu are not sites: an operator with three sites would have five.
    EXPECT_EQ(console->Form4->findChild<OperatorsPage*>()->OpsSites->actions().size(),
              qsizetype(anna.sites.size()) + 2);
    EXPECT_TRUE(console->Form4->UpdateTimerActive());
    // "0" stands for no cookie, so any other value shows that one was stored.
    EXPECT_NE(platform::ReadStoredCookie(), u"0"_s);

    // The next start signs in with the stored cookie alone.
    console.reset();
    StartConsole();
    EXPECT_TRUE(console->Form4->isVisible());
    EXPECT_FALSE(console->Form8->isVisible());
    EXPECT_EQ(DesignControl<QLabel>(console->Form4, u"Label20"_s)->text(),
              QString::fromStdString(anna.name));
    EXPECT_TRUE(messages.isEmpty());

    // After a sign-out the stored cookie is gone and the next start asks again.
    console->Form4->Label5Click();
    console.reset();
    StartConsole();
    EXPECT_TRUE(console->Form8->isVisible());
    EXPECT_FALSE(console->Form4->isVisible());
}

TEST_F(ConsoleOnTheStandInService, HandOverOpensThePickerWithTheOperatorsOnlineAndTheirPictures) {
    StartConsole();
    SignInByHand(signIn.login, signIn.password);
    ASSERT_TRUE(console->Form4->isVisible());
    // The timer is stopped and one update run by hand, so the operators are loaded before the
    // picker opens and no later tick changes them during the checks.
    console->Form4->StopUpdateTimer();
    console->Form4->UpdateTimerProc();
    ASSERT_TRUE(ProcessUntil([this] { return !console->Form4->TickRunning(); }));

    Q_EMIT DesignControl<ClickableLabel>(console->Form4, u"Label18"_s)->clicked();
    ASSERT_TRUE(console->Form5->isVisible());
    int online = 0;
    for (const auto& op : demo->operators)
        online += op.status == "В сети";
    // Compared before the loop, which would pass over missing rows without a word.
    ASSERT_EQ(console->Form5->Rows().size(), online);
    // The pictures come from the service through the main window's picture service.
    for (const PickerRow* row : console->Form5->Rows())
        EXPECT_TRUE(ProcessUntil(
            [row] { return !row->findChild<QLabel*>(u"picture"_s)->pixmap().isNull(); }));
}

TEST_F(ConsoleOnTheStandInService, ASessionEndedElsewhereIsSaidAndItsUpdatesStop) {
    StartConsole();
    SignInByHand(signIn.login, signIn.password);
    ASSERT_TRUE(console->Form4->isVisible());
    const auto requestsTo = [this](const std::string& path) {
        int count = 0;
        for (const devservice::LoggedRequest& request : service->Requests().Snapshot())
            count += request.path == path;
        return count;
    };
    const std::string login = "/sitesusers/loginoperator.php";
    const std::string update = "/sitesusers/updateop.php";
    // Replies that list the operators never ask the service about the session.
    const int signIns = requestsTo(login);
    const int updates = requestsTo(update);
    // Waits for two more updates, so the unchanged number of sign-ins below is measured over real
    // traffic and not over a pause.
    ASSERT_TRUE(ProcessUntil([&] { return requestsTo(update) >= updates + 2; }));
    EXPECT_EQ(requestsTo(login), signIns);
    // A draft left in the box, to show further down that the end of the session does not clear it.
    DesignControl<QPlainTextEdit>(console->Form4, u"Memo1"_s)->setPlainText(u"Черновик ответа"_s);

    // The same operator signs in elsewhere, which ends this console's session; the first check
    // of it finds no connection and is made again at the next such reply.
    service->Faults().Set(login,
                          {devservice::Fault::Kind::Status, 503, std::chrono::milliseconds(0), 1});
    // Made in the service's state and not by a request, so it does not add to the sign-ins counted
    // in the log.
    service->State().SignIn(signIn.login, signIn.password);
    ASSERT_TRUE(ProcessUntil([this] { return console->Form8->isVisible(); }));
    // One request for the check that got 503 and one for the repeated check that found the session
    // over.
    EXPECT_EQ(requestsTo(login), signIns + 2);
    EXPECT_FALSE(console->Form4->isVisible());
    EXPECT_FALSE(console->Form4->UpdateTimerActive());
    const QLabel* sessionLine = console->Form8->findChild<QLabel*>(u"SessionLine"_s);
    ASSERT_NE(sessionLine, nullptr);
    EXPECT_TRUE(sessionLine->isVisible());
    EXPECT_EQ(sessionLine->text(),
              u"Сеанс завершён: вход выполнен в другом месте или сеанс истёк. Войдите снова."_s);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    // The cookie may still be on its way to the store, so that work has to end before the store is
    // read.
    platform::FinishCookieStoreWork();
    EXPECT_EQ(platform::ReadStoredCookie(), u"0"_s);
    EXPECT_EQ(DesignControl<QPlainTextEdit>(console->Form4, u"Memo1"_s)->toPlainText(),
              u"Черновик ответа"_s);

    // Nothing signs in again by itself; the operator does, and the line goes.
    SignInByHand(signIn.login, signIn.password);
    EXPECT_TRUE(console->Form4->isVisible());
    // The pointer is still good because the same console is in use; another StartConsole would
    // have destroyed its form.
    EXPECT_FALSE(sessionLine->isVisible());
}

TEST_F(ConsoleOnTheStandInService, WrongPasswordIsRefused) {
    StartConsole();
    SignInByHand(signIn.login, signIn.password + "-wrong");
    // The whole list is compared, so a second message would fail the test too.
    EXPECT_EQ(messages, QStringList{u"Пользователь не найден!"_s});
    EXPECT_FALSE(console->Form4->isVisible());
    EXPECT_EQ(console->session.CookieValue, u"0"_s);
}

TEST_F(ConsoleOnTheStandInService, AStoppedServiceIsNoConnection) {
    StartConsole();
    // Stopped only after the start, because StartConsole waits for a sign-in request to reach the
    // service.
    service->Stop();
    SignInByHand(signIn.login, signIn.password);
    EXPECT_EQ(messages, QStringList{u"Отсутствует связь с сервером\n\r"_s});
    EXPECT_TRUE(console->Form8->isVisible());
}

} // namespace
