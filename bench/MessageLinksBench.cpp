#include "service/MessageLinks.h"

#include <QStringList>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// A long conversation as the chat page asks about it when it is shown: the text of each message,
// every fifth with an address in it.
QStringList Conversation(int messages) {
    QStringList texts;
    for (int i = 0; i < messages; ++i) {
        QString text = u"Здравствуйте, заказ №%1 ещё не пришёл, трек RB%2RU, подскажите, "
                       u"пожалуйста, когда ждать доставку? Спасибо."_s.arg(1000 + i)
                           .arg(123456 + i);
        if (i % 5 == 0)
            text += i % 2 ? u" https://shop.example.ru/orders/%1?from=chat"_s.arg(i)
                          : u" пишите на order%1@example.ru"_s.arg(i);
        texts << text;
    }
    return texts;
}

void BM_FindLinksInConversation(benchmark::State& state) {
    const QStringList texts = Conversation(int(state.range(0)));
    for (auto _ : state) {
        std::size_t found = 0;
        for (const QString& text : texts)
            found += chat::FindMessageLinks(text).size();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindLinksInConversation)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
