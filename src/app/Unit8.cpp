#include "app/Unit8.h"

#include "app/Forms.h"
#include "app/SignIn.h"
#include "app/SignInReply.h"
#include "mainwindow/UiHelpers.h"
#include "mainwindow/Unit4.h"
#include "platform/SettingsStore.h"
#include "service/Endpoints.h"
#include "service/ProgramState.h"
#include "service/Readers.h"

#include "ui_Unit8.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

using namespace Qt::StringLiterals;

TForm8::TForm8(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TForm8>()) {
    InitConsoleResources();
    ui->setupUi(this);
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
    ui->Image2->setPixmap(QPixmap(u":/pictures/logo.svg"_s));
    Image1->setPixmap(QPixmap(u":/pictures/signin-button.svg"_s));
    connect(Image1, &ClickableLabel::clicked, this, &TForm8::Image1Click);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

TForm8::~TForm8() = default;

void TForm8::Image1Click() {
    CookieValue = u"0"_s;
    QString reply;
    try {
        ServiceClient client;
        reply = PostSignInByHand(client, Edit1->text(), Edit2->text());
    } catch (const ServiceFailure&) {
        ShowServiceMessage(this, NoConnectionMessage());
        return;
    }
    try {
        CookieValue = GetJsonString(reply, "cookies");
        if (CookieValue == u"0") {
            ShowServiceMessage(this, UserNotFoundMessage());
            return;
        }
        CompleteSignIn(reply, [this] {
            platform::WriteStoredLogedin(CheckBox1->isChecked());
            platform::WriteStoredCookie(CookieValue);
        });
    } catch (const ReplyError&) {
        CookieValue = u"0"_s;
        ShowServiceMessage(this, UnreadableReplyMessage());
    }
}

void TForm8::FormActivate() {
    CheckBox1->setFocus();
}

void TForm8::FormClose() {
    ExitRequested = true;
    Form4->RemoveTrayIcon();
    Form4->close();
    Form4->EndProcess(0);
}

void TForm8::menu1OnDrawItem(QPainter* canvas, const QRect& rect, const QString& caption,
                             bool selected) {
    TForm4::menu1OnDrawItem(canvas, rect, caption, selected);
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
