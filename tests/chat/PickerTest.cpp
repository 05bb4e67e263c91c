#include "DesignControls.h"
#include "ProcessUntil.h"
#include "ServiceUnderTest.h"

#include "FaultInjector.h"
#include "RequestLog.h"
#include "ServiceState.h"

#include "chat/Unit5.h"
#include "service/Session.h"
#include "widgets/UiHelpers.h"

#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Failure messages show the text rather than the bytes of the object.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

const char* RedirectPath = "/sitesusers/redirectdialog.php";
const QColor White(0xFF, 0xFF, 0xFF);
const QColor Highlighted(0xEE, 0xEE, 0xEE);

TOperator1 Op(int32_t id, const QString& name, const QString& status) {
    return {id, name, status, u"op%1.jpg"_s.arg(id), QString()};
}

QList<int32_t> RowIds(const TForm5& picker) {
    QList<int32_t> ids;
    for (const PickerRow* row : picker.Rows())
        ids.append(Tag(row));
    return ids;
}

void Send(QWidget* to, QEvent::Type type) {
    if (type == QEvent::Leave) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(to, &leave);
        return;
    }
    const QPointF at(2, 2);
    QMouseEvent event(
        type, at, to->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &event);
}

void Click(QWidget* on) {
    Send(on, QEvent::MouseButtonPress);
    Send(on, QEvent::MouseButtonRelease);
}

TEST(PickerRowTop, RowsStandFiftyApartInColumnsOf130) {
    struct Case {
        int k;
        int clientWidth;
        int top;
    };
    const std::vector<Case> cases = {
        {0, 156, 10},  {1, 156, 60}, {4, 156, 210}, {6, 141, 310}, // one column, as in the picker
        {1, 260, 10},  {2, 260, 60}, {3, 260, 60},                 // two columns
        {2, 100, 110},                                             // narrower than one column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "k " << c.k << ", width " << c.clientWidth);
        EXPECT_EQ(PickerRowTop(c.k, c.clientWidth), c.top);
    }
}

class Picker : public testing::Test {
protected:
    void SetUp() override {
        picker.DownloadJPG = [this](auto&&... a) { pictures.append({a...}); };
    }

    Session session;
    TForm5 picker{session};
    struct PictureAsked {
        QString jpgname;
        QLabel* im;
    };
    QList<PictureAsked> pictures;
};

TEST_F(Picker, ListsOnlyTheOperatorsOnlineInOrderAtTheirPlaces) {
    picker.SetOpsWindow({Op(1, u"Анна"_s, u"В сети"_s), Op(2, u"Борис"_s, u"Отошёл"_s),
                         Op(3, u"Вера"_s, u"Не в сети"_s), Op(4, u"Григорий"_s, u"в сети"_s),
                         Op(5, u"Дарья"_s, u"В сети "_s), Op(6, u"<b>Егор</b>"_s, u"В сети"_s),
                         Op(7, u"Жанна"_s, QString())},
                        42);

    EXPECT_EQ(picker.TransferUser(), 42);
    ASSERT_EQ(RowIds(picker), (QList<int32_t>{1, 6}));
    const PickerRow* anna = picker.Rows().at(0);
    const PickerRow* egor = picker.Rows().at(1);
    EXPECT_EQ(anna->geometry(), QRect(0, 10, 156, 32));
    EXPECT_EQ(egor->geometry(), QRect(0, 60, 156, 32));
    EXPECT_EQ(egor->findChild<QLabel*>(u"name"_s)->text(), u"<b>Егор</b>"_s);
    EXPECT_EQ(egor->findChild<QLabel*>(u"name"_s)->textFormat(), Qt::PlainText);
    EXPECT_EQ(egor->findChild<QLabel*>(u"status"_s)->text(), u"В сети"_s);
    EXPECT_EQ(egor->findChild<QLabel*>(u"status"_s)->textFormat(), Qt::PlainText);
    EXPECT_EQ(PanelColour(egor), White);
    // Each row's picture is asked for by the operator's picture name, into that row.
    ASSERT_EQ(pictures.size(), 2);
    EXPECT_EQ(pictures[0].jpgname, u"op1.jpg"_s);
    EXPECT_EQ(pictures[0].im, anna->findChild<QLabel*>(u"picture"_s));
    EXPECT_EQ(pictures[1].jpgname, u"op6.jpg"_s);
    EXPECT_EQ(pictures[1].im, egor->findChild<QLabel*>(u"picture"_s));

    // Opened again, the rows are made anew from the list given.
    picker.SetOpsWindow({Op(2, u"Борис"_s, u"В сети"_s)}, 43);
    EXPECT_EQ(picker.TransferUser(), 43);
    EXPECT_EQ(RowIds(picker), (QList<int32_t>{2}));
    picker.SetOpsWindow({Op(2, u"Борис"_s, u"Отошёл"_s)}, 44);
    EXPECT_TRUE(picker.Rows().isEmpty());
}

TEST_F(Picker, ScrollsOnceTheRowsReachPastItsHeight) {
    TOperators1 six;
    for (int id = 1; id <= 6; ++id)
        six.append(Op(id, u"Оператор"_s, u"В сети"_s));
    picker.SetOpsWindow(six, 1);
    picker.show();
    EXPECT_EQ(picker.Rows().back()->y(), 260);
    EXPECT_EQ(DesignControl<QScrollArea>(&picker, u"ScrollBox1"_s)->verticalScrollBar()->maximum(),
              0);

    six.append(Op(7, u"Седьмой"_s, u"В сети"_s));
    picker.SetOpsWindow(six, 1);
    ASSERT_TRUE(ProcessUntil([&] {
        return DesignControl<QScrollArea>(&picker, u"ScrollBox1"_s)
                   ->verticalScrollBar()
                   ->maximum() > 0;
    }));
    EXPECT_EQ(picker.Rows().back()->y(), 310);
}

TEST_F(Picker, TheRowUnderThePointerIsHighlightedAndOnlyIt) {
    picker.SetOpsWindow({Op(1, u"Анна"_s, u"В сети"_s), Op(2, u"Борис"_s, u"В сети"_s)}, 1);
    PickerRow* anna = picker.Rows().at(0);
    PickerRow* boris = picker.Rows().at(1);

    for (QWidget* part : {static_cast<QWidget*>(boris),
                          static_cast<QWidget*>(boris->findChild<QLabel*>(u"picture"_s)),
                          static_cast<QWidget*>(boris->findChild<QLabel*>(u"name"_s)),
                          static_cast<QWidget*>(boris->findChild<QLabel*>(u"status"_s))}) {
        SCOPED_TRACE(part->objectName().toStdString());
        Send(part, QEvent::MouseMove);
        EXPECT_EQ(PanelColour(boris), Highlighted);
        EXPECT_EQ(PanelColour(anna), White);
        Send(part, QEvent::Leave);
        EXPECT_EQ(PanelColour(boris), White);
    }
    // Anything but a row or a part of one is no row.
    picker.CursorOpWindow(DesignControl<QScrollArea>(&picker, u"ScrollBox1"_s));
    picker.CursorOpWindow(&picker);
    EXPECT_EQ(PanelColour(anna), White);
    EXPECT_EQ(PanelColour(boris), White);
}

TEST_F(Picker, HidesWhenItLosesTheFocus) {
    picker.show();
    picker.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));

    QWidget elsewhere;
    elsewhere.setGeometry(400, 100, 200, 100);
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(ProcessUntil([&] { return picker.isHidden(); }));
}

// The picker against the stand-in service, signed in as the demo operator.
class Handover : public Picker {
protected:
    void SetUp() override {
        Picker::SetUp();
        service = StartDemoService(TestDemo().data, TestServiceDataDir());
        pointed.emplace(*service);
        const devservice::DemoSignIn& demo = TestDemo().signIn;
        session.CookieValue =
            QString::fromStdString(service->State().SignIn(demo.login, demo.password).cookie);
        picker.SetOpsWindow({Op(2, u"Борис"_s, u"В сети"_s), Op(4, u"Григорий"_s, u"В сети"_s)},
                            77);
        picker.show();
    }

    std::vector<devservice::LoggedRequest> Redirects() {
        return RequestsTo(*service, RedirectPath);
    }

    static std::string FieldOf(const devservice::LoggedRequest& request, const char* name) {
        for (const auto& field : request.fields) {
            if (field.name == name)
                return field.value;
        }
        return "<missing>";
    }

    std::unique_ptr<devservice::DevService> service;
    std::optional<ConsolePointedAt> pointed;
};

TEST_F(Handover, AClickOnARowPostsItOnceAndTheDialogGoesWhenTheServiceTookIt) {
    QSignalSpy handedOver(&picker, &TForm5::handedOver);
    PickerRow* grigory = picker.Rows().at(1);

    Click(grigory->findChild<QLabel*>(u"name"_s));
    // While the service has it, the rows take no second click, not even on another operator.
    EXPECT_TRUE(picker.HandoverRunning());
    EXPECT_FALSE(DesignControl<QScrollArea>(&picker, u"ScrollBox1"_s)->isEnabled());
    picker.ClickOpWindow(picker.Rows().at(0));
    picker.ClickOpWindow(grigory);
    ASSERT_TRUE(ProcessUntil([&] { return !picker.HandoverRunning(); }));

    const auto posted = Redirects();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(FieldOf(posted[0], "userid"), "77");
    EXPECT_EQ(FieldOf(posted[0], "opid"), "4");
    ASSERT_EQ(posted[0].fields.size(), 3u);
    EXPECT_EQ(posted[0].fields[0].name, "cookies");
    ASSERT_EQ(handedOver.size(), 1);
    EXPECT_EQ(handedOver[0][0].value<int32_t>(), 77);
    EXPECT_TRUE(picker.isHidden());
    EXPECT_TRUE(DesignControl<QScrollArea>(&picker, u"ScrollBox1"_s)->isEnabled());
}

TEST_F(Handover, AFailedHandoverKeepsThePickerOpenAndSaysSoAndMayBeTriedAgain) {
    std::vector<QString> messages;
    ServiceMessageHook = [&](const QString& text) { messages.push_back(text); };
    QSignalSpy handedOver(&picker, &TForm5::handedOver);
    service->Faults().Set(RedirectPath, {devservice::Fault::Kind::Status, 503, 0ms, 1});

    picker.ClickOpWindow(picker.Rows().at(0));
    ASSERT_TRUE(ProcessUntil([&] { return !picker.HandoverRunning(); }));
    EXPECT_EQ(Redirects().size(), 1u);
    EXPECT_EQ(handedOver.size(), 0);
    EXPECT_TRUE(picker.isVisible());
    EXPECT_TRUE(picker.findChild<QLabel*>(u"HandoverLine"_s)->isVisible());
    EXPECT_EQ(picker.findChild<QLabel*>(u"HandoverLine"_s)->text(),
              u"Не удалось передать диалог"_s);
    EXPECT_EQ(picker.findChild<QLabel*>(u"HandoverLine"_s)->textFormat(), Qt::PlainText);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(DesignControl<QScrollArea>(&picker, u"ScrollBox1"_s)->isEnabled());

    // The next try reaches the service: the line goes and the dialog is handed over.
    picker.ClickOpWindow(picker.Rows().at(0));
    ASSERT_TRUE(ProcessUntil([&] { return !picker.HandoverRunning(); }));
    EXPECT_EQ(Redirects().size(), 2u);
    ASSERT_EQ(handedOver.size(), 1);
    EXPECT_FALSE(picker.findChild<QLabel*>(u"HandoverLine"_s)->isVisible());
    ServiceMessageHook = nullptr;
}

} // namespace
