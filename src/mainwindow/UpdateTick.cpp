// The update cycle's tick and the entry points it calls: the console's only source of live data.

#include "chat/ChatPage.h"
#include "chat/ChatPanel.h"
#include "mainwindow/DialogList.h"
#include "mainwindow/Unit4.h"
#include "mainwindow/UpdateCycle.h"
#include "pages/OperatorsPage.h"
#include "pages/VisitorsPage.h"
#include "service/Endpoints.h"
#include "service/MessageBlocks.h"
#include "service/Readers.h"
#include "service/RequestPool.h"
#include "service/Session.h"
#include "widgets/UiHelpers.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

using namespace Qt::StringLiterals;

// Off unless asked for (QT_LOGGING_RULES="ulmora.*.info=true"): a line per good tick with what it
// showed, and a line per notice raised. Counts only: nothing a visitor wrote, no cookie.
Q_LOGGING_CATEGORY(lcTick, "ulmora.tick", QtWarningMsg)
Q_LOGGING_CATEGORY(lcNotice, "ulmora.notice", QtWarningMsg)

namespace {

const QString NewMessagesNotice = u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s;

} // namespace

void TForm4::UpdateTimerProc() {
    if (Cycle->TickRunning)
        return;
    Tick();
}

bool TForm4::TickRunning() const {
    return Cycle->TickRunning;
}

QCoro::Task<> TForm4::Tick() {
    Operators->OpsUpdate.clear();

    // The way out: nothing is saved or released on it.
    if (QuitPending) {
        StopUpdateTimer();
        ExitRequested = false;
        RemoveTrayIcon();
        EndProcess(0);
        co_return;
    }

    const QPointer<TForm4> self(this);
    const int run = timerRun;
    // After a sign-out, or with the window gone, what the service said no longer applies.
    const auto stale = [&self, run] { return !self || self->timerRun != run; };
    Cycle->TickRunning = true;
    // However the tick ends, the next one may start.
    const auto finished = qScopeGuard([&self] {
        if (self)
            self->Cycle->TickRunning = false;
    });
    const OperationClient client = NewOperationClient();
    const QString cookie = session.CookieValue;
    bool reached = false;
    try {
        // Presence, from the mouse. A status the service did not take is posted again at the
        // next tick, so that the service never keeps a presence the label no longer shows.
        const PresenceStep presence = NextPresence(Cycle->CursorPos(), Cycle->LastCursorPos,
                                                   Cycle->IdleTicks, Label21->text());
        Cycle->LastCursorPos = presence.lastCursorPos;
        Cycle->IdleTicks = presence.idleTicks;
        if (presence.newLabel) {
            Label21->setText(*presence.newLabel);
            SetFontColour(Label21, *presence.newLabel == OnlineStatus ? QColor(0x3C, 0xBD, 0x6C)
                                                                      : QColor(0xEB, 0x6F, 0x2D));
        }
        const QString shownPresence = Label21->text();
        if ((shownPresence == OnlineStatus || shownPresence == AwayStatus) &&
            shownPresence != Cycle->PresenceAtService) {
            auto post = OnRequestPool(client, [cookie, shownPresence](ServiceClient& service) {
                PostOperatorStatus(service, cookie, shownPresence);
            });
            co_await post;
            if (stale())
                co_return;
            Cycle->PresenceAtService = shownPresence;
        }

        // The update: each listed dialog with a panel names its newest message held.
        QHash<int32_t, int> panelsOfVisitor;
        for (const DialogPanel* panel : Dialogs->Panels())
            ++panelsOfVisitor[Tag(panel)];
        QList<DialogMessageTime> times;
        for (const TUserDialogEntry& entry : Dialogs->DialogsList.users) {
            for (int panel = panelsOfVisitor.value(entry.id); panel > 0; --panel)
                times.append({entry.id, entry.msgtime});
        }
        const QString usersMsgTime = UsersMsgTimeText(times);
        // Read on the request thread too: a reply of thousands of visitors takes its time.
        auto update = OnRequestPool(client, [cookie, usersMsgTime](ServiceClient& service) {
            return ReadUpdateReply(PostUpdate(service, cookie, usersMsgTime));
        });
        const UpdateReply reply = co_await update;
        if (stale())
            co_return;
        reached = true;
        QElapsedTimer applying;
        applying.start();
        ApplyUpdateReply(reply);
        qCInfo(lcTick,
               "update applied in %.1f ms: %lld operators, %lld visitors, %lld dialogs, "
               "%d connections opened so far, %lld dialogs with new messages",
               double(applying.nsecsElapsed()) / 1e6, qlonglong(reply.ops.size()),
               qlonglong(Visitors->UsersList().size()), qlonglong(Dialogs->Panels().size()),
               ServiceConnectionsOpened(), qlonglong(reply.dialogs.size()));

        // The operator's typing, once when it starts and once when it stops.
        const std::optional<bool> typing =
            TypingSignal(Chat->Memo1->toPlainText(), Cycle->TypingLastText, Cycle->TypingSentState);
        if (typing) {
            const int32_t typingUser = Cycle->TypingUserId;
            auto post = OnRequestPool(client, [cookie, typingUser, typing](ServiceClient& service) {
                PostOperatorTyping(service, cookie, typingUser, *typing);
            });
            co_await post;
            if (stale())
                co_return;
            Cycle->TypingSentState = *typing ? 1 : 2;
        }
        Cycle->TypingLastText = Chat->Memo1->toPlainText();
        Cycle->TypingUserId = Card->CardId();

        // The visitor's typing and visit, for the dialog on the chat page.
        const DialogPanel* selected = Dialogs->SelectedPanel();
        if (selected && Tag(selected) == Card->CardId()) {
            const int32_t visitor = Card->CardId();
            auto ask = OnRequestPool(client, [cookie, visitor](ServiceClient& service) {
                TUserTyping typed;
                ParseUserTyping(PostGetVisitorTyping(service, cookie, visitor), typed);
                return typed;
            });
            const TUserTyping typed = co_await ask;
            if (stale())
                co_return;
            // The operator may have turned to another dialog meanwhile.
            if (Card->CardId() == visitor) {
                Card->Label11->setText(typed.watch);
                Card->Label13->setText(typed.onsitetime);
                Card->Label15->setText(typed.pageviews);
                Card->Label17->setText(typed.visits);
                Chat->SetTypingLine(typed.usrtyping == u"1"_s
                                        ? u"Пользователь набирает сообщение..."_s
                                        : QString());
            }
        }
        ShowConnection(true);
    } catch (const ServiceFailure&) {
        // Silent, as every failed tick: the next one starts afresh. Only the line says it.
        if (!stale())
            ShowConnection(reached);
    } catch (const ReplyError&) {
        // A reply that does not read ends the tick the same way.
    }
}

void TForm4::ApplyUpdateReply(const UpdateReply& reply) {
    // Operators: the grid shows the reply's operators, made anew as far as the eye can tell.
    if (reply.opsError) {
        Operators->ShowOperators({});
        std::rethrow_exception(reply.opsError);
    }
    Operators->OpsUpdate = reply.ops;
    Operators->ShowOperators(Operators->OpsUpdate);

    // Visitors: added or refreshed, then the ones no longer there go.
    if (reply.usersError)
        std::rethrow_exception(reply.usersError);
    // (InsertUserToScrollBox for each, then the absent ones, as one pass over the page.)
    Visitors->ShowVisitors(reply.users);

    // New messages of open dialogs.
    if (reply.dialogsError)
        std::rethrow_exception(reply.dialogsError);
    const DialogPanel* selected = Dialogs->SelectedPanel();
    QMultiHash<int32_t, DialogPanel*> panelsOfVisitor;
    if (!reply.dialogs.isEmpty()) {
        for (DialogPanel* panel : Dialogs->Panels())
            panelsOfVisitor.insert(Tag(panel), panel);
    }
    for (const TUserDialogEntry& received : reply.dialogs) {
        if (received.msgs.isEmpty())
            continue;
        for (TUserDialogEntry& entry : Dialogs->DialogsList.users) {
            if (entry.id != received.id)
                continue;
            // The reply does not carry what the operator typed for the dialog, nor the visit
            // time: they stay.
            const QString kept = entry.innerHTML;
            const QString unsentText = entry.optypemsg;
            const QString visitTime = entry.visittime;
            entry = received;
            entry.innerHTML = chat::AddBlocks(kept, received.msgs);
            entry.optypemsg = unsentText;
            entry.visittime = visitTime;

            if (selected && Tag(selected) == received.id) {
                Chat->WebBrowser1->AddBlocksToShownPage(received.msgs);
                Card->ShowVisitor(received, true);
            }
            for (DialogPanel* panel : panelsOfVisitor.values(received.id)) {
                // The list names a visitor without a name by the address, as the request did.
                panel->Name->setText(NameOrIp(received.name, received.ip));
                panel->Name->adjustSize();
                panel->SetEmail(received.email);
                panel->Counter->setText(received.newmsgcnt);
                if (!received.newmsgcnt.text().isEmpty())
                    Notify(NewMessagesNotice);
            }
        }
    }

    // Chat requests.
    if (reply.requestsError)
        std::rethrow_exception(reply.requestsError);
    for (const TUserDialogEntry& request : reply.requests) {
        // Empty fields stay empty: the card shows its placeholders for them.
        InsertUserToDialogs(request.id, request.newmsgcnt, NameOrIp(request.name, request.ip),
                            request.phone, request.email, request.comment, request.ip,
                            request.urlfrom, request.urlto, request.view, request.onsitetime,
                            request.pageviews, request.visits, chat::Greeting,
                            RequestMarkup(request.msgs), request.msgtime, request.visittime);
    }
}

void TForm4::Notify(const QString& text) {
    qCInfo(lcNotice) << "notice raised:" << text;
    if (RaiseNotice)
        RaiseNotice(text);
}

void TForm4::ShowConnection(bool reached) {
    if (reached) {
        Cycle->UnreachableSince = {};
        ConnectionLine->hide();
    } else {
        if (!Cycle->UnreachableSince.isValid())
            Cycle->UnreachableSince = Cycle->Now();
        ConnectionLine->setText(UnreachableLine(Cycle->UnreachableSince));
        ConnectionLine->show();
    }
    ShowAttention();
}

void TForm4::ShowAttention() {
    const int unread = Dialogs->UnreadDialogs();
    const int waiting = Dialogs->WaitingRequests();
    const QString counts = AttentionText(unread, waiting);
    // The system adds the program's name to any other title.
    setWindowTitle(counts.isEmpty() ? ApplicationTitle : counts);

    QStringList tip{ApplicationTitle};
    if (!counts.isEmpty())
        tip.append(counts);
    if (Cycle->UnreachableSince.isValid())
        tip.append(UnreachableLine(Cycle->UnreachableSince));
    TrayIconData->setToolTip(tip.join(u'\n'));

    const bool marked = unread + waiting > 0;
    if (TrayIconData->property("marked").toBool() != marked) {
        TrayIconData->setIcon(marked ? MarkedIcon(programIcon) : programIcon);
        TrayIconData->setProperty("marked", marked);
    }
}

void TForm4::InsertOpToScrollBox(int32_t id, const QString& name, const QString& status,
                                 const QString& jpgname, const TSitesDepts& sitesdepts) {
    Operators->InsertOpToScrollBox(id, name, status, jpgname, sitesdepts);
}

void TForm4::InsertUserToScrollBox(const TUserSB& usb) {
    Visitors->InsertUserToScrollBox(usb);
}

void TForm4::DeleteUser(int pos) {
    Visitors->DeleteUser(pos);
}

void TForm4::InsertUserToDialogs(int32_t id, const QString& newmsgcnt, const QString& name,
                                 const QString& phone, const QString& email, const QString& comment,
                                 const QString& ip, const QString& urlfrom, const QString& urlto,
                                 const QString& view, const QString& onsitetime,
                                 const QString& pageviews, const QString& visits,
                                 const QString& optypemsg, const QString& innerHTML,
                                 const QString& msgtime, const QString& visittime) {
    Dialogs->InsertUserToDialogs(id, newmsgcnt, name, phone, email, comment, ip, urlfrom, urlto,
                                 view, onsitetime, pageviews, visits, optypemsg, innerHTML, msgtime,
                                 visittime);
}

int TForm4::GetDialogUserId(int32_t id) const {
    return Dialogs->GetDialogUserId(id);
}

void TForm4::DeleteDialogUser(int pos) {
    Dialogs->DeleteDialogUser(pos);
}

void TForm4::Panel14Click(DialogPanel* sender) {
    Dialogs->Panel14Click(sender);
}
