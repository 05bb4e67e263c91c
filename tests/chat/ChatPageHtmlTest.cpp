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

TEST(ChatPageHtml, PartsStandInOrderSeparatedBySingleSpaces) {
    const QString html = ChatPageHtml(Base);

    EXPECT_TRUE(html.startsWith(u"<html> <meta charset=\"UTF-8\"> <style>"_s));
    EXPECT_TRUE(html.contains(u"</style> <script type=\"text/javascript\">"_s));
    EXPECT_TRUE(html.endsWith(u"</script> <body>"_s + chat::EmptyMarkup() + u"</body> </html>"_s));
    EXPECT_EQ(html.count(u"<style>"_s), 1);
    EXPECT_EQ(html.count(u"<script"_s), 1);
    EXPECT_EQ(html.count(u"<body>"_s), 1);
}

// The column and the two bubbles as the engine lays them out and paints them: the operator's
// green bubble on the left, the visitor's grey one further right, each in its own type.
TEST(ChatPageHtml, BubblesShowInTheirColoursTypesAndPlaces) {
    QWebEnginePage page;
    pagewaits::Waiter loaded = pagewaits::ExpectSignal(&page, &QWebEnginePage::loadFinished);
    page.setHtml(ChatPageHtml(Base), QUrl(u"https://svc.test/"_s));
    ASSERT_TRUE(loaded.Wait());

    const QVariant found = pagewaits::EvalJson(&page, uR"js(
        (function () {
            var shown = {};
            ["style7", "style8", "style9"].forEach(function (name) {
                var div = document.createElement("div");
                div.className = name;
                div.textContent = "Добрый день";
                document.body.appendChild(div);
                var style = getComputedStyle(div);
                shown[name] = [style.backgroundColor, style.color, style.fontFamily,
                               style.fontSize, style.width, style.left].join(" | ");
            });
            return JSON.stringify(shown);
        })()
    )js"_s);
    const QVariantMap shown = found.toMap();
    // The column: a white strip of its own width; its type is the page's.
    EXPECT_TRUE(shown.value(u"style7"_s).toString().startsWith(u"rgb(255, 255, 255) | "_s));
    EXPECT_TRUE(shown.value(u"style7"_s).toString().endsWith(u" | 213px | 0px"_s));
    EXPECT_EQ(shown.value(u"style8"_s).toString(),
              u"rgb(61, 199, 111) | rgb(255, 255, 255) | Arial | 14px | 343px | 0px"_s);
    EXPECT_EQ(shown.value(u"style9"_s).toString(),
              u"rgb(237, 237, 237) | rgb(0, 0, 0) | Arial | 15px | 343px | 230px"_s);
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
        // The column, the two bubbles, the mark of an undelivered message, the breaking of long
        // words and the colour of links: nothing more.
        EXPECT_EQ(map.value(u"rules"_s).toInt(), 6);
        EXPECT_EQ(map.value(u"scripts"_s).toInt(), 1);
        EXPECT_EQ(map.value(u"bad"_s).toString(), u"undefined"_s);
        EXPECT_EQ(map.value(u"l2"_s).toString(), base + u"/img/l2.png"_s);
        EXPECT_EQ(map.value(u"l3"_s).toString(), base + u"/img/l3.png"_s);
    }
}

} // namespace
