#include "chat/Unit7.h"

#include "widgets/UiHelpers.h"

#include "ui_Unit7.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

using namespace Qt::StringLiterals;

QPoint CardTopLeft(const QPoint& cursor, int screenHeight, int cardHeight) {
    if (cursor.y() + cardHeight + 60 >= screenHeight)
        return {cursor.x(), screenHeight - cardHeight - 60};
    return cursor;
}

TForm7::TForm7(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , ui(std::make_unique<Ui::TForm7>()) {
    InitConsoleResources();
    setFont(PixelFont(u"Tahoma"_s, 11));
    ui->setupUi(this);
    setFixedSize(180, 458);

    Panel1 = ui->Panel1;
    Edit1 = ui->Edit1;
    Edit2 = ui->Edit2;
    Edit3 = ui->Edit3;
    Memo2 = ui->Memo2;
    Image4 = ui->Image4;
    Image5 = ui->Image5;
    Label6 = ui->Label6;
    Label7 = ui->Label7;
    Label8 = ui->Label8;
    Label9 = ui->Label9;
    Label10 = ui->Label10;
    Label11 = ui->Label11;
    Label12 = ui->Label12;
    Label13 = ui->Label13;
    Label14 = ui->Label14;
    Label15 = ui->Label15;
    Label16 = ui->Label16;
    Label17 = ui->Label17;
    Label22 = ui->Label22;
    Label23 = ui->Label23;
    Panel12 = ui->Panel12;
    Image1 = ui->Image1;

    for (QLabel* caption : {Label6, Label8, Label22, Label10, Label12, Label14, Label16})
        SetFontColour(caption, palette().color(QPalette::Dark));
    SetPanelColour(Panel12, palette().color(QPalette::Mid));
    // Image1 starts a dialog with CardUser; that comes with the dialog start.
}

TForm7::~TForm7() = default;

void TForm7::ShowAt(const QPoint& cursor) {
    const QScreen* screen = QGuiApplication::screenAt(cursor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen->geometry();
    move(CardTopLeft(cursor, area.y() + area.height(), height()));
    show();
    raise();
    activateWindow();
}

void TForm7::SetUserInfo(const TUserSB1& userSB) {
    CardUser = userSB;
    Edit1->setText(userSB.name.isEmpty() ? u"Имя"_s : userSB.name);
    Edit2->setText(userSB.phone.isEmpty() ? u"Телефон"_s : userSB.phone);
    Edit3->setText(userSB.email.isEmpty() ? u"Email"_s : userSB.email);
    Memo2->setPlainText(userSB.comment.isEmpty() ? u"Добавить комментарий"_s : userSB.comment);
    Label7->setText(userSB.ip);
    Label9->setText(userSB.urlfrom);
    Label23->setText(userSB.urlto);
    Label11->setText(userSB.view);
    Label13->setText(userSB.onsitetime);
    Label15->setText(userSB.pageviews);
    Label17->setText(userSB.visits);
}

void TForm7::FormDeactivate() {
    hide();
}

void TForm7::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        FormDeactivate();
}
