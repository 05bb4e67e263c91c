/*
 * Keeps the operator's open dialogs in two collections, the panels on screen and the DialogsList
 * records, joined by visitor id and not by position. Incoming data creates or refreshes a record
 * and its panel. A click on a panel writes the chat page, input box and card back into the record
 * of the dialog shown so far, then fills them from the clicked one. The selection is held only in
 * the panels' colour, while curuser tells whether the page holds a dialog to save.
 */
#include "mainwindow/DialogList.h"

#include "chat/ChatPage.h"
#include "chat/ChatPanel.h"
#include "widgets/UiHelpers.h"

#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int PanelHeight = 41;
constexpr int RightLabelWidth = 15;

} // namespace

DialogPanel::DialogPanel(int32_t id, QWidget* parent)
    : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setFixedHeight(PanelHeight);
    SetTag(this, id);
    // The colour doubles as the selection state that SelectedPanel, Panel14Click and DropDialog
    // read, so a new panel starts unselected.
    SetPanelColour(this, DialogPanelColour);

    // Owned in the order counter, name, e-mail, close mark.
    Counter = NewPlainLabel(this);
    Counter->setObjectName(u"counter"_s);
    Counter->setFont(PixelFont(u"Arial"_s, 12, true));
    SetFontColour(Counter, QColor(0xFF, 0x00, 0x00));
    Counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    Name = NewPlainLabel(this);
    Name->setObjectName(u"name"_s);
    Name->setFont(PixelFont(u"Arial"_s, 13));
    SetFontColour(Name, QColor(0x5B, 0x5F, 0x6F));
    Name->move(8, 6);

    Email = NewPlainLabel(this);
    Email->setObjectName(u"email"_s);
    Email->setFont(PixelFont(u"Arial"_s, 13));
    SetFontColour(Email, QColor(0x5B, 0x5F, 0x6F));
    Email->move(7, 23);

    CloseMark = new ClickableLabel(this);
    CloseMark->setObjectName(u"closeMark"_s);
    CloseMark->setText(u"x"_s);
    CloseMark->setAlignment(Qt::AlignCenter);

    // A release over a label reaches the label first, hence the filter. CloseMark is left out
    // because its click means closing, not selecting.
    for (QLabel* label : {Counter, Name, Email})
        label->installEventFilter(this);
    PlaceRightLabels();
}

// The placeholder exists only in the label; the record keeps the empty string. The label is in no
// layout, so it has to be resized to its new text here.
void DialogPanel::SetEmail(const QString& email) {
    Email->setText(email.isEmpty() ? u"Email"_s : email);
    SetFontColour(Email, email.isEmpty() ? QColor(0xA0, 0xA3, 0xAD) : QColor(0x5B, 0x5F, 0x6F));
    Email->adjustSize();
}

// A press that is dragged off the panel before the release selects nothing.
void DialogPanel::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

void DialogPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    PlaceRightLabels();
}

// The cast holds because the filter is installed on labels only. The position is relative to the
// watched label, so it is tested against that label's rectangle.
bool DialogPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* label = static_cast<QWidget*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            label->rect().contains(mouse->position().toPoint()))
            Q_EMIT clicked();
    }
    return QFrame::eventFilter(watched, event);
}

// At a width of 200 the close mark starts at 185 and the counter at 170. Both depend on the width,
// so each resize places them again.
void DialogPanel::PlaceRightLabels() {
    // The close mark is the rightmost label, the counter just left of it.
    CloseMark->setGeometry(width() - RightLabelWidth, 0, RightLabelWidth, height());
    Counter->setGeometry(width() - 2 * RightLabelWidth, 0, RightLabelWidth, height());
}

DialogList::DialogList(QWidget* column, ChatPanel& chat, VisitorCardPanel& card, QObject* parent)
    : QObject(parent)
    , ScrollBox1(TakeControl<QScrollArea>(column, "ScrollBox1"))
    , chat(chat)
    , card(card) {
    auto* rows = new QVBoxLayout(ScrollBox1->widget());
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The stretch stays last and takes the spare height, which keeps a short list packed at the
    // top.
    rows->addStretch();
}

DialogPanel* DialogList::NewPanel(int32_t id) {
    auto* panel = new DialogPanel(id, ScrollBox1->widget());
    connect(panel, &DialogPanel::clicked, this, [this, panel] { Panel14Click(panel); });
    connect(panel->CloseMark, &ClickableLabel::clicked, this,
            [this, panel] { Q_EMIT closeClicked(panel); });
    // Every new dialog is shown at the top of the list.
    static_cast<QVBoxLayout*>(ScrollBox1->widget()->layout())->insertWidget(0, panel);
    // Appended here but inserted at the top of the layout, so the orders are opposite: ids 5, 6, 7
    // added in turn read 7, 6, 5 on screen.
    panels.append(panel);
    return panel;
}

void DialogList::InsertUserToDialogs(int32_t id, const QString& newmsgcnt, const QString& name,
                                     const QString& phone, const QString& email,
                                     const QString& comment, const QString& ip,
                                     const QString& urlfrom, const QString& urlto,
                                     const QString& view, const QString& onsitetime,
                                     const QString& pageviews, const QString& visits,
                                     const QString& optypemsg, const QString& innerHTML,
                                     const QString& msgtime, const QString& visittime) {
    int pos = GetDialogUserId(id);
    QString unsentText = optypemsg;
    if (pos < 0) {
        ++DialogsList.userscount;
        DialogPanel* panel = NewPanel(id);
        panel->Counter->setText(newmsgcnt);
        panel->Name->setText(name);
        panel->Name->adjustSize();
        panel->SetEmail(email);
        DialogsList.users.append(TUserDialogEntry{});
        pos = int(DialogsList.users.size()) - 1;
        if (!newmsgcnt.isEmpty())
            Q_EMIT noticeRaised(u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s);
    } else {
        for (DialogPanel* panel : panels) {
            // The selected panel gets neither a counter nor a notice, since its dialog is already
            // open on the chat page.
            if (Tag(panel) != id || PanelColour(panel) == SelectedDialogPanelColour)
                continue;
            panel->Counter->setText(newmsgcnt);
            Q_EMIT noticeRaised(u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s);
        }
        // What the operator already typed for this visitor outweighs the greeting.
        if (!DialogsList.users.at(pos).optypemsg.isEmpty())
            unsentText = DialogsList.users.at(pos).optypemsg;
    }

    // Taken only after the append above, which may move the list's elements and leave an earlier
    // reference dangling.
    TUserDialogEntry& entry = DialogsList.users[pos];
    entry.id = id;
    entry.newmsgcnt = newmsgcnt;
    entry.name = name;
    entry.phone = phone;
    entry.email = email;
    entry.comment = comment;
    entry.ip = ip;
    entry.urlfrom = urlfrom;
    entry.urlto = urlto;
    entry.view = view;
    entry.onsitetime = onsitetime;
    entry.pageviews = pageviews;
    entry.visits = visits;
    entry.optypemsg = unsentText;
    entry.innerHTML = innerHTML;
    entry.msgtime = msgtime;
    entry.visittime = visittime;
    Q_EMIT unreadChanged();
}

// Searches from the end: with ids 7, 9, 7 the result for 7 is 2. A position holds only until a
// record is removed.
int DialogList::GetDialogUserId(int32_t id) const {
    for (qsizetype i = DialogsList.users.size() - 1; i >= 0; --i) {
        if (DialogsList.users.at(i).id == id)
            return int(i);
    }
    return -1;
}

// Out-of-range positions are ignored, so the -1 of a failed GetDialogUserId can be passed straight
// in. Later records move down by one.
void DialogList::DeleteDialogUser(int pos) {
    if (pos < 0 || pos >= DialogsList.users.size())
        return;
    DialogsList.users.removeAt(pos);
}

DialogPanel* DialogList::SelectedPanel() const {
    DialogPanel* selected = nullptr;
    for (DialogPanel* panel : panels) {
        if (PanelColour(panel) == SelectedDialogPanelColour)
            selected = panel;
    }
    return selected;
}

// The panel leaves the list at once, so slots of unreadChanged no longer count it, though the
// widget itself lives until the event loop deletes it.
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
    // Iterates over a copy because RemovePanel changes panels during the loop.
    const QList<DialogPanel*> listed = panels;
    for (DialogPanel* panel : listed) {
        if (Tag(panel) != id)
            continue;
        // Read before the removal, as the colour is the only record of the selection. With curuser
        // at 0, the next Panel14Click skips saving, so the dropped dialog's text cannot land in
        // another record.
        shown = shown || PanelColour(panel) == SelectedDialogPanelColour;
        RemovePanel(panel);
    }
    // Another dialog selected meanwhile stays the shown one, and is saved when left.
    if (shown)
        DialogsList.curuser = 0;
    DeleteDialogUser(GetDialogUserId(id));
    return shown;
}

// Saving must come before loading, because both use the same widgets. Clicking 7 first, with
// curuser 0, only loads 7; clicking 9 next finds 7 selected, saves the page into record 7 and then
// loads 9. Clicking the selected panel again saves and reloads the same record.
void DialogList::Panel14Click(DialogPanel* clicked) {
    Q_EMIT noticeHidden();

    int32_t tag = -1;
    bool anySelected = false;
    for (DialogPanel* panel : panels) {
        if (PanelColour(panel) == SelectedDialogPanelColour) {
            tag = Tag(panel);
            anySelected = true;
        }
        SetPanelColour(panel, DialogPanelColour);
    }
    // With nothing selected, the clicked panel's own id stands in, so that the block below still
    // runs and loads it.
    if (!anySelected)
        tag = Tag(clicked);

    if (tag >= 0) {
        const int shownPos = GetDialogUserId(tag);
        if (DialogsList.curuser > 0 && shownPos >= 0) {
            TUserDialogEntry& shown = DialogsList.users[shownPos];
            shown.innerHTML = chat.WebBrowser1->ShownMarkup();
            shown.optypemsg = chat.Memo1->toPlainText();
            shown.name = card.Edit1->text();
            shown.phone = card.Edit2->text();
            shown.email = card.Edit3->text();
            shown.comment = card.Memo2->toPlainText();
        }
        const int pos = GetDialogUserId(Tag(clicked));
        if (pos >= 0) {
            TUserDialogEntry& entry = DialogsList.users[pos];
            // The count is cleared in both the record and the label; UnreadDialogs looks at the
            // label.
            entry.newmsgcnt = QString();
            clicked->Counter->clear();
            card.ShowVisitor(entry, false);
            chat.Memo1->setPlainText(entry.optypemsg);
            chat.WebBrowser1->ShowMarkup(entry.innerHTML);
        }
        DialogsList.curuser = 1;
    }

    // Set after the loop above has greyed every panel, which leaves exactly one selected.
    SetPanelColour(clicked, SelectedDialogPanelColour);
    // Moves the dialog from the WaitingRequests count to the one UnreadDialogs can include. The
    // signals follow last, so their slots see the finished state.
    clicked->Opened = true;
    Q_EMIT unreadChanged();
    Q_EMIT dialogShown();
}

// Counts dialogs, not messages: a counter of "3" adds one. Unopened panels are left to
// WaitingRequests, so no dialog is in both counts.
int DialogList::UnreadDialogs() const {
    int count = 0;
    for (const DialogPanel* panel : panels) {
        if (panel->Opened && !panel->Counter->text().isEmpty())
            ++count;
    }
    return count;
}

// An unopened panel counts whether or not its counter has text.
int DialogList::WaitingRequests() const {
    int count = 0;
    for (const DialogPanel* panel : panels) {
        if (!panel->Opened)
            ++count;
    }
    return count;
}
