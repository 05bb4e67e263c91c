/*
 * Checks the main window as a whole: its captions, pages, menus, tray icon, service messages, and
 * how it is put away and ended. The fixture builds the window on a session of its own and replaces
 * the step that ends the process, so an exit becomes a recorded code. Leaving takes two steps: a
 * click or a close marks the end, and the next tick of the update timer, which runs from sign-in
 * on, carries it out. Whether a notification area exists is a replaceable question too, since it
 * decides between hiding and minimising. Tests that need the timer therefore sign in first, and
 * those that depend on the tray set its answer before they act.
 */
#include "DesignControls.h"
#include "ProcessUntil.h"
#include "RecordingServer.h"

#include "chat/ChatPage.h"
#include "chat/ChatPanel.h"
#include "chat/ChatTab.h"
#include "chat/DialogList.h"
#include "mainwindow/Unit4.h"
#include "pages/OperatorGrid.h"
#include "pages/OperatorsPage.h"
#include "pages/SitesPage.h"
#include "pages/VisitorsPage.h"
#include "service/Session.h"
#include "widgets/UiHelpers.h"

#include <QAction>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QPainter>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Keeps a new, hidden window for each test, with its exit code caught in endedWith.
class Shell : public testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm4>(session);
        // Takes the place of the real end, which would take the test program with it. The code is
        // stored first and the loop stopped after it, so a waiting test finds the code when it
        // wakes.
        form->EndProcess = [this](int code) {
            endedWith = code;
            if (waiting)
                waiting->quit();
        };
    }

    // Runs the event loop until the process would have ended, or fails after the deadline.
    std::optional<int> WaitForEnd() {
        // The end may have come before the wait; a loop started then would find nothing to stop it
        // and run to the deadline.
        if (endedWith)
            return endedWith;
        QEventLoop loop;
        waiting = &loop;
        // The loop is the timer's context, so the timed quit is dropped when the loop goes out of
        // scope after an early end.
        QTimer::singleShot(10s, &loop, &QEventLoop::quit);
        loop.exec();
        // The loop lives on this function's stack, so the pointer is cleared before the function
        // returns; an end that comes later then just stores its code.
        waiting = nullptr;
        // Still empty when the deadline passed, and an empty value compares unequal to 0, so the
        // caller's check fails.
        return endedWith;
    }

    // A menu or an action of the window that no form file holds, by its name.
    template <typename Part> Part* Named(const QString& name) const {
        Part* part = form->findChild<Part*>(name);
        // Reports a missing part by its name but still returns null, since a fatal assertion can't
        // be used in a function that returns a value.
        EXPECT_NE(part, nullptr) << name.toStdString();
        return part;
    }
    QAction* Action(const QString& name) const { return Named<QAction>(name); }
    QMenu* Menu(const QString& name) const { return Named<QMenu>(name); }
    QSystemTrayIcon* TrayIcon() const { return Named<QSystemTrayIcon>(u"TrayIconData"_s); }
    QStackedWidget* Pages() const {
        return DesignControl<QStackedWidget>(form.get(), u"PageControl1"_s);
    }

    // Declared before the form, which is built with it, so it is destroyed after the form.
    Session session;
    std::unique_ptr<TForm4> form;
    std::optional<int> endedWith;
    // Set just while WaitForEnd runs its loop, null otherwise.
    QEventLoop* waiting = nullptr;
};

// Whether the control, as painted, shows its text whole and in the colour (a glyph's core is
// painted in the text colour itself).
bool ShowsWholeIn(QLabel* label, const QColor& colour) {
    // The style's font is applied when the widget is polished; measured earlier, the text could
    // have another width.
    label->ensurePolished();
    if (label->width() < label->fontMetrics().horizontalAdvance(label->text()))
        return false;
    const QImage painted = label->grab().toImage();
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) {
            const QColor pixel = painted.pixelColor(x, y);
            // Edge pixels of a glyph are blended with the background, so one pixel within 8 of the
            // colour in each channel is enough. For a red of 0x59, which is 89, that means 81 to
            // 97.
            if (qAbs(pixel.red() - colour.red()) <= 8 &&
                qAbs(pixel.green() - colour.green()) <= 8 &&
                qAbs(pixel.blue() - colour.blue()) <= 8)
                return true;
        }
    }
    return false;
}

TEST_F(Shell, FixedCaptionsShowTheirTextsWholeInTheirColours) {
    const QColor navigation(0x59, 0x5D, 0x6E);
    const QColor header(0x44, 0x91, 0xC2);
    const QColor filter(0x54, 0x57, 0x69);
    const QColor operatorsFilter(0x4E, 0xA8, 0xDD);
    const QColor caption(0x8B, 0x8B, 0x8B);
    // These captions follow the palette, so the expected colour is read from the window instead of
    // being written down.
    const QColor grey = form->palette().color(QPalette::Dark);
    const struct {
        const char* name;
        QString text;
        QColor colour;
    } rows[] = {
        {"Label21", u"В сети"_s, QColor(0x00, 0xBB, 0x2F)},
        {"Label2", u"Главная"_s, navigation},
        {"Label3", u"Операторы"_s, navigation},
        {"Label4", u"Посетители"_s, navigation},
        {"Label5", u"Выход"_s, navigation},
        {"Label1", u"ДИАЛОГИ"_s, navigation},
        {"Label24", u"Добавленные сайты:"_s, QColor(0x51, 0x55, 0x67)},
        {"Label27", u"Операторы на:"_s, caption},
        {"Label28", u"Всех сайтах"_s, operatorsFilter},
        {"Label34", u"Отдел:"_s, caption},
        {"Label35", u"Все отделы"_s, operatorsFilter},
        {"Label25", u"Все посетители"_s, filter},
        {"Label26", u"Все сайты"_s, filter},
        {"Label29", u"Клиент"_s, header},
        {"Label30", u"Просматривает"_s, header},
        {"Label31", u"На сайте"_s, header},
        {"Label32", u"Оператор"_s, header},
        {"Label6", u"IP пользователя:"_s, grey},
        {"Label8", u"Откуда пришёл:"_s, grey},
        {"Label22", u"Куда пришёл:"_s, grey},
        {"Label10", u"Просматривает:"_s, grey},
        {"Label12", u"На сайте:"_s, grey},
        {"Label14", u"Просмотрено страниц: "_s, grey},
        {"Label16", u"Визитов: "_s, grey},
    };
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* label = form->findChild<QLabel*>(QString::fromLatin1(row.name));
        ASSERT_NE(label, nullptr);
        // On the page the operator would have in front of them, laid out.
        for (QWidget* page = label; page; page = page->parentWidget()) {
            // Climbs from the label to the widget that is a direct child of the page stack and
            // brings it to the front. A label outside the stack finds no such parent, and the page
            // stays as it was.
            if (page->parentWidget() == Pages())
                Pages()->setCurrentWidget(page);
        }
        // Lets the page just brought up be laid out before the width is measured and the label
        // painted.
        QCoreApplication::processEvents();
        EXPECT_EQ(label->text(), row.text);
        EXPECT_TRUE(ShowsWholeIn(label, row.colour));
    }

    auto* input = DesignControl<QPlainTextEdit>(form.get(), u"Memo1"_s);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->toPlainText(), u"Здравствуйте, чем я могу вам помочь?"_s);
    // As for the labels, the font is final just after polishing.
    input->ensurePolished();
    EXPECT_EQ(input->font().family(), u"Tahoma"_s);
    EXPECT_EQ(input->font().pixelSize(), 15);
    EXPECT_EQ(DesignControl<QPushButton>(form.get(), u"Button2"_s)->text(), u"Сохранить"_s);
    EXPECT_EQ(form->windowTitle(), u"Ульмора"_s);
    EXPECT_EQ(form->size(), QSize(1133, 631));
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

TEST_F(Shell, EveryDesignControlExistsByItsName) {
    // The panels are written out because their numbers have gaps: 11 and 17 are not among them.
    // The images and labels run without gaps and are added by the loops below.
    QStringList names = {
        u"Panel1"_s,        u"Panel2"_s,       u"Panel3"_s,     u"Panel4"_s,      u"Panel5"_s,
        u"Panel6"_s,        u"Panel7"_s,       u"Panel8"_s,     u"Panel9"_s,      u"Panel10"_s,
        u"Panel12"_s,       u"Panel13"_s,      u"Panel14"_s,    u"Panel15"_s,     u"Panel16"_s,
        u"Panel18"_s,       u"Panel19"_s,      u"Panel20"_s,    u"Panel21"_s,     u"Panel22"_s,
        u"Panel23"_s,       u"Panel24"_s,      u"Panel25"_s,    u"InDialogPNG"_s, u"VisitorPNG"_s,
        u"DialogRequest"_s, u"MissedPNG"_s,    u"ScrollBox1"_s, u"ScrollBox2"_s,  u"ScrollBox3"_s,
        u"ScrollBox4"_s,    u"PageControl1"_s, u"Edit1"_s,      u"Edit2"_s,       u"Edit3"_s,
        u"Memo1"_s,         u"Memo2"_s,        u"Button2"_s,    u"WebBrowser1"_s};
    for (int image = 1; image <= 21; ++image)
        names << u"Image%1"_s.arg(image);
    for (int label = 1; label <= 35; ++label)
        names << u"Label%1"_s.arg(label);
    // A range loop over a Qt container that isn't const may copy it, hence as_const.
    for (const QString& name : std::as_const(names))
        EXPECT_NE(DesignControl(form.get(), name), nullptr);

    // The chat page is the embedded browser, inside the chat area.
    auto* browser = form->findChild<chat::ChatPage*>(u"WebBrowser1"_s);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->parentWidget()->objectName(), u"Panel24"_s);

    // The picture holders are never visible.
    for (const char16_t* holder : {u"InDialogPNG", u"VisitorPNG", u"DialogRequest", u"MissedPNG",
                                   u"Image17", u"Image18", u"Image19", u"Image20", u"Image21"}) {
        const QString name = QString::fromUtf16(holder);
        // The window isn't shown here, so isVisible() would be false for each control; isHidden()
        // tells whether the control itself was hidden.
        EXPECT_TRUE(DesignControl<QLabel>(form.get(), name)->isHidden()) << name.toStdString();
    }
    EXPECT_EQ(DesignControl<QLabel>(form.get(), u"InDialogPNG"_s)->toolTip(), u"Статус"_s);
    EXPECT_EQ(DesignControl<QLabel>(form.get(), u"Image8"_s)->size(), QSize(32, 32));
}

TEST_F(Shell, NoLabelTakesItsTextAsRichText) {
    // Run-time panels too.
    form->InsertSiteToScrollBox(7, u"<b>shop</b>.example"_s);
    form->InsertSiteToScrollBox(8, u"<img src=x>"_s);
    const QList<QLabel*> labels = form->findChildren<QLabel*>();
    // Guards the loop below, which would pass without a single check if the search found no
    // labels.
    ASSERT_GE(labels.size(), 60);
    for (QLabel* label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

TEST_F(Shell, FivePagesWithoutTabsAndTheVisitorsPageFirst) {
    QStringList order;
    for (int index = 0; index < Pages()->count(); ++index)
        order << Pages()->widget(index)->objectName();
    // The order is not that of the names: TabSheet1 comes fourth. Code that picks a page by its
    // index has to go by this list.
    EXPECT_EQ(order, QStringList({u"TabSheet0"_s, u"TabSheet2"_s, u"TabSheet3"_s, u"TabSheet1"_s,
                                  u"TabSheet4"_s}));
    EXPECT_EQ(Pages()->currentWidget(), DesignControl(form.get(), u"TabSheet3"_s));
    form->show();
    // At the design size the pages are 922 wide (seven operator columns of 130).
    EXPECT_EQ(DesignControl(form.get(), u"TabSheet3"_s)->width(), 922);
    // Brings the operators page to the front first, so that its width and that of its grid are
    // measured on a page that has been laid out.
    form->Label3Click();
    EXPECT_EQ(DesignControl(form.get(), u"TabSheet2"_s)->width(), 922);
    EXPECT_EQ(form->findChild<OperatorsPage*>()->Grid->ClientWidth(), 922);
}

TEST_F(Shell, PageControlBoundsFollowTheWindow) {
    form->show();
    for (const QSize size : {QSize(1133, 631), QSize(1400, 800)}) {
        form->resize(size);
        // The stack starts 3 pixels outside its parent's corner and is 200 narrower and 41 lower
        // than the window: 933 x 590 at the design size, 1200 x 759 at 1400 x 800.
        EXPECT_EQ(Pages()->geometry(), QRect(-3, -3, size.width() - 200, size.height() - 41));
    }
    // Its own resize puts it back as well.
    Pages()->resize(100, 100);
    EXPECT_EQ(Pages()->geometry(), QRect(-3, -3, 1400 - 200, 800 - 41));
}

TEST_F(Shell, NavigationLabelsSelectTheirPages) {
    const auto control = [this](const QString& name) { return DesignControl(form.get(), name); };
    const std::vector<std::pair<QWidget*, QWidget*>> rows = {
        {control(u"Label2"_s), control(u"TabSheet0"_s)},
        {control(u"Label3"_s), control(u"TabSheet2"_s)},
        {control(u"Label4"_s), control(u"TabSheet3"_s)},
    };
    for (const auto& [label, page] : rows) {
        // Starts each row from a page that none of the labels leads to, so a click without effect
        // can't pass.
        Pages()->setCurrentWidget(DesignControl(form.get(), u"TabSheet4"_s));
        QTest::mouseClick(label, Qt::LeftButton);
        EXPECT_EQ(Pages()->currentWidget(), page) << label->objectName().toStdString();
    }
    // Only a left click is a click.
    QTest::mouseClick(control(u"Label2"_s), Qt::RightButton);
    // The loop ended on TabSheet3, and a click on this label would have brought up TabSheet0.
    EXPECT_EQ(Pages()->currentWidget(), DesignControl(form.get(), u"TabSheet3"_s));
}

TEST_F(Shell, ReplyFromTheNoticeShowsTheVisitorsPageWithTheDialogListFocused) {
    // Leaves the visitors page first. It is the page a new window starts on, so without this step
    // the check below would hold even if the reply changed nothing.
    form->Label2Click();
    ASSERT_TRUE(form->isHidden());
    form->ShowForReply();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Pages()->currentWidget(), DesignControl(form.get(), u"TabSheet3"_s));
    // Asks the window for its own focus widget, which doesn't depend on the window being the
    // active one.
    EXPECT_EQ(form->focusWidget(), form->findChild<DialogList*>()->List());
}

TEST_F(Shell, CreationLeavesTheWindowReadyAndHidden) {
    int signInTimers = 0;
    bool completeWhenStarted = false;
    // The second argument is called while the window is being constructed, so the variable can't
    // be used inside it; the callback looks the window up among the top-level widgets instead.
    TForm4 fresh(session, [&] {
        ++signInTimers;
        // The window is whole when the automatic sign-in is started: its tray icon and pages
        // exist and its state is that of a new start.
        const TForm4* made = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // The cast succeeds only once construction has reached TForm4 itself, and the
            // fixture's own window is passed over.
            if (auto* candidate = qobject_cast<TForm4*>(window);
                candidate && candidate != form.get())
                made = candidate;
        }
        // The flag stays false if no second window was found, and the chain stops at the first
        // missing part, so nothing is called on null.
        completeWhenStarted = made && made->findChild<QSystemTrayIcon*>(u"TrayIconData"_s) &&
                              made->findChild<ChatTab*>() &&
                              made->findChild<ChatTab*>()->Model()->Entries().users.isEmpty() &&
                              made->findChild<ChatTab*>()->Model()->Entries().userscount == 0 &&
                              !made->QuitIsPending() && !made->ExitIsRequested();
    });
    // The callback ran once, and during the construction, since nothing else has happened in
    // between.
    EXPECT_EQ(signInTimers, 1);
    EXPECT_TRUE(completeWhenStarted);
    EXPECT_TRUE(fresh.findChild<OperatorsPage*>()->OpsUpdate().isEmpty());
    EXPECT_EQ(fresh.findChild<ChatTab*>()->Model()->Entries().curuser, 0);
    // The main window's filter menus have the owner-drawn look.
    for (const QMenu* menu :
         std::initializer_list<const QMenu*>{fresh.findChild<OperatorsPage*>()->OpsSites,
                                             fresh.findChild<OperatorsPage*>()->Departments,
                                             fresh.findChild<VisitorsPage*>()->UsersSites})
        EXPECT_TRUE(IsOwnerDrawn(menu)) << menu->objectName().toStdString();
    EXPECT_TRUE(fresh.isHidden());
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), u"Ульмора"_s);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(fresh.findChild<QSystemTrayIcon*>(u"TrayIconData"_s)->toolTip(), u"Ульмора"_s);
    EXPECT_FALSE(fresh.findChild<QSystemTrayIcon*>(u"TrayIconData"_s)->icon().isNull());

    const QRect screenArea = fresh.screen()->geometry();
    // Centred with integer division: on a 1920 x 1080 screen this gives 393 and 224.
    EXPECT_EQ(fresh.pos(),
              QPoint((screenArea.width() - 1133) / 2, (screenArea.height() - 631) / 2));

    // The autostart entry is written at creation, running this very program.
    QDir autostart(qEnvironmentVariable("XDG_CONFIG_HOME") + u"/autostart"_s);
    // Windows made earlier have written the entry already, so the folder is emptied to show that
    // the next one writes it anew. It is the folder under XDG_CONFIG_HOME, so the tests need that
    // variable to name a place of their own.
    ASSERT_TRUE(autostart.removeRecursively());
    TForm4 another(session);
    const QStringList entries = autostart.entryList({u"*.desktop"_s}, QDir::Files);
    ASSERT_EQ(entries, QStringList{u"ru.ulmora.Console.desktop"_s});
    QFile entry(autostart.filePath(entries.first()));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(entry.readAll())
                    .contains(u"Exec=\""_s + QCoreApplication::applicationFilePath() + u'"'));
}

TEST_F(Shell, StateFilterItemsCarryTheirPicturesExceptTheFirst) {
    const std::vector<std::pair<QAction*, QString>> rows = {
        {form->findChild<VisitorsPage*>()->N4, u"Все посетители"_s},
        {form->findChild<VisitorsPage*>()->N5, u"Новые посетители"_s},
        {form->findChild<VisitorsPage*>()->N6, u"Запрос диалога"_s},
        {form->findChild<VisitorsPage*>()->N7, u"В чате"_s},
        {form->findChild<VisitorsPage*>()->N8, u"Пропущенные обращения"_s},
    };
    // Fatal, because the loop below takes exactly five items by their index.
    ASSERT_EQ(form->findChild<VisitorsPage*>()->AllUsers->actions().size(), 5);
    for (qsizetype index = 0; index < 5; ++index) {
        QAction* item = form->findChild<VisitorsPage*>()->AllUsers->actions().at(index);
        EXPECT_EQ(item, rows.at(index).first);
        EXPECT_EQ(ItemCaption(item), rows.at(index).second);
        EXPECT_EQ(item->icon().isNull(), index == 0) << index;
    }
    // Each picture comes from its holder: "В чате" shows the in-chat icon.
    const auto pictureOf = [](const QPixmap& pixmap) {
        // Images of different pixel formats don't compare equal in a useful way, so both sides are
        // brought to one format first.
        return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    };
    EXPECT_EQ(pictureOf(form->findChild<VisitorsPage*>()->N7->icon().pixmap(16, 16)),
              pictureOf(DesignControl<QLabel>(form.get(), u"Image17"_s)->pixmap()));
    // The second comparison shows that the holders' pictures differ; if all were alike, the match
    // above would prove nothing.
    EXPECT_NE(pictureOf(form->findChild<VisitorsPage*>()->N7->icon().pixmap(16, 16)),
              pictureOf(DesignControl<QLabel>(form.get(), u"Image18"_s)->pixmap()));

    // A choice reaches the filter label unchanged.
    form->findChild<VisitorsPage*>()->N8->trigger();
    EXPECT_EQ(form->findChild<VisitorsPage*>()->Label25->text(), u"Пропущенные обращения"_s);
}

TEST_F(Shell, TrayMenuHoldsShowHideMuteAndExit) {
    QStringList captions;
    for (QAction* item : Menu(u"PopupMenu1"_s)->actions())
        captions << ItemCaption(item);
    // ItemCaption gives "-" for the separator, which is how N3 appears in this list.
    EXPECT_EQ(captions,
              QStringList({u"Показать"_s, u"Скрыть"_s, u"Без звука"_s, u"Напоминать о запросе"_s,
                           u"Уведомления рабочего стола"_s, u"-"_s, u"Выход"_s}));
    EXPECT_TRUE(Action(u"N3"_s)->isSeparator());
    EXPECT_TRUE(Action(u"SoundOff1"_s)->isCheckable());
    EXPECT_FALSE(Action(u"SoundOff1"_s)->isChecked());
    captions.clear();
    for (QAction* item : Menu(u"PopupMenu2"_s)->actions())
        captions << ItemCaption(item);
    // The second menu holds the two ready phrases, in this order.
    EXPECT_EQ(captions, QStringList({u"Здравствуйте"_s, u"До свидания"_s}));
}

TEST_F(Shell, TheTrayIconsLeftClickShowsTheWindowAndItsRightClickTheMenu) {
    QSystemTrayIcon* tray = Named<QSystemTrayIcon>(u"TrayIconData"_s);
    ASSERT_NE(tray, nullptr);
    for (const auto other :
         {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown}) {
        // The signal is sent by hand, so the test needs no notification area on the machine.
        Q_EMIT tray->activated(other);
        EXPECT_TRUE(form->isHidden()) << other;
        EXPECT_FALSE(Menu(u"PopupMenu1"_s)->isVisible()) << other;
    }

    Q_EMIT tray->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(Menu(u"PopupMenu1"_s)->isVisible());
    EXPECT_TRUE(form->isHidden());
    // Closed before the next click, so that an open popup has no part in what follows.
    Menu(u"PopupMenu1"_s)->close();

    Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(form->isVisible());

    // A minimised window comes back as well.
    form->showMinimized();
    Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(form->isMinimized());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(Shell, CloseWithoutExitRequestLeavesTheWindowAndMarksTheEnd) {
    form->show();
    // close() returns false because the window refuses the close event; what remains of the
    // attempt is the pending quit, without an exit request.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->QuitIsPending());
    EXPECT_FALSE(form->ExitIsRequested());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
}

TEST_F(Shell, ExitFromTheTrayMenuEndsTheProcessAtTheNextTick) {
    // With a tray the exit hides the window; without one it would be minimised, and the check for
    // a hidden window would fail.
    form->TrayAvailable = [] { return true; };
    // Shows the window and the tray icon and starts the update timer, without which no tick would
    // come to end the process.
    form->SignedIn();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(TrayIcon()->isVisible());
    Action(u"Exit1"_s)->trigger();
    EXPECT_TRUE(form->isHidden());
    EXPECT_TRUE(form->QuitIsPending());
    EXPECT_FALSE(endedWith) << "the process ends at the tick, not at the click";

    // The timer ticks once a second, well within the ten seconds allowed. The tick that ends also
    // stops the timer, clears the exit request and takes the tray icon away, as the next lines
    // check.
    EXPECT_EQ(WaitForEnd(), 0);
    EXPECT_FALSE(form->UpdateTimerActive());
    EXPECT_FALSE(form->ExitIsRequested());
    EXPECT_FALSE(TrayIcon()->isVisible());
}

TEST_F(Shell, TickWithoutQuitPendingDoesNotEnd) {
    form->SignedIn();
    // Gives the tick something to work on: the list is empty again afterwards, which shows that
    // the tick did its ordinary work and didn't just return.
    form->findChild<OperatorsPage*>()->TakeUpdate({TOperator{}});
    // Called directly instead of waiting a second for the timer.
    form->UpdateTimerProc();
    EXPECT_FALSE(endedWith);
    EXPECT_TRUE(form->UpdateTimerActive());
    EXPECT_TRUE(form->findChild<OperatorsPage*>()->OpsUpdate().isEmpty());
}

TEST_F(Shell, CloseBeforeSignInOnlyLeavesTheRequest) {
    // No update timer runs: the request waits for the next sign-in, which clears it.
    form->show();
    form->close();
    EXPECT_TRUE(form->QuitIsPending());
    EXPECT_FALSE(endedWith);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(Shell, UpdateTimerIsOneSecondAndStartingAgainKeepsOne) {
    const auto runningSecondTimers = [this] {
        int running = 0;
        // Counts the running, repeating timers of 1000 ms among the window's children, so a second
        // one left by a repeated sign-in would show as 2.
        for (const QTimer* timer : form->findChildren<QTimer*>())
            running += timer->isActive() && timer->interval() == 1000 && !timer->isSingleShot();
        return running;
    };
    EXPECT_EQ(runningSecondTimers(), 0);
    form->SignedIn();
    form->SignedIn();
    EXPECT_TRUE(form->UpdateTimerActive());
    EXPECT_EQ(runningSecondTimers(), 1);
    form->StopUpdateTimer();
    EXPECT_FALSE(form->UpdateTimerActive());
}

TEST_F(Shell, WithoutNotificationAreaPuttingAwayMinimises) {
    // Two ways of putting the window away, each with and without a tray; the tray alone decides
    // between hidden and minimised.
    struct Case {
        const char* label;
        bool trayAvailable;
        std::function<void(TForm4&)> putAway;
    };
    QAction* hideItem = Action(u"HideForm1"_s);
    const std::vector<Case> cases = {
        {"Скрыть with a tray", true, [hideItem](TForm4&) { hideItem->trigger(); }},
        {"Скрыть without a tray", false, [hideItem](TForm4&) { hideItem->trigger(); }},
        {"permitted close with a tray", true, [](TForm4& f) { f.Exit1Click(); }},
        {"permitted close without a tray", false, [](TForm4& f) { f.Exit1Click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The flag is copied into the lambda, because the form keeps the lambda after this turn of
        // the loop.
        form->TrayAvailable = [available = c.trayAvailable] { return available; };
        // Brings the window back from hidden or minimised, so each case starts from a visible one.
        form->ShowForm4Click();
        ASSERT_TRUE(form->isVisible());
        c.putAway(*form);
        if (c.trayAvailable) {
            EXPECT_TRUE(form->isHidden());
        } else {
            // Qt counts a minimised window as visible, so this tells it from a hidden one and the
            // next line from an open one.
            EXPECT_TRUE(form->isVisible());
            EXPECT_TRUE(form->isMinimized());
        }
    }

    // A hidden window is not brought up just to be minimised.
    form->TrayAvailable = [] { return false; };
    form->hide();
    hideItem->trigger();
    EXPECT_TRUE(form->isHidden());
}

TEST_F(Shell, WithoutNotificationAreaTheOperatorsNameOffersTheTrayItems) {
    // Set before the window is shown, so that the operator's name is prepared for use as a menu
    // button.
    form->TrayAvailable = [] { return false; };
    // With the animation off a menu is fully open as soon as it is asked for, and the checks right
    // after a key or click can rely on that.
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->SignedIn();
    QMenu* nameMenu = Menu(u"NameMenu"_s);
    QAction* exitItem = Action(u"Exit1"_s);

    // The tray menu's own actions: one state and one handler.
    const QList<QAction*> offered = nameMenu->actions();
    for (QAction* item : {Action(u"SoundOff1"_s), Menu(u"ReminderMenu"_s)->menuAction(),
                          Action(u"DesktopNotices1"_s), exitItem}) {
        // Both menus hold the same action objects, not copies, so a check mark or a trigger in one
        // is that of the other.
        EXPECT_TRUE(offered.contains(item)) << ItemCaption(item).toStdString();
        EXPECT_TRUE(Menu(u"PopupMenu1"_s)->actions().contains(item))
            << ItemCaption(item).toStdString();
    }

    // Tab reaches the name.
    for (int presses = 0; presses < 100 && QApplication::focusWidget() !=
                                               DesignControl<QLabel>(form.get(), u"Label20"_s);
         ++presses)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(),
                        Qt::Key_Tab);
    // The loop gives up after 100 presses of Tab, so a name that can't be reached fails here
    // instead of looping on.
    ASSERT_EQ(QApplication::focusWidget(), DesignControl<QLabel>(form.get(), u"Label20"_s));

    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"Enter",
         [this] {
             QTest::keyClick(DesignControl<QLabel>(form.get(), u"Label20"_s), Qt::Key_Return);
         }},
        {"Space",
         [this] {
             QTest::keyClick(DesignControl<QLabel>(form.get(), u"Label20"_s), Qt::Key_Space);
         }},
        {"menu key",
         [this] {
             // Sent as an event of its own with the Keyboard reason, which is what a press of the
             // menu key arrives as.
             QContextMenuEvent menuKey(
                 QContextMenuEvent::Keyboard, QPoint(2, 2),
                 DesignControl<QLabel>(form.get(), u"Label20"_s)->mapToGlobal(QPoint(2, 2)));
             QApplication::sendEvent(DesignControl<QLabel>(form.get(), u"Label20"_s), &menuKey);
         }},
        {"click",
         [this] {
             QTest::mouseClick(DesignControl<QLabel>(form.get(), u"Label20"_s), Qt::LeftButton);
         }},
    };
    for (const auto& [label, open] : ways) {
        SCOPED_TRACE(label);
        open();
        EXPECT_TRUE(nameMenu->isVisible());
        // Closed each time, so the next way has to open the menu itself.
        nameMenu->close();
    }

    // "Без звука" chosen on the name shows checked in the tray menu, and back.
    QTest::mouseClick(DesignControl<QLabel>(form.get(), u"Label20"_s), Qt::LeftButton);
    QTest::keyClick(nameMenu, Qt::Key_Down);
    // Fatal, because the Return that follows triggers whatever item is active, and that could be
    // the exit.
    ASSERT_EQ(nameMenu->activeAction(), Action(u"SoundOff1"_s));
    QTest::keyClick(nameMenu, Qt::Key_Return);
    EXPECT_FALSE(nameMenu->isVisible());
    // Looks the item up by its caption in the tray menu, so the check goes by what that menu
    // offers and not by the action's name.
    const auto trayItem = [this](const QString& caption) {
        for (QAction* item : Menu(u"PopupMenu1"_s)->actions()) {
            if (ItemCaption(item) == caption)
                return item;
        }
        return static_cast<QAction*>(nullptr);
    };
    ASSERT_NE(trayItem(u"Без звука"_s), nullptr);
    EXPECT_TRUE(trayItem(u"Без звука"_s)->isChecked());
    // Switched back from the tray's side, which shows that the shared state works in both
    // directions.
    trayItem(u"Без звука"_s)->trigger();
    EXPECT_FALSE(Action(u"SoundOff1"_s)->isChecked());

    // The shortcuts window says where they are.
    bool listed = false;
    for (const ShortcutHelp& help : ConsoleShortcuts())
        listed = listed ||
                 (help.keys.contains(u"Имя оператора"_s) && help.action.contains(u"«Выход»"_s));
    EXPECT_TRUE(listed);

    // "Выход" on the name takes the way out of the tray's: the window goes, the next tick ends.
    QTest::mouseClick(DesignControl<QLabel>(form.get(), u"Label20"_s), Qt::LeftButton);
    // Chosen directly, so the test doesn't depend on how many items lie above it.
    nameMenu->setActiveAction(exitItem);
    QTest::keyClick(nameMenu, Qt::Key_Return);
    EXPECT_TRUE(form->ExitIsRequested());
    EXPECT_TRUE(form->QuitIsPending());
    // Without a tray the permitted close minimises the window; the pending quit then waits for the
    // timer that sign-in started.
    EXPECT_TRUE(form->isMinimized());
    EXPECT_FALSE(endedWith) << "the process ends at the tick, not at the click";
    EXPECT_EQ(WaitForEnd(), 0);
    EXPECT_FALSE(form->UpdateTimerActive());
}

TEST_F(Shell, WithANotificationAreaTheOperatorsNameStaysAName) {
    form->TrayAvailable = [] { return true; };
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The counterpart of the test without a tray: the name takes no focus and has no cursor of its
    // own, and neither a click nor Return opens a menu.
    EXPECT_EQ(DesignControl<QLabel>(form.get(), u"Label20"_s)->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(DesignControl<QLabel>(form.get(), u"Label20"_s)->testAttribute(Qt::WA_SetCursor));
    QTest::mouseClick(DesignControl<QLabel>(form.get(), u"Label20"_s), Qt::LeftButton);
    QTest::keyClick(DesignControl<QLabel>(form.get(), u"Label20"_s), Qt::Key_Return);
    EXPECT_FALSE(Menu(u"NameMenu"_s)->isVisible());
    EXPECT_FALSE(Menu(u"PopupMenu1"_s)->isVisible());
}

TEST_F(Shell, ServiceMessageIsAPlainTextBoxWithTheProgramTitle) {
    // Optional, so that a box that never came up can be told from one with empty or false values:
    // the comparisons below then fail.
    std::optional<QString> title;
    std::optional<QString> text;
    std::optional<Qt::TextFormat> format;
    std::optional<bool> onlyOk;
    std::optional<QPoint> offCentre;
    // Queued before the call, since ShowServiceMessage doesn't return while its box is open; the
    // timer fires in the box's own event loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        onlyOk = box->buttons().size() == 1 && box->button(QMessageBox::Ok);
        offCentre = box->frameGeometry().center() - box->screen()->geometry().center();
        // Closes the box and so lets the call below return. It has to come after the values have
        // been read.
        box->accept();
    });
    ShowServiceMessage(nullptr, u"<b>Отсутствует связь с сервером</b>\n\r"_s);
    EXPECT_EQ(title, u"Ульмора"_s);
    EXPECT_EQ(text, u"<b>Отсутствует связь с сервером</b>\n\r"_s);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(onlyOk, true);
    ASSERT_TRUE(offCentre);
    // Halving odd sizes can shift a centre by a pixel in each direction, which makes 2 in all.
    EXPECT_LE(offCentre->manhattanLength(), 2);

    // With the hook set the message goes to it and no box waits for a click.
    QStringList seen;
    ServiceMessageHook = [&](const QString& message) { seen << message; };
    ShowServiceMessage(form.get(), u"Пользователь не найден!"_s);
    // The hook is global and refers to a local list, so it is cleared before that list goes out of
    // scope.
    ServiceMessageHook = nullptr;
    EXPECT_EQ(seen, QStringList({u"Пользователь не найден!"_s}));
}

TEST_F(Shell, APanelIsPaintedInTheColourItIsGivenAndKeepsItsTag) {
    QFrame panel;
    panel.resize(20, 10);
    // A widget that was given no tag reads as 0, the same value that stands for no tag elsewhere.
    EXPECT_EQ(Tag(&panel), 0);
    SetTag(&panel, 4711);
    EXPECT_EQ(Tag(&panel), 4711);
    // Two colours in turn, so the second has to replace the first; the pixel read is the middle of
    // the 20 x 10 panel.
    for (const QColor colour : {QColor(Qt::darkCyan), QColor(Qt::yellow)}) {
        SetPanelColour(&panel, colour);
        EXPECT_EQ(panel.grab().toImage().pixelColor(10, 5), colour) << colour.name().toStdString();
    }
}

} // namespace

TEST_F(Shell, FilterMenusUnrollWhileTheOtherMenusOpenPlainly) {
    form->show();
    // Turned off for the whole program first, so that the check after each menu can tell whether
    // the filter's own use of the effect was undone.
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
    const std::vector<std::pair<ClickableLabel*, QMenu*>> filters = {
        {form->findChild<VisitorsPage*>()->Label25, form->findChild<VisitorsPage*>()->AllUsers},
        {form->findChild<VisitorsPage*>()->Label26, form->findChild<VisitorsPage*>()->UsersSites},
        {form->findChild<OperatorsPage*>()->Label28, form->findChild<OperatorsPage*>()->OpsSites},
        {form->findChild<OperatorsPage*>()->Label35,
         form->findChild<OperatorsPage*>()->Departments},
    };
    for (const auto& [label, menu] : filters) {
        // Gives each menu something to show, whatever the session has filled it with.
        AddMenuItem(menu, u"item"_s, {});
        Q_EMIT label->clicked();
        EXPECT_TRUE(menu->isVisible()) << label->objectName().toStdString();
        menu->close();
        // The effect is on only while a filter menu pops up.
        EXPECT_FALSE(QApplication::isEffectEnabled(Qt::UI_AnimateMenu));
    }
}

TEST_F(Shell, TheOperatorsPictureIsCroppedFromTheTopLeftNotScaled) {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The painter is a temporary and ends with this statement, so the drawing is finished before
    // the image is saved.
    QPainter(&image).fillRect(0, 0, 32, 32, Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 100);
    RecordingServer server;
    // The reply is set before the picture is asked for, since the request goes out with the next
    // call.
    server.SetReply({200, "image/jpeg", buffer.data().toStdString(), {}});

    form->ShowSignedInOperator(u"Анна"_s, u"big.jpg"_s, {});
    // The picture arrives through the event loop, so the test runs the loop until the label has
    // one.
    ASSERT_TRUE(ProcessUntil(
        [this] { return !DesignControl<QLabel>(form.get(), u"Image8"_s)->pixmap().isNull(); }));
    ASSERT_EQ(DesignControl<QLabel>(form.get(), u"Image8"_s)->size(), QSize(32, 32));
    QImage shown(DesignControl<QLabel>(form.get(), u"Image8"_s)->size(), QImage::Format_RGB32);
    shown.fill(Qt::black);
    DesignControl<QLabel>(form.get(), u"Image8"_s)->render(&shown);
    // Only the red top-left quarter of the 64 x 64 picture fits the 32 x 32 box.
    for (const QPoint at : {QPoint(1, 1), QPoint(30, 30), QPoint(1, 30), QPoint(30, 1)}) {
        // Scaled down to 32 x 32, the red would end at pixel 16 and the points at 30 would be
        // blue. All four corners being red shows that the picture was cropped.
        const QColor colour = shown.pixelColor(at);
        // JPEG changes colours slightly even at quality 100, so the limits leave a margin instead
        // of asking for pure red.
        EXPECT_GT(colour.red(), 200) << at.x() << "," << at.y();
        EXPECT_LT(colour.blue(), 60) << at.x() << "," << at.y();
    }
}

TEST_F(Shell, TheTypingLineEndsInAnEllipsisWhereItIsCut) {
    // The text is 420 characters long and ends in a space, so the uncut line wouldn't pass the
    // check for a closing ellipsis.
    const QString line = u"Посетитель печатает… "_s.repeated(20);
    auto* chat = form->findChild<ChatPanel*>();
    ASSERT_NE(chat, nullptr);
    auto* typingLine = DesignControl<QLabel>(form.get(), u"Label33"_s);
    ASSERT_NE(typingLine, nullptr);
    chat->SetTypingLine(line);
    EXPECT_EQ(chat->TypingLine(), line);
    EXPECT_TRUE(typingLine->text().endsWith(u"…"_s));
    EXPECT_LT(typingLine->text().size(), line.size());
    // The tooltip is HTML, so it is read through a document that turns it back into plain text,
    // and that must be the full line.
    QTextDocument tip;
    tip.setHtml(typingLine->toolTip());
    EXPECT_EQ(tip.toPlainText(), line);
    // A line that fits is shown as it is, and it replaces the cut one.
    chat->SetTypingLine(u"коротко"_s);
    EXPECT_EQ(typingLine->text(), u"коротко"_s);
}
