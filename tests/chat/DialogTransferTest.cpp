#include "DesignControls.h"
#include "SignedInWindow.h"

#include "chat/ChatPanel.h"
#include "chat/Unit5.h"
#include "chat/ChatTab.h"
#include "chat/DialogList.h"
#include "mainwindow/Unit4.h"
#include "mainwindow/UpdateCycle.h"
#include "service/Session.h"
#include "widgets/UiHelpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int Grigory = 4; // online, and serves no site of the shop
constexpr int Egor = 6;
const char* RedirectPath = "/sitesusers/redirectdialog.php";

// The main window signed in as the demo operator against the stand-in service, with the picker
// attached as the program attaches it, and two chat requests of the shop listed.
class Transfer : public SignedInWindow {
protected:
    void SetUp() override {
        SignedInWindow::SetUp();
        picker = std::make_unique<TForm5>(session);
        form->AttachPicker(picker.get());

        olga = AddVisitor("Ольга");
        ivan = AddVisitor("Иван");
        ASSERT_TRUE(State().RequestChat(olga, "Где мой заказ?"));
        ASSERT_TRUE(State().RequestChat(ivan, "Здравствуйте"));
        // Egor steps away: the picker goes by the last update.
        ASSERT_TRUE(State().SetOperatorPresence(Egor, "Отошёл"));
        NextSecond();
        RunTick();
        ASSERT_NE(PanelOf(olga), nullptr);
        Tab()->Panel14Click(PanelOf(olga));
        ASSERT_EQ(Tab()->CardId(), olga);
    }

    ChatTab* Tab() { return form->findChild<ChatTab*>(); }

    PickerRow* RowOf(int operatorId) {
        for (PickerRow* row : picker->Rows()) {
            if (Tag(row) == operatorId)
                return row;
        }
        return nullptr;
    }

    // Whether the operator's console gets the visitor's dialog as a request once the second
    // has passed.
    bool RequestReaches(int operatorId, int visitor) {
        NextSecond();
        const auto requests = State().Update(operatorId, {}).requestdialogs;
        return std::any_of(requests.begin(), requests.end(), [&](const auto& request) {
            return request.visitor.id == std::to_string(visitor);
        });
    }

    void HandOverTo(int operatorId) {
        PickerRow* row = RowOf(operatorId);
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row->findChild<QLabel*>(u"status"_s), Qt::LeftButton);
        ASSERT_TRUE(ProcessUntil([this] { return !picker->HandoverRunning(); }));
    }

    std::unique_ptr<TForm5> picker;
    int olga = 0;
    int ivan = 0;
};

TEST_F(Transfer, HandOverOpensThePickerAboveItWithTheOperatorsOnline) {
    for (QLabel* control : {DesignControl<QLabel>(form.get(), u"Label18"_s),
                            DesignControl<QLabel>(form.get(), u"Image6"_s)}) {
        SCOPED_TRACE(control->objectName().toStdString());
        picker->hide();
        QTest::mouseClick(control, Qt::LeftButton);
        EXPECT_TRUE(picker->isVisible());
        const QPoint label = DesignControl(form.get(), u"Label18"_s)->mapToGlobal(QPoint(0, 0));
        EXPECT_EQ(picker->pos(), QPoint(label.x() - 22, label.y() - 300));
        EXPECT_EQ(picker->TransferUser(), olga);
        // The signed-in operator too: only the status decides.
        QList<int32_t> ids;
        for (const PickerRow* row : picker->Rows())
            ids.append(Tag(row));
        EXPECT_EQ(ids, (QList<int32_t>{1, 2, Grigory}));
    }
}

TEST_F(Transfer, TheDialogLeavesTheConsoleOnceTheColleagueHasIt) {
    ASSERT_FALSE(RequestReaches(Grigory, olga));
    QTest::mouseClick(DesignControl(form.get(), u"Label18"_s), Qt::LeftButton);
    HandOverTo(Grigory);

    EXPECT_TRUE(RequestReaches(Grigory, olga));
    EXPECT_TRUE(picker->isHidden());
    EXPECT_EQ(PanelOf(olga), nullptr);
    EXPECT_EQ(Tab()->GetDialogUserId(olga), -1);
    EXPECT_NE(PanelOf(ivan), nullptr);
    EXPECT_GE(Tab()->GetDialogUserId(ivan), 0);
    EXPECT_EQ(Tab()->Model()->Entries().curuser, 0);
    EXPECT_EQ(DesignControl<QStackedWidget>(form.get(), u"PageControl1"_s)->currentWidget(),
              DesignControl(form.get(), u"TabSheet3"_s));
    // The card is left as it was; the next selection saves nothing over another dialog.
    EXPECT_EQ(DesignControl<QLineEdit>(form.get(), u"Edit1"_s)->text(), u"Ольга"_s);

    // The service no longer sends it here.
    NextSecond();
    RunTick();
    EXPECT_EQ(PanelOf(olga), nullptr);
    EXPECT_EQ(Tab()->Model()->rowCount(), 1);
}

TEST_F(Transfer, AFailedHandoverKeepsTheDialogAndThePickerOpen) {
    service->Faults().Set(RedirectPath, {devservice::Fault::Kind::Status, 503, 0ms, 1});
    QTest::mouseClick(DesignControl(form.get(), u"Label18"_s), Qt::LeftButton);
    HandOverTo(Grigory);

    EXPECT_FALSE(RequestReaches(Grigory, olga));
    EXPECT_TRUE(picker->isVisible());
    EXPECT_TRUE(picker->findChild<QLabel*>(u"HandoverLine"_s)->isVisible());
    ASSERT_NE(PanelOf(olga), nullptr);
    EXPECT_EQ(form->findChild<DialogList*>()->SelectedPanel(), PanelOf(olga));
    EXPECT_GE(Tab()->GetDialogUserId(olga), 0);
    EXPECT_EQ(Tab()->Model()->Entries().curuser, 1);
    EXPECT_EQ(DesignControl<QStackedWidget>(form.get(), u"PageControl1"_s)->currentWidget(),
              DesignControl(form.get(), u"TabSheet4"_s));

    // Tried again, it goes.
    HandOverTo(Grigory);
    EXPECT_TRUE(RequestReaches(Grigory, olga));
    EXPECT_EQ(PanelOf(olga), nullptr);
}

TEST_F(Transfer, ADialogSelectedWhileTheHandoverWaitedStaysShown) {
    QTest::mouseClick(DesignControl(form.get(), u"Label18"_s), Qt::LeftButton);
    PickerRow* row = RowOf(Grigory);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row->findChild<QLabel*>(u"name"_s), Qt::LeftButton);
    ASSERT_TRUE(picker->HandoverRunning());
    Tab()->Panel14Click(PanelOf(ivan));
    ASSERT_TRUE(ProcessUntil([this] { return !picker->HandoverRunning(); }));

    EXPECT_EQ(PanelOf(olga), nullptr);
    EXPECT_EQ(form->findChild<DialogList*>()->SelectedPanel(), PanelOf(ivan));
    EXPECT_EQ(Tab()->Model()->Entries().curuser, 1);
    EXPECT_EQ(DesignControl<QStackedWidget>(form.get(), u"PageControl1"_s)->currentWidget(),
              DesignControl(form.get(), u"TabSheet4"_s));
}

} // namespace

TEST_F(Transfer, AHandoverThatFailsAfterThePickerWentIsToldOnTheChatTab) {
    service->Faults().Set(RedirectPath, {devservice::Fault::Kind::Status, 503, 0ms, 1});
    QTest::mouseClick(DesignControl(form.get(), u"Label18"_s), Qt::LeftButton);
    QTest::mouseClick(RowOf(Grigory)->findChild<QLabel*>(u"name"_s), Qt::LeftButton);
    ASSERT_TRUE(picker->HandoverRunning());
    // The operator clicks elsewhere: the picker loses the focus and hides.
    picker->FormDeactivate();
    ASSERT_TRUE(ProcessUntil([this] { return !picker->HandoverRunning(); }));

    EXPECT_TRUE(picker->isHidden());
    EXPECT_NE(PanelOf(olga), nullptr) << "the dialog stays";
    EXPECT_EQ(form->findChild<DialogList*>()->SelectedPanel(), PanelOf(olga));
    EXPECT_TRUE(form->findChild<QLabel*>(u"HandoverFailedLine"_s)->isVisibleTo(form.get()));
    EXPECT_EQ(form->findChild<QLabel*>(u"HandoverFailedLine"_s)->text(),
              u"Не удалось передать диалог"_s);

    // The next dialog shown leaves the word behind.
    Tab()->Panel14Click(PanelOf(ivan));
    EXPECT_FALSE(form->findChild<QLabel*>(u"HandoverFailedLine"_s)->isVisibleTo(form.get()));
}
