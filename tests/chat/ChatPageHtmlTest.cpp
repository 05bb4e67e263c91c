#include "chat/ChatPageHtml.h"

#include "service/MessageBlocks.h"
#include "PageWaits.h"

#include <QStringList>
#include <QUrl>
#include <QWebEnginePage>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using chat::ChatPageHtml;

namespace {

const QString Base = u"https://svc.test:8443"_s;

// The declarations of one class rule, as written between its braces.
QStringList Declarations(const QString& html, const QString& selector) {
    const qsizetype open = html.indexOf(selector + u" { "_s);
    if (open < 0)
        return {};
    const qsizetype from = open + selector.size() + 3;
    const qsizetype close = html.indexOf(u"; }"_s, from);
    return html.mid(from, close - from).split(u"; "_s);
}

TEST(ChatPageHtml, PartsStandInOrderSeparatedBySingleSpaces) {
    const QString html = ChatPageHtml(Base);

    EXPECT_TRUE(html.startsWith(u"<html> <meta charset=\"UTF-8\"> <style>"_s));
    EXPECT_TRUE(html.contains(u"</style> <script type=\"text/javascript\">"_s));
    EXPECT_TRUE(html.endsWith(u"</script> <body>"_s + chat::EmptyMarkup() + u"</body> </html>"_s));
    EXPECT_EQ(html.count(u"<style>"_s), 1);
    EXPECT_EQ(html.count(u"<script"_s), 1);
    EXPECT_EQ(html.count(u"<body>"_s), 1);
}

TEST(ChatPageHtml, ClassesHoldExactlyTheirProperties) {
    const QString html = ChatPageHtml(Base);
    const struct {
        QString selector;
        QStringList declarations;
    } rows[] = {
        {u"div.style7"_s,
         {u"position: relative"_s, u"left: 0px"_s, u"top: 0px"_s, u"width: 213px"_s,
          u"height: 120px"_s, u"border: 0px"_s, u"background: #FFFFFF"_s}},
        {u"div.style8"_s,
         {u"position: relative"_s, u"left: 0px"_s, u"width: 343px"_s, u"background: #3DC76F"_s,
          u"color: #FFFFFF"_s, u"font-family: Arial"_s, u"font-size: 14px"_s,
          u"vertical-align: middle"_s, u"padding-left: 10px"_s, u"padding-right: 5px"_s,
          u"padding-top: 5px"_s, u"padding-bottom: 5px"_s, u"border-left: 20px solid #FFFFFF"_s,
          u"border-top: 20px solid #FFFFFF"_s,
          u"border-image: url(\"https://svc.test:8443/img/l2.png\") 40 / 40px 0px 0px 20px"_s,
          u"background-clip: padding-box"_s}},
        {u"div.style9"_s,
         {u"position: relative"_s, u"left: 230px"_s, u"width: 343px"_s, u"background: #EDEDED"_s,
          u"color: #000000"_s, u"font-family: Arial"_s, u"font-size: 15px"_s,
          u"vertical-align: middle"_s, u"padding-left: 10px"_s, u"padding-right: 5px"_s,
          u"padding-top: 5px"_s, u"padding-bottom: 5px"_s, u"border-right: 20px solid #FFFFFF"_s,
          u"border-top: 20px solid #FFFFFF"_s,
          u"border-image: url(\"https://svc.test:8443/img/l3.png\") 40 / 40px 20px 0px 20px"_s,
          u"background-clip: padding-box"_s}},
    };
    qsizetype previous = -1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.selector.toStdString());
        EXPECT_EQ(Declarations(html, row.selector), row.declarations);
        const qsizetype at = html.indexOf(row.selector);
        EXPECT_GT(at, previous);
        previous = at;
    }
}

TEST(ChatPageHtml, ScriptHoldsFiveFunctionsThenTheReadyStatement) {
    const QString html = ChatPageHtml(Base);
    const QString inOrder[] = {
        u"function onWheel(e)"_s,
        u"function getTranslateY(obj)"_s,
        u"function opposite(number)"_s,
        u"function doupdate(message, i, title)"_s,
        u"function l()"_s,
        u"if (document.readyState == \"complete\")"_s,
    };
    qsizetype previous = -1;
    for (const QString& piece : inOrder) {
        SCOPED_TRACE(piece.toStdString());
        const qsizetype at = html.indexOf(piece);
        EXPECT_GT(at, previous);
        previous = at;
    }
    EXPECT_EQ(html.count(u"function "_s), 5);
    EXPECT_TRUE(html.contains(
        u"/translateY\\((-?[0-9]+(px|em|%|ex|ch|rem|vh|vw|vmin|vmax|mm|cm|in|pt|pc))\\)/"_s));
    EXPECT_TRUE(html.contains(u"div.textContent = message;"_s));
}

// Whatever the service base holds, the engine reads it as the picture URLs and nothing more:
// no further rule, style sheet or script comes out of it.
TEST(ChatPageHtml, ServiceBaseStaysInsideThePictureUrls) {
    const QString bases[] = {
        Base,
        u"https://x/\"); } div { display: none } </style><script>window.bad = 1</script>"_s,
        u"https://x/a\\b')\nc <!-- сервис 😀"_s,
    };
    for (const QString& base : bases) {
        SCOPED_TRACE(base.toStdString());
        QWebEnginePage page;
        pagewaits::Waiter loaded = pagewaits::ExpectSignal(&page, &QWebEnginePage::loadFinished);
        page.setHtml(ChatPageHtml(base), QUrl(u"https://svc.test/"_s));
        ASSERT_TRUE(loaded.Wait());

        // CSS writes a url back escaped; undo that to compare with the text that went in.
        const QVariant found = pagewaits::EvalJson(&page, uR"js(
            (function () {
                function source(rule) {
                    return rule.style.borderImageSource.slice(5, -2).replace(
                        /\\([0-9a-fA-F]{1,6}) ?|\\([^0-9a-fA-F])/g, function (m, hex, ch) {
                            return hex ? String.fromCodePoint(parseInt(hex, 16)) : ch;
                        });
                }
                var rules = document.styleSheets[0].cssRules;
                return JSON.stringify({
                    sheets: document.styleSheets.length, rules: rules.length,
                    scripts: document.scripts.length, bad: typeof window.bad,
                    l2: source(rules[1]), l3: source(rules[2])
                });
            })()
        )js"_s);
        const QVariantMap map = found.toMap();
        EXPECT_EQ(map.value(u"sheets"_s).toInt(), 1);
        // The column, the two bubbles, the mark of an undelivered message and the breaking of
        // long words: nothing more.
        EXPECT_EQ(map.value(u"rules"_s).toInt(), 5);
        EXPECT_EQ(map.value(u"scripts"_s).toInt(), 1);
        EXPECT_EQ(map.value(u"bad"_s).toString(), u"undefined"_s);
        EXPECT_EQ(map.value(u"l2"_s).toString(), base + u"/img/l2.png"_s);
        EXPECT_EQ(map.value(u"l3"_s).toString(), base + u"/img/l3.png"_s);
    }
}

} // namespace
