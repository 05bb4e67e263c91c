// The update cycle's tick and the entry points it calls: the console's only source of live data.

#include "chat/ChatTab.h"
#include "mainwindow/DesktopAttention.h"
#include "mainwindow/Unit4.h"
#include "mainwindow/UpdateCycle.h"
#include "pages/OperatorsPage.h"
#include "pages/VisitorsPage.h"
#include "service/Endpoints.h"
#include "service/Readers.h"
#include "service/RequestPool.h"
#include "service/Session.h"
#include "widgets/UiHelpers.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTimer>

using namespace Qt::StringLiterals;

// Off unless asked for (QT_LOGGING_RULES="ulmora.*.info=true"): a line per good tick with what it
// showed. Counts only: nothing a visitor wrote, no cookie.
Q_LOGGING_CATEGORY(lcTick, "ulmora.tick", QtWarningMsg)

void TForm4::UpdateTimerProc() {
    if (Cycle->TickRunning)
        return;
    Tick();
}

bool TForm4::TickRunning() const {
    return Cycle->TickRunning;
}

QCoro::Task<> TForm4::Tick() {
    Operators->ClearUpdate();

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
    // A service that stops answering is out of reach since before its time-out ran out.
    const QDateTime started = Cycle->Now();
    bool reached = false;
    try {
        // Presence, from the operator's last input anywhere on the desktop. A change is posted
        // at once, and its failure ends the tick; a status the service did not take is posted
        // again at the next ticks, whose update goes on whether or not it is taken, so that the
        // service never keeps a presence the label no longer shows and an away operator still
        // gets every request.
        const std::optional<QString> presence =
            NextPresence(Cycle->ReadPresence(), Label21->text());
        if (presence) {
            Label21->setText(*presence);
            SetFontColour(Label21, *presence == OnlineStatus ? QColor(0x3C, 0xBD, 0x6C)
                                                             : QColor(0xEB, 0x6F, 0x2D));
        }
        const QString shownPresence = Label21->text();
        if ((shownPresence == OnlineStatus || shownPresence == AwayStatus) &&
            shownPresence != Cycle->PresenceAtService) {
            auto post = OnRequestPool(client, [cookie, shownPresence](ServiceClient& service) {
                PostOperatorStatus(service, cookie, shownPresence);
            });
            try {
                co_await post;
                if (stale())
                    co_return;
                Cycle->PresenceAtService = shownPresence;
            } catch (const ServiceFailure&) {
                if (presence)
                    throw;
            }
            if (stale())
                co_return;
        }

        // The update: each listed dialog with a panel names its newest message held.
        const QString usersMsgTime = UsersMsgTimeText(chatTab->MessageTimes());
        // Read on the request thread too: a reply of thousands of visitors takes its time.
        auto update = OnRequestPool(client, [cookie, usersMsgTime](ServiceClient& service) {
            return ReadUpdateReply(PostUpdate(service, cookie, usersMsgTime));
        });
        const UpdateReply reply = co_await update;
        if (stale())
            co_return;
        // An account's update always lists its operators, the signed-in one among them: a
        // reply without any may be the service's answer to a session it has ended (a sign-in
        // elsewhere, a restart, an expiry). The automatic sign-in's own request tells.
        if (!reply.opsError && reply.ops.empty()) {
            auto check = OnRequestPool(client, [cookie](ServiceClient& service) {
                return GetJsonString(PostSignInWithCookie(service, cookie), "cookies");
            });
            const QString answered = co_await check;
            if (stale())
                co_return;
            if (answered == u"0") {
                EndLostSession();
                co_return;
            }
        }
        reached = true;
        QElapsedTimer applying;
        applying.start();
        ApplyUpdateReply(reply);
        qCInfo(lcTick,
               "update applied in %.1f ms: %lld operators, %lld visitors, %lld dialogs, "
               "%d connections opened so far, %lld dialogs with new messages",
               double(applying.nsecsElapsed()) / 1e6, qlonglong(reply.ops.size()),
               qlonglong(Visitors->UsersList().size()), qlonglong(chatTab->MessageTimes().size()),
               ServiceConnectionsOpened(), qlonglong(reply.dialogs.size()));

        // The operator's typing, once when it starts and once when it stops.
        const std::optional<bool> typing =
            TypingSignal(chatTab->InputText(), Cycle->TypingLastText, Cycle->TypingSentState);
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
        Cycle->TypingLastText = chatTab->InputText();
        Cycle->TypingUserId = chatTab->CardId();

        // The visitor's typing and visit, for the dialog on the chat page.
        if (const std::optional<int32_t> visitor = chatTab->TypingVisitor()) {
            const int32_t asked = *visitor;
            auto ask = OnRequestPool(client, [cookie, asked](ServiceClient& service) {
                TUserTyping typed;
                ParseUserTyping(PostGetVisitorTyping(service, cookie, asked), typed);
                return typed;
            });
            const TUserTyping typed = co_await ask;
            if (stale())
                co_return;
            chatTab->TakeVisitorTyping(asked, typed);
        }
        ShowConnection(true, started);
    } catch (const ServiceFailure&) {
        // Silent, as every failed tick: the next one starts afresh. Only the line says it.
        if (!stale())
            ShowConnection(reached, started);
    } catch (const ReplyError&) {
        // A reply that does not read ends the tick the same way: the service is not reached
        // in any way that counts.
        if (!stale())
            ShowConnection(false, started);
    }
}

void TForm4::EndLostSession() {
    // As the operator's own sign-out; the sign-in window says why.
    StopUpdateTimer();
    hide();
    Q_EMIT sessionEnded();
}

void TForm4::ApplyUpdateReply(const UpdateReply& reply) {
    // Operators: the grid shows the reply's operators, made anew as far as the eye can tell.
    if (reply.opsError) {
        Operators->ShowOperators({});
        std::rethrow_exception(reply.opsError);
    }
    Operators->TakeUpdate(reply.ops);

    // Visitors: added or refreshed, then the ones no longer there go.
    if (reply.usersError)
        std::rethrow_exception(reply.usersError);
    // (InsertUserToScrollBox for each, then the absent ones, as one pass over the page.)
    Visitors->ShowVisitors(reply.users);

    // New messages of open dialogs.
    if (reply.dialogsError)
        std::rethrow_exception(reply.dialogsError);
    for (const TUserDialogEntry& received : reply.dialogs)
        chatTab->TakeNewMessages(received);

    // Chat requests.
    if (reply.requestsError)
        std::rethrow_exception(reply.requestsError);
    for (const TUserDialogEntry& request : reply.requests)
        chatTab->TakeChatRequest(request);
}

void TForm4::ShowConnection(bool reached, const QDateTime& tickStarted) {
    if (reached) {
        Cycle->UnreachableSince = {};
        Cycle->LastContact = Cycle->Now();
        ConnectionLine->hide();
    } else {
        // Since the last good contact, or since the first failed request when there was none.
        if (!Cycle->UnreachableSince.isValid())
            Cycle->UnreachableSince =
                Cycle->LastContact.isValid() ? Cycle->LastContact : tickStarted;
        ConnectionLine->setText(UnreachableLine(Cycle->UnreachableSince));
        ConnectionLine->show();
    }
    attention->SetUnreachableSince(Cycle->UnreachableSince);
}
