#include "chat/ChatPageHtml.h"

#include "service/MessageBlocks.h"

#include <QList>

using namespace Qt::StringLiterals;

namespace chat {

namespace {

// Characters that a URL keeps as they are; anything else becomes a CSS hex escape, so the
// service base can neither end the CSS string nor the style element it stands in.
bool PlainUrlChar(char32_t c) {
    if (c >= 0x80)
        return false;
    const QChar ch{char16_t(c)};
    return ch.isLetterOrNumber() || QStringView(u":/.-_~%?&=+,;@").contains(ch);
}

QString CssUrl(const QString& url) {
    QString css = u"url(\""_s;
    for (char32_t c : url.toUcs4()) {
        if (PlainUrlChar(c))
            css += QChar(char16_t(c));
        else
            css += u"\\"_s + QString::number(c, 16).rightJustified(6, u'0');
    }
    return css + u"\")"_s;
}

QString StyleElement(const QString& serviceBase) {
    return u"<style>"
           "div.style7 { position: relative; left: 0px; top: 0px; width: 213px; height: 120px; "
           "border: 0px; background: #FFFFFF; } "
           "div.style8 { position: relative; left: 0px; width: 343px; background: #3DC76F; "
           "color: #FFFFFF; font-family: Arial; font-size: 14px; vertical-align: middle; "
           "padding-left: 10px; padding-right: 5px; padding-top: 5px; padding-bottom: 5px; "
           "border-left: 20px solid #FFFFFF; border-top: 20px solid #FFFFFF; border-image: "_s +
           CssUrl(serviceBase + u"/img/l2.png"_s) +
           u" 40 / 40px 0px 0px 20px; background-clip: padding-box; } "
           "div.style9 { position: relative; left: 230px; width: 343px; background: #EDEDED; "
           "color: #000000; font-family: Arial; font-size: 15px; vertical-align: middle; "
           "padding-left: 10px; padding-right: 5px; padding-top: 5px; padding-bottom: 5px; "
           "border-right: 20px solid #FFFFFF; border-top: 20px solid #FFFFFF; border-image: "_s +
           CssUrl(serviceBase + u"/img/l3.png"_s) +
           u" 40 / 40px 20px 0px 20px; background-clip: padding-box; } "
           // Under a sent message the service did not take.
           "div.undelivered { position: relative; left: 20px; width: 343px; color: #E53935; "
           "font-family: Arial; font-size: 12px; padding-top: 2px; cursor: pointer; } "
           // A visitor's word longer than the bubble breaks instead of running out of it.
           "#mainform div { overflow-wrap: anywhere; }"
           "</style>"_s;
}

// The wheel moves the message column 15 pixels a notch between its start and its end; doupdate
// adds one bubble as plain text.
QString ScriptElement() {
    return uR"js(<script type="text/javascript">
function onWheel(e) {
    e = e || window.event;
    var chatform = document.getElementById("chatform");
    var target = e.target || e.srcElement;
    if (!chatform || !chatform.contains(target)) {
        return;
    }
    // Turned away from the user, the wheel gives a negative deltaY or detail but a positive
    // wheelDelta; delta has the sign of wheelDelta, so that turn shows earlier messages.
    var delta = -e.deltaY || -e.detail || e.wheelDelta;
    var s = opposite(delta);
    var mainform = document.getElementById("mainform");
    var T = parseInt(getTranslateY(mainform), 10);
    var y = -T;
    var H = mainform.offsetHeight;
    if (y <= H - 15 * s && y + 15 * s >= 0) {
        mainform.style.transform = "translateY(" + (T - 15 * s) + "px)";
    }
    if (e.preventDefault) {
        e.preventDefault();
    } else {
        e.returnValue = false;
    }
}
function getTranslateY(obj) {
    var style = obj.style;
    var transform =
        style.transform || style.webkitTransform || style.MozTransform || style.msTransform;
    var match = /translateY\((-?[0-9]+(px|em|%|ex|ch|rem|vh|vw|vmin|vmax|mm|cm|in|pt|pc))\)/
        .exec(transform || "");
    return match ? match[1] : "0";
}
function opposite(number) {
    return number < 0 ? 1 : -1;
}
function doupdate(message, i, title) {
    var mainform = document.getElementById("mainform");
    var div = document.createElement("div");
    div.textContent = message;
    div.title = title;
    if (i == 1) {
        div.className = "style9";
        mainform.appendChild(div);
    } else {
        div.className = "style8";
        mainform.appendChild(div);
        mainform.style.transform = "translateY(" + (100 - mainform.offsetHeight) + "px)";
    }
}
function l() {
    // Bound to the document, not to the column: showing a dialog replaces the body, column and
    // all. Not passive, or the engine would ignore the cancelling of its own scrolling.
    if (document.addEventListener) {
        var options = {passive: false};
        if ("onwheel" in document) {
            document.addEventListener("wheel", onWheel, options);
        } else if ("onmousewheel" in document) {
            document.addEventListener("mousewheel", onWheel, options);
        } else {
            document.addEventListener("MozMousePixelScroll", onWheel, options);
        }
    } else {
        document.attachEvent("onmousewheel", onWheel);
    }
}
if (document.readyState == "complete") {
    l();
} else if (window.attachEvent) {
    window.attachEvent("onload", l);
} else {
    window.addEventListener("load", l, false);
}
</script>)js"_s;
}

} // namespace

QString ChatPageHtml(const QString& serviceBase) {
    return u"<html> <meta charset=\"UTF-8\"> "_s + StyleElement(serviceBase) + u" "_s +
           ScriptElement() + u" <body>"_s + MarkupOpener + MarkupCloser + u"</body> </html>"_s;
}

} // namespace chat
