#include "chat/OpenDialogs.h"
#include "service/MessageBlocks.h"

#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

TUserDialogEntry Dialog(int32_t id, const QString& counter) {
    TUserDialogEntry dialog;
    dialog.id = id;
    dialog.newmsgcnt = counter;
    dialog.name = u"Гость %1"_s.arg(id);
    dialog.optypemsg = chat::Greeting;
    dialog.innerHTML = QString(chat::MarkupOpener) + chat::MarkupCloser;
    dialog.msgtime = u"2026-12-17 09:0%1:00"_s.arg(id);
    return dialog;
}

// What a tick or the operator does to the open dialogs.
using Step = std::function<void(OpenDialogs&)>;

Step Request(int32_t id, const QString& counter = u"1"_s) {
    return [=](OpenDialogs& model) { model.InsertDialog(Dialog(id, counter)); };
}
Step Messages(int32_t id, const QString& counter) {
    return [=](OpenDialogs& model) {
        TUserDialogEntry received = Dialog(id, counter);
        received.msgs = u"<div>новое</div>"_s;
        model.TakeNewMessages(received);
    };
}
Step Open(int row) {
    return [=](OpenDialogs& model) { model.Select(row, ShownDialog{}); };
}
// Closing, blocking and handing over all take the dialog off the console.
Step Close(int32_t id) {
    return [=](OpenDialogs& model) { model.DropDialog(id); };
}
const auto Block = Close;
const auto Handover = Close;
Step DeleteEntry(int32_t id) {
    return [=](OpenDialogs& model) { model.RemoveEntry(model.EntryPosition(id)); };
}

// The steps that change no row.
const QSet<QString> Quiet{u"close one no longer listed"_s, u"its entry deleted"_s,
                          u"a new message for a dialog not listed"_s};

struct After {
    const char* step;
    Step act;
    int unread;          // UnreadDialogs(false)
    int unreadElsewhere; // UnreadDialogs(true): the current row being read
    QList<int32_t> waiting;
    int current;
};

struct Sequence {
    const char* name;
    std::vector<After> steps;
};

TEST(OpenDialogs, CountsAndTheCurrentRowFollowEachTick) {
    const Sequence sequences[] = {
        {"a request waits until it is opened; new messages of the shown dialog are being read",
         {
             {"request 1", Request(1), 0, 0, {1}, -1},
             {"open it", Open(0), 0, 0, {}, 0},
             {"messages for 1", Messages(1, u"2"_s), 1, 0, {}, 0},
             {"open it again", Open(0), 0, 0, {}, 0},
             {"messages without a counter", Messages(1, QString()), 0, 0, {}, 0},
         }},
        {"a dialog not shown stays unread until the operator opens it",
         {
             {"request 1", Request(1), 0, 0, {1}, -1},
             {"request 2", Request(2), 0, 0, {1, 2}, -1},
             {"open 1", Open(0), 0, 0, {2}, 0},
             {"open 2", Open(1), 0, 0, {}, 1},
             {"messages for 1", Messages(1, u"3"_s), 1, 1, {}, 1},
             {"messages for 2", Messages(2, u"1"_s), 2, 1, {}, 1},
             {"open 1", Open(0), 1, 1, {}, 0},
         }},
        {"a request reported again counts on every row but the current one",
         {
             {"request 1", Request(1, QString()), 0, 0, {1}, -1},
             {"open it", Open(0), 0, 0, {}, 0},
             {"reported again, shown", Request(1, u"5"_s), 0, 0, {}, 0},
             {"request 2", Request(2), 0, 0, {2}, 0},
             {"open 2", Open(1), 0, 0, {}, 1},
             {"1 reported again, not shown", Request(1, u"5"_s), 1, 1, {}, 1},
             {"a new message for a dialog not listed", Messages(9, u"1"_s), 1, 1, {}, 1},
         }},
        {"the current row moves up when a row above it goes, and is none once it goes",
         {
             {"request 1", Request(1), 0, 0, {1}, -1},
             {"request 2", Request(2), 0, 0, {1, 2}, -1},
             {"request 3", Request(3), 0, 0, {1, 2, 3}, -1},
             {"open 3", Open(2), 0, 0, {1, 2}, 2},
             {"close 1", Close(1), 0, 0, {2}, 1},
             {"block 3, shown", Block(3), 0, 0, {2}, -1},
             {"hand 2 over", Handover(2), 0, 0, {}, -1},
             {"close one no longer listed", Close(2), 0, 0, {}, -1},
         }},
        {"a visitor whose entry was deleted gets a second row, and both go together",
         {
             {"request 1", Request(1), 0, 0, {1}, -1},
             {"its entry deleted", DeleteEntry(1), 0, 0, {1}, -1},
             {"request 1 again", Request(1), 0, 0, {1, 1}, -1},
             {"open the new row", Open(1), 0, 0, {1}, 1},
             {"messages for 1", Messages(1, u"2"_s), 1, 0, {1}, 1},
             {"close 1", Close(1), 0, 0, {}, -1},
         }},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        OpenDialogs model;
        for (const After& after : sequence.steps) {
            SCOPED_TRACE(after.step);
            QSignalSpy counts(&model, &OpenDialogs::countsChanged);
            after.act(model);
            EXPECT_EQ(model.UnreadDialogs(false), after.unread);
            EXPECT_EQ(model.UnreadDialogs(true), after.unreadElsewhere);
            EXPECT_EQ(model.WaitingRequestIds(), after.waiting);
            EXPECT_EQ(model.WaitingRequests(), after.waiting.size());
            EXPECT_EQ(model.CurrentRow(), after.current);
            if (after.current >= 0) {
                EXPECT_TRUE(model.index(after.current).data(OpenDialogs::CurrentRole).toBool());
            }
            EXPECT_EQ(model.Entries().curuser, after.current >= 0 ? 1 : 0);
            // A step that changes a row asks the attention to look again.
            EXPECT_EQ(counts.count() > 0, !Quiet.contains(QString::fromUtf8(after.step)));
        }
    }
}

TEST(OpenDialogs, MessageTimesNameEachListedDialogOncePerRow) {
    OpenDialogs model;
    model.InsertDialog(Dialog(1, u"1"_s));
    model.InsertDialog(Dialog(2, u"1"_s));
    model.RemoveEntry(model.EntryPosition(1));
    model.InsertDialog(Dialog(1, u"1"_s));
    const QList<DialogMessageTime> times = model.MessageTimes();
    ASSERT_EQ(times.size(), 3);
    EXPECT_EQ(times.at(0).id, 2);
    EXPECT_EQ(times.at(1).id, 1);
    EXPECT_EQ(times.at(2).id, 1);
    EXPECT_EQ(times.at(1).msgtime, u"2026-12-17 09:01:00"_s);
}

TEST(OpenDialogs, SelectingSavesWhatTheViewsShowedIntoTheDialogLeft) {
    OpenDialogs model;
    model.InsertDialog(Dialog(1, u"1"_s));
    model.InsertDialog(Dialog(2, u"1"_s));
    QSignalSpy loaded(&model, &OpenDialogs::dialogLoaded);
    QSignalSpy currentMoves(&model, &OpenDialogs::currentRowChanged);
    ShownDialog before;
    before.input = u"не отсюда"_s;
    model.Select(0, before);
    EXPECT_EQ(model.EntryOf(1)->optypemsg, chat::Greeting)
        << "nothing is saved while no dialog was shown";

    const QString page = QString(chat::MarkupOpener) + u"<div>моё</div>"_s + chat::MarkupCloser;
    ShownDialog shown;
    shown.markup = page;
    shown.input = u"Черновик"_s;
    shown.name = u"Ольга"_s;
    shown.phone = u"+7"_s;
    shown.cardId = 1;
    shown.edits.name = u"Ольга"_s;
    model.Select(1, shown);
    EXPECT_EQ(loaded.count(), 2);
    EXPECT_EQ(currentMoves.count(), 2);
    const TUserDialogEntry& left = *model.EntryOf(1);
    EXPECT_EQ(left.innerHTML, page);
    EXPECT_EQ(left.optypemsg, u"Черновик"_s);
    EXPECT_EQ(left.phone.text(), u"+7"_s);
    EXPECT_EQ(model.CardEditsOf(1).name, u"Ольга"_s);

    // New messages replace the entry from the service, but not what the operator typed.
    TUserDialogEntry received = Dialog(1, u"2"_s);
    received.name = u"Olga"_s;
    received.msgs = u"<div>ещё</div>"_s;
    QSignalSpy shownGrew(&model, &OpenDialogs::currentMessagesArrived);
    QSignalSpy notices(&model, &OpenDialogs::newMessagesArrived);
    model.TakeNewMessages(received);
    EXPECT_EQ(shownGrew.count(), 0) << "visitor 1 is not on the page";
    EXPECT_EQ(notices.count(), 1);
    EXPECT_EQ(model.EntryOf(1)->name.text(), u"Ольга"_s) << "the unsaved card edit stays";
    EXPECT_EQ(model.EntryOf(1)->optypemsg, u"Черновик"_s);
    EXPECT_EQ(model.EntryOf(1)->innerHTML, chat::AddBlocks(page, received.msgs));
    EXPECT_EQ(model.CounterAt(0), u"2"_s);
    EXPECT_EQ(model.index(0).data(OpenDialogs::NameRole).toString(), u"Olga"_s)
        << "the row shows what the service sent";

    // An undelivered message goes with its dialog.
    const int mark = model.AddUndelivered({1, u"a"_s, u"a"_s, false, false});
    model.AddUndelivered({2, u"b"_s, u"b"_s, false, false});
    EXPECT_FALSE(model.DropDialog(1)) << "visitor 2 is the shown one";
    EXPECT_FALSE(model.Undelivered().contains(mark));
    EXPECT_EQ(model.Undelivered().size(), 1);
    EXPECT_EQ(model.CardEditsOf(1).name, std::nullopt);
    EXPECT_EQ(model.CurrentRow(), 0);
    EXPECT_EQ(model.CurrentVisitor(), 2);
}

} // namespace
