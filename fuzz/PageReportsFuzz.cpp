// The chat page's reports of its body, as the console takes them in (ChatPageMirror), against a
// page that runs the console's calls and reports as the chat page's own script does: its calls
// and reports arrive late and interleaved, the page moves its column by itself, its renderer may
// die. Whatever the order, once every call has run and every report has arrived, the console's
// copy is the page's body; before that it is the last report's body with the blocks the page
// has not yet added on top. Reports of any text at all leave a copy the console can read.
#include "FuzzText.h"

#include "service/ChatPageMirror.h"
#include "service/MessageBlocks.h"

#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>

using namespace Qt::StringLiterals;

namespace {

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

struct Call {
    bool append; // AppendBlocks, else ShowBody
    int step;
    QString markup;
};

struct Report {
    int step;
    QString body;
};

// One document of the chat page and the console's script in it (chat-console.js).
struct Page {
    int shownStep = 0;
    QString body = chat::EmptyMarkup();
    std::deque<Report>* reports;

    void Run(const Call& call) {
        if (!call.append) {
            // Replacing the body is no change of the column: the page does not report it.
            if (shownStep < call.step) {
                body = call.markup;
                shownStep = call.step;
            }
        } else if (shownStep == call.step - 1) {
            body = chat::AddBlocks(body, call.markup);
            shownStep = call.step;
            reports->push_back({shownStep, body});
        }
    }

    // The wheel moves the column: the body's translation changes, and the page reports it.
    void Move(int pixels) {
        const qsizetype at = body.indexOf(u"translateY("_s);
        if (at < 0)
            return;
        const qsizetype end = body.indexOf(u"px)"_s, at);
        if (end < 0)
            return;
        body.replace(at, end - at, u"translateY("_s + QString::number(pixels));
        reports->push_back({shownStep, body});
    }
};

QString Blocks(FuzzedDataProvider& input) {
    if (input.ConsumeBool())
        return chat::UndeliveredMark(input.ConsumeIntegralInRange(0, 3), input.ConsumeBool());
    return chat::MessageBlock(input.ConsumeBool() ? chat::BlockKind::Visitor
                                                  : chat::BlockKind::Operator,
                              u"2020-06-30 13:53:05"_s, fuzz::ConsumeText(input));
}

// The console and the page as the chat page joins them; the page is loaded from the start.
void FollowThePage(FuzzedDataProvider& input) {
    chat::ChatPageMirror mirror;
    std::deque<Call> calls;
    std::deque<Report> reports;
    Page page{.reports = &reports};
    calls.push_back({false, mirror.Replace(), mirror.Shown()});

    for (int steps = 0; input.remaining_bytes() > 0 && steps < 64; ++steps) {
        switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0: { // the console shows a markup
            QString markup = chat::EmptyMarkup();
            for (int blocks = input.ConsumeIntegralInRange(0, 2); blocks > 0; --blocks)
                markup = chat::AddBlocks(markup, Blocks(input));
            mirror.Set(markup);
            calls.push_back({false, mirror.Replace(), mirror.Shown()});
            break;
        }
        case 1: { // the console adds blocks
            const QString blocks = Blocks(input);
            calls.push_back({true, mirror.Append(blocks), blocks});
            break;
        }
        case 2: // the page runs the next call
            if (!calls.empty()) {
                page.Run(calls.front());
                calls.pop_front();
            }
            break;
        case 3: // the page's next report arrives
            if (!reports.empty()) {
                const Report report = reports.front();
                reports.pop_front();
                mirror.Reported(report.step, report.body);
            }
            break;
        case 4:
            page.Move(-15 * input.ConsumeIntegralInRange(0, 200));
            break;
        default: { // the renderer died: a fresh document, which is given the mirror whole
            mirror.Replace();
            calls.clear();
            page = Page{.reports = &reports};
            calls.push_back({false, mirror.Replace(), mirror.Shown()});
        }
        }
    }

    while (!calls.empty() || !reports.empty()) {
        if (!calls.empty()) {
            page.Run(calls.front());
            calls.pop_front();
        } else {
            mirror.Reported(reports.front().step, reports.front().body);
            reports.pop_front();
        }
    }
    Check(mirror.Shown() == page.body, "the console's copy is the page's body");
}

// Reports of any text with any number, between blocks the console adds.
void TakeAnyReport(FuzzedDataProvider& input) {
    chat::ChatPageMirror mirror;
    QString unconfirmed;
    for (int steps = 0; input.remaining_bytes() > 0 && steps < 32; ++steps) {
        if (input.ConsumeBool()) {
            const QString blocks = Blocks(input);
            mirror.Append(blocks);
            unconfirmed += blocks;
            continue;
        }
        const QString body = fuzz::ConsumeText(input);
        const bool holdsAll = input.ConsumeBool();
        mirror.Reported(holdsAll ? steps + 1 : 0, body);
        if (holdsAll)
            unconfirmed.clear();
        const QString expected = unconfirmed.isEmpty() ? body : chat::AddBlocks(body, unconfirmed);
        Check(mirror.Shown() == expected, "a report with the unconfirmed blocks on top");
        // What the console does with its copy.
        chat::VisitorFirstLines(mirror.Shown());
        chat::WithoutUndeliveredMark(mirror.Shown(), input.ConsumeIntegralInRange(0, 3));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool())
        FollowThePage(input);
    else
        TakeAnyReport(input);
    return 0;
}
