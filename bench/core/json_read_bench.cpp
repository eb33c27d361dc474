#include "core/json_read.h"

#include <benchmark/benchmark.h>

namespace kestrovel {
namespace {

// An answer object with `keys` members beside the one the reader wants, as a hostile or broken service may send.
QByteArray answerWithKeys(int keys)
{
    QByteArray text = QByteArrayLiteral("{\"mac\":{\"version\":\"9.9.9\"}");
    for (int i = 0; i < keys; ++i)
        text += ",\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i);
    text += '}';
    return text;
}

void ParseAnswerWithManyKeys(benchmark::State& state)
{
    const QByteArray text = answerWithKeys(int(state.range(0)));
    for (auto _ : state) {
        const auto answer = parseJsonObject(text);
        benchmark::DoNotOptimize(optionalObject(answer, "mac"));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

} // namespace

BENCHMARK(ParseAnswerWithManyKeys)->Arg(1000)->Arg(50000)->Arg(250000)->Unit(benchmark::kMillisecond);

} // namespace kestrovel
