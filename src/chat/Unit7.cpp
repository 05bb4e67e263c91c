/*
 * Shows a visitor's card in a small borderless window and starts a dialog with that visitor from
 * it. SetUserInfo keeps the record and fills the fields; ShowAt places the window near the cursor
 * and activates it, and it hides again once it loses activation. A click on Image1 asks the
 * service for the dialog, turns the returned history into chat markup and emits both in
 * dialogStarted. SetUserInfo has to come before that click, since the visitor id and most of the
 * emitted entry are taken from the kept record.
 */
#include "chat/Unit7.h"

#include "service/Endpoints.h"
#include "service/LocalTime.h"
#include "service/MessageBlocks.h"
#include "service/Readers.h"
#include "service/Session.h"
#include "service/VisitorText.h"
#include "widgets/ServiceAction.h"
#include "widgets/ScreenPlaces.h"
#include "widgets/SvgPictures.h"
#include "widgets/UiHelpers.h"

#include "ui_Unit7.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QShortcut>

#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

QPoint CardTopLeft(const QPoint& cursor, const QRect& screen, const QRect& workArea,
                   const QSize& card, qreal ratio) {
    QPoint wanted = cursor;
    const int screenBottom = screen.y() + screen.height();
    // The card must end more than 60 pixels above the screen's bottom edge, or it is moved up to
    // end exactly 60 above it. With a card 458 high on a screen from 0 to 1080, a cursor at y 500
    // stays (1018), while one at 700 gives 1218 and so y = 562.
    if (cursor.y() + card.height() + 60 >= screenBottom)
        wanted.setY(screenBottom - card.height() - 60);
    // Moving up can overshoot the top: the same card on a screen 480 high gets y = -38, so the
    // work area has the last word.
    return KeepInside(wanted, card, workArea, screen.topLeft(), ratio);
}

QString HistoryMarkup(const TStartOTUD1& history) {
    QString markup = chat::MarkupOpener;
    for (const TStartOTUD& message : history) {
        QString time;
        try {
            time = ToLocalTime(message.dtime);
        } catch (const ReplyError&) {
            // One unreadable time must not cost the operator the whole dialog.
        }
        // Any value other than "1", an empty one included, counts as the operator's.
        const chat::BlockKind kind =
            message.toop == u"1" ? chat::BlockKind::Visitor : chat::BlockKind::Operator;
        markup += chat::MessageBlock(kind, time, message.msg);
    }
    // An empty history still gives a complete, empty page: the opener followed by the closer.
    return markup + chat::MarkupCloser;
}

TForm7::TForm7(const Session& session, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , session(session)
    , ui(std::make_unique<Ui::TForm7>()) {
    InitConsoleResources();
    setFont(PixelFont(u"Tahoma"_s, 11));
    ui->setupUi(this);
    DrawLayoutPictures(this);
    // Esc puts the window away, as a click elsewhere does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::hide);
    // ShowAt computes the position from size() before the window is shown, so the size must be
    // settled here.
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

    SetCardPlaceholders(Edit1, Edit2, Edit3, Memo2);
    for (QLabel* caption : {Label6, Label8, Label22, Label10, Label12, Label14, Label16})
        SetFontColour(caption, palette().color(QPalette::Dark));
    SetPanelColour(Panel12, palette().color(QPalette::Mid));
    connect(Image1, &ClickableLabel::clicked, this, [this] { Image1Click(); });
}

TForm7::~TForm7() = default;

void TForm7::ShowAt(const QPoint& cursor) {
    const QScreen* screen = QGuiApplication::screenAt(cursor);
    // screenAt gives null for a point that lies on no screen.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    move(CardTopLeft(cursor, screen->geometry(), screen->availableGeometry(), size(),
                     screen->devicePixelRatio()));
    show();
    raise();
    // Hiding on a click elsewhere depends on this: a window that never became active gets no
    // deactivation to react to.
    activateWindow();
}

void TForm7::SetUserInfo(const TUserSB1& userSB) {
    CardUser = userSB;
    // Empty fields show their placeholders, which are never taken for data. The edit boxes keep
    // the text as it is, since saving sends it back; the labels show it safely.
    Edit1->setText(userSB.name);
    Edit2->setText(userSB.phone);
    Edit3->setText(userSB.email);
    Memo2->setPlainText(MemoShownText(userSB.comment));
    Label7->setText(ShownVisitorText(userSB.ip));
    Label9->setText(ShownVisitorText(userSB.urlfrom));
    Label23->setText(ShownVisitorText(userSB.urlto));
    Label11->setText(ShownVisitorText(userSB.view));
    Label13->setText(ShownVisitorText(userSB.onsitetime));
    Label15->setText(ShownVisitorText(userSB.pageviews));
    Label17->setText(ShownVisitorText(userSB.visits));
}

QCoro::Task<> TForm7::Image1Click() {
    // The request runs on Image1, so a second click while it waits starts nothing.
    if (IsBusy(Image1))
        co_return;
    const QPointer<TForm7> self(this);
    // What the card shows now: another visitor may be shown by the time the service answers.
    const TUserSB1 user = CardUser;
    const QString comment = MemoLinesWithBreaks(Memo2);

    auto asking = StartOpToUserDialog(user.id);
    TStartOTUD1 history = co_await asking;
    // The form may be destroyed during the wait; no member may be touched before this check.
    if (!self)
        co_return;
    CardHistory = std::move(history);

    TUserDialogEntry dialog;
    dialog.id = user.id;
    // A visitor without a name is listed by the address, but the address is not its name.
    dialog.name = user.name;
    dialog.phone = user.phone;
    dialog.email = user.email;
    // The comment is the memo's text at the time of the click; the other visitor fields come from
    // the kept record.
    dialog.comment = comment;
    dialog.ip = user.ip;
    dialog.urlfrom = user.urlfrom;
    dialog.urlto = user.urlto;
    dialog.view = user.view;
    dialog.onsitetime = user.onsitetime;
    dialog.pageviews = user.pageviews;
    dialog.visits = user.visits;
    dialog.optypemsg = chat::Greeting;
    dialog.innerHTML = HistoryMarkup(CardHistory);
    dialog.msgtime = user.msgtime;
    dialog.visittime = user.visittime;
    // hide() still runs on this form afterwards, so a directly connected receiver must not delete
    // it.
    Q_EMIT dialogStarted(dialog);
    hide();
}

// A failed request yields an empty history, which the caller can't tell from a visitor without
// messages: the dialog starts either way. After the wait only locals are used, so this can finish
// even when the form is gone.
QCoro::Task<TStartOTUD1> TForm7::StartOpToUserDialog(int32_t userid) {
    const QString cookie = session.CookieValue;
    TStartOTUD1 history;
    try {
        auto post = PostAction(Image1, OnFailure::Silent, [cookie, userid](ServiceClient& client) {
            return PostStartDialog(client, cookie, userid);
        });
        const std::optional<QString> reply = co_await post;
        if (reply)
            ParseHistory(*reply, history);
    } catch (const ReplyError&) {
        // The start goes on with what was read before the fault, without a message.
    }
    co_return history;
}

void TForm7::FormDeactivate() {
    hide();
}

void TForm7::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // ActivationChange comes on gaining activation as well as on losing it; isActiveWindow tells
    // the two apart.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        FormDeactivate();
}
