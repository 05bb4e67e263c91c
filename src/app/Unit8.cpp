#include "app/Unit8.h"

#include "app/SignIn.h"
#include "app/SignInReply.h"
#include "platform/CookieStore.h"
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
#include <QTimer>

#include <optional>

using namespace Qt::StringLiterals;

TForm8::TForm8(Session& session, QWidget* parent)
    : QWidget(parent)
    , session(session)
    , ui(std::make_unique<Ui::TForm8>()) {
    InitConsoleResources();
    ui->setupUi(this);
    DrawLayoutPictures(this);
    // Close box only, always on top, fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QFont windowFont(u"Tahoma"_s);
    windowFont.setPixelSize(11);
    setFont(windowFont);
    ui->Edit1->setAccessibleName(u"Email"_s);
    ui->Edit2->setAccessibleName(u"Пароль"_s);
    ui->Image1->setAccessibleName(u"Войти"_s);
    connect(ui->Image1, &ClickableLabel::clicked, this, [this] { Image1Click(); });
    SessionLine = NewPlainLabel(this);
    SessionLine->setObjectName(u"SessionLine"_s);
    const QLineEdit* email = ui->Edit1;
    SessionLine->setGeometry(email->x() - 140, email->y() - 50, email->width() + 280, 36);
    SessionLine->setAlignment(Qt::AlignCenter);
    SessionLine->setWordWrap(true);
    SessionLine->setFont(PixelFont(u"Arial"_s, 12));
    SetFontColour(SessionLine, QColor(0, 0, 0));
    SessionLine->hide();

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

TForm8::~TForm8() = default;

void TForm8::StartSignInTimer() {
    QTimer::singleShot(20, this, [this] { LoginTimerProc(); });
}

QCoro::Task<> TForm8::LoginTimerProc() {
    // The console may be gone by the time the service answers: its windows go with it.
    const QPointer<TForm8> self(this);
    session.CookieValue = u"0"_s;
    // The stored cookie is read off the window's thread; the sign-in button waits meanwhile, as
    // it does for the request below.
    const QPointer<QWidget> button = ui->Image1;
    MarkBusy(button, true);
    auto reading = platform::LoadStoredSignIn();
    const platform::StoredSignIn stored = co_await reading;
    if (button)
        MarkBusy(button, false);
    if (!button || !self)
        co_return;
    session.CookieValue = stored.cookie;
    const QString logedin = stored.logedin;

    const QString storedCookie = session.CookieValue;
    // The sign-in button waits with it: a sign-in by hand meanwhile would race this one.
    auto signIn = PostAction(ui->Image1, OnFailure::Message, [storedCookie](ServiceClient& c) {
        return PostSignInWithCookie(c, storedCookie);
    });
    const std::optional<QString> reply = co_await signIn;
    if (!reply || !self)
        co_return;
    try {
        session.CookieValue = GetJsonString(*reply, "cookies");
        if (session.CookieValue == u"0" || logedin != u"true") {
            Q_EMIT notSignedIn();
            show();
            co_return;
        }
        const SignInDetails details = ReadSignInReply(*reply);
        Q_EMIT signedIn(details);
    } catch (const ReplyError&) {
        session.CookieValue = u"0"_s;
        ShowServiceMessage(this, UnreadableReplyMessage());
    }
}

QCoro::Task<> TForm8::Image1Click() {
    const QPointer<TForm8> self(this);
    SessionLine->hide();
    session.CookieValue = u"0"_s;
    const QString login = ui->Edit1->text();
    const QString password = ui->Edit2->text();
    auto signIn = PostAction(ui->Image1, OnFailure::Message, [login, password](ServiceClient& c) {
        return PostSignInByHand(c, login, password);
    });
    const std::optional<QString> reply = co_await signIn;
    if (!reply || !self)
        co_return;
    std::optional<QCoro::Task<>> remembering;
    try {
        session.CookieValue = GetJsonString(*reply, "cookies");
        if (session.CookieValue == u"0") {
            ShowServiceMessage(this, UserNotFoundMessage());
            co_return;
        }
        const SignInDetails details = ReadSignInReply(*reply);
        remembering.emplace(RememberSignIn(this, session.CookieValue, ui->CheckBox1->isChecked()));
        Q_EMIT signedIn(details);
    } catch (const ReplyError&) {
        session.CookieValue = u"0"_s;
        ShowServiceMessage(this, UnreadableReplyMessage());
    }
    // The main window is up meanwhile; the sign-in is over once the store has it.
    if (remembering)
        co_await *remembering;
}

void TForm8::FormActivate() {
    ui->CheckBox1->setFocus();
}

void TForm8::FormClose() {
    Q_EMIT exitRequested();
}

void TForm8::ShowSessionEnded() {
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
    FormClose();
}
