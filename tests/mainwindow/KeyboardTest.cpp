/*
 * Sends real key events to the signed-in main window and checks which dialog is selected, which
 * page is in front and where the focus lands. The fixture signs in, raises three chat requests and
 * activates the window; its tests then press keys through one helper that aims at the focused
 * widget, so each key starts where the last one left the focus. The list order is mirrored in a
 * vector of visitor ids, and that vector is the measure for the expected selections. A table test
 * of the wrapping step and a check of the picker's Esc key complete it.
 */
#include "DesignControls.h"
#include "SignedInWindow.h"

#include "chat/ChatPanel.h"
#include "chat/ChatTab.h"
#include "chat/DialogList.h"
#include "chat/Unit5.h"
#include "mainwindow/Unit4.h"
#include "pages/VisitorRowsView.h"
#include "pages/VisitorsPage.h"
#include "widgets/UiHelpers.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Position -1 means nothing is selected: stepping forward from it gives the first entry, stepping
// back the last, so 3 entries give 0 and 2. An empty list keeps -1 both ways, and a single entry
// steps onto itself. A position past the end, 7 of 3, starts again at 0 when going forward.
TEST(NeighbourPosition, StepsAndWrapsAround) {
    struct Case {
        int count, current;
        bool forward;
        int expected;
    };
    for (const Case& c : std::vector<Case>{{0, -1, true, -1},
                                           {0, -1, false, -1},
                                           {3, -1, true, 0},
                                           {3, -1, false, 2},
                                           {3, 0, true, 1},
                                           {3, 2, true, 0},
                                           {3, 0, false, 2},
                                           {3, 1, false, 0},
                                           {1, 0, true, 0},
                                           {1, 0, false, 0},
                                           {3, 7, true, 0}})
        EXPECT_EQ(NeighbourPosition(c.count, c.current, c.forward), c.expected)
            << c.count << " " << c.current << " " << c.forward;
}

class Keyboard : public SignedInWindow {
protected:
    QStackedWidget* Pages() const {
        return DesignControl<QStackedWidget>(form.get(), u"PageControl1"_s);
    }

    // A failed ASSERT here ends the set-up, and GoogleTest then skips the test body, so the tests
    // may count on three panels and an active window.
    void SetUp() override {
        SignedInWindow::SetUp();
        // Three chat requests: the list shows the newest at the top.
        for (const char* name : {"Ольга", "Иван", "Пётр"}) {
            const int visitor = AddVisitor(name);
            ASSERT_TRUE(State().RequestChat(visitor, "Здравствуйте"));
            // Inserted at the front, so after the loop index 0 is Пётр, 1 is Иван and 2 is Ольга,
            // which is the reverse of the order of the requests.
            visitors.insert(visitors.begin(), visitor);
            NextSecond();
            RunTick();
        }
        ASSERT_EQ(form->findChild<DialogList*>()->ShownPanels().size(), 3);
        form->show();
        form->activateWindow();
        // QApplication::focusWidget() is null while no window of the program is active, so the
        // focus checks would mean nothing without this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Sends the key to the widget that has the focus, as the window system would, and to the
    // window itself when nothing has it.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : form.get(), key, modifiers);
    }

    // Gives 0 when no panel is selected; the step table's -1 is turned into the same 0 before the
    // two are compared.
    int SelectedVisitor() {
        const DialogPanel* selected = form->findChild<DialogList*>()->SelectedPanel();
        return selected ? Tag(selected) : 0;
    }

    std::vector<int> visitors; // as the list shows them
};

// Runs the steps as one session: each row starts from the selection, page and focus that the row
// before it left, so rows can't be reordered or dropped singly.
TEST_F(Keyboard, ShortcutsSelectDialogsAndPages) {
    QWidget* const chatPage = DesignControl(form.get(), u"TabSheet4"_s);
    QWidget* const input = DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s);
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int selected; // position in the list, or -1 for none
        QWidget* page;
        QWidget* focus; // null: not checked
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // Ctrl+Tab goes 0, 1, 2 and wraps to 0; Ctrl+Shift+Tab then wraps back to 2 and goes to 1. The
    // Alt rows change the page and leave the selection at 1. Qt reports Tab with Shift held as
    // Key_Backtab, hence the different key in those rows.
    const std::vector<Step> steps{
        {Qt::Key_2, Qt::AltModifier, -1, DesignControl(form.get(), u"TabSheet2"_s), nullptr},
        {Qt::Key_Tab, ctrl, 0, chatPage, input},
        {Qt::Key_Tab, ctrl, 1, chatPage, input},
        {Qt::Key_Tab, ctrl, 2, chatPage, input},
        {Qt::Key_Tab, ctrl, 0, chatPage, input},
        {Qt::Key_Backtab, ctrlShift, 2, chatPage, input},
        {Qt::Key_Backtab, ctrlShift, 1, chatPage, input},
        {Qt::Key_1, Qt::AltModifier, 1, DesignControl(form.get(), u"TabSheet0"_s), nullptr},
        {Qt::Key_3, Qt::AltModifier, 1, DesignControl(form.get(), u"TabSheet3"_s), nullptr},
        {Qt::Key_2, Qt::AltModifier, 1, DesignControl(form.get(), u"TabSheet2"_s), nullptr},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        Press(step.key, step.modifiers);
        EXPECT_EQ(SelectedVisitor(), step.selected < 0 ? 0 : visitors.at(step.selected))
            << "step " << i;
        EXPECT_EQ(Pages()->currentWidget(), step.page) << "step " << i;
        if (step.focus) {
            EXPECT_EQ(QApplication::focusWidget(), step.focus) << "step " << i;
        }
    }

    // As a click does, leaving a dialog keeps what was typed in it.
    Press(Qt::Key_Tab, ctrl);
    // The steps ended on position 1, so the Ctrl+Tab above moved to 2 and this text belongs to
    // that dialog. The next Ctrl+Tab wraps to 0, and Ctrl+Shift+Tab returns to 2, where the text
    // must be back.
    DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s)->setPlainText(u"Минуту"_s);
    Press(Qt::Key_Tab, ctrl);
    EXPECT_EQ(form->findChild<ChatTab*>()->InputText(), EntryOf(visitors.at(0)).optypemsg);
    EXPECT_NE(form->findChild<ChatTab*>()->InputText(), u"Минуту"_s);
    Press(Qt::Key_Backtab, ctrlShift);
    EXPECT_EQ(form->findChild<ChatTab*>()->InputText(), u"Минуту"_s);

    // Enter makes a new line in the input, and sends nothing.
    DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s)->moveCursor(QTextCursor::End);
    Press(Qt::Key_Return);
    // The draft still being there, with the line break at its end, is what shows that nothing was
    // sent.
    EXPECT_EQ(form->findChild<ChatTab*>()->InputText(), u"Минуту\n"_s);

    Press(Qt::Key_F1);
    ASSERT_NE(form->findChild<QWidget*>(u"ShortcutsWindow"_s), nullptr);
    EXPECT_TRUE(form->findChild<QWidget*>(u"ShortcutsWindow"_s)->isVisible());
}

TEST_F(Keyboard, FocusedControlsTakeEnterAsClick) {
    // A navigation label: Tab reaches it, Enter is its click.
    DesignControl(form.get(), u"Label3"_s)->setFocus(Qt::TabFocusReason);
    // Masked, because a focus policy such as StrongFocus holds the Tab bit together with the click
    // bit.
    EXPECT_EQ(DesignControl(form.get(), u"Label3"_s)->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    Press(Qt::Key_Return);
    EXPECT_EQ(Pages()->currentWidget(), DesignControl(form.get(), u"TabSheet2"_s));

    // A dialog panel: the arrows go down the list, Space selects and the input takes the focus.
    const QList<DialogPanel*> shown = form->findChild<DialogList*>()->ShownPanels();
    shown.at(0)->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), shown.at(1));
    Press(Qt::Key_Space);
    // Down moved the focus from the first panel to the second, so Space acts on position 1.
    EXPECT_EQ(SelectedVisitor(), visitors.at(1));
    EXPECT_EQ(QApplication::focusWidget(), DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s));

    // The visitor rows: the arrows move the current row, Enter is a click on it.
    form->Label4Click();
    VisitorRowsView* rows = form->findChild<VisitorsPage*>()->RowsView;
    QSignalSpy clicked(rows, &VisitorRowsView::rowClicked);
    rows->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(rows->CurrentRow(), 0);
    // With three visitors End goes to row 2 and Up to row 1, so the click must carry the id at
    // position 1.
    Press(Qt::Key_End);
    Press(Qt::Key_Up);
    // The keypad's Enter is a key code of its own, different from the Key_Return used above.
    Press(Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), visitors.at(1));
}

TEST_F(Keyboard, EscPutsThePickerAway) {
    TForm5 picker(session);
    picker.show();
    picker.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
    // The key goes straight to the picker, since the picker is a window apart from the fixture's
    // form.
    QTest::keyClick(&picker, Qt::Key_Escape);
    EXPECT_FALSE(picker.isVisible());
}

} // namespace
