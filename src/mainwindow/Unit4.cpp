/*
 * Builds the operator's console window, joins its pages to one another by signals, and decides
 * when the window shows, hides or lets the program go. The constructor loads the form, copies its
 * control pointers, makes the pages and runs FormCreate, which ends by starting the sign-in. Pages
 * must exist before the desktop's attention is set up, because that reads the chat tab's dialog
 * model and the cycle's clock. Two flags, ExitRequested and QuitPending, carry a wish to leave
 * from the handlers to the close handling and to outside readers. Closing is handled by hiding or
 * minimising, with Qt's own close refused.
 */
#include "mainwindow/Unit4.h"

#include "chat/ChatTab.h"
#include "chat/OpenDialogs.h"
#include "chat/Unit5.h"
#include "mainwindow/DesktopAttention.h"
#include "mainwindow/UpdateCycle.h"
#include "pages/OperatorsPage.h"
#include "pages/PictureService.h"
#include "pages/SitesPage.h"
#include "pages/VisitorRowsView.h"
#include "pages/VisitorsPage.h"
#include "platform/Autostart.h"
#include "service/MessageBlocks.h"
#include "widgets/SvgPictures.h"
#include "widgets/UiHelpers.h"

#include "ui_Unit4.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// What the tray and the desktop's attention are fed from the chat tab: its counts, and the
// dialogs that wait for the operator as its list holds them.
AttentionFeed FeedOf(const OpenDialogs& dialogs) {
    // The functions below keep a reference to the model and ask it on each call, so the feed gives
    // current counts and not a snapshot. The model must therefore outlive the feed.
    AttentionFeed feed;
    feed.unreadDialogs = [&dialogs](bool shownIsRead) {
        return dialogs.UnreadDialogs(shownIsRead);
    };
    feed.waitingRequests = [&dialogs] { return dialogs.WaitingRequests(); };
    feed.waitingRequestIds = [&dialogs] { return dialogs.WaitingRequestIds(); };
    // A row waits for the operator if it was not opened yet (a request) or its counter has text.
    // An opened row with counter "2" is taken as a dialog, an opened row with an empty counter is
    // passed over, and an unopened row is taken whatever its counter says.
    feed.awaitingDialogs = [&dialogs] {
        QList<AwaitingDialog> awaiting;
        for (int row = 0; row < dialogs.rowCount(); ++row) {
            const int32_t id = dialogs.VisitorAt(row);
            // The lookup can give null, and such a row is skipped below before the entry is read.
            const TUserDialogEntry* entry = dialogs.EntryOf(id);
            const bool request = !dialogs.OpenedAt(row);
            if (!entry || (!request && dialogs.CounterAt(row).isEmpty()))
                continue;
            // A request is quoted by the first of these lines, an opened dialog by the last. With
            // no lines the quote stays empty, but the row is still reported.
            const QStringList lines = chat::VisitorFirstLines(entry->innerHTML);
            QString quote;
            if (!lines.isEmpty())
                quote = request ? lines.first() : lines.last();
            // The last field joins time and counter, so it differs as soon as either does: a time
            // text of 12:30 and a counter of 2 give "12:30|2", and a third message makes it
            // "12:30|3".
            awaiting.append({id, entry->name.text(), quote, request,
                             entry->msgtime.text() + u'|' + entry->newmsgcnt.text()});
        }
        return awaiting;
    };
    return feed;
}

} // namespace

// These rows are text only and bind nothing. MakeShortcuts binds Ctrl+Tab, Ctrl+Shift+Tab, Alt+1
// to Alt+3 and F1, so a key changed there must be changed here as well. The order here is the
// order of the rows in the shortcuts window.
QList<ShortcutHelp> ConsoleShortcuts() {
    return {
        {u"Ctrl+Tab"_s, u"Следующий диалог"_s},
        {u"Ctrl+Shift+Tab"_s, u"Предыдущий диалог"_s},
        {u"Alt+1"_s, u"Сайты"_s},
        {u"Alt+2"_s, u"Операторы"_s},
        {u"Alt+3"_s, u"Посетители"_s},
        {u"Ctrl+Enter"_s, u"Отправить сообщение"_s},
        {u"Enter"_s, u"Новая строка в сообщении"_s},
        {u"Ctrl+F"_s, u"Найти в переписке"_s},
        {u"Enter, Shift+Enter, Esc в поиске"_s,
         u"Следующее совпадение, предыдущее, закрыть поиск"_s},
        {u"Ctrl+C в переписке"_s, u"Копировать выделенный текст"_s},
        {u"/ в начале сообщения"_s,
         u"Список быстрых фраз: стрелки — выбор, Enter или Tab — вставить, "
         "Esc — закрыть"_s},
        {u"Клавиша меню в сообщении"_s,
         u"Исправления слова, «Добавить в словарь», «Проверять орфографию»"_s},
        {u"Tab, стрелки"_s, u"Переход между элементами"_s},
        {u"Enter, пробел"_s, u"Нажать выбранный элемент"_s},
        {u"Esc"_s, u"Закрыть выбор оператора или карточку посетителя"_s},
        {u"Имя оператора: щелчок, Enter, пробел, клавиша меню"_s,
         u"Без области уведомлений: «Без звука», напоминание о запросе, "
         "«Уведомления рабочего стола», «Выход»"_s},
        {u"F1"_s, u"Этот список"_s},
    };
}

// The four replaceable functions get their defaults before the body runs. A replacement can only
// be set once the constructor has returned, so whatever the creation sequence calls still uses the
// defaults.
TForm4::TForm4(Session& session, std::function<void()> startSignInTimer, QWidget* parent)
    : QWidget(parent)
    , EndProcess([](int code) { QCoreApplication::exit(code); })
    , TrayAvailable([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
    , RaiseNotice([this](const QString& text) { Q_EMIT noticeRaised(text); })
    , HideNotice([this] { Q_EMIT noticeHidden(); })
    , session(session)
    , ui(std::make_unique<Ui::TForm4>()) {
    InitConsoleResources();
    // Before the controls are made, so that every control without a font of its own takes it.
    setFont(PixelFont(u"Tahoma"_s, 11));
    ui->setupUi(this);
    DrawLayoutPictures(this);
    // Close box and maximise only: the window has no minimise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The order matters from here: MakePages hands on the TabSheet and panel pointers copied by
    // TakeControls, and the first connection below needs Cycle, which MakePages makes.
    TakeControls();
    ApplyLook();
    MakePages(session);
    MakeShortcuts();
    NameControls();

    connect(Cycle, &UpdateCycle::due, this, &TForm4::UpdateTimerProc);
    connect(Label2, &ClickableLabel::clicked, this, &TForm4::Label2Click);
    connect(Label3, &ClickableLabel::clicked, this, &TForm4::Label3Click);
    connect(Label4, &ClickableLabel::clicked, this, &TForm4::Label4Click);
    connect(Label5, &ClickableLabel::clicked, this, &TForm4::Label5Click);
    connect(Label20, &ClickableLabel::clicked, this, &TForm4::Label20Click);
    // The menu key and the right button open it too.
    Label20->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Label20, &QWidget::customContextMenuRequested, this, &TForm4::Label20Click);
    // Lets eventFilter see resizes of the page control that did not start from the window itself.
    PageControl1->installEventFilter(this);

    FormCreate(startSignInTimer);
}

// The tray icon goes while the attention object still exists: as a child of this window, it is
// deleted only later, by the base class destructor.
TForm4::~TForm4() {
    FormDestroy();
}

// The pointers are borrowed. The controls belong to their Qt parents, so nothing here may delete
// them, and the pointers are null until setupUi has run and this method has copied them.
void TForm4::TakeControls() {
    Panel1 = ui->Panel1;
    Panel2 = ui->Panel2;
    Image8 = ui->Image8;
    Label20 = ui->Label20;
    Label21 = ui->Label21;
    Label2 = ui->Label2;
    Label3 = ui->Label3;
    Label4 = ui->Label4;
    Label5 = ui->Label5;
    PageControl1 = ui->PageControl1;
    TabSheet0 = ui->TabSheet0;
    TabSheet2 = ui->TabSheet2;
    TabSheet3 = ui->TabSheet3;
    TabSheet4 = ui->TabSheet4;
    // The page control's border and its column of one-pixel tabs: at the design size the pages
    // are 922 pixels wide, and no tab can be seen or used.
    PageControl1->setContentsMargins(4, 4, 7, 4);

    // This label is made in code and not in the form. It starts hidden, and FormResize gives it
    // its place.
    ConnectionLine = NewPlainLabel(Panel1);
    ConnectionLine->setObjectName(u"ConnectionLine"_s);
    ConnectionLine->setFont(PixelFont(u"Arial"_s, 13, true));
    SetFontColour(ConnectionLine, QColor(0xFF, 0xB3, 0x80));
    ConnectionLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ConnectionLine->hide();
}

void TForm4::MakePages(Session& session) {
    // Made first because the operators and visitors pages take a reference to it. Like the pages,
    // it has this window as its parent and is deleted with it.
    Pictures = new PictureService(this);
    Sites = new SitesPage(TabSheet0, session, this);
    Operators = new OperatorsPage(TabSheet2, session, *Pictures, this);
    // The icons and pictures are matched by position in the braces, so their order must stay as it
    // is; Image20 is left out on purpose of the sequence 17, 18, 19, 21.
    Visitors = new VisitorsPage(TabSheet3,
                                {SvgIconOf(ui->Image17), SvgIconOf(ui->Image18),
                                 SvgIconOf(ui->Image19), SvgIconOf(ui->Image21)},
                                {ui->InDialogPNG->pixmap(), ui->VisitorPNG->pixmap(),
                                 ui->DialogRequest->pixmap(), ui->MissedPNG->pixmap()},
                                *Pictures, this);
    connect(Visitors, &VisitorsPage::cardRequested, this, &TForm4::cardRequested);
    chatTab = new ChatTab(Panel2, TabSheet4, session, this);
    // Passes on the form's own text until ShowSignedInOperator sets the real name in both places.
    chatTab->SetOperatorName(Label20->text());
    Cycle = new UpdateCycle(this);

    // The site filters of the operators and visitors pages follow the sites page.
    connect(Sites, &SitesPage::siteAdded, Operators, &OperatorsPage::AddSiteItem);
    connect(Sites, &SitesPage::siteAdded, Visitors, &VisitorsPage::AddSiteItem);
    connect(Sites, &SitesPage::siteRemoved, Operators, &OperatorsPage::RemoveSiteItems);
    connect(Sites, &SitesPage::siteRemoved, Visitors, &VisitorsPage::RemoveSiteItems);

    // The lambda looks up HideNotice when the signal comes, so a function put in its place later
    // is the one called. Connecting straight to noticeHidden would bypass it.
    connect(chatTab, &ChatTab::noticeHidden, this, [this] { HideNotice(); });
    connect(chatTab, &ChatTab::chatPageWanted, this,
            [this] { PageControl1->setCurrentWidget(TabSheet4); });
    connect(chatTab, &ChatTab::visitorsPageWanted, this,
            [this] { PageControl1->setCurrentWidget(TabSheet3); });
}

// Fonts and colours of the frame's controls, set through fonts and palettes like those of the
// run-time panels and labels: a style sheet would undo colours that code sets later. Each page
// and the chat tab dress their own.
void TForm4::ApplyLook() {
    SetPanelColour(ui->Panel1, QColor(0x4D, 0x64, 0x74));
    ui->Label20->setFont(PixelFont(u"Arial"_s, 14));
    ui->Label21->setFont(PixelFont(u"Arial"_s, 13, true));
    SetFontColour(ui->Label21, QColor(0x00, 0xBB, 0x2F));
    for (QLabel* navigation : {ui->Label2, ui->Label3, ui->Label4, ui->Label5}) {
        // The font is set before adjustSize, which measures the text with it; the other way round
        // the label would keep a width fit for the old font.
        navigation->setFont(PixelFont(u"Arial"_s, 13));
        SetFontColour(navigation, QColor(0x59, 0x5D, 0x6E));
        // As wide as their text.
        navigation->adjustSize();
    }
    ui->Label1->setFont(PixelFont(u"Arial"_s, 14));
    SetFontColour(ui->Label1, QColor(0x59, 0x5D, 0x6E));
    SetPanelColour(ui->Label1, palette().color(QPalette::Button));
}

void TForm4::MakeShortcuts() {
    // Makes one shortcut that fires for any of the given keys, whichever control of this window
    // has the focus. The window owns it.
    const auto shortcut = [this](const QList<QKeySequence>& keys, auto action) {
        auto* made = new QShortcut(this);
        made->setKeys(keys);
        made->setContext(Qt::WindowShortcut);
        connect(made, &QShortcut::activated, this, action);
    };
    shortcut({QKeySequence(Qt::CTRL | Qt::Key_Tab)},
             [this] { chatTab->SelectNeighbourDialog(true); });
    // Shift+Tab comes as Backtab on most keyboards.
    shortcut({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)},
             [this] { chatTab->SelectNeighbourDialog(false); });
    // The navigation keys call the same handlers as clicks on the labels, so a change to a handler
    // covers both ways in.
    shortcut({QKeySequence(Qt::ALT | Qt::Key_1)}, [this] { Label2Click(); });
    shortcut({QKeySequence(Qt::ALT | Qt::Key_2)}, [this] { Label3Click(); });
    shortcut({QKeySequence(Qt::ALT | Qt::Key_3)}, [this] { Label4Click(); });
    shortcut({QKeySequence(Qt::Key_F1)}, [this] { ShowShortcuts(); });
}

void TForm4::NameControls() {
    Label2->setAccessibleName(u"Главная"_s);
    Label3->setAccessibleName(u"Операторы"_s);
    Label4->setAccessibleName(u"Посетители"_s);
    Label5->setAccessibleName(u"Выход"_s);
    // The picture and the left column have no text that a screen reader could speak, so these
    // names are all it has for them.
    Image8->setAccessibleName(u"Фото оператора"_s);
    Panel2->setAccessibleName(u"Навигация и диалоги"_s);
}

// Each run sets focus, cursor, role and description for the present state and undoes the other
// one, so it can run at every showing. If the notification area was there at the first showing and
// is gone at the second, the name turns into a menu button then.
void TForm4::OfferTrayItemsInWindow() {
    const bool offered = !TrayAvailable();
    Label20->setFocusPolicy(offered ? Qt::TabFocus : Qt::NoFocus);
    if (offered)
        Label20->setCursor(Qt::PointingHandCursor);
    else
        Label20->unsetCursor();
    ExposeAsPressable(Label20, offered ? QAccessible::ButtonMenu : QAccessible::StaticText);
    Label20->setAccessibleDescription(
        offered ? u"Меню: без звука, напоминание, уведомления рабочего стола, выход"_s : QString());
}

// Built on the first call and kept: closing only hides the dialog, so the pointer stays valid and
// later calls show the same window again.
void TForm4::ShowShortcuts() {
    if (!ShortcutsWindow) {
        auto* window = new QDialog(this);
        window->setObjectName(u"ShortcutsWindow"_s);
        window->setWindowTitle(u"Клавиши"_s);
        window->setAccessibleName(u"Клавиши"_s);
        auto* rows = new QFormLayout;
        for (const ShortcutHelp& help : ConsoleShortcuts()) {
            QLabel* keys = NewPlainLabel(window);
            keys->setText(help.keys);
            keys->setFont(PixelFont(u"Tahoma"_s, 11, true));
            QLabel* action = NewPlainLabel(window);
            action->setText(help.action);
            rows->addRow(keys, action);
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
        buttons->button(QDialogButtonBox::Close)->setText(u"Закрыть"_s);
        // The Close button has the reject role, so its click arrives as rejected.
        connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
        auto* column = new QVBoxLayout(window);
        column->addLayout(rows);
        column->addWidget(buttons);
        ShortcutsWindow = window;
    }
    ShortcutsWindow->show();
    ShortcutsWindow->raise();
    ShortcutsWindow->activateWindow();
}

void TForm4::FormCreate(const std::function<void()>& startSignInTimer) {
    platform::WriteAutostartEntry(QCoreApplication::applicationFilePath(), ApplicationTitle);

    // Called by hand because Qt holds back resize events for a window that is not shown yet.
    FormResize();
    PageControl1->setCurrentWidget(TabSheet3);

    Operators->ClearUpdate();
    QuitPending = false;

    // The drawing the installed icons are made from, sharp at every size the desktop asks for.
    QApplication::setWindowIcon(QIcon(u":/pictures/app-icon.svg"_s));

    // The display name, not the application name: settings and data paths stay where they are.
    QGuiApplication::setApplicationDisplayName(ApplicationTitle);

    // The screen's own origin is added so that the window lands on its screen when there are
    // several. On a screen 1920 wide that starts at x 1920, a window 1120 wide goes to 1920 +
    // (1920 - 1120) / 2 = 2320.
    const QRect screenArea = screen()->geometry();
    move(screenArea.x() + (screenArea.width() - width()) / 2,
         screenArea.y() + (screenArea.height() - height()) / 2);

    ExitRequested = false;

    MakeAttention();

    hide();

    chatTab->WriteChatPage();

    // Calling an empty std::function would throw, and the parameter is empty by default.
    if (startSignInTimer)
        startSignInTimer();
}

void TForm4::FormDestroy() {
    RemoveTrayIcon();
}

void TForm4::FormShow() {
    raise();
    activateWindow();
}

// The connection line takes what is left between x 640 and a 12 pixel gap at the right: 348 pixels
// in a window 1000 wide, and 0 rather than a negative width in one of 600. It is checked for null
// as it is made after the form's controls.
void TForm4::FormResize() {
    // Offset -3 plus the margin of 4 set in TakeControls puts the page's content 1 pixel inside
    // the parent's corner. The two numbers belong together.
    PageControl1->setGeometry(-3, -3, width() - Panel2->width(), height() - Panel1->height());
    // Right of the logo, to the window's right edge.
    const int lineLeft = 640;
    if (ConnectionLine)
        ConnectionLine->setGeometry(lineLeft, 0, qMax(0, width() - lineLeft - 12),
                                    Panel1->height());
}

void TForm4::PageControl1Resize() {
    FormResize();
}

void TForm4::MakeAttention() {
    // Needs chatTab and Cycle, so MakePages must have run. The clock is passed as a function and
    // asked anew at each use.
    attention = new DesktopAttention(
        *this, FeedOf(*chatTab->Model()), [this] { return Cycle->Now(); }, this);

    connect(attention, &DesktopAttention::titleChanged, this, &QWidget::setWindowTitle);
    connect(attention, &DesktopAttention::showWanted, this, &TForm4::ShowForm4Click);
    connect(attention, &DesktopAttention::hideWanted, this, &TForm4::PutAway);
    connect(attention, &DesktopAttention::replyWanted, this, &TForm4::ShowForReply);
    connect(attention, &DesktopAttention::exitWanted, this, &TForm4::Exit1Click);
    // Goes through RaiseNotice and not straight to the signal, so that a replaced function is
    // honoured.
    connect(attention, &DesktopAttention::noticeRaised, this,
            [this](const QString& text) { RaiseNotice(text); });
    connect(attention, &DesktopAttention::noticeRung, this, &TForm4::noticeRung);
    connect(attention, &DesktopAttention::soundOffToggled, this, &TForm4::soundOffToggled);

    // The chat tab's side: its notices, its counts, the dialog a notification opens.
    connect(Visitors, &VisitorsPage::noticeRaised, attention, &DesktopAttention::Notify);
    connect(chatTab, &ChatTab::noticeRaised, attention, &DesktopAttention::Notify);
    // The same signal also calls HideNotice, connected in MakePages: one puts the notice away, the
    // other tells the attention object.
    connect(chatTab, &ChatTab::noticeHidden, attention, &DesktopAttention::NoticeHidden);
    connect(chatTab, &ChatTab::attentionChanged, attention, &DesktopAttention::CountsChanged);
    connect(attention, &DesktopAttention::dialogWanted, chatTab, &ChatTab::SelectDialogOf);
    // Whether the dialog on the chat tab is being read depends on the page shown.
    connect(PageControl1, &QStackedWidget::currentChanged, this, &TForm4::ShowReading);
    // No change signal has come yet, so the counts are taken once by hand, after the connections
    // above are in place to carry the result.
    attention->CountsChanged();
}

// Both conditions must hold: the chat page in an inactive window is not being read, nor is it when
// another page is in front. The null check covers activation changes that arrive before
// MakeAttention.
void TForm4::ShowReading() {
    if (attention)
        attention->SetReading(isActiveWindow() && PageControl1->currentWidget() == TabSheet4);
}

void TForm4::ShowForm4Click() {
    // Clears only the minimised bit, so a maximised window comes back maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    // Called here as well because show() on a window already visible sends no show event, and the
    // window would stay behind others.
    FormShow();
}

// The flag is set before close(), which runs closeEvent at once and lets the window be put away
// only when it finds the flag set.
void TForm4::RequestExit() {
    ExitRequested = true;
    RemoveTrayIcon();
    close();
    EndProcess(0);
}

void TForm4::SignedIn() {
    show();
    // A close attempt made before the sign-in leaves this flag set, even if the window was not put
    // away; it must not carry over into the new session.
    QuitPending = false;
    StartUpdateTimer();
}

void TForm4::TakeStartedDialog(const TUserDialogEntry& dialog) {
    chatTab->TakeStartedDialog(dialog);
}

void TForm4::SetSoundOff(bool on) {
    attention->SetSoundOff(on);
}

// Unlike RequestExit, this leaves the tray icon alone and does not end the process; it only
// records the wish and puts the window away.
void TForm4::Exit1Click() {
    ExitRequested = true;
    close();
}

bool TForm4::FormClose() {
    // Recorded before the test, so it is set by a refused close too. Without ExitRequested the
    // window stays as it is.
    QuitPending = true;
    if (!ExitRequested)
        return false;
    PutAway();
    return true;
}

void TForm4::Label2Click() {
    PageControl1->setCurrentWidget(TabSheet0);
}

void TForm4::Label3Click() {
    PageControl1->setCurrentWidget(TabSheet2);
}

void TForm4::Label4Click() {
    PageControl1->setCurrentWidget(TabSheet3);
}

// Reached by a click and by the context menu signal, whose position is not used. The notification
// area is asked about again here, since it may have changed after the window was last shown.
void TForm4::Label20Click() {
    if (TrayAvailable())
        return;
    // The label's lower left corner in screen coordinates, so the menu opens under the name.
    attention->PopupNameMenu(Label20->mapToGlobal(QPoint(0, Label20->height())));
}

void TForm4::ShowForReply() {
    // The window comes up first, since keyboard focus takes effect only in an active window. The
    // page is set last and so decides what is shown.
    ShowForm4Click();
    chatTab->FocusDialogList();
    PageControl1->setCurrentWidget(TabSheet3);
}

void TForm4::Label5Click() {
    // The cycle is stopped and the window hidden before signedOut goes out, so its receivers find
    // the session's work already at rest.
    LeaveSignedIn();
    Q_EMIT signedOut();
}

void TForm4::LeaveSignedIn() {
    StopUpdateTimer();
    // A plain hide and not PutAway: after a sign-out the window should not stay on the taskbar,
    // even without a notification area.
    hide();
    // The requests on the list are nobody's to answer here any more.
    attention->SetSignedIn(false);
}

void TForm4::menu1OnDrawItem(QPainter* canvas, const QRect& rect, const QString& caption,
                             bool selected) {
    PaintOwnerDrawnItem(canvas, rect, caption, selected);
}

void TForm4::RemoveTrayIcon() {
    if (attention)
        attention->RemoveTrayIcon();
}

void TForm4::PutAway() {
    // Without this return, showMinimized would bring a hidden window back onto the taskbar.
    if (isHidden())
        return;
    // Where no notification-area icon can bring a hidden window back, it stays on the taskbar.
    if (TrayAvailable())
        hide();
    else
        showMinimized();
}

// The counterpart of LeaveSignedIn: it starts the cycle again and turns the attention's signed-in
// state back on.
void TForm4::StartUpdateTimer() {
    Cycle->Start();
    if (attention)
        attention->SetSignedIn(true);
}

void TForm4::StopUpdateTimer() {
    Cycle->Stop();
}

bool TForm4::UpdateTimerActive() const {
    return Cycle->Active();
}

void TForm4::DownloadJPG(const QString& url, QLabel* im) {
    Pictures->DownloadJPG(url, im);
}

void TForm4::InsertSiteToScrollBox(int id, const QString& domain) {
    Sites->InsertSiteToScrollBox(id, domain);
}

void TForm4::ShowSignedInOperator(const QString& name, const QString& jpgname,
                                  const TSitesArray& sites) {
    // With no picture name nothing is fetched, and Image8 is left as it is.
    if (!jpgname.isEmpty())
        DownloadJPG(jpgname, Image8);
    Label20->setText(name);
    chatTab->SetOperatorName(name);

    // Both filters listen to the sites page's siteAdded signal, so they are cleared before the
    // sites are put in and finished only after the last one.
    Operators->ClearFilterMenus();
    Visitors->ClearFilterMenus();
    Sites->ClearSitePanels();
    // An id that does not read as a number becomes 0.
    for (const TSite& site : sites)
        InsertSiteToScrollBox(site.id.toInt(), site.site);
    Operators->EndFilterMenus();
    Visitors->EndFilterMenus();
}

void TForm4::AttachPicker(TForm5* picker) {
    // The function holds this window, so the picker must not call it after the window is gone.
    picker->DownloadJPG = [this](const QString& jpgname, QLabel* im) { DownloadJPG(jpgname, im); };
    // The operators are copied each time the function is called, so the picker gets the list as it
    // stands then. The last field of each record is left empty.
    chatTab->AttachPicker(picker, [this] {
        TOperators1 operators1;
        operators1.reserve(Operators->OpsList().size());
        for (const TOperator& op : Operators->OpsList())
            operators1.append(TOperator1{op.id, op.name, op.status, op.jpgname, QString()});
        return operators1;
    });
}

void TForm4::closeEvent(QCloseEvent* event) {
    // The result is not needed here: FormClose has already put the window away if it may go, and
    // the event is refused either way.
    FormClose();
    // The window puts itself away when it may go; Qt's own close would end the program as soon
    // as no window is left visible, before the update cycle's way out.
    event->ignore();
}

void TForm4::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The dialog on the chat tab counts as read only while the window is active.
    if (event->type() == QEvent::ActivationChange)
        ShowReading();
}

void TForm4::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A notification area can come or go with the desktop's panel between two showings.
    OfferTrayItemsInWindow();
    // Spontaneous show events come from the window system, for example on restoring from the
    // taskbar; only a show made by the program brings the window to the front.
    if (!event->spontaneous())
        FormShow();
}

void TForm4::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

// FormResize itself resizes the control and so comes back here once; the second call sets the same
// geometry, which sends no further event, and the chain ends. The event is passed on, so the
// control still handles its resize.
bool TForm4::eventFilter(QObject* watched, QEvent* event) {
    if (watched == PageControl1 && event->type() == QEvent::Resize)
        PageControl1Resize();
    return QWidget::eventFilter(watched, event);
}
