#pragma once

// The main window signed in as the demo operator against the stand-in service.
#include "ProcessUntil.h"
#include "ServiceUnderTest.h"

#include "FaultInjector.h"
#include "RequestLog.h"
#include "ServiceState.h"

#include "chat/ChatTab.h"
#include "chat/DialogList.h"
#include "mainwindow/Unit4.h"
#include "mainwindow/UpdateCycle.h"
#include "platform/IdleTime.h"
#include "service/RequestPool.h"
#include "service/Session.h"
#include "widgets/UiHelpers.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QPoint>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr int Shop = 101;   // anna serves it
inline constexpr int Clinic = 103; // anna does not

// The main window signed in as the demo operator against the stand-in service, whose clock
// moves only when told: a message counts once its second has passed.
class SignedInWindow : public testing::Test {
protected:
    void SetUp() override {
        service = StartDemoService(TestDemo().data, TestServiceDataDir(), clock.AsClock());
        pointed.emplace(*service);
        const devservice::DemoSignIn& demo = TestDemo().signIn;
        session.CookieValue =
            QString::fromStdString(service->State().SignIn(demo.login, demo.password).cookie);
        form = std::make_unique<TForm4>(session);
        form->RaiseNotice = [this](const QString& text) { notices.append(text); };
        form->HideNotice = [this] { ++noticeHides; };
        form->findChild<UpdateCycle*>()->CursorPos = [this] { return cursor; };
        form->findChild<UpdateCycle*>()->SteadyNow = [this] { return steady; };
        // The console's own input only: what the desktop running the tests says does not count.
        ownInput = std::make_unique<platform::IdleTime>(
            std::vector<std::unique_ptr<platform::IdleSource>>(), [this] { return cursor; },
            [this] { return steady; });
        form->findChild<UpdateCycle*>()->IdleTime = [this] { return ownInput->Idle(); };
        form->findChild<UpdateCycle*>()->ScreenLocked = [this] { return screenLocked; };
        form->findChild<UpdateCycle*>()->Now = [] {
            return QDateTime(QDate(2026, 12, 17), QTime(9, 30, 0));
        };
    }

    // Requests still on the pool (a tick cut short, the operator pictures of the last tick) must
    // not outlive the program's end, where OpenSSL is torn down under them.
    // No request may still run inside TLS when the test program ends.
    void TearDown() override {
        RequestPool().waitForDone(30000);
        PicturePool().waitForDone(30000);
    }

    devservice::ServiceState& State() { return service->State(); }
    // The signed-in operator's id at the stand-in.
    int OperatorId() { return State().OperatorOfCookie(session.CookieValue.toStdString()); }

    // One tick, a second after the last, waited for to its end.
    void RunTick() {
        steady += std::chrono::seconds(1);
        form->UpdateTimerProc();
        ASSERT_TRUE(ProcessUntil([this] { return !form->TickRunning(); }));
    }

    // The service's second passes, so what happened in it is delivered.
    void NextSecond() { clock.Advance(std::chrono::seconds(1)); }

    int AddVisitor(const std::string& name, int site = Shop) {
        devservice::VisitorSeed seed;
        seed.siteId = site;
        seed.name = name;
        seed.ip = "10.0.0.7";
        seed.page = "https://shop.example.com/";
        return State().AddVisitor(seed);
    }

    std::vector<devservice::LoggedRequest> RequestsTo(const char* path) {
        return ::RequestsTo(*service, path);
    }

    static std::string FieldOf(const devservice::LoggedRequest& request, const char* name) {
        for (const auto& field : request.fields) {
            if (field.name == name)
                return field.value;
        }
        return "<missing>";
    }

    DialogPanel* PanelOf(int visitor) {
        for (DialogPanel* panel : form->findChild<DialogList*>()->Panels()) {
            if (Tag(panel) == visitor)
                return panel;
        }
        return nullptr;
    }

    const TUserDialogEntry& EntryOf(int visitor) {
        return form->findChild<ChatTab*>()->Model()->Entries().users.at(
            form->findChild<ChatTab*>()->GetDialogUserId(visitor));
    }

    devservice::ManualClock clock{std::chrono::sys_days{std::chrono::December / 17 / 2026} +
                                  std::chrono::hours(9)};
    std::unique_ptr<devservice::DevService> service;
    std::optional<ConsolePointedAt> pointed;
    Session session;
    std::unique_ptr<TForm4> form;
    QStringList notices;
    int noticeHides = 0;
    QPoint cursor{100, 100};
    std::chrono::steady_clock::time_point steady{std::chrono::hours(1)};
    bool screenLocked = false;
    std::unique_ptr<platform::IdleTime> ownInput;
};
