#include "chat/Unit5.h"

#include "service/Endpoints.h"
#include "service/Session.h"
#include "widgets/ServiceAction.h"
#include "widgets/UiHelpers.h"

#include "ui_Unit5.h"

#include <QAccessible>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int RowWidth = 156;
constexpr int RowHeight = 32;
constexpr int TextLeft = 48;
const QColor RowColour(0xFF, 0xFF, 0xFF);
const QColor HighlightedRowColour(0xEE, 0xEE, 0xEE);

QLabel* NewRowLabel(QWidget* row, int top, bool bold, const QColor& colour) {
    QLabel* label = NewPlainLabel(row);
    label->setFont(PixelFont(u"Arial"_s, 12, bold));
    SetFontColour(label, colour);
    label->setGeometry(TextLeft, top, RowWidth - TextLeft, label->fontMetrics().height());
    return label;
}

// Cut to the label's width without a tool tip, which would read the text as markup.
void SetCutText(QLabel* label, const QString& text) {
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
}

} // namespace

int PickerRowTop(int k, int clientWidth) {
    // A box narrower than one column still shows its rows one below the other.
    const int columns = std::max(1, clientWidth / 130);
    return 10 + 50 * (k / columns);
}

PickerRow::PickerRow(const TOperator1& op, QWidget* parent)
    : QFrame(parent)
    , jpgname(op.jpgname) {
    setFrameShape(QFrame::NoFrame);
    setFixedSize(RowWidth, RowHeight);
    SetTag(this, op.id);
    SetPanelColour(this, RowColour);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(op.name);
    setAccessibleDescription(op.status);
    ExposeAsPressable(this, QAccessible::Button);

    Picture = NewPlainLabel(this);
    Picture->setObjectName(u"picture"_s);
    Picture->setGeometry(10, 0, 32, 32);
    Picture->setScaledContents(true);

    NameLabel = NewRowLabel(this, 3, false, QColor(0x51, 0x55, 0x67));
    NameLabel->setObjectName(u"name"_s);
    SetCutText(NameLabel, op.name);

    StatusLabel = NewRowLabel(this, 16, true, QColor(0x34, 0xBA, 0x65));
    StatusLabel->setObjectName(u"status"_s);
    SetCutText(StatusLabel, op.status);
}

void PickerRow::WatchMouse(QObject* filter) {
    for (QWidget* part : {static_cast<QWidget*>(this), static_cast<QWidget*>(Picture),
                          static_cast<QWidget*>(NameLabel), static_cast<QWidget*>(StatusLabel)}) {
        part->setMouseTracking(true);
        part->installEventFilter(filter);
    }
}

void PickerRow::LoadPicture(
    const std::function<void(const QString& jpgname, QLabel* im)>& download) {
    download(jpgname, Picture);
}

void PickerRow::keyPressEvent(QKeyEvent* event) {
    if (!IsPressKey(event)) {
        QFrame::keyPressEvent(event);
        return;
    }
    event->accept();
    Q_EMIT clicked();
}

void PickerRow::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    PaintFocusFrame(painter, this, rect());
}

TForm5::TForm5(Session& session, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , session(session)
    , ui(std::make_unique<Ui::TForm5>()) {
    setFont(PixelFont(u"Tahoma"_s, 11));
    ui->setupUi(this);
    // Esc puts the window away, as a click elsewhere does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::hide);
    setFixedSize(160, 300);

    Panel1 = ui->Panel1;
    ScrollBox1 = ui->ScrollBox1;
    SetPanelColour(ScrollBox1->viewport(), RowColour);
    SetPanelColour(ScrollBox1->widget(), RowColour);

    HandoverLine = NewPlainLabel(Panel1);
    HandoverLine->setObjectName(u"HandoverLine"_s);
    HandoverLine->setWordWrap(true);
    SetFontColour(HandoverLine, QColor(0xFF, 0x00, 0x00));
    HandoverLine->hide();
    Panel1->layout()->addWidget(HandoverLine);
    // The rows are placed by the width of the box, known once the frame is laid out.
    layout()->activate();

    FormCreate();
}

TForm5::~TForm5() = default;

void TForm5::FormCreate() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    move((screen.width() - width()) / 2, (screen.height() - height()) / 2);
}

void TForm5::SetOpsWindow(const TOperators1& Operators1, int32_t userid) {
    TransferUserId = userid;
    HandoverLine->hide();
    for (PickerRow* row : std::as_const(rows)) {
        row->hide();
        // The row may be the one whose event is being handled.
        row->deleteLater();
    }
    rows.clear();

    QWidget* box = ScrollBox1->widget();
    const int clientWidth = ScrollBox1->viewport()->width();
    int bottom = 0;
    for (const TOperator1& op : Operators1) {
        if (op.status != u"В сети")
            continue;
        auto* row = new PickerRow(op, box);
        row->move(0, PickerRowTop(int(rows.size()), clientWidth));
        row->WatchMouse(this);
        connect(row, &PickerRow::clicked, this, [this, row] { ClickOpWindow(row); });
        row->show();
        rows.append(row);
        bottom = std::max(bottom, row->geometry().bottom() + 1);
        if (DownloadJPG)
            row->LoadPicture(DownloadJPG);
    }
    // The box scrolls once the rows reach past its height.
    box->resize(clientWidth, std::max(bottom, ScrollBox1->viewport()->height()));
    ScrollBox1->verticalScrollBar()->setValue(0);
}

PickerRow* TForm5::RowOf(QObject* sender) const {
    if (auto* row = qobject_cast<PickerRow*>(sender))
        return rows.contains(row) ? row : nullptr;
    if (auto* part = qobject_cast<QLabel*>(sender)) {
        auto* row = qobject_cast<PickerRow*>(part->parentWidget());
        return rows.contains(row) ? row : nullptr;
    }
    return nullptr;
}

void TForm5::CursorOpWindow(QWidget* sender) {
    if (PickerRow* row = RowOf(sender))
        SetPanelColour(row, HighlightedRowColour);
}

void TForm5::CursorOutOpWindow(QWidget* sender) {
    if (PickerRow* row = RowOf(sender))
        SetPanelColour(row, RowColour);
}

bool TForm5::HandoverRunning() const {
    return IsBusy(ScrollBox1);
}

QCoro::Task<> TForm5::ClickOpWindow(QWidget* sender) {
    const PickerRow* row = RowOf(sender);
    // One handover at a time: the dialog goes to one operator only.
    if (!row || HandoverRunning())
        co_return;
    const int32_t operatorId = Tag(row);
    const int32_t userId = TransferUserId;
    const QString cookie = session.CookieValue;
    const QPointer<TForm5> self(this);
    HandoverLine->hide();

    // The transfer fails silently; the line below is the only word of it, as a modal message
    // would take the focus and so close the picker.
    auto handover =
        PostAction(ScrollBox1, OnFailure::Silent, [cookie, userId, operatorId](ServiceClient& c) {
            PostRedirectDialog(c, cookie, userId, operatorId);
        });
    const auto taken = co_await handover;
    if (!self)
        co_return;
    if (!taken) {
        // Nothing was dropped yet, so the operator can try again or keep the dialog.
        HandoverLine->setText(u"Не удалось передать диалог"_s);
        HandoverLine->show();
        // The picker may have gone meanwhile (it hides when it loses the focus): the chat tab
        // says it too.
        Q_EMIT handoverFailed(userId);
        co_return;
    }
    hide();
    Q_EMIT handedOver(userId);
}

void TForm5::FormDeactivate() {
    hide();
}

void TForm5::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        FormDeactivate();
}

bool TForm5::eventFilter(QObject* watched, QEvent* event) {
    auto* part = qobject_cast<QWidget*>(watched);
    if (!part)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove:
        CursorOpWindow(part);
        break;
    case QEvent::Leave:
        CursorOutOpWindow(part);
        break;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && part->rect().contains(mouse->position().toPoint()))
            ClickOpWindow(part);
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
