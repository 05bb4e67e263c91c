/*
 * Drives a ServiceState through its public calls, playing both visitors and operators, and checks
 * what Update brings to an operator. ServiceStateTest gives every test a fresh state on a clock
 * that stands still until At moves it, so the test decides in which second a message falls.
 * Service times are whole seconds: a console names the newest time it holds for a dialog, and
 * Update answers with what is newer. A chat request arrives in requestdialogs first, and later
 * messages arrive in dialogs for an operator who names that dialog. The two ServiceTime tests
 * check the text forms of times and durations on their own.
 */
#include "Demo.h"

#include "ServiceState.h"

#include <QString>

#include <gtest/gtest.h>

#include <random>

using namespace devservice;
using namespace std::chrono;

namespace {

class ServiceStateTest : public testing::Test {
protected:
    // Milliseconds after the test's start, which is a whole second.
    void At(int ms) { clock.Set(TestStart() + milliseconds(ms)); }
    // The text the service writes for that many seconds after the start, so expectations compare
    // strings with strings: a message sent at 1999 ms carries T(1).
    static std::string T(int second) {
        return ServiceTimeText(floor<seconds>(TestStart()) + seconds(second));
    }
    // Turns a time from an update back into what a console names. Empty text gives no time, as for
    // a dialog in which the console holds no message yet.
    static std::optional<Seconds> Time(const std::string& text) {
        return text.empty() ? std::nullopt : ParseServiceTime(text);
    }

    // AddVisitor answers 0 when it refuses, so a refusal is reported here and not later as a
    // puzzling missing row. The test still goes on with that 0. A test that wants the refusal must
    // call AddVisitor itself.
    int NewVisitor(int site = Shop, const std::string& name = {}) {
        const int id = state.AddVisitor(
            {site, name, "", "", "", "10.0.0.9", "https://search.example/", "https://landing/", 1});
        EXPECT_NE(id, 0);
        return id;
    }

    // Reduces messages to their texts, so one comparison covers their number, order and content.
    static std::vector<std::string> Texts(const std::vector<MessageView>& messages) {
        std::vector<std::string> texts;
        for (const MessageView& message : messages)
            texts.push_back(message.msg);
        return texts;
    }

    // Gives a pointer into the update passed in, or null when the visitor is not listed. The
    // update must outlive the pointer: keep it in a variable, or use the row within the same
    // expression.
    static const VisitorView* Row(const UpdateView& update, int visitorId) {
        for (const VisitorView& row : update.users)
            if (row.id == std::to_string(visitorId))
                return &row;
        return nullptr;
    }

    // Must stay declared before the state, which is built with a clock taken from it: members are
    // made in this order and destroyed in reverse.
    ManualClock clock{TestStart()};
    ServiceState state{Demo(), clock.AsClock()};
};

// Shows why delivery waits for the end of a second. Both "hello" (200 ms) and "second" (950 ms)
// carry T(0). Had "hello" been handed out at 900 ms, the console would hold T(0), and naming it
// afterwards would ask only for later times, so "second" would be lost.
TEST_F(ServiceStateTest, MessagesComeOnlyFromSecondsThatHaveFullyPassed) {
    const int visitor = NewVisitor();
    At(200);
    ASSERT_TRUE(state.RequestChat(visitor, "hello"));
    At(900);
    EXPECT_TRUE(state.Update(Anna, {}).requestdialogs.empty()) << "its second has not passed";
    At(950);
    state.VisitorSays(visitor, "second");

    At(1000);
    const UpdateView first = state.Update(Anna, {});
    ASSERT_EQ(first.requestdialogs.size(), 1u);
    EXPECT_EQ(Texts(first.requestdialogs[0].msgs), (std::vector<std::string>{"hello", "second"}));
    EXPECT_EQ(first.requestdialogs[0].visitor.lastmsgtime, T(0));
    EXPECT_EQ(first.requestdialogs[0].newmsgcnt, "2");

    // Sent at 1000 ms, the first instant of second 1, while "fourth" is sent at 1999 ms, its last.
    // The poll between them must bring neither, and the one at 2000 ms must bring both with T(1).
    state.VisitorSays(visitor, "third");
    At(1999);
    EXPECT_TRUE(state.Update(Anna, {{visitor, Time(T(0))}}).dialogs.empty());
    state.VisitorSays(visitor, "fourth");

    At(2000);
    const UpdateView second = state.Update(Anna, {{visitor, Time(T(0))}});
    ASSERT_EQ(second.dialogs.size(), 1u);
    EXPECT_EQ(Texts(second.dialogs[0].msgs), (std::vector<std::string>{"third", "fourth"}));
    EXPECT_EQ(second.dialogs[0].visitor.lastmsgtime, T(1));
    EXPECT_EQ(second.dialogs[0].newmsgcnt, "2");

    At(2500);
    EXPECT_TRUE(state.Update(Anna, {{visitor, Time(T(1))}}).dialogs.empty());
    // A console whose reply was lost names its older time and gets the messages again.
    EXPECT_EQ(state.Update(Anna, {{visitor, Time(T(0))}}).dialogs.size(), 1u);
}

// Mixes messages and polls at random moments, behaving as a console does: it names the dialog with
// the newest time received. What was received must equal what was sent, in order; a lost message
// shortens the list and a repeated one lengthens it.
TEST_F(ServiceStateTest, NoMessageIsLostOrRepeatedWhateverTheTiming) {
    // The standard fixes the sequence of mt19937 for a given seed, and taking remainders directly
    // avoids the library's distributions, whose results may differ between implementations. A
    // failure therefore repeats everywhere.
    std::mt19937 random(20240301);
    const int visitor = NewVisitor();
    std::vector<std::string> sent{"m0"};
    std::vector<std::string> received;
    std::optional<Seconds> last;
    bool listed = false;
    state.RequestChat(visitor, sent[0]);
    auto poll = [&] {
        // The dialog is named only after it has once been delivered. Until then the list stays
        // empty, so the first delivery comes as a chat request.
        std::vector<DialogTime> named;
        if (listed)
            named.push_back({visitor, last});
        const UpdateView update = state.Update(Anna, named);
        for (const auto* list : {&update.requestdialogs, &update.dialogs})
            for (const DialogView& dialog : *list) {
                listed = true;
                for (const MessageView& message : dialog.msgs)
                    received.push_back(message.msg);
                // An update without a time must not wipe out the one already held, or the next
                // poll would ask for everything again.
                if (!dialog.visitor.lastmsgtime.empty())
                    last = Time(dialog.visitor.lastmsgtime);
            }
    };
    int ms = 0;
    for (int step = 0; step < 600; ++step) {
        // Steps of 0 to 699 ms often put several messages and polls into one second, which is
        // where a message could be dropped or doubled.
        ms += int(random() % 700);
        At(ms);
        if (random() % 2) {
            sent.push_back("m" + std::to_string(sent.size()));
            state.VisitorSays(visitor, sent.back());
        } else {
            poll();
        }
    }
    // Two seconds on, the second of the last message has passed whatever its fraction, so one
    // final poll collects all that is left.
    At(ms + 2000);
    poll();
    EXPECT_EQ(received, sent);
}

TEST_F(ServiceStateTest, AChatRequestReachesEachOperatorOfTheSiteOnce) {
    const int visitor = NewVisitor(Shop, "Олег");
    At(500);
    state.RequestChat(visitor, "Здравствуйте");
    At(1000);
    const UpdateView anna = state.Update(Anna, {});
    ASSERT_EQ(anna.requestdialogs.size(), 1u);
    const DialogView& request = anna.requestdialogs[0];
    EXPECT_EQ(request.visitor.id, std::to_string(visitor));
    EXPECT_EQ(request.visitor.name, "Олег");
    EXPECT_EQ(request.newmsgcnt, "1");
    EXPECT_EQ(request.visitor.lastvisittime, T(0));
    ASSERT_EQ(request.msgs.size(), 1u);
    EXPECT_TRUE(request.msgs[0].toop);
    EXPECT_EQ(request.msgs[0].dtime, T(0));

    // Anna names no dialog here, so the state itself must remember that she has received the
    // request. It remembers this for each operator separately, as Boris's first poll then shows.
    EXPECT_TRUE(state.Update(Anna, {}).requestdialogs.empty()) << "delivered once";
    EXPECT_TRUE(state.Update(Vera, {}).requestdialogs.empty()) << "Vera has no shop";
    EXPECT_EQ(state.Update(Boris, {}).requestdialogs.size(), 1u);
    EXPECT_TRUE(state.Update(Boris, {}).requestdialogs.empty());

    // The first answer takes the dialog: nobody else gets the request or its messages.
    At(1500);
    ASSERT_TRUE(state.OperatorSays(Anna, visitor, "Добрый день"));
    At(2000);
    // Egor has not polled before, so an earlier delivery cannot explain the empty list.
    EXPECT_TRUE(state.Update(Egor, {}).requestdialogs.empty());
    state.VisitorSays(visitor, "Вопрос");
    At(3000);
    // Boris did receive the request and names it with an old time, yet since Anna's answer the
    // messages go to her alone.
    EXPECT_TRUE(state.Update(Boris, {{visitor, Time(T(0))}}).dialogs.empty());
    const UpdateView later = state.Update(Anna, {{visitor, Time(T(0))}});
    ASSERT_EQ(later.dialogs.size(), 1u);
    // Anna's own answer from 1500 ms is also newer than the T(0) she names, but it is not sent
    // back to her; only the visitor's message comes.
    EXPECT_EQ(Texts(later.dialogs[0].msgs), std::vector<std::string>{"Вопрос"});
    const VisitorView* row = Row(later, visitor);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->opname, "Анна Петрова");
    EXPECT_EQ(row->opjpg, "anna.jpg");
    EXPECT_EQ(row->dialogscnt, "1");
    EXPECT_FALSE(state.OperatorSays(Boris, visitor, "Я тоже тут")) << "it is Anna's";
}

// A handover is dated like a message: made at 1500 ms, it reaches Vera only once second 1 is over.
// She gets it as a chat request carrying the earlier conversation from both sides, since she has
// seen none of it.
TEST_F(ServiceStateTest, AHandoverGivesTheDialogToTheChosenOperatorAsARequest) {
    const int visitor = NewVisitor(Travel);
    At(200);
    state.RequestChat(visitor, "Нужна виза");
    At(1000);
    ASSERT_EQ(state.Update(Anna, {}).requestdialogs.size(), 1u);
    state.OperatorSays(Anna, visitor, "Сейчас передам");
    EXPECT_FALSE(state.RedirectDialog(Boris, visitor, Vera)) << "not Boris's dialog";
    At(1500);
    ASSERT_TRUE(state.RedirectDialog(Anna, visitor, Vera));

    At(1900);
    EXPECT_TRUE(state.Update(Vera, {}).requestdialogs.empty()) << "its second has not passed";
    At(2000);
    const UpdateView vera = state.Update(Vera, {});
    ASSERT_EQ(vera.requestdialogs.size(), 1u);
    const auto& msgs = vera.requestdialogs[0].msgs;
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].msg, "Нужна виза");
    EXPECT_TRUE(msgs[0].toop);
    EXPECT_EQ(msgs[1].msg, "Сейчас передам");
    EXPECT_FALSE(msgs[1].toop);
    // The newest time covers Anna's line too, written at 1000 ms, not just the visitor's question
    // of second 0. Vera names this T(1) in her next poll.
    EXPECT_EQ(vera.requestdialogs[0].visitor.lastmsgtime, T(1));
    EXPECT_EQ(Row(vera, visitor)->opname, "Вера Козлова");
    EXPECT_TRUE(state.Update(Vera, {}).requestdialogs.empty());
    EXPECT_TRUE(state.Update(Egor, {}).requestdialogs.empty()) << "meant for Vera alone";

    At(2100);
    state.VisitorSays(visitor, "Спасибо");
    At(3000);
    // "Спасибо" belongs to second 2 and is newer than the T(0) Anna names, so only the loss of the
    // dialog keeps it from her.
    EXPECT_TRUE(state.Update(Anna, {{visitor, Time(T(0))}}).dialogs.empty());
    const UpdateView later = state.Update(Vera, {{visitor, Time(T(1))}});
    ASSERT_EQ(later.dialogs.size(), 1u);
    EXPECT_EQ(Texts(later.dialogs[0].msgs), std::vector<std::string>{"Спасибо"});
}

TEST_F(ServiceStateTest, StartingADialogReturnsTheHistoryAndAssignsTheVisitor) {
    const int visitor = NewVisitor();
    At(100);
    state.RequestChat(visitor, "Первый вопрос");
    At(1100);
    state.Update(Boris, {});
    state.OperatorSays(Boris, visitor, "Ответ");
    ASSERT_TRUE(state.CloseDialog(Boris, visitor));

    At(5600);
    // The history reaches back over the dialog that Boris held and closed, with his answer marked
    // as not addressed to the operator. An operator who does not serve the site gets an empty
    // list.
    const std::vector<MessageView> history = state.StartDialog(Anna, visitor);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].msg, "Первый вопрос");
    EXPECT_TRUE(history[0].toop);
    EXPECT_EQ(history[0].dtime, T(0));
    EXPECT_EQ(history[1].msg, "Ответ");
    EXPECT_FALSE(history[1].toop);
    EXPECT_TRUE(state.StartDialog(Grigory, visitor).empty()) << "Grigory has no shop";

    At(5700);
    state.VisitorSays(visitor, "Вы тут?"); // the second of the start: not in the history
    At(6000);
    const UpdateView update = state.Update(Anna, {});
    EXPECT_EQ(Row(update, visitor)->opname, "Анна Петрова");
    // The visitor's request was the first dialog and Anna's start is the second; closing one does
    // not take it off the count.
    EXPECT_EQ(Row(update, visitor)->dialogscnt, "2");
    EXPECT_TRUE(update.requestdialogs.empty()) << "a started dialog is no request";
    EXPECT_TRUE(state.Update(Boris, {}).requestdialogs.empty());
    // The console names the time its visitor card held, older than the history it got.
    const UpdateView next = state.Update(Anna, {{visitor, Time(T(1))}});
    // What the history already contained must not come again. T(1) is the second of Boris's
    // answer, and the new message was sent in second 5.
    ASSERT_EQ(next.dialogs.size(), 1u);
    EXPECT_EQ(Texts(next.dialogs[0].msgs), std::vector<std::string>{"Вы тут?"});
}

// The message after the close opens a new dialog, so it comes as a request even though Anna's
// console still names the old one. The row has no operator until somebody takes the new dialog,
// and its count rises to 2.
TEST_F(ServiceStateTest, ClosingEndsTheDialogAndTheNextMessageAsksAgain) {
    const int visitor = NewVisitor();
    state.RequestChat(visitor, "a");
    At(1000);
    state.Update(Anna, {});
    state.OperatorSays(Anna, visitor, "b");
    EXPECT_FALSE(state.CloseDialog(Boris, visitor)) << "not Boris's dialog";
    ASSERT_TRUE(state.CloseDialog(Anna, visitor));
    state.VisitorSays(visitor, "c");
    At(2000);
    const UpdateView update = state.Update(Anna, {{visitor, Time(T(0))}});
    EXPECT_TRUE(update.dialogs.empty()) << "the closed dialog brings nothing more";
    EXPECT_EQ(Row(update, visitor)->opname, "");
    EXPECT_EQ(Row(update, visitor)->dialogscnt, "2");
    ASSERT_EQ(update.requestdialogs.size(), 1u);
    EXPECT_EQ(Texts(update.requestdialogs[0].msgs), std::vector<std::string>{"c"});
}

// Closing a request nobody has taken affects only the operator who closes it. A second close by
// Anna fails as she has nothing left to close, while Boris, who also received the request, goes on
// getting its messages in dialogs.
TEST_F(ServiceStateTest, ClosingAnUntakenRequestTurnsItDownForThatOperatorOnly) {
    const int visitor = NewVisitor();
    state.RequestChat(visitor, "a");
    At(1000);
    state.Update(Anna, {});
    state.Update(Boris, {});
    ASSERT_TRUE(state.CloseDialog(Anna, visitor));
    EXPECT_FALSE(state.CloseDialog(Anna, visitor));
    state.VisitorSays(visitor, "b");
    At(2000);
    EXPECT_TRUE(state.Update(Anna, {{visitor, Time(T(0))}}).dialogs.empty());
    EXPECT_EQ(state.Update(Boris, {{visitor, Time(T(0))}}).dialogs.size(), 1u);
    EXPECT_FALSE(state.OperatorSays(Vera, visitor, "x")) << "Vera cannot see the shop";
}

TEST_F(ServiceStateTest, ABlockedVisitorDisappearsAndCannotWrite) {
    const int visitor = NewVisitor();
    // A second visitor who is not blocked shows that the row is missing because of the block and
    // not because the list is empty.
    const int other = NewVisitor();
    EXPECT_FALSE(state.BlockVisitor(Grigory, visitor)) << "Grigory has no shop";
    ASSERT_TRUE(state.BlockVisitor(Anna, visitor));
    const UpdateView update = state.Update(Anna, {});
    EXPECT_EQ(Row(update, visitor), nullptr);
    EXPECT_NE(Row(update, other), nullptr);
    EXPECT_FALSE(state.VisitorSays(visitor, "spam"));
    EXPECT_FALSE(state.RequestChat(visitor, "spam"));
    EXPECT_FALSE(state.VisitorTypingFor(Anna, visitor).known);
    EXPECT_TRUE(state.StartDialog(Anna, visitor).empty());
}

TEST_F(ServiceStateTest, TheSavedCardShowsInTheVisitorRow) {
    const int visitor = NewVisitor();
    // The line breaks in the comment must come back unchanged. Boris reads what Anna saved, so the
    // card belongs to the visitor and not to the operator who wrote it.
    const VisitorCard card{"Иван", "+7 900 000-00-00", "ivan@example.com",
                           "Постоянный\r\nклиент\r\n"};
    EXPECT_FALSE(state.SaveVisitorCard(Grigory, visitor, card));
    ASSERT_TRUE(state.SaveVisitorCard(Anna, visitor, card));
    const UpdateView update = state.Update(Boris, {});
    const VisitorView* row = Row(update, visitor);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name, card.name);
    EXPECT_EQ(row->phone, card.phone);
    EXPECT_EQ(row->email, card.email);
    EXPECT_EQ(row->comment, card.comment);
}

TEST_F(ServiceStateTest, ARemovedSiteLeavesTheAccount) {
    const int shopVisitor = NewVisitor(Shop);
    const int travelVisitor = NewVisitor(Travel);
    EXPECT_FALSE(state.DeleteSite(Grigory, Travel)) << "not one of Grigory's sites";
    ASSERT_TRUE(state.DeleteSite(Anna, Shop));

    const UpdateView update = state.Update(Anna, {});
    EXPECT_EQ(Row(update, shopVisitor), nullptr);
    EXPECT_NE(Row(update, travelVisitor), nullptr);
    // Checks the list of every operator in the update, not just Anna's, so no one is still shown
    // as serving the removed shop.
    for (const OperatorView& op : update.ops)
        for (const SiteDeptsView& site : op.sitesdepts)
            EXPECT_NE(site.domain, "shop.example.com") << op.name;
    const SignInView signIn = state.SignIn("anna@ulmora.example", DemoPassword);
    ASSERT_EQ(signIn.sites.size(), 1u);
    EXPECT_EQ(signIn.sites[0].site, "travel.example.org");
    // Built by hand because NewVisitor reports a refused visitor as a failure, and here the
    // refusal is what is wanted.
    VisitorSeed seed;
    seed.siteId = Shop;
    EXPECT_EQ(state.AddVisitor(seed), 0);
    EXPECT_FALSE(state.DeleteSite(Anna, Shop));
}

// Cheap hashes still tell a right password from a wrong one: the cost lowers nothing else.
TEST_F(ServiceStateTest, SignsInAtThePasswordCostOfTheData) {
    for (const DemoOperator& op : Demo().operators)
        EXPECT_EQ(op.password.Iterations(), TestPasswordIterations) << op.email;
    // The password differs from the right one only in the case of its last letter. A wrong
    // password and an unknown e-mail both answer with the cookie "0"; success gives 64 characters.
    EXPECT_EQ(state.SignIn("anna@ulmora.example", "ulmora-demO").cookie, "0");
    EXPECT_EQ(state.SignIn("nobody@ulmora.example", DemoPassword).cookie, "0");
    EXPECT_EQ(state.SignIn("anna@ulmora.example", DemoPassword).cookie.size(), 64u);

    // The count is stored with the hash, so one made at another cost than the demo data's still
    // matches. A count of zero is refused with an exception.
    const PasswordHash costly = PasswordHash::Make("secret", 1000);
    EXPECT_EQ(costly.Iterations(), 1000);
    EXPECT_TRUE(costly.Matches("secret"));
    EXPECT_FALSE(costly.Matches("secreT"));
    EXPECT_THROW(PasswordHash::Make("secret", 0), std::invalid_argument);
}

TEST_F(ServiceStateTest, PresenceShowsInTheOperatorsOfEveryUpdate) {
    auto statusOf = [&](int viewer, int op) {
        // The loop binds to a data member of the returned update, which keeps that whole temporary
        // alive until the loop ends. Each call is also a poll by the viewer, harmless here because
        // there are no chat requests to deliver.
        for (const OperatorView& view : state.Update(viewer, {}).ops)
            if (view.id == std::to_string(op))
                return view.status;
        // Needs to be a std::string, as both returns of the lambda must deduce the same type.
        return std::string("missing");
    };
    EXPECT_EQ(statusOf(Anna, Vera), "Отошёл"); // as the data file has it
    ASSERT_TRUE(state.SetOperatorPresence(Boris, "Отошёл"));
    EXPECT_EQ(statusOf(Grigory, Boris), "Отошёл");
    // Signing in puts the operator back to "В сети", undoing the status set just above.
    state.SignIn("BORIS@ulmora.example", DemoPassword); // e-mail in any case
    EXPECT_EQ(statusOf(Grigory, Boris), "В сети");
    EXPECT_EQ(state.Update(Anna, {}).ops.size(), Demo().operators.size());
}

TEST_F(ServiceStateTest, TypingTravelsBothWays) {
    const int visitor = NewVisitor();
    state.VisitorTyping(visitor, true);
    EXPECT_EQ(state.VisitorTypingFor(Anna, visitor).usrtyping, "1");
    EXPECT_FALSE(state.VisitorTypingFor(Grigory, visitor).known);
    state.VisitorSays(visitor, "готово"); // sending ends the typing
    EXPECT_EQ(state.VisitorTypingFor(Anna, visitor).usrtyping, "0");

    // Nothing has been delivered to Anna yet. After her poll at 1000 ms she holds the request and
    // may show typing, even before her first answer.
    EXPECT_FALSE(state.SetOperatorTyping(Anna, visitor, true)) << "the request is not Anna's yet";
    At(1000);
    state.Update(Anna, {});
    ASSERT_TRUE(state.SetOperatorTyping(Anna, visitor, true));
    EXPECT_TRUE(state.VisitorChat(visitor).operatorTyping);
    ASSERT_TRUE(state.SetOperatorTyping(Anna, visitor, false));
    EXPECT_FALSE(state.VisitorChat(visitor).operatorTyping);
    // Switched on again so that the answer itself has to end it, as a visitor's message does on
    // the other side.
    state.SetOperatorTyping(Anna, visitor, true);
    state.OperatorSays(Anna, visitor, "ответ");
    const VisitorChatView chat = state.VisitorChat(visitor);
    EXPECT_FALSE(chat.operatorTyping);
    EXPECT_EQ(chat.operatorName, "Анна Петрова");
    EXPECT_EQ(Texts(chat.messages), (std::vector<std::string>{"готово", "ответ"}));
}

TEST_F(ServiceStateTest, AVisitorRowCarriesWhatTheConsoleShows) {
    const int visitor =
        state.AddVisitor({Shop, "", "", "", "", "10.1.2.3", "https://search.example/?q=shop",
                          "https://shop.example.com/", 3});
    At(30'000);
    state.VisitorBrowses(visitor, "https://shop.example.com/cart");
    state.VisitorSays(visitor, "Где мой заказ?");
    // The clock stands at 75.4 s since arrival, which reads as one full minute. Page views are 2:
    // the landing page and the cart.
    At(75'400);
    const UpdateView update = state.Update(Anna, {});
    const VisitorView* row = Row(update, visitor);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->ip, "10.1.2.3");
    EXPECT_EQ(row->refferer, "https://search.example/?q=shop");
    EXPECT_EQ(row->urlsite, "shop.example.com"); // the site's name, as the site filter compares
    EXPECT_EQ(row->watch, "https://shop.example.com/cart");
    EXPECT_EQ(row->onsitetime, "1 мин");
    EXPECT_EQ(row->pageviews, "2");
    EXPECT_EQ(row->visits, "3");
    EXPECT_EQ(row->dialogscnt, "1");
    EXPECT_EQ(row->opname, "");
    EXPECT_EQ(row->lastmsgtime, T(30));
    EXPECT_EQ(row->lastvisittime, T(30));

    state.VisitorSays(visitor, "Алло");
    EXPECT_EQ(Row(state.Update(Anna, {}), visitor)->lastmsgtime, T(30))
        << "a message of this second is not counted yet";
}

TEST(ServiceTime, ReadsAndWritesOnlyTheServiceForm) {
    // Whole-second arithmetic, so the same value serves for both writing and reading.
    const Seconds time = sys_days(year(2020) / 6 / 30) + hours(7) + minutes(53) + seconds(5);
    EXPECT_EQ(ServiceTimeText(time), "2020-06-30 07:53:05");
    EXPECT_EQ(ParseServiceTime("2020-06-30 07:53:05"), time);
    // Each text breaks the form in one way: missing parts, a one-digit month, another separator, a
    // trailing space, letters among the digits, or a field out of range. 29 February fails for
    // 2021, which is no leap year.
    for (const char* bad : {"", "2020-06-30", "2020-6-30 07:53:05", "2020-06-30T07:53:05",
                            "2020-06-30 07:53:05 ", "2021-02-29 00:00:00", "2020-06-30 24:00:00",
                            "2020-06-30 07:60:00", "2020-13-01 00:00:00", "20x0-06-30 07:53:05"})
        EXPECT_FALSE(ParseServiceTime(bad)) << bad;
}

TEST(ServiceTime, WordsTheTimeOnTheSiteWithinTheConsolesField) {
    // Minutes and hours are cut down, not rounded: 119 s is still one minute. A negative time
    // reads as zero. In the last case 5,000,000 s is 1388 h 53 min, where the hours stop at 999
    // and the minutes stay.
    const struct {
        long long seconds;
        const char* text;
    } cases[] = {{0, "0 сек"},
                 {59, "59 сек"},
                 {60, "1 мин"},
                 {119, "1 мин"},
                 {3599, "59 мин"},
                 {3600, "1 ч 0 мин"},
                 {7 * 3600 + 5 * 60, "7 ч 5 мин"},
                 {-5, "0 сек"},
                 {5'000'000, "999 ч 53 мин"}};
    for (const auto& c : cases) {
        const std::string text = OnSiteTimeText(seconds(c.seconds));
        EXPECT_EQ(text, c.text);
        // Counted in characters through QString, because std::string counts UTF-8 bytes: "999 ч 53
        // мин" has 12 characters but 16 bytes, which would fail the limit.
        EXPECT_LE(QString::fromStdString(text).size(), 15);
    }
}

} // namespace
