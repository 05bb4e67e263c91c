/*
 * Shows the sign-in window, posts the typed e-mail and password, and takes the cookie from the
 * reply before the remaining sign-in steps run. The session's CookieValue is "0" whenever nobody
 * is signed in, and the failure paths here leave it so. Waiting is done in a coroutine, which
 * keeps the window responsive.
 */
#include "app/Unit8.h"

#include "app/Console.h"
#include "app/SignIn.h"
#include "app/SignInReply.h"
#include "mainwindow/Unit4.h"
#include "service/Endpoints.h"
#include "service/Readers.h"
#include "service/Session.h"
#include "widgets/ServiceAction.h"
#include "widgets/SvgPictures.h"
#include "widgets/UiHelpers.h"

#include "ui_Unit8.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <optional>

using namespace Qt::StringLiterals;

TForm8::TForm8(Console& console, QWidget* parent)
    : QWidget(parent)
    , console(console)
    , session(console.session)
    , ui(std::make_unique<Ui::TForm8>()) {
    InitConsoleResources();
    ui->setupUi(this);
    DrawLayoutPictures(this);
    Edit1 = ui->Edit1;
    Edit2 = ui->Edit2;
    CheckBox1 = ui->CheckBox1;
    Image1 = ui->Image1;
    // Close box only, always on top, fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QFont windowFont(u"Tahoma"_s);
    windowFont.setPixelSize(11);
    setFont(windowFont);
    Edit1->setAccessibleName(u"Email"_s);
    Edit2->setAccessibleName(u"Пароль"_s);
    Image1->setAccessibleName(u"Войти"_s);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited.
    connect(Image1, &ClickableLabel::clicked, this, [this] { Image1Click(); });
    SessionLine = NewPlainLabel(this);
    SessionLine->setObjectName(u"SessionLine"_s);
    // Reaches 140 pixels past Edit1 on both sides, so it stays centred over it: an Edit1 at x 200
    // and 180 wide gives x 60 and width 460. Starting 50 above with height 36 leaves a gap of 14.
    SessionLine->setGeometry(Edit1->x() - 140, Edit1->y() - 50, Edit1->width() + 280, 36);
    SessionLine->setAlignment(Qt::AlignCenter);
    SessionLine->setWordWrap(true);
    SessionLine->setFont(PixelFont(u"Arial"_s, 12));
    SetFontColour(SessionLine, QColor(0, 0, 0));
    SessionLine->hide();

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Adding the area's origin keeps the window centred when a taskbar takes the left or top
        // edge. In an area of 1920 by 1040 at 0, 0, a 400 by 300 window goes to 760, 370.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

TForm8::~TForm8() = default;

QCoro::Task<> TForm8::Image1Click() {
    const QPointer<TForm8> self(this);
    SessionLine->hide();
    // Drops any earlier cookie first, so a failed request cannot leave it in the session.
    session.CookieValue = u"0"_s;
    const QString login = Edit1->text();
    const QString password = Edit2->text();
    auto signIn = PostAction(Image1, OnFailure::Message, [login, password](ServiceClient& c) {
        return PostSignInByHand(c, login, password);
    });
    const std::optional<QString> reply = co_await signIn;
    // No reply means the request failed; a null self means the window was destroyed during the
    // wait, and no member may be touched.
    if (!reply || !self)
        co_return;
    // Declared outside the try block so that the task started inside the callback can be awaited
    // after it; it stays empty if the callback never runs.
    std::optional<QCoro::Task<>> remembering;
    try {
        session.CookieValue = GetJsonString(*reply, "cookies");
        if (session.CookieValue == u"0") {
            ShowServiceMessage(this, UserNotFoundMessage());
            co_return;
        }
        CompleteSignIn(console, *reply, [this, &remembering] {
            remembering.emplace(
                RememberSignIn(console, session.CookieValue, CheckBox1->isChecked()));
        });
    } catch (const ReplyError&) {
        // The cookie may already have been read when a later field throws, for example when "name"
        // is missing, so it is taken back.
        session.CookieValue = u"0"_s;
        ShowServiceMessage(this, UnreadableReplyMessage());
    }
    // The main window is up meanwhile; the sign-in is over once the store has it.
    if (remembering)
        co_await *remembering;
}

void TForm8::FormActivate() {
    CheckBox1->setFocus();
}

void TForm8::FormClose() {
    console.Form4->RequestExit();
}

void TForm8::ShowSessionEnded() {
    // The line stays visible until the next click on Image1 hides it.
    SessionLine->setText(
        u"Сеанс завершён: вход выполнен в другом месте или сеанс истёк. Войдите снова."_s);
    SessionLine->show();
}

void TForm8::menu1OnDrawItem(QPainter* canvas, const QRect& rect, const QString& caption,
                             bool selected) {
    PaintOwnerDrawnItem(canvas, rect, caption, selected);
}

bool TForm8::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(event);
}

void TForm8::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closing the window does not end the program by itself, because main turns off quitting on
    // the last closed window; the exit has to be requested.
    FormClose();
}
