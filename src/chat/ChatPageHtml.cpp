#include "chat/ChatPageHtml.h"

#include "service/MessageBlocks.h"
#include "widgets/UiHelpers.h"

#include <QFile>
#include <QList>

#include <stdexcept>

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
           "#mainform div { overflow-wrap: anywhere; } "
           // A link in a bubble keeps the bubble's colour, so it reads on green and on grey.
           "#mainform a { color: inherit; text-decoration: underline; }"
           "</style>"_s;
}

// The wheel moves the message column 15 pixels a notch between its start and its end; doupdate
// adds one bubble as plain text.
QString ScriptElement() {
    static const QString script = ChatResourceText(u":/chat/chat-page.js"_s);
    return u"<script type=\"text/javascript\">\n"_s + script + u"</script>"_s;
}

} // namespace

QString ChatResourceText(const QString& path) {
    InitConsoleResources();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the chat page script " + path.toStdString() + " is missing");
    return QString::fromUtf8(file.readAll());
}

QString ChatPageHtml(const QString& serviceBase) {
    return u"<html> <meta charset=\"UTF-8\"> "_s + StyleElement(serviceBase) + u" "_s +
           ScriptElement() + u" <body>"_s + MarkupOpener + MarkupCloser + u"</body> </html>"_s;
}

} // namespace chat
