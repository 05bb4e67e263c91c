// The update cycle's tick and the entry points it calls: the console's only source of live data.

#include "chat/ChatTab.h"
#include "mainwindow/DesktopAttention.h"
#include "mainwindow/Unit4.h"
#include "mainwindow/UpdateCycle.h"
#include "pages/OperatorsPage.h"
#include "pages/VisitorsPage.h"
#include "service/RequestPool.h"
#include "service/Session.h"
#include "widgets/UiHelpers.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

using namespace Qt::StringLiterals;

// Off unless asked for (QT_LOGGING_RULES="ulmora.*.info=true"): a line per good tick with what it
// showed. Counts only: nothing a visitor wrote, no cookie.
Q_LOGGING_CATEGORY(lcTick, "ulmora.tick", QtWarningMsg)

void TForm4::UpdateTimerProc() {
    if (Cycle->TickRunning())
        return;
    Tick();
}

bool TForm4::TickRunning() const {
    return Cycle->TickRunning();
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
    const UpdateCycle::Run run = Cycle->CurrentRun();
    // After a sign-out, or with the window gone, what the service said no longer applies.
    const auto stale = [&self, &run] { return !self || run.Stale(); };
    // However the tick ends, the next one may start.
    const UpdateCycle::TickInProgress ticking(Cycle);
    const OperationClient client = NewOperationClient();
    const QString cookie = session.CookieValue;
    // A service that stops answering is out of reach since before its time-out ran out.
    const QDateTime started = Cycle->Now();
    bool reached = false;
    try {
        const auto showPresence = [this](const QString& shown) {
            Label21->setText(shown);
            SetFontColour(Label21, shown == OnlineStatus ? QColor(0x3C, 0xBD, 0x6C)
                                                         : QColor(0xEB, 0x6F, 0x2D));
        };
        auto presence = Cycle->ReportPresence(client, cookie, Label21->text(), showPresence);
        co_await presence;
        if (stale())
            co_return;

        auto update = Cycle->RequestUpdate(client, cookie, chatTab->MessageTimes());
        const std::optional<UpdateReply> reply = co_await update;
        if (stale())
            co_return;
        if (!reply) {
            EndLostSession();
            co_return;
        }
        reached = true;
        QElapsedTimer applying;
        applying.start();
        ApplyUpdateReply(*reply);
        qCInfo(lcTick,
               "update applied in %.1f ms: %lld operators, %lld visitors, %lld dialogs, "
               "%d connections opened so far, %lld dialogs with new messages",
               double(applying.nsecsElapsed()) / 1e6, qlonglong(reply->ops.size()),
               qlonglong(Visitors->UsersList().size()), qlonglong(chatTab->MessageTimes().size()),
               ServiceConnectionsOpened(), qlonglong(reply->dialogs.size()));

        auto typing = Cycle->SignalTyping(
            client, cookie,
            {[this] { return chatTab->InputText(); }, [this] { return chatTab->CardId(); }});
        co_await typing;
        if (stale())
            co_return;

        auto visitor = Cycle->AskVisitorTyping(client, cookie, chatTab->TypingVisitor());
        const std::optional<VisitorTyping> typed = co_await visitor;
        if (stale())
            co_return;
        if (typed)
            chatTab->TakeVisitorTyping(typed->visitor, typed->typing);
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
    LeaveSignedIn();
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
    Visitors->ShowVisitors(reply.users, reply.usersChanges);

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
    Cycle->NoteContact(reached, tickStarted);
    if (reached) {
        ConnectionLine->hide();
    } else {
        ConnectionLine->setText(UnreachableLine(Cycle->UnreachableSince()));
        ConnectionLine->show();
    }
    attention->SetUnreachableSince(Cycle->UnreachableSince());
}
