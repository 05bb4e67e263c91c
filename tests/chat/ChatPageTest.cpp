/*
 * Shows chat blocks in a live web engine page and compares three things: the document the page
 * holds, the markup copy that the view keeps on the console's side, and the requests or link
 * openings that follow. Most tests hand blocks to ShowMarkup or AddBlocksToShownPage, wait until
 * the page is idle, then run a script that returns the document's state as JSON. Changes made
 * inside the page, such as a wheel move, travel the other way and reach the copy later, so the
 * tests poll for them. The fixture gives its tests a visible view with the page already written;
 * tests whose server, proxy or request log must be in place before that build their own view.
 */
#include "chat/ChatPage.h"

#include "service/MessageBlocks.h"
#include "service/ServiceClient.h"
#include "ConnectProxy.h"
#include "DesktopProxySettings.h"
#include "PageWaits.h"
#include "RecordingServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QMouseEvent>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QStringList>
#include <QTimer>
#include <QWebChannel>
#include <QWheelEvent>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <vector>

#include <sys/types.h>

using namespace Qt::StringLiterals;
using namespace pagewaits;
using chat::BlockKind;
using chat::MarkupCloser;
using chat::MarkupOpener;

namespace {

// One fixed time for the blocks, so that the expected title, and the text that begins with the
// time, can be written out in the rows.
const QString Time = u"2020-03-02 05:30:00"_s;

// Builds a whole body around the blocks. The same string serves as input for ShowMarkup and as the
// value expected back from ShownMarkup and PageBody.
QString Markup(const QString& blocks) {
    return MarkupOpener + blocks + MarkupCloser;
}

class ChatPageTest : public testing::Test {
protected:
    void SetUp() override {
        // The low height matters to the scrolling tests: their bubbles have to overflow the view,
        // or the end of the page would lie at scroll position 0.
        view.resize(600, 300);
        view.show();
        view.WriteChatPage();
        // A fatal failure in SetUp keeps the test body from running, so no test works on a page
        // that never came up.
        ASSERT_TRUE(WaitIdle(view));
    }

    // The script's last expression has to be a JSON string, which is why the callers wrap their
    // result in JSON.stringify and then take the value as a map or a list.
    QVariant Page(const QString& script) { return EvalJson(view.page(), script); }

    // The translation of the column as the page's own getTranslateY reads it.
    QString Translation() {
        // A script that gives no result turns into an empty string here, which equals none of the
        // pixel values the tests expect, such as "0px".
        return Eval(view.page(), u"getTranslateY(document.getElementById('mainform'))"_s)
            .value_or(QVariant())
            .toString();
    }

    chat::ChatPage view;
};

TEST_F(ChatPageTest, FreshPageHoldsTheEmptyMarkupAndItsScript) {
    // The copy on the console's side and the body of the page have to agree from the start, before
    // any block is shown.
    EXPECT_EQ(view.ShownMarkup(), chat::EmptyMarkup());
    EXPECT_EQ(PageBody(view), chat::EmptyMarkup());

    const QVariantMap page = Page(uR"js(JSON.stringify({
        functions: [typeof onWheel, typeof getTranslateY, typeof opposite, typeof doupdate,
                    typeof l],
        scripts: document.scripts.length,
        base: document.baseURI
    }))js"_s)
                                 .toMap();
    // typeof gives "undefined" for a name that does not exist instead of throwing, so a lost
    // function shows up as one wrong entry among the five and not as a failed script.
    EXPECT_EQ(page.value(u"functions"_s).toStringList(), QStringList(5, u"function"_s));
    EXPECT_EQ(page.value(u"scripts"_s).toInt(), 1);
    EXPECT_EQ(page.value(u"base"_s).toString(), ServiceBase() + u"/"_s);
}

TEST_F(ChatPageTest, ShownBlocksKeepTheirFormsAndTextStaysText) {
    const struct {
        QString block;
        QString className;
        QStringList elements; // inside the block, in document order
        QString text;
    } rows[] = {
        {chat::MessageBlock(BlockKind::Visitor, Time, u"a<b>c"_s),
         u"style9"_s,
         {u"FONT"_s, u"BR"_s},
         Time + u"a<b>c"_s},
        {chat::MessageBlock(BlockKind::Operator, Time, u"one<br>two"_s),
         u"style8"_s,
         {u"FONT"_s, u"BR"_s, u"BR"_s},
         Time + u"onetwo"_s},
        {chat::SentBlock(Time, u"Анна <i>"_s, u"x & 'y' \"z\""_s),
         u"style8"_s,
         {u"FONT"_s, u"BR"_s, u"B"_s, u"BR"_s},
         Time + u"Анна <i>x & 'y' \"z\""_s},
    };
    QString blocks;
    for (const auto& row : rows)
        blocks += row.block;
    view.ShowMarkup(Markup(blocks));
    // Read before any waiting: the copy holds the new markup as soon as ShowMarkup returns,
    // whether or not the page has taken it in yet.
    EXPECT_EQ(view.ShownMarkup(), Markup(blocks));
    ASSERT_TRUE(WaitIdle(view));

    const QVariantList shown = Page(uR"js(JSON.stringify(
        Array.from(document.getElementById('mainform').children).map(function (block) {
            return {
                className: block.className, title: block.title, text: block.textContent,
                elements: Array.from(block.querySelectorAll('*')).map(function (e) {
                    return e.tagName;
                })
            };
        })))js"_s)
                                   .toList();
    // The loop below uses the same index for rows, so a different number of blocks has to end the
    // test here.
    ASSERT_EQ(shown.size(), std::size(rows));
    for (qsizetype i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        const QVariantMap block = shown[i].toMap();
        EXPECT_EQ(block.value(u"className"_s).toString(), rows[i].className);
        EXPECT_EQ(block.value(u"title"_s).toString(), Time);
        EXPECT_EQ(block.value(u"elements"_s).toStringList(), rows[i].elements);
        EXPECT_EQ(block.value(u"text"_s).toString(), rows[i].text);
    }
}

TEST_F(ChatPageTest, AddingToACapitalCloserKeepsOneMarkupAndScrollsToTheEnd) {
    const QString first = chat::MessageBlock(BlockKind::Visitor, Time, u"first"_s);
    QString more;
    // Twenty more blocks make the page far taller than the 300 pixel view, so that there is an end
    // to scroll to.
    for (int i = 0; i < 20; ++i)
        more += chat::MessageBlock(BlockKind::Operator, Time, QString::number(i));
    // The markup is closed by hand with capital tags. The new blocks have to go in before them,
    // and the result is expected to end in MarkupCloser whatever form the closing tags had before.
    view.ShowMarkup(MarkupOpener + first + u"</DIV></DIV>"_s);
    view.AddBlocksToShownPage(more);

    EXPECT_EQ(view.ShownMarkup(), Markup(first + more));
    ASSERT_TRUE(WaitIdle(view));
    const QVariantMap page = Page(uR"js(JSON.stringify({
        bodyNodes: document.body.childNodes.length,
        chatformNodes: document.getElementById('chatform').childNodes.length,
        blocks: document.getElementById('mainform').children.length,
        scrollY: window.scrollY,
        end: document.scrollingElement.scrollHeight - document.scrollingElement.clientHeight
    }))js"_s)
                                 .toMap();
    // Blocks put behind the closing tags would stand beside the column as further child nodes of
    // the body or of chatform. One node at each level and 21 blocks, the first and the twenty
    // added, show that they went into the column.
    EXPECT_EQ(page.value(u"bodyNodes"_s).toInt(), 1);
    EXPECT_EQ(page.value(u"chatformNodes"_s).toInt(), 1);
    EXPECT_EQ(page.value(u"blocks"_s).toInt(), 21);
    // Without this check the next one would also pass on a page that does not overflow, where the
    // scroll position and the end are both 0.
    EXPECT_GT(page.value(u"scrollY"_s).toInt(), 0);
    EXPECT_EQ(page.value(u"scrollY"_s).toInt(), page.value(u"end"_s).toInt());
}

// What a visitor writes cannot pose as other text: bidi controls show as marks, the letters stand
// in the order written, and a long word stays inside its bubble.
TEST_F(ChatPageTest, HostileMessagesStayTextInTheirOrderAndInTheirBubble) {
    // The Unicode marks "first strong isolate" and "pop directional isolate". They are expected
    // around a message in which bidi controls were replaced; the long word has no such controls
    // and is expected without them.
    const QString fsi(QChar(0x2068));
    const QString pdi(QChar(0x2069));
    // A control is expected as its code in brackets, so U+202E becomes the eight characters
    // [U+202E] and no longer turns the text around. Each message has to contain "evil", because
    // the script measures the letters of that word; without it the search gives -1 and setting the
    // range throws.
    const struct {
        const char* label;
        QString message;
        QString text; // the block's text after its time line
    } rows[] = {
        {"override", u"\u202Eevil"_s, fsi + u"[U+202E]evil"_s + pdi},
        {"embedding left open before the text", u"\u202Bevil, \u2066"_s,
         fsi + u"[U+202B]evil, [U+2066]"_s + pdi},
        {"isolate closed by the visitor", u"\u2069evil"_s, fsi + u"[U+2069]evil"_s + pdi},
        {"long word", QString(400, u'W') + u" evil"_s, QString(400, u'W') + u" evil"_s},
    };
    QString blocks;
    for (const auto& row : rows)
        blocks += chat::MessageBlock(BlockKind::Visitor, Time, row.message);
    view.ShowMarkup(Markup(blocks));
    ASSERT_TRUE(WaitIdle(view));

    // Each block's text, whether "e" of "evil" stands left of its "l", and how far the block's
    // content reaches beyond its box.
    const QVariantList shown = Page(uR"js(JSON.stringify(
        Array.from(document.getElementById('mainform').children).map(function (block) {
            var text = block.lastChild;
            var at = text.textContent.indexOf('evil');
            function left(i) {
                var range = document.createRange();
                range.setStart(text, i);
                range.setEnd(text, i + 1);
                return range.getBoundingClientRect().left;
            }
            return {
                text: text.textContent,
                inOrder: left(at) < left(at + 3),
                overflow: block.scrollWidth - block.clientWidth
            };
        })))js"_s)
                                   .toList();
    ASSERT_EQ(shown.size(), std::size(rows));
    for (qsizetype i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(rows[i].label);
        const QVariantMap block = shown[i].toMap();
        EXPECT_EQ(block.value(u"text"_s).toString(), rows[i].text);
        EXPECT_TRUE(block.value(u"inOrder"_s).toBool());
        // scrollWidth grows past clientWidth when content sticks out of the box. An unbroken run
        // of 400 letters is wider than the 600 pixel view, so that row passes only if the word is
        // broken across lines.
        EXPECT_LE(block.value(u"overflow"_s).toInt(), 0);
    }
}

// The mirror as it stands right after each report of the page has been taken in. The reports
// come from the view's own channel object, found by the name the page knows it by.
class MirrorSampler : public QObject {
    Q_OBJECT

public:
    // A view without a channel, or a channel without an object of that name, leaves connected
    // false instead of crashing, so a test has to check it before relying on the samples.
    explicit MirrorSampler(const chat::ChatPage& view)
        : view(view) {
        const auto* channel = view.findChild<QWebChannel*>();
        const QObject* reports =
            channel ? channel->registeredObjects().value(u"reports"_s) : nullptr;
        // The object is known here only as a QObject, so the connection is made by signature. A
        // signature that does not match is found at run time, as a connection that tests false.
        // Slots run in the order they were connected, so a slot that the view connected earlier
        // has already run when Take reads the copy.
        connected =
            reports && connect(reports, SIGNAL(bodyChanged(int, QString)), this, SLOT(Take()));
    }

    bool connected = false;
    // One entry for each report, in order of arrival. Keeping them all shows a wrong state in
    // between that a look at the final copy would miss.
    QStringList samples;

private Q_SLOTS:
    void Take() { samples.append(view.ShownMarkup()); }

private:
    // Held by reference, so the view has to outlive the sampler. In the test below the sampler is
    // a local and the view belongs to the fixture.
    const chat::ChatPage& view;
};

// Only the new blocks go to the page: the bubbles it shows stay as they are, and so does a wheel
// move that the page makes (and reports) while the console is adding.
TEST_F(ChatPageTest, AddingAppendsToTheColumnAndKeepsTheWheelsMove) {
    QString blocks;
    for (int i = 0; i < 4; ++i)
        blocks += chat::MessageBlock(BlockKind::Visitor, Time, u"message %1"_s.arg(i));
    view.ShowMarkup(Markup(blocks));
    ASSERT_TRUE(WaitIdle(view));
    // A property set on the element is not part of the markup. It survives as long as the same
    // element stays in the page and is gone if the column is written again from text.
    ASSERT_TRUE(Eval(view.page(), u"document.querySelector('#mainform > div').kept = true"_s));

    // Text that a string literal written by hand would not survive.
    const QString awkward = u"back\\slash \" quote\nline \u2028 \u2029 </script> ${x}"_s;
    // These become the fifth and sixth bubbles: the script below reads the awkward text from the
    // fifth, and the word "ответ" in the sixth marks a copy that already holds the added blocks.
    const QString more = chat::MessageBlock(BlockKind::Operator, Time, awkward) +
                         chat::SentBlock(Time, u"Анна"_s, u"ответ"_s);
    // Taken before the wheel event is sent, so it holds the four first blocks and an unmoved
    // column.
    const QString before = view.ShownMarkup();
    MirrorSampler sampler(view);
    ASSERT_TRUE(sampler.connected);
    // The page moves its column before it sees the blocks, and reports the move after the
    // console has sent them.
    view.page()->runJavaScript(uR"js(document.querySelector("#mainform div").dispatchEvent(
        new WheelEvent("wheel", {deltaY: 100, bubbles: true, cancelable: true})))js"_s);
    view.AddBlocksToShownPage(more);
    // runJavaScript does not wait for the script, so the report of the move has not been handled
    // yet. At this point the copy has to be the old markup with the blocks added and nothing else
    // changed.
    EXPECT_EQ(view.ShownMarkup(), chat::AddBlocks(before, more));

    ASSERT_TRUE(WaitIdle(view));
    ASSERT_TRUE(WaitUntil([&] {
        return !sampler.samples.isEmpty() &&
               sampler.samples.last().contains(u"translateY(-15px)"_s) &&
               sampler.samples.last().contains(u"ответ"_s);
    })) << sampler.samples.join(u'\n').toStdString();
    // Checking each sample matters more than checking the last one: a report with the moved column
    // but without the new blocks would have wiped the blocks from the copy for a while, even if a
    // later report brought them back.
    for (const QString& mirror : sampler.samples) {
        EXPECT_TRUE(mirror.contains(u"translateY(-15px)"_s)) << mirror.toStdString();
        EXPECT_TRUE(mirror.contains(u"ответ"_s)) << mirror.toStdString();
    }
    const QVariantMap page = Page(uR"js(JSON.stringify({
        translation: getTranslateY(document.getElementById('mainform')),
        kept: document.querySelector('#mainform > div').kept === true,
        blocks: document.getElementById('mainform').children.length,
        awkward: document.querySelector('#mainform > div:nth-child(5)').lastChild.textContent,
        scrollY: window.scrollY,
        end: document.scrollingElement.scrollHeight - document.scrollingElement.clientHeight
    }))js"_s)
                                 .toMap();
    EXPECT_EQ(page.value(u"translation"_s).toString(), u"-15px"_s);
    EXPECT_TRUE(page.value(u"kept"_s).toBool()) << "the shown bubbles were written anew";
    EXPECT_EQ(page.value(u"blocks"_s).toInt(), 6);
    EXPECT_EQ(page.value(u"awkward"_s).toString(), awkward);
    // Six bubbles have to overflow the view, or the comparison of the scroll position with the end
    // would hold trivially at 0.
    EXPECT_GT(page.value(u"end"_s).toInt(), 0);
    EXPECT_EQ(page.value(u"scrollY"_s).toInt(), page.value(u"end"_s).toInt());
    EXPECT_EQ(view.ShownMarkup(), PageBody(view));
}

// Showing a dialog replaces the body, column and all; the wheel keeps working in the new column.
TEST_F(ChatPageTest, WheelMovesTheShownColumnWithinItsBoundsAndTheMirrorFollows) {
    QString blocks;
    for (int i = 0; i < 4; ++i)
        blocks += chat::MessageBlock(BlockKind::Visitor, Time, u"message %1"_s.arg(i));
    view.ShowMarkup(Markup(blocks));
    ASSERT_TRUE(WaitIdle(view));
    // The script also leaves notch, inBubble and column behind as globals, and the later scripts
    // in this test use them by name. dispatchEvent returns false when a handler cancelled the
    // event, and that is what notch passes on.
    const int height = Eval(view.page(), uR"js(
        function notch(deltaY, target) {
            var e = new WheelEvent("wheel", {deltaY: deltaY, bubbles: true, cancelable: true});
            return target.dispatchEvent(e);
        }
        var inBubble = document.querySelector("#mainform font");
        var column = document.getElementById("chatform");
        document.getElementById("mainform").offsetHeight)js"_s)
                           .value_or(QVariant())
                           .toInt();
    // The steps below move the column by at most 30 pixels. With a height above 60 they stay clear
    // of the upper stop, which is tested on its own afterwards.
    ASSERT_GT(height, 60);

    // Each step starts where the one before left the column, so their order counts. One notch is
    // 15 pixels whatever the size of deltaY: the column goes from 0 to -15, to -30, back to -15,
    // stays there for the turn on the body, returns to 0 and stops.
    const struct {
        int deltaY; // negative: the wheel turns away from the user
        const char* target;
        QString translation;
        // Whether the page cancelled the event. That is expected also where the column already
        // stands at its start and does not move, so such a turn does not scroll the page instead.
        bool cancelled;
    } steps[] = {
        {-100, "inBubble", u"0px"_s, true}, // already at its start
        {100, "inBubble", u"-15px"_s, true},
        {100, "column", u"-30px"_s, true},
        {-100, "inBubble", u"-15px"_s, true},
        {100, "document.body", u"-15px"_s, false}, // not the column's: the page scrolls as usual
        {-100, "column", u"0px"_s, true},
        {-100, "column", u"0px"_s, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.deltaY << " on " << step.target);
        // The target is pasted into the script as an expression, so "inBubble" refers to the
        // variable set above and not to a string.
        const auto notDefault = Eval(
            view.page(), u"notch(%1, %2)"_s.arg(step.deltaY).arg(QLatin1StringView(step.target)));
        ASSERT_TRUE(notDefault);
        // The value is negated because dispatchEvent answers true for an event that was not
        // cancelled.
        EXPECT_EQ(!notDefault->toBool(), step.cancelled);
        EXPECT_EQ(Translation(), step.translation);
    }

    // Upwards it stops once it has moved more than its height less one notch.
    int last = 0;
    // Follows the column notch by notch. With a height of 100 the limit is 85: at 75 another notch
    // is still allowed and leads to 90, which is past the limit, so the expected end is -90px.
    while (last <= height - 15)
        last += 15;
    // The steps above ended at 0px, the same start as the count. A hundred notches could move the
    // column 1500 pixels, far more than four short messages need, so the stop is reached and then
    // tried many times over.
    const auto top = Eval(view.page(), uR"js(
        for (var i = 0; i < 100; ++i) { notch(100, inBubble); }
        getTranslateY(document.getElementById("mainform")))js"_s);
    EXPECT_EQ(top.value_or(QVariant()).toString(), u"-%1px"_s.arg(last));

    const QString moved = u"translateY(-%1px)"_s.arg(last);
    // The page reports its move on its own time, so the copy is polled before the two bodies are
    // compared.
    ASSERT_TRUE(WaitUntil([&] { return view.ShownMarkup().contains(moved); }));
    EXPECT_EQ(view.ShownMarkup(), PageBody(view));
}

// A real wheel, as the engine turns it into a page event: away from the user it brings earlier
// messages into view (the column moves down), towards the user later ones.
TEST_F(ChatPageTest, RealWheelTurnsTheColumnTheWayTheUserTurnsIt) {
    QString blocks;
    for (int i = 0; i < 3; ++i)
        blocks += chat::MessageBlock(BlockKind::Operator, Time, u"message %1"_s.arg(i));
    view.ShowMarkup(Markup(blocks));
    ASSERT_TRUE(WaitIdle(view));
    // The column stands at the top left of the page once the page is scrolled to its start.
    ASSERT_TRUE(Eval(view.page(), u"window.scrollTo(0, 0); window.scrollY"_s));
    // The engine takes mouse and wheel input through a child widget that it sets as the view's
    // focus proxy. Events are sent to that widget, since the view itself does not pass them on to
    // the page.
    QWidget* target = view.focusProxy();
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(KeepPainting(view.page()));
    // The engine may still drop a turn that comes before its compositor has taken in the page's
    // wheel handling; a turn that never reached the page is turned again, one that did never.
    ASSERT_TRUE(Eval(view.page(), uR"js(
        window.wheelsSeen = 0;
        addEventListener("wheel", function () { ++window.wheelsSeen; },
                         {passive: true, capture: true});
        true)js"_s));
    // How many turns are accounted for so far. The page's own counter has to rise above it before
    // a turn counts as having arrived.
    int turnsSeen = 0;
    // Asks the page for its counter for up to three seconds. The 20 millisecond pause runs an
    // event loop and does not sleep, so messages between the engine and the application are still
    // handled meanwhile.
    const auto pageSawTurn = [&] {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 3000) {
            if (Eval(view.page(), u"window.wheelsSeen"_s).value_or(0).toInt() > turnsSeen)
                return true;
            QEventLoop pause;
            QTimer::singleShot(20, &pause, &QEventLoop::quit);
            pause.exec();
        }
        return false;
    };
    // Qt counts 120 for one usual wheel notch and gives it the opposite sign to the page's deltaY:
    // -120 arrives as a positive deltaY and moves the column from 0 to -15px.
    const struct {
        int angle; // positive: away from the user
        QString translation;
    } turns[] = {{-120, u"-15px"_s}, {-120, u"-30px"_s}, {120, u"-15px"_s}};
    for (const auto& turn : turns) {
        SCOPED_TRACE(turn.angle);
        const QPointF at(30, 30);
        bool seen = false;
        // Sends the turn again only if the page's counter did not rise, at most five times.
        // Repeating a turn that did arrive would move the column by a second notch and spoil the
        // expected translation.
        for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
            QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, turn.angle),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(target, &wheel);
            seen = pageSawTurn();
        }
        ASSERT_TRUE(seen) << "the page never saw the turn";
        ++turnsSeen;
        const QString moved = u"translateY(%1)"_s.arg(turn.translation);
        EXPECT_TRUE(WaitUntil([&] { return view.ShownMarkup().contains(moved); }))
            << view.ShownMarkup().left(200).toStdString();
        EXPECT_EQ(Translation(), turn.translation);
    }
}

TEST_F(ChatPageTest, DoupdateAddsPlainTextBubblesAndMovesOnlyForTheOperator) {
    // The value i is the second argument of doupdate. With 1 the bubble gets style9 and the column
    // stays where it is; with 2 or 0 it gets style8 and the column is moved.
    const struct {
        int i;
        QString className;
        bool moves;
    } rows[] = {{1, u"style9"_s, false}, {2, u"style8"_s, true}, {0, u"style8"_s, true}};
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.i);
        const QString before = Translation();
        // The first arg call fills every %1, in the text and in the title, and the second fills
        // %2. The height is read after the bubble was added, because the expected position depends
        // on the new height.
        const QVariantMap added = Page(uR"js(
            doupdate("a<b>c %1", %2, "title %1");
            var form = document.getElementById("mainform");
            var div = form.lastElementChild;
            JSON.stringify({className: div.className, title: div.title, text: div.textContent,
                            elements: div.childElementCount, height: form.offsetHeight}))js"_s
                                           .arg(++n)
                                           .arg(row.i))
                                      .toMap();
        EXPECT_EQ(added.value(u"className"_s).toString(), row.className);
        EXPECT_EQ(added.value(u"title"_s).toString(), u"title %1"_s.arg(n));
        EXPECT_EQ(added.value(u"text"_s).toString(), u"a<b>c %1"_s.arg(n));
        EXPECT_EQ(added.value(u"elements"_s).toInt(), 0);
        // A moved column stands at 100 pixels less its height: a height of 140 gives -40px, and
        // one of 60 gives 40px, below its usual start.
        const QString expected =
            row.moves ? u"%1px"_s.arg(100 - added.value(u"height"_s).toInt()) : before;
        EXPECT_EQ(Translation(), expected);
    }
    // The copy is markup, so the plain text appears there in escaped form. The number 3 belongs to
    // the last bubble, so this waits for the report that includes all three rows.
    ASSERT_TRUE(WaitUntil([&] { return view.ShownMarkup().contains(u"a&lt;b&gt;c 3"_s); }));
}

TEST_F(ChatPageTest, PageCannotNavigateOrOpenWindows) {
    // A property of the window is lost when another document is loaded, even one from the same
    // address, so it tells a refused reload from one that went through.
    ASSERT_TRUE(Eval(view.page(), u"window.stillHere = true"_s));
    const QString attempts[] = {
        u"location.href = 'https://127.0.0.1:9/elsewhere'"_s,
        u"location.reload()"_s,
        u"document.body.insertAdjacentHTML('beforeend', "
        "'<form id=f action=\"https://127.0.0.1:9/post\"></form>'); "
        "document.getElementById('f').submit()"_s,
    };
    for (const QString& attempt : attempts) {
        SCOPED_TRACE(attempt.toStdString());
        // The waiter is set up before the attempt, so a signal that comes while the script is
        // still being run is not missed. A refused navigation is expected to end in loadFinished
        // as well.
        Waiter refused = ExpectSignal(view.page(), &QWebEnginePage::loadFinished);
        Eval(view.page(), attempt);
        ASSERT_TRUE(refused.Wait());
        EXPECT_EQ(Eval(view.page(), u"window.stillHere === true"_s), QVariant(true));
        EXPECT_EQ(view.page()->url(), QUrl(ServiceBase() + u"/"_s));
    }
    // window.open gives null when no window was created.
    EXPECT_EQ(Eval(view.page(), u"window.open('https://127.0.0.1:9/window') === null"_s),
              QVariant(true));
}

TEST_F(ChatPageTest, DeadRendererIsReplacedAndShowsTheMirror) {
    const QString first = chat::MessageBlock(BlockKind::Visitor, Time, u"before"_s);
    const QString second = chat::MessageBlock(BlockKind::Operator, Time, u"after"_s);
    view.ShowMarkup(Markup(first));
    ASSERT_TRUE(WaitIdle(view));

    const qint64 pid = view.page()->renderProcessPid();
    // kill treats 0 and negative numbers as process groups, and 0 would hit the group of the test
    // itself. The number has to be that of a real process before it is used.
    ASSERT_GT(pid, 0);
    // Both waiters have to exist before the kill, or a signal sent while the first one is waited
    // for would be lost to the second.
    Waiter died = ExpectSignal(view.page(), &QWebEnginePage::renderProcessTerminated);
    Waiter reloaded = ExpectSignal(view.page(), &QWebEnginePage::loadFinished);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(died.Wait());
    // Added after the renderer's death and before the new load is waited for. Only the copy on the
    // console's side can carry this block over, so the reloaded page has to be filled from the
    // copy and not from what the old page showed.
    view.AddBlocksToShownPage(second);
    ASSERT_TRUE(reloaded.Wait());

    EXPECT_EQ(view.ShownMarkup(), Markup(first + second));
    EXPECT_EQ(PageBody(view), Markup(first + second));
}

// The base goes in as an argument: a megabyte in the environment would be handed to every
// helper process the engine starts, and no process can be started with it.
TEST(ChatPageLimits, PageTooLargeForTheEngineIsRefused) {
    chat::ChatPage view;
    // The base alone is over 1024 * 1024 characters, and the page written from it cannot be
    // shorter. The fixture is not used because it would already have written a page of normal
    // size.
    EXPECT_THROW(view.WriteChatPage(u"https://x/"_s + QString(1024 * 1024, u'a')),
                 std::length_error);
    // The refusal has to come before anything is loaded, so the page still has no address at all.
    EXPECT_TRUE(view.page()->url().isEmpty());
}

class RequestLog : public QWebEngineUrlRequestInterceptor {
public:
    // Only takes note of the address. The request is neither blocked nor redirected, so it goes on
    // as it would without the log.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        urls.append(info.requestUrl().toString());
    }
    QStringList urls;
};

TEST_F(ChatPageTest, BubblePicturesComeFromTheService) {
    RequestLog log;
    view.page()->setUrlRequestInterceptor(&log);
    view.ShowMarkup(Markup(chat::MessageBlock(BlockKind::Visitor, Time, u"v"_s) +
                           chat::MessageBlock(BlockKind::Operator, Time, u"o"_s)));
    const QStringList pictures = {ServiceBase() + u"/img/l2.png"_s,
                                  ServiceBase() + u"/img/l3.png"_s};
    EXPECT_TRUE(WaitUntil([&] {
        return log.urls.contains(pictures[0]) && log.urls.contains(pictures[1]);
    })) << log.urls.join(u' ').toStdString();
    // The log is a local and is destroyed before the fixture's view, so the page must let go of it
    // here or it would call an object that no longer exists.
    view.page()->setUrlRequestInterceptor(nullptr);
}

// A bubble picture as the service serves it.
RecordingServer::Reply PictureReply() {
    // Draws a small picture and encodes it in memory, so the reply is a real PNG that the engine
    // can decode and no file is needed. The buffer has to be open for writing before the image is
    // saved into it.
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // PNG data contains zero bytes. toStdString copies by the array's size and does not stop at
    // the first of them.
    return {200, "image/png", png.toStdString(), {}, {}};
}

// Looks through the server's record from the beginning on each call, so it can be polled while
// requests are still coming in.
bool Fetched(const RecordingServer& server, const std::string& path) {
    for (const RecordingServer::Request& request : server.Requests()) {
        if (request.method == "GET" && request.path == path)
            return true;
    }
    return false;
}

// The engine knows only the system roots; the service's certificate is issued by the extra CA
// that the console trusts, and only a certificate that CA issued for the service's host counts.
TEST(ChatPageTrust, BubblePicturesLoadOnlyOverACertificateTheExtraCaIssuedForTheService) {
    const struct {
        const char* label;
        TestPki::Certificate certificate;
        bool fetched;
    } rows[] = {
        {"issued by the extra CA for the host", TestPki::Certificate::Trusted, true},
        {"issued by another CA", TestPki::Certificate::UntrustedIssuer, false},
        {"issued for another host", TestPki::Certificate::WrongHost, false},
    };
    const std::string pictures[] = {"/img/l2.png", "/img/l3.png"};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        RecordingServer server(row.certificate);
        for (const std::string& path : pictures)
            server.SetReplyFor(path, PictureReply());

        chat::ChatPage view;
        view.resize(600, 300);
        view.show();
        QStringList asked; // the pictures the engine asked the page about
        // Connected before the page is written, so that no certificate error of the first load is
        // missed. The handler only notes the path and makes no decision about the certificate.
        QObject::connect(
            view.page(), &QWebEnginePage::certificateError, &view,
            [&](const QWebEngineCertificateError& error) { asked.append(error.url().path()); });
        view.WriteChatPage();
        view.ShowMarkup(Markup(chat::MessageBlock(BlockKind::Operator, Time, u"o"_s) +
                               chat::MessageBlock(BlockKind::Visitor, Time, u"v"_s)));

        if (row.fetched) {
            EXPECT_TRUE(WaitUntil(
                [&] { return Fetched(server, pictures[0]) && Fetched(server, pictures[1]); }));
        } else {
            // Once the engine has asked about both pictures and been refused, nothing can
            // follow: a refused handshake sends no request.
            ASSERT_TRUE(WaitUntil([&] {
                // A request that reaches the server also ends the wait. A certificate accepted by
                // mistake then fails on the check below instead of running into the time limit.
                return (asked.contains(u"/img/l2.png"_s) && asked.contains(u"/img/l3.png"_s)) ||
                       !server.Requests().empty();
            })) << asked.join(u' ').toStdString();
            ASSERT_TRUE(WaitIdle(view));
            EXPECT_TRUE(server.Requests().empty());
        }
    }
}

// Loading the page and showing bubbles asks the service for the two pictures the markup names
// and for nothing else, no icon of the page either.
TEST(ChatPageRequests, ThePageAsksTheServiceOnlyForTheBubblePictures) {
    RecordingServer server;
    const std::string pictures[] = {"/img/l2.png", "/img/l3.png"};
    for (const std::string& path : pictures)
        server.SetReplyFor(path, PictureReply());
    chat::ChatPage view;
    view.resize(600, 300);
    view.show();
    // Every request of the engine, also one that a refused certificate would keep from the
    // server.
    RequestLog log;
    // Set before the page is written, so the log also covers what the load itself asks for and not
    // just the bubbles.
    view.page()->setUrlRequestInterceptor(&log);
    view.WriteChatPage();
    ASSERT_TRUE(WaitIdle(view));
    view.ShowMarkup(Markup(chat::MessageBlock(BlockKind::Operator, Time, u"o"_s) +
                           chat::MessageBlock(BlockKind::Visitor, Time, u"v"_s)));
    ASSERT_TRUE(
        WaitUntil([&] { return Fetched(server, pictures[0]) && Fetched(server, pictures[1]); }));
    // The pictures have arrived by now; waiting once more gives a late extra request the chance to
    // show up in the log before it is read.
    ASSERT_TRUE(WaitIdle(view));
    view.page()->setUrlRequestInterceptor(nullptr);

    QStringList asked;
    for (const QString& url : std::as_const(log.urls)) {
        // Keeps the requests to the service and cuts the base off, so that base plus "/img/l2.png"
        // is compared as "/img/l2.png". Other addresses the engine loads are not the service's
        // concern and are left out.
        if (url.startsWith(ServiceBase()))
            asked.append(url.mid(ServiceBase().size()));
    }
    // Neither the order of the two pictures nor how often each is asked for is fixed, so repeats
    // are dropped and the rest sorted before comparing.
    asked.removeDuplicates();
    asked.sort();
    EXPECT_EQ(asked, (QStringList{u"/img/l2.png"_s, u"/img/l3.png"_s}))
        << asked.join(u' ').toStdString();
    // The same check from the other end: whatever reached the server has to be one of the
    // pictures, however the engine came to send it.
    for (const RecordingServer::Request& request : server.Requests())
        EXPECT_TRUE(request.path == pictures[0] || request.path == pictures[1]) << request.path;
}

// The engine takes the proxy from the same desktop settings as the console's requests, set at
// start: the pictures reach the service by its name through the proxy, with the desktop's
// credentials where the proxy asks for them.
TEST(ChatPageProxy, BubblePicturesComeThroughTheProxyTheDesktopNames) {
    // The password holds a colon and an at sign. Basic authentication ends the user name at the
    // first colon, so a later one belongs to the password, and an at sign would be misread if the
    // credentials were pasted unescaped into a proxy address.
    const QByteArray credentials = "[system/proxy/http]\nuse-authentication=true\n"
                                   "authentication-user='operator'\n"
                                   "authentication-password='s3cret:pass@word'\n";
    const std::string authorization =
        "Basic " + QByteArray("operator:s3cret:pass@word").toBase64().toStdString();
    for (const bool asksForCredentials : {false, true}) {
        SCOPED_TRACE(asksForCredentials ? "the proxy asks for credentials" : "an open proxy");
        RecordingServer server;
        const std::string pictures[] = {"/img/l2.png", "/img/l3.png"};
        for (const std::string& path : pictures)
            server.SetReplyFor(path, PictureReply());
        // The proxy is given its own table that leads the service's name to the loopback address,
        // so the engine has to pass the name on to the proxy and not an address it looked up
        // itself.
        ConnectProxy proxy(std::map<std::string, std::string>{{TestPki::ProxiedHost, "127.0.0.1"}});
        if (asksForCredentials)
            proxy.RequireAuthorization(authorization);
        const GnomeProxySettings settings(
            GnomeProxySettings::ManualHttpsProxy(proxy.Port(), {}, credentials));
        const std::string target =
            std::string(TestPki::ProxiedHost) + ':' + std::to_string(server.Port());
        ScopedEnvironment base;
        // The base names the host and the server's port, the same pair the tunnels are compared
        // with. It has to be set before ServiceBase() is used below to choose the proxy.
        base.Set("ULMORA_SERVICE_BASE", "https://" + QByteArray::fromStdString(target));
        // Both settings hold for the whole process. They are saved before UseEngineProxyFor and
        // put back after the view is gone, so the second round and later tests start from the same
        // state.
        const QNetworkProxy applicationProxy = QNetworkProxy::applicationProxy();
        const bool systemConfiguration = QNetworkProxyFactory::usesSystemConfiguration();
        platform::UseEngineProxyFor(ServiceBase());

        {
            // The inner block ends the view's life before the proxy settings are put back, so this
            // view does not load anything under the restored ones.
            chat::ChatPage view;
            view.resize(600, 300);
            view.show();
            view.WriteChatPage();
            view.ShowMarkup(Markup(chat::MessageBlock(BlockKind::Operator, Time, u"o"_s) +
                                   chat::MessageBlock(BlockKind::Visitor, Time, u"v"_s)));
            EXPECT_TRUE(WaitUntil(
                [&] { return Fetched(server, pictures[0]) && Fetched(server, pictures[1]); }));
        }
        QNetworkProxy::setApplicationProxy(applicationProxy);
        // Restored second, because setting an application proxy turns the use of the system
        // configuration off.
        QNetworkProxyFactory::setUseSystemConfiguration(systemConfiguration);

        // Pictures that came without the proxy would leave this list empty; the loop would then
        // check nothing, and back() below needs at least one entry.
        ASSERT_FALSE(proxy.Tunnels().empty());
        for (const ConnectProxy::Tunnel& tunnel : proxy.Tunnels())
            EXPECT_EQ(tunnel.target, target);
        // Only the last tunnel is checked for credentials, since an earlier attempt may have come
        // without them, before the proxy asked.
        if (asksForCredentials) {
            EXPECT_EQ(proxy.Tunnels().back().authorization, authorization);
        }
    }
}

// Addresses in messages are links of the view only: shown with the address on hovering, opened
// through the opener and never by the page, and read back as the text they were made from.
TEST_F(ChatPageTest, AddressesAreLinksThatOpenOutsideTheConsoleAndReadBackAsText) {
    std::vector<QString> opened;
    // The opener only records the addresses, so clicking the links starts nothing outside the
    // test.
    view.SetLinkOpener(
        [&opened](const QUrl& address) { opened.push_back(address.toString(QUrl::FullyEncoded)); });
    // The first letter of this host in the row below is a Cyrillic one that looks like a Latin
    // "a". Both the shown text and the title have to give the ASCII form, in which the difference
    // can be seen.
    const QString mixedHost = u"http://xn--pple-43d.com/login"_s;
    const struct {
        const char* label;
        QString block;
        QStringList shown;  // the links of the block, in order
        QStringList titles; // and what hovering shows
        // What the opener has to receive when the block's links are clicked in order. In these
        // rows it equals the titles: hovering shows exactly the address that opens.
        QStringList opened;
    } rows[] = {
        {"web and mail",
         chat::MessageBlock(BlockKind::Visitor, Time,
                            u"Заказ https://example.com/order?id=5, почта support@example.ru"_s),
         {u"https://example.com/order?id=5"_s, u"support@example.ru"_s},
         {u"https://example.com/order?id=5"_s, u"mailto:support@example.ru"_s},
         {u"https://example.com/order?id=5"_s, u"mailto:support@example.ru"_s}},
        {"www. form, in a sent message with a second line",
         chat::SentBlock(Time, u"Анна www.x.ru"_s, u"Смотрите<br>www.example.com/a"_s),
         {u"www.example.com/a"_s},
         {u"http://www.example.com/a"_s},
         {u"http://www.example.com/a"_s}},
        {"refused schemes",
         chat::MessageBlock(BlockKind::Operator, Time,
                            u"javascript:alert(1) file:///etc/passwd data:text/html,x"_s),
         {},
         {},
         {}},
        {"mixed-script host",
         chat::MessageBlock(BlockKind::Visitor, Time, u"http://аpple.com/login"_s),
         {mixedHost},
         {mixedHost},
         {mixedHost}},
        {"beside markup sent as text",
         chat::MessageBlock(BlockKind::Visitor, Time,
                            u"<a href=javascript:alert(1)>http://example.com</a>"
                            u"<img src=x onerror=window.pwned=1>"_s),
         {u"http://example.com"_s},
         {u"http://example.com"_s},
         {u"http://example.com"_s}},
    };
    QString blocks;
    for (const auto& row : rows)
        blocks += row.block;
    // All but the last are shown, the last comes as a new message.
    const QString last = std::end(rows)[-1].block;
    // The joined string ends with the last block, so cutting off its length leaves the first four
    // rows. The uncut string stays the markup expected at the end.
    view.ShowMarkup(Markup(blocks.chopped(last.size())));
    view.AddBlocksToShownPage(last);
    // The rows have 2, 1, 0, 1 and 1 links, five in all. The links can appear some time after the
    // blocks, so their number is polled.
    ASSERT_TRUE(WaitUntil([&] {
        return Eval(view.page(), u"document.querySelectorAll('#mainform a').length"_s) ==
               QVariant(5);
    }));

    // Link elements are listed apart and filtered out of the tag list, because the view adds them
    // itself and they are not part of the markup it was given.
    const QVariantList shown = Page(uR"js(JSON.stringify(
        Array.from(document.getElementById('mainform').children).map(function (block) {
            return {
                links: Array.from(block.querySelectorAll('a')).map(function (a) {
                    return {text: a.textContent, title: a.title};
                }),
                elements: Array.from(block.querySelectorAll('*')).map(function (e) {
                    return e.tagName;
                }).filter(function (tag) { return tag !== 'A'; })
            };
        })))js"_s)
                                   .toList();
    ASSERT_EQ(shown.size(), std::size(rows));
    for (qsizetype i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(rows[i].label);
        QStringList texts, titles;
        for (const QVariant& link : shown[i].toMap().value(u"links"_s).toList()) {
            texts.append(link.toMap().value(u"text"_s).toString());
            titles.append(link.toMap().value(u"title"_s).toString());
        }
        EXPECT_EQ(texts, rows[i].shown);
        EXPECT_EQ(titles, rows[i].titles);
        // Nothing of the visitor's became an element.
        for (const QString& tag : shown[i].toMap().value(u"elements"_s).toStringList())
            EXPECT_TRUE(tag == u"FONT" || tag == u"BR" || tag == u"B") << tag.toStdString();
    }

    // Clicked in the page, each link goes to the opener; the page stays where it is.
    ASSERT_TRUE(Eval(view.page(), uR"js(
        document.querySelectorAll('#mainform a').forEach(function (a) { a.click(); }); true)js"_s));
    QStringList expected;
    for (const auto& row : rows)
        expected += row.opened;
    // Waits for at least the expected number and not for exactly that many, so a surplus opening
    // already made ends the wait too and is then caught by the comparison of the lists.
    ASSERT_TRUE(WaitUntil([&] { return opened.size() >= std::size_t(expected.size()); }));
    EXPECT_EQ(QStringList(opened.begin(), opened.end()), expected);
    EXPECT_EQ(view.page()->url(), QUrl(ServiceBase() + u"/"_s));
    // The onerror text in the last row would have set this property if the visitor's img had
    // become an element.
    EXPECT_EQ(Eval(view.page(), u"typeof window.pwned"_s), QVariant(u"undefined"_s));

    // Read back, the page holds the markup it was given, also when the page reports a move.
    EXPECT_EQ(PageBody(view), Markup(blocks));
    // Moves the column from a script the way a wheel notch would, which makes the page report its
    // body once more, now with links in it.
    ASSERT_TRUE(Eval(view.page(), uR"js(document.getElementById('mainform').style.transform =
                                             'translateY(-15px)')js"_s));
    QString moved = Markup(blocks);
    // The only difference allowed is the translation in the opening tags. If the report carried
    // the link elements along, the copy would never equal this string and the wait would fail.
    moved.replace(u"translateY(0px)"_s, u"translateY(-15px)"_s);
    EXPECT_TRUE(WaitUntil([&] { return view.ShownMarkup() == moved; }))
        << view.ShownMarkup().toStdString();
}

// A real click on a link opens it once and moves the page nowhere; what the page asks to open
// is checked again before the opener hears of it.
TEST_F(ChatPageTest, ClickedLinkOpensOnceAndOnlyCheckedAddressesOpen) {
    std::vector<QUrl> opened;
    view.SetLinkOpener([&opened](const QUrl& address) { opened.push_back(address); });
    view.ShowMarkup(
        Markup(chat::MessageBlock(BlockKind::Visitor, Time, u"http://example.com/a b"_s)));
    ASSERT_TRUE(WaitUntil([&] {
        return Eval(view.page(), u"document.querySelectorAll('#mainform a').length"_s) ==
               QVariant(1);
    }));
    ASSERT_TRUE(Eval(view.page(), u"window.scrollTo(0, 0); window.stillHere = true"_s));
    ASSERT_TRUE(KeepPainting(view.page()));
    // The centre of the link relative to the visible part of the page, which is used below as the
    // position in the widget. It is measured after scrolling to the start, since a later scroll
    // would shift the link away from it.
    const QVariantMap rect = Page(uR"js(JSON.stringify((function () {
        var r = document.querySelector('#mainform a').getBoundingClientRect();
        return {x: r.left + r.width / 2, y: r.top + r.height / 2};
    })()))js"_s)
                                 .toMap();
    QWidget* target = view.focusProxy();
    ASSERT_NE(target, nullptr);
    const QPointF at(rect.value(u"x"_s).toDouble(), rect.value(u"y"_s).toDouble());
    // The page sees a click only when a press is followed by a release at the same place. The
    // release names the left button as its cause but lists none as still held.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }
    ASSERT_TRUE(WaitUntil([&] { return !opened.empty(); }));
    // Compared as a whole list, so a click that opened the address twice fails here.
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(u"http://example.com/a"_s)});
    ASSERT_TRUE(WaitIdle(view));
    EXPECT_EQ(Eval(view.page(), u"window.stillHere === true"_s), QVariant(true));

    const auto* channel = view.findChild<QWebChannel*>();
    ASSERT_NE(channel, nullptr);
    QObject* reports = channel->registeredObjects().value(u"reports"_s);
    ASSERT_NE(reports, nullptr);
    for (const QString& address :
         {u"javascript:alert(1)"_s, u"file:///etc/passwd"_s, u"http://аpple.com/"_s}) {
        // Calls the method the page would call, past the step that makes links, so the address
        // check has to stand on its own. invokeMethod returns false if there is no such method to
        // call, and within one thread it runs the call at once, so the result can be read without
        // waiting.
        ASSERT_TRUE(QMetaObject::invokeMethod(reports, "OpenLink", Q_ARG(QString, address)));
    }
    // One opening from the click and one from the three addresses: the script and file addresses
    // are dropped, and the last is passed on with its host in ASCII form. A second opening from
    // the click that came late would also break this count.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].toString(QUrl::FullyEncoded), u"http://xn--pple-43d.com/"_s);
}

} // namespace

#include "ChatPageTest.moc"
