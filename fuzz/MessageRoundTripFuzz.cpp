// Visitor and operator texts through the message blocks and back out: whatever the texts, the
// markup holds no tag but the blocks' own, the first lines quoted from the visitor's blocks are
// the texts as shown, and taking an undelivered mark off leaves every other block as it was.
// The same holds for the markup as the chat page writes it back.
#include "FuzzText.h"

#include "service/MessageBlocks.h"
#include "service/VisitorText.h"

#include <QString>
#include <QStringList>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString Time = u"2020-06-30 13:53:05"_s;

struct Piece {
    QString markup;
    int mark = -1; // the undelivered mark's number; -1 for a message block
};

QString Join(const std::vector<Piece>& pieces, int leaveOutMark = -1) {
    QString markup = chat::EmptyMarkup();
    for (const Piece& piece : pieces) {
        if (piece.mark < 0 || piece.mark != leaveOutMark)
            markup = chat::AddBlocks(markup, piece.markup);
    }
    return markup;
}

// Every tag is one of the blocks' own, and the text between tags is escaped.
bool OnlyOurTags(const QString& markup) {
    static const QStringList tags{
        u"<div class=\"style7\" id=\"chatform\">"_s,
        u"<div id=\"mainform\" style=\"transform: translateY(0px);\" height=\"100%\">"_s,
        u"<div class=\"style9\" title=\""_s + Time + u"\">"_s,
        u"<div class=\"style8\" title=\""_s + Time + u"\">"_s,
        u"<font size=\"2\" color=\"#A0A0A0\" face=\"Arial\">"_s,
        u"<font size=\"2\" color=\"#F0F0F0\" face=\"Arial\">"_s,
        u"</font>"_s,
        u"<br>"_s,
        u"<b>"_s,
        u"</b>"_s,
        u"</div>"_s};
    static const QString markHead = u"<div class=\"undelivered\" data-mark=\""_s;
    static const QStringList entities{u"&amp;"_s,  u"&lt;"_s,  u"&gt;"_s,
                                      u"&quot;"_s, u"&#39;"_s, u"&nbsp;"_s};
    const auto startsAt = [&](qsizetype at, const QString& piece) {
        return QStringView(markup).sliced(at).startsWith(piece);
    };
    for (qsizetype at = 0; at < markup.size();) {
        const QChar c = markup.at(at);
        if (c == u'<') {
            const auto tag = std::find_if(tags.begin(), tags.end(),
                                          [&](const QString& tag) { return startsAt(at, tag); });
            if (tag != tags.end()) {
                at += tag->size();
                continue;
            }
            // An undelivered mark: its number, then the end of the tag.
            if (!startsAt(at, markHead))
                return false;
            at += markHead.size();
            const qsizetype digits = at;
            while (at < markup.size() && markup.at(at).isDigit())
                ++at;
            if (at == digits || !startsAt(at, u"\">"_s))
                return false;
            at += 2;
        } else if (c == u'&') {
            const auto reference =
                std::find_if(entities.begin(), entities.end(),
                             [&](const QString& entity) { return startsAt(at, entity); });
            if (reference == entities.end())
                return false;
            at += reference->size();
        } else if (c == u'>' || c == u'"' || c == u'\'') {
            return false;
        } else {
            ++at;
        }
    }
    return true;
}

// The markup as the browser writes the page's body back: the text between tags with only "&",
// "<", ">" and the no-break space as references, the quotes as they are.
QString AsThePageWritesIt(const QString& markup) {
    QString written;
    for (qsizetype at = 0; at < markup.size();) {
        const qsizetype tagEnd = markup.at(at) == u'<' ? markup.indexOf(u'>', at) : -1;
        if (tagEnd >= 0) {
            written += QStringView(markup).sliced(at, tagEnd + 1 - at);
            at = tagEnd + 1;
            continue;
        }
        qsizetype end = markup.indexOf(u'<', at);
        if (end < 0)
            end = markup.size();
        QString text = markup.sliced(at, end - at);
        text.replace(u"&lt;"_s, u"<"_s)
            .replace(u"&gt;"_s, u">"_s)
            .replace(u"&quot;"_s, u"\""_s)
            .replace(u"&#39;"_s, u"'"_s)
            .replace(u"&amp;"_s, u"&"_s);
        text.replace(u'&', u"&amp;"_s)
            .replace(QChar(0xA0), u"&nbsp;"_s)
            .replace(u'<', u"&lt;"_s)
            .replace(u'>', u"&gt;"_s);
        written += text;
        at = end;
    }
    return written;
}

// The browser's parser changes these in the text it reads (line ends, NUL, lone surrogates), so
// a text that holds them is not compared with what the page wrote back.
bool ThePageKeepsAsItIs(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\0')
            return false;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return false;
    }
    return true;
}

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<Piece> pieces;
    QStringList firstLines;
    bool pageKeepsTexts = true;
    while (input.remaining_bytes() > 0 && pieces.size() < 16) {
        switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            const QString text = fuzz::ConsumeText(input);
            pageKeepsTexts = pageKeepsTexts && ThePageKeepsAsItIs(text);
            pieces.push_back({chat::MessageBlock(chat::BlockKind::Visitor, Time, text)});
            const QString shown = ShownVisitorText(text);
            firstLines.append(shown.left(shown.indexOf(u"<br>"_s)).trimmed());
            break;
        }
        case 1:
            pieces.push_back(
                {chat::MessageBlock(chat::BlockKind::Operator, Time, fuzz::ConsumeText(input))});
            break;
        case 2: {
            const QString name = fuzz::ConsumeText(input);
            pieces.push_back({chat::SentBlock(Time, name, fuzz::ConsumeText(input))});
            break;
        }
        default: {
            const int mark = input.ConsumeIntegralInRange(0, 3);
            pieces.push_back({chat::UndeliveredMark(mark, input.ConsumeBool()), mark});
        }
        }
    }

    const QString markup = Join(pieces);
    Check(markup.startsWith(chat::MarkupOpener) && markup.endsWith(chat::MarkupCloser),
          "the markup is opener, blocks, closer");
    Check(OnlyOurTags(markup), "no tag but the blocks' own");
    Check(chat::VisitorFirstLines(markup) == firstLines, "the visitor's first lines");
    for (int mark = 0; mark <= 3; ++mark)
        Check(chat::WithoutUndeliveredMark(markup, mark) == Join(pieces, mark),
              "taking a mark off leaves the rest");

    if (pageKeepsTexts) {
        const QString written = AsThePageWritesIt(markup);
        Check(chat::VisitorFirstLines(written) == firstLines,
              "the visitor's first lines of the markup the page wrote back");
        for (int mark = 0; mark <= 3; ++mark)
            Check(chat::WithoutUndeliveredMark(written, mark) ==
                      AsThePageWritesIt(Join(pieces, mark)),
                  "taking a mark off the markup the page wrote back");
    }
    return 0;
}
