// What the operator waits for while the reply box is checked: a 10 000-character paste (in lines
// and as one line), a key typed into a long text, and, as the yardstick, the whole text checked
// in one go, which the pause and the pass in turns spare the window.
#include "widgets/SpellHighlighter.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int PasteChars = 10000;

std::shared_ptr<platform::SpellDictionaries> Dictionaries() {
    static const auto dictionaries = std::make_shared<platform::SpellDictionaries>();
    return dictionaries;
}

// Russian and English text with a misspelling every few words, cut to `chars` characters,
// broken into lines of about `lineChars` (0: one line).
QString SampleText(int chars, int lineChars) {
    const QString words = u"Здраствуйте ваш закас отправлен сегодня your ordr will arrive tomorow "
                          "спасибо за ожидание "_s;
    QString text;
    int sinceBreak = 0;
    while (text.size() < chars) {
        for (const QString& word : words.split(u' ', Qt::SkipEmptyParts)) {
            text += word;
            sinceBreak += int(word.size()) + 1;
            text += lineChars > 0 && sinceBreak >= lineChars ? u'\n' : u' ';
            if (lineChars > 0 && sinceBreak >= lineChars)
                sinceBreak = 0;
        }
    }
    return text.left(chars);
}

void Paste(benchmark::State& state, int lineChars) {
    QPlainTextEdit box;
    AttachSpelling(&box, Dictionaries());
    QCoreApplication::processEvents();
    const QString text = SampleText(PasteChars, lineChars);
    for (auto _ : state) {
        box.insertPlainText(text);
        state.PauseTiming();
        box.clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_PasteInLines(benchmark::State& state) {
    Paste(state, 80);
}
BENCHMARK(BM_PasteInLines)->Unit(benchmark::kMillisecond);

void BM_PasteAsOneLine(benchmark::State& state) {
    Paste(state, 0);
}
BENCHMARK(BM_PasteAsOneLine)->Unit(benchmark::kMillisecond);

void BM_KeyInLongText(benchmark::State& state) {
    QPlainTextEdit box;
    SpellHighlighter* highlighter = AttachSpelling(&box, Dictionaries());
    box.setPlainText(SampleText(PasteChars, 80));
    highlighter->CheckAllNow();
    box.moveCursor(QTextCursor::End);
    for (auto _ : state) {
        QTest::keyClick(&box, Qt::Key_A);
        QTest::keyClick(&box, Qt::Key_Backspace);
    }
}
BENCHMARK(BM_KeyInLongText)->Unit(benchmark::kMicrosecond);

void BM_WholeTextAtOnce(benchmark::State& state) {
    QPlainTextEdit box;
    SpellHighlighter* highlighter = AttachSpelling(&box, Dictionaries());
    box.setPlainText(SampleText(PasteChars, 80));
    for (auto _ : state)
        highlighter->CheckAllNow();
}
BENCHMARK(BM_WholeTextAtOnce)->Unit(benchmark::kMillisecond);

} // namespace
