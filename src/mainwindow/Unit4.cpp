#include "mainwindow/Unit4.h"

#include "chat/ChatPage.h"
#include "chat/ChatPanel.h"
#include "mainwindow/Attention.h"
#include "mainwindow/DialogList.h"
#include "mainwindow/UpdateCycle.h"
#include "pages/OperatorsPage.h"
#include "pages/PictureService.h"
#include "pages/SitesPage.h"
#include "pages/VisitorRowsView.h"
#include "pages/VisitorsPage.h"
#include "platform/Autostart.h"
#include "widgets/UiHelpers.h"

#include "ui_Unit4.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

using namespace Qt::StringLiterals;

bool HideLeavesWayBack(bool trayAvailable) {
    return trayAvailable;
}

int TrayMessageOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return 513;
    case QSystemTrayIcon::Context:
        return 516;
    case QSystemTrayIcon::DoubleClick:
        return 515;
    case QSystemTrayIcon::MiddleClick:
        return 519;
    case QSystemTrayIcon::Unknown:
        break;
    }
    return 0;
}

TForm4::TForm4(Session& session, std::function<void()> startSignInTimer, QWidget* parent)
    : QWidget(parent)
    , EndProcess([](int code) { QCoreApplication::exit(code); })
    , TrayAvailable([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
    , session(session)
    , ui(std::make_unique<Ui::TForm4>()) {
    InitConsoleResources();
    // Before the controls are made, so that every control without a font of its own takes it.
    setFont(PixelFont(u"Tahoma"_s, 11));
    ui->setupUi(this);
    // Close box and maximise only: the window has no minimise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    TakeControls();
    ApplyLook();
    MakeMenus();
    MakePages(session);

    connect(Cycle->UpdateTimer, &QTimer::timeout, this, &TForm4::UpdateTimerProc);
    connect(Label2, &ClickableLabel::clicked, this, &TForm4::Label2Click);
    connect(Label3, &ClickableLabel::clicked, this, &TForm4::Label3Click);
    connect(Label4, &ClickableLabel::clicked, this, &TForm4::Label4Click);
    connect(Label5, &ClickableLabel::clicked, this, &TForm4::Label5Click);
    PageControl1->installEventFilter(this);

    FormCreate(startSignInTimer);
}

TForm4::~TForm4() {
    FormDestroy();
}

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
    InDialogPNG = ui->InDialogPNG;
    VisitorPNG = ui->VisitorPNG;
    DialogRequest = ui->DialogRequest;
    MissedPNG = ui->MissedPNG;
    Image17 = ui->Image17;
    Image18 = ui->Image18;
    Image19 = ui->Image19;
    Image20 = ui->Image20;
    Image21 = ui->Image21;
    PageControl1 = ui->PageControl1;
    TabSheet0 = ui->TabSheet0;
    TabSheet1 = ui->TabSheet1;
    TabSheet2 = ui->TabSheet2;
    TabSheet3 = ui->TabSheet3;
    TabSheet4 = ui->TabSheet4;
    // The page control's border and its column of one-pixel tabs: at the design size the pages
    // are 922 pixels wide, and no tab can be seen or used.
    PageControl1->setContentsMargins(4, 4, 7, 4);

    ConnectionLine = NewPlainLabel(Panel1);
    ConnectionLine->setObjectName(u"ConnectionLine"_s);
    ConnectionLine->setFont(PixelFont(u"Arial"_s, 13, true));
    SetFontColour(ConnectionLine, QColor(0xFF, 0xB3, 0x80));
    ConnectionLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ConnectionLine->hide();
}

void TForm4::MakePages(Session& session) {
    Pictures = new PictureService(this);
    Sites = new SitesPage(TabSheet0, session, this);
    Operators = new OperatorsPage(TabSheet2, session, *Pictures, this);
    Visitors = new VisitorsPage(
        TabSheet3,
        {QIcon(Image17->pixmap()), QIcon(Image18->pixmap()), QIcon(Image19->pixmap()),
         QIcon(Image21->pixmap())},
        {InDialogPNG->pixmap(), VisitorPNG->pixmap(), DialogRequest->pixmap(), MissedPNG->pixmap()},
        *Pictures, this);
    Chat = new ChatPanel(TabSheet4, this);
    Card = new VisitorCardPanel(TabSheet4, this);
    Dialogs = new DialogList(Panel2, *Chat, *Card, this);
    Cycle = new UpdateCycle(this);

    connect(Visitors, &VisitorsPage::noticeRaised, this, &TForm4::Notify);

    // The site filters of the operators and visitors pages follow the sites page.
    connect(Sites, &SitesPage::siteAdded, Operators, &OperatorsPage::AddSiteItem);
    connect(Sites, &SitesPage::siteAdded, Visitors, &VisitorsPage::AddSiteItem);
    connect(Sites, &SitesPage::siteRemoved, Operators, &OperatorsPage::RemoveSiteItems);
    connect(Sites, &SitesPage::siteRemoved, Visitors, &VisitorsPage::RemoveSiteItems);

    connect(Dialogs, &DialogList::noticeRaised, this, &TForm4::Notify);
    connect(Dialogs, &DialogList::noticeHidden, this, [this] {
        if (HideNotice)
            HideNotice();
    });
    connect(Dialogs, &DialogList::dialogShown, this,
            [this] { PageControl1->setCurrentWidget(TabSheet4); });
    connect(Dialogs, &DialogList::unreadChanged, this, &TForm4::ShowAttention);

    connect(Chat->Image2, &ClickableLabel::clicked, this, &TForm4::Image2Click);
    connect(Chat, &ChatPanel::sendRequested, this, &TForm4::Image2Click);
    connect(Chat->WebBrowser1, &chat::ChatPage::undeliveredMarkClicked, this,
            &TForm4::ResendUndelivered);
    connect(Chat->Image3, &ClickableLabel::clicked, this, &TForm4::Image3Click);
    connect(Chat->N1, &QAction::triggered, this, &TForm4::N1Click);
    connect(Chat->N2, &QAction::triggered, this, &TForm4::N2Click);
    connect(Dialogs, &DialogList::closeClicked, this, &TForm4::Label24Click);
    connect(Card->Label19, &ClickableLabel::clicked, this, &TForm4::Label19Click);
    connect(Card->Image7, &ClickableLabel::clicked, this, &TForm4::Label19Click);
    connect(Card->Button2, &QPushButton::clicked, this, &TForm4::Button2Click);
}

// Fonts and colours of the fixed controls, set through fonts and palettes like those of the
// run-time panels and labels: a style sheet would undo colours that code sets later.
void TForm4::ApplyLook() {
    const QColor white(0xFF, 0xFF, 0xFF);
    const QColor buttonFace = palette().color(QPalette::Button);
    const QColor buttonShadow = palette().color(QPalette::Dark);
    const auto text = [](std::initializer_list<QWidget*> controls, const QFont& font,
                         const QColor& colour = {}) {
        for (QWidget* control : controls) {
            control->setFont(font);
            if (colour.isValid())
                SetFontColour(control, colour);
        }
    };
    const auto background = [](std::initializer_list<QWidget*> panels, const QColor& colour) {
        for (QWidget* panel : panels)
            SetPanelColour(panel, colour);
    };
    const auto scrollBackground = [](QScrollArea* box, const QColor& colour) {
        SetPanelColour(box->viewport(), colour);
        SetPanelColour(box->widget(), colour);
    };

    background({ui->Panel1}, QColor(0x4D, 0x64, 0x74));
    text({ui->Label20}, PixelFont(u"Arial"_s, 14));
    text({ui->Label21}, PixelFont(u"Arial"_s, 13, true), QColor(0x00, 0xBB, 0x2F));
    text({ui->Label2, ui->Label3, ui->Label4, ui->Label5}, PixelFont(u"Arial"_s, 13),
         QColor(0x59, 0x5D, 0x6E));
    text({ui->Label1}, PixelFont(u"Arial"_s, 14), QColor(0x59, 0x5D, 0x6E));
    background({ui->Label1}, buttonFace);
    scrollBackground(ui->ScrollBox1, buttonFace);

    background({ui->Panel16, ui->Panel18, ui->Panel14}, white);
    text({ui->Label24}, PixelFont(u"Arial"_s, 14), QColor(0x51, 0x55, 0x67));
    background({ui->Label24}, white);
    background({ui->Panel19}, buttonFace);
    scrollBackground(ui->ScrollBox3, white);

    background({ui->Panel15}, white);
    // Their height is given as a 15-pixel character cell: 13-pixel characters.
    text({ui->Label27, ui->Label34}, PixelFont(u"Arial"_s, 13), QColor(0x8B, 0x8B, 0x8B));
    text({ui->Label28, ui->Label35}, PixelFont(u"Arial"_s, 13, true), QColor(0x4E, 0xA8, 0xDD));
    scrollBackground(ui->ScrollBox2, white);

    background({ui->Panel20, ui->Panel21}, white);
    text({ui->Label25, ui->Label26}, PixelFont(u"Arial"_s, 13), QColor(0x54, 0x57, 0x69));
    text({ui->Label29, ui->Label30, ui->Label31, ui->Label32}, PixelFont(u"Arial"_s, 13),
         QColor(0x44, 0x91, 0xC2));
    scrollBackground(ui->ScrollBox4, white);

    background({ui->Panel6}, QColor(0xE8, 0xE8, 0xE8));
    text({ui->Label6, ui->Label8, ui->Label22, ui->Label10, ui->Label12, ui->Label14, ui->Label16},
         PixelFont(u"Tahoma"_s, 11), buttonShadow);
    background({ui->Panel12, ui->Panel13}, palette().color(QPalette::Mid));
    background({ui->Panel22, ui->Panel9, ui->Panel8, ui->Panel10}, white);
    // A 15-pixel character cell, like the operators page's captions.
    text({ui->Label33}, PixelFont(u"Arial"_s, 13), buttonShadow);
    background({ui->Image3}, QColor(0xEE, 0xEE, 0xEE));
    background({ui->Image2}, QColor(0x3D, 0xC7, 0x6F));
    text({ui->Memo1}, PixelFont(u"Tahoma"_s, 15));

    // Captions are as wide as their text; the filter labels are sized again when they change.
    const std::initializer_list<QLabel*> captions = {
        ui->Label2,  ui->Label3,  ui->Label4,  ui->Label5,  ui->Label25, ui->Label26,
        ui->Label27, ui->Label28, ui->Label29, ui->Label30, ui->Label31, ui->Label32,
        ui->Label34, ui->Label35, ui->Label6,  ui->Label8,  ui->Label22, ui->Label10,
        ui->Label12, ui->Label14, ui->Label16, ui->Label18, ui->Label19};
    for (QLabel* caption : captions)
        caption->adjustSize();
}

void TForm4::MakeMenus() {
    const auto named = [](QObject* object, const QString& name) {
        object->setObjectName(name);
        return object;
    };

    PopupMenu1 = new QMenu(this);
    named(PopupMenu1, u"PopupMenu1"_s);
    ShowForm1 = AddMenuItem(PopupMenu1, u"Показать"_s, [this](QAction*) { ShowForm4Click(); });
    named(ShowForm1, u"ShowForm1"_s);
    HideForm1 = AddMenuItem(PopupMenu1, u"Скрыть"_s, [this](QAction*) { HideForm4Click(); });
    named(HideForm1, u"HideForm1"_s);
    SoundOff1 = AddMenuItem(PopupMenu1, u"Без звука"_s, nullptr);
    SoundOff1->setCheckable(true);
    named(SoundOff1, u"SoundOff1"_s);
    MakeAttentionMenu();
    N3 = PopupMenu1->addSeparator();
    named(N3, u"N3"_s);
    Exit1 = AddMenuItem(PopupMenu1, u"Выход"_s, [this](QAction*) { Exit1Click(); });
    named(Exit1, u"Exit1"_s);
}

void TForm4::FormCreate(const std::function<void()>& startSignInTimer) {
    platform::WriteAutostartEntry(QCoreApplication::applicationFilePath());

    FormResize();
    PageControl1->setCurrentWidget(TabSheet3);

    Operators->OpsUpdate.clear();
    QuitPending = false;

    programIcon = QIcon(Image20->pixmap());
    QApplication::setWindowIcon(programIcon);

    // The display name, not the application name: settings and data paths stay where they are.
    QGuiApplication::setApplicationDisplayName(ApplicationTitle);

    const QRect screenArea = screen()->geometry();
    move(screenArea.x() + (screenArea.width() - width()) / 2,
         screenArea.y() + (screenArea.height() - height()) / 2);

    ExitRequested = false;

    TrayIconData = new QSystemTrayIcon(programIcon, this);
    TrayIconData->setToolTip(ApplicationTitle);
    connect(
        TrayIconData, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) { TrayMessage(TrayMessageOf(reason)); });
    TrayIconData->show();
    MakeAttention();

    hide();

    Chat->WebBrowser1->WriteChatPage();

    Dialogs->DialogsList = {};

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

void TForm4::FormResize() {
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

void TForm4::TrayMessage(int lParam) {
    switch (lParam) {
    case 513:
        ShowForm4Click();
        break;
    case 516:
        PopupMenu1->popup(QCursor::pos());
        break;
    default:
        break;
    }
}

void TForm4::ShowForm4Click() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    FormShow();
}

void TForm4::HideForm4Click() {
    PutAway();
}

void TForm4::Exit1Click() {
    ExitRequested = true;
    close();
}

bool TForm4::FormClose() {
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

void TForm4::ShowForReply() {
    ShowForm4Click();
    Dialogs->ScrollBox1->setFocus();
    PageControl1->setCurrentWidget(TabSheet3);
}

void TForm4::Label5Click() {
    StopUpdateTimer();
    hide();
    Q_EMIT signedOut();
}

void TForm4::menu1OnDrawItem(QPainter* canvas, const QRect& rect, const QString& caption,
                             bool selected) {
    PaintOwnerDrawnItem(canvas, rect, caption, selected);
}

void TForm4::RemoveTrayIcon() {
    if (TrayIconData)
        TrayIconData->hide();
}

void TForm4::PutAway() {
    if (isHidden())
        return;
    if (HideLeavesWayBack(TrayAvailable()))
        hide();
    else
        showMinimized();
}

void TForm4::StartUpdateTimer() {
    // The service takes the operator as online at every sign-in.
    Cycle->PresenceAtService = OnlineStatus;
    Cycle->UpdateTimer->start();
    if (Waiting)
        Waiting->SetSignedIn(true);
}

void TForm4::StopUpdateTimer() {
    Cycle->UpdateTimer->stop();
    ++timerRun;
}

bool TForm4::UpdateTimerActive() const {
    return Cycle->UpdateTimer->isActive();
}

void TForm4::DownloadJPG(const QString& url, QLabel* im) {
    Pictures->DownloadJPG(url, im);
}

void TForm4::InsertSiteToScrollBox(int id, const QString& domain) {
    Sites->InsertSiteToScrollBox(id, domain);
}

void TForm4::closeEvent(QCloseEvent* event) {
    FormClose();
    // The window puts itself away when it may go; Qt's own close would end the program as soon
    // as no window is left visible, before the update cycle's way out.
    event->ignore();
}

void TForm4::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TForm4::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

bool TForm4::eventFilter(QObject* watched, QEvent* event) {
    if (watched == PageControl1 && event->type() == QEvent::Resize)
        PageControl1Resize();
    return QWidget::eventFilter(watched, event);
}
