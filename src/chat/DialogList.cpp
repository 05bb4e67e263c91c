#include "chat/DialogList.h"

#include "chat/ChatPage.h"
#include "chat/ChatPanel.h"
#include "service/MessageBlocks.h"
#include "service/VisitorText.h"
#include "widgets/UiHelpers.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int PanelHeight = 41;
constexpr int RightLabelWidth = 15;
const QString NewMessagesNotice = u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s;

} // namespace

int NeighbourPosition(int count, int current, bool forward) {
    if (count <= 0)
        return -1;
    if (current < 0 || current >= count)
        return forward ? 0 : count - 1;
    return (current + (forward ? 1 : count - 1)) % count;
}

DialogPanel::DialogPanel(int32_t id, QWidget* parent)
    : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setFixedHeight(PanelHeight);
    SetTag(this, id);
    SetPanelColour(this, DialogPanelColour);
    // Tab reaches the panel; a click selects the dialog and sends the focus to the input.
    setFocusPolicy(Qt::TabFocus);
    ExposeAsPressable(this, QAccessible::ListItem);

    // Owned in the order counter, name, e-mail, close mark.
    counter = NewPlainLabel(this);
    counter->setObjectName(u"counter"_s);
    counter->setFont(PixelFont(u"Arial"_s, 12, true));
    SetFontColour(counter, QColor(0xFF, 0x00, 0x00));
    counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    name = NewPlainLabel(this);
    name->setObjectName(u"name"_s);
    name->setFont(PixelFont(u"Arial"_s, 13));
    SetFontColour(name, QColor(0x5B, 0x5F, 0x6F));
    name->move(8, 6);

    email = NewPlainLabel(this);
    email->setObjectName(u"email"_s);
    email->setFont(PixelFont(u"Arial"_s, 13));
    SetFontColour(email, QColor(0x5B, 0x5F, 0x6F));
    email->move(7, 23);

    closeMark = new ClickableLabel(this);
    closeMark->setObjectName(u"closeMark"_s);
    closeMark->setText(u"x"_s);
    closeMark->setAlignment(Qt::AlignCenter);

    // The panel itself takes the clicks on these labels, so that a click selects once; the
    // close mark keeps its clicks to itself.
    for (QLabel* label : {counter, name, email})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    PlaceRightLabels();
}

void DialogPanel::SetCounter(const QString& text) {
    counter->setText(text);
}

void DialogPanel::SetName(const QString& visitorName, const QString& ip) {
    name->setText(ShownVisitorText(NameOrIp(visitorName, ip)));
    name->adjustSize();
    setAccessibleName(u"Диалог: "_s + name->text());
}

void DialogPanel::SetEmail(const QString& address) {
    email->setText(address.isEmpty() ? u"Email"_s : ShownVisitorText(address));
    SetFontColour(email, address.isEmpty() ? QColor(0xA0, 0xA3, 0xAD) : QColor(0x5B, 0x5F, 0x6F));
    email->adjustSize();
    setAccessibleDescription(address);
}

void DialogPanel::mousePressEvent(QMouseEvent* event) {
    pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void DialogPanel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed = false;
    event->accept();
    // The handler may take this panel away: nothing of it is used after this.
    if (click)
        Q_EMIT clicked();
}

void DialogPanel::keyPressEvent(QKeyEvent* event) {
    if (IsPressKey(event)) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    if (event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        // The panels stand one under the other in the list's layout.
        const QLayout* rows = parentWidget()->layout();
        const int at = rows->indexOf(this) + (event->key() == Qt::Key_Up ? -1 : 1);
        auto* next = at >= 0 && at < rows->count()
                         ? qobject_cast<DialogPanel*>(rows->itemAt(at)->widget())
                         : nullptr;
        if (next)
            next->setFocus(Qt::TabFocusReason);
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void DialogPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    PaintFocusFrame(painter, this, rect().adjusted(2, 2, -2, -2));
}

void DialogPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    PlaceRightLabels();
}

void DialogPanel::PlaceRightLabels() {
    // The close mark is the rightmost label, the counter just left of it.
    closeMark->setGeometry(width() - RightLabelWidth, 0, RightLabelWidth, height());
    counter->setGeometry(width() - 2 * RightLabelWidth, 0, RightLabelWidth, height());
}

DialogList::DialogList(QWidget* column, ChatPanel& chat, VisitorCardPanel& card, QObject* parent)
    : QObject(parent)
    , ScrollBox1(TakeControl<QScrollArea>(column, "ScrollBox1"))
    , chat(chat)
    , card(card) {
    auto* rows = new QVBoxLayout(ScrollBox1->widget());
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addStretch();
    // The list sits on the left column's button-face colour.
    const QColor buttonFace = ScrollBox1->palette().color(QPalette::Button);
    SetPanelColour(ScrollBox1->viewport(), buttonFace);
    SetPanelColour(ScrollBox1->widget(), buttonFace);
}

DialogPanel* DialogList::NewPanel(int32_t id) {
    auto* panel = new DialogPanel(id, ScrollBox1->widget());
    connect(panel, &DialogPanel::clicked, this, [this, panel] { Panel14Click(panel); });
    connect(panel->CloseMark(), &ClickableLabel::clicked, this,
            [this, panel] { Q_EMIT closeClicked(panel); });
    // Every new dialog is shown at the top of the list.
    static_cast<QVBoxLayout*>(ScrollBox1->widget()->layout())->insertWidget(0, panel);
    panels.append(panel);
    return panel;
}

void DialogList::InsertUserToDialogs(const TUserDialogEntry& dialog) {
    int pos = GetDialogUserId(dialog.id);
    QString unsentText = dialog.optypemsg;
    if (pos < 0) {
        ++DialogsList.userscount;
        DialogPanel* panel = NewPanel(dialog.id);
        panel->SetCounter(dialog.newmsgcnt);
        panel->SetName(dialog.name, dialog.ip);
        panel->SetEmail(dialog.email);
        DialogsList.users.append(TUserDialogEntry{});
        pos = int(DialogsList.users.size()) - 1;
        if (!dialog.newmsgcnt.text().isEmpty())
            Q_EMIT noticeRaised(NewMessagesNotice);
    } else {
        for (DialogPanel* panel : std::as_const(panels)) {
            if (Tag(panel) != dialog.id || PanelColour(panel) == SelectedDialogPanelColour)
                continue;
            panel->SetCounter(dialog.newmsgcnt);
            Q_EMIT noticeRaised(NewMessagesNotice);
        }
        // What the operator already typed for this visitor outweighs the greeting.
        if (!DialogsList.users.at(pos).optypemsg.isEmpty())
            unsentText = DialogsList.users.at(pos).optypemsg;
    }

    TUserDialogEntry& entry = DialogsList.users[pos];
    entry = dialog;
    entry.optypemsg = unsentText;
    entry.msgs.clear();
    ReapplyCardEdits(entry);
    Q_EMIT unreadChanged();
}

void DialogList::TakeNewMessages(const TUserDialogEntry& received) {
    if (received.msgs.isEmpty())
        return;
    const DialogPanel* selected = SelectedPanel();
    bool listed = false;
    for (TUserDialogEntry& entry : DialogsList.users) {
        if (entry.id != received.id)
            continue;
        listed = true;
        // The reply does not carry what the operator typed for the dialog, nor the visit time:
        // they stay.
        const QString kept = entry.innerHTML;
        const QString unsentText = entry.optypemsg;
        const QString visitTime = entry.visittime;
        entry = received;
        entry.innerHTML = chat::AddBlocks(kept, received.msgs);
        entry.optypemsg = unsentText;
        entry.visittime = visitTime;
        ReapplyCardEdits(entry);

        if (selected && Tag(selected) == received.id) {
            chat.WebBrowser1->AddBlocksToShownPage(received.msgs);
            card.ShowVisitor(received, true);
        }
    }
    if (!listed)
        return;
    for (DialogPanel* panel : std::as_const(panels)) {
        if (Tag(panel) != received.id)
            continue;
        panel->SetName(received.name, received.ip);
        panel->SetEmail(received.email);
        panel->SetCounter(received.newmsgcnt);
        if (!received.newmsgcnt.text().isEmpty())
            Q_EMIT noticeRaised(NewMessagesNotice);
    }
    Q_EMIT unreadChanged();
}

QList<DialogMessageTime> DialogList::MessageTimes() const {
    QHash<int32_t, int> panelsOfVisitor;
    for (const DialogPanel* panel : panels)
        ++panelsOfVisitor[Tag(panel)];
    QList<DialogMessageTime> times;
    for (const TUserDialogEntry& entry : DialogsList.users) {
        for (int panel = panelsOfVisitor.value(entry.id); panel > 0; --panel)
            times.append({entry.id, entry.msgtime});
    }
    return times;
}

int DialogList::GetDialogUserId(int32_t id) const {
    for (qsizetype i = DialogsList.users.size() - 1; i >= 0; --i) {
        if (DialogsList.users.at(i).id == id)
            return int(i);
    }
    return -1;
}

void DialogList::DeleteDialogUser(int pos) {
    if (pos < 0 || pos >= DialogsList.users.size())
        return;
    DialogsList.users.removeAt(pos);
}

QList<DialogPanel*> DialogList::ShownPanels() const {
    QList<DialogPanel*> shown;
    const QLayout* rows = ScrollBox1->widget()->layout();
    for (int i = 0; i < rows->count(); ++i) {
        auto* panel = qobject_cast<DialogPanel*>(rows->itemAt(i)->widget());
        if (panel && panels.contains(panel))
            shown.append(panel);
    }
    return shown;
}

void DialogList::SelectNeighbour(bool forward) {
    const QList<DialogPanel*> shown = ShownPanels();
    const int next =
        NeighbourPosition(int(shown.size()), int(shown.indexOf(SelectedPanel())), forward);
    if (next < 0)
        return;
    ScrollBox1->ensureWidgetVisible(shown.at(next), 0, 0);
    Panel14Click(shown.at(next));
}

DialogPanel* DialogList::SelectedPanel() const {
    DialogPanel* selected = nullptr;
    for (DialogPanel* panel : panels) {
        if (PanelColour(panel) == SelectedDialogPanelColour)
            selected = panel;
    }
    return selected;
}

DialogPanel* DialogList::PanelOf(int32_t id) const {
    for (qsizetype i = panels.size() - 1; i >= 0; --i) {
        if (Tag(panels.at(i)) == id)
            return panels.at(i);
    }
    return nullptr;
}

std::optional<int32_t> DialogList::ShownVisitor() const {
    if (const DialogPanel* selected = SelectedPanel())
        return Tag(selected);
    return std::nullopt;
}

void DialogList::RemovePanel(DialogPanel* panel) {
    if (!panels.removeOne(panel))
        return;
    panel->hide();
    // Its own click may still be on the way out.
    panel->deleteLater();
    Q_EMIT unreadChanged();
}

bool DialogList::DropDialog(int32_t id) {
    bool shown = false;
    const QList<DialogPanel*> listed = panels;
    for (DialogPanel* panel : listed) {
        if (Tag(panel) != id)
            continue;
        shown = shown || PanelColour(panel) == SelectedDialogPanelColour;
        RemovePanel(panel);
    }
    // Another dialog selected meanwhile stays the shown one, and is saved when left.
    if (shown)
        DialogsList.curuser = 0;
    DeleteDialogUser(GetDialogUserId(id));
    unsavedCards.remove(id);
    return shown;
}

void DialogList::AddBlocksToStoredMarkup(int32_t id, const QString& blocks) {
    const int pos = GetDialogUserId(id);
    if (pos >= 0)
        DialogsList.users[pos].innerHTML =
            chat::AddBlocks(DialogsList.users[pos].innerHTML, blocks);
}

void DialogList::RemoveFromStoredMarkup(int32_t id, const QString& block) {
    const int pos = GetDialogUserId(id);
    if (pos >= 0)
        DialogsList.users[pos].innerHTML.remove(block);
}

void DialogList::OfferUnsentText(int32_t id, const QString& text) {
    const int pos = GetDialogUserId(id);
    if (pos >= 0 && DialogsList.users[pos].optypemsg.isEmpty())
        DialogsList.users[pos].optypemsg = text;
}

void DialogList::CardSaved(int32_t id) {
    unsavedCards.remove(id);
}

void DialogList::SaveShownDialog(TUserDialogEntry& shown) {
    shown.innerHTML = chat.WebBrowser1->ShownMarkup();
    shown.optypemsg = chat.Memo1->toPlainText();
    shown.name = card.Edit1->text();
    shown.phone = card.Edit2->text();
    shown.email = card.Edit3->text();
    shown.comment = card.Memo2->toPlainText();
    // What the operator changed and did not save outlives the next messages of the dialog.
    if (card.CardId() == shown.id) {
        const CardEdits edits = card.UnsavedEdits();
        if (edits.IsEmpty())
            unsavedCards.remove(shown.id);
        else
            unsavedCards.insert(shown.id, edits);
    }
}

void DialogList::ReapplyCardEdits(TUserDialogEntry& entry) const {
    const auto kept = unsavedCards.constFind(entry.id);
    if (kept == unsavedCards.cend())
        return;
    if (kept->name)
        entry.name = *kept->name;
    if (kept->phone)
        entry.phone = *kept->phone;
    if (kept->email)
        entry.email = *kept->email;
    if (kept->comment)
        entry.comment = *kept->comment;
}

void DialogList::Panel14Click(DialogPanel* clicked) {
    Q_EMIT noticeHidden();

    int32_t tag = -1;
    bool anySelected = false;
    for (DialogPanel* panel : std::as_const(panels)) {
        if (PanelColour(panel) == SelectedDialogPanelColour) {
            tag = Tag(panel);
            anySelected = true;
        }
        SetPanelColour(panel, DialogPanelColour);
    }
    if (!anySelected)
        tag = Tag(clicked);

    if (tag >= 0) {
        const int shownPos = GetDialogUserId(tag);
        if (DialogsList.curuser > 0 && shownPos >= 0)
            SaveShownDialog(DialogsList.users[shownPos]);
        const int pos = GetDialogUserId(Tag(clicked));
        if (pos >= 0) {
            TUserDialogEntry& entry = DialogsList.users[pos];
            entry.newmsgcnt = QString();
            clicked->SetCounter(QString());
            // The card is filled with what the service sent; the operator's unsaved changes
            // then stand over it as changes, as they stood when the dialog was left.
            card.ShowVisitor(entry, false);
            card.RestoreEdits(unsavedCards.value(entry.id));
            chat.Memo1->setPlainText(entry.optypemsg);
            chat.WebBrowser1->ShowMarkup(entry.innerHTML);
        }
        DialogsList.curuser = 1;
    }

    SetPanelColour(clicked, SelectedDialogPanelColour);
    clicked->MarkOpened();
    Q_EMIT unreadChanged();
    Q_EMIT dialogShown();
}

int DialogList::UnreadDialogs(bool shownIsRead) const {
    int count = 0;
    for (const DialogPanel* panel : panels) {
        if (shownIsRead && PanelColour(panel) == SelectedDialogPanelColour)
            continue;
        if (panel->Opened() && !panel->Counter()->text().isEmpty())
            ++count;
    }
    return count;
}

int DialogList::WaitingRequests() const {
    int count = 0;
    for (const DialogPanel* panel : panels) {
        if (!panel->Opened())
            ++count;
    }
    return count;
}

void DialogList::FocusList() {
    ScrollBox1->setFocus();
}
