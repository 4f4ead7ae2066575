// The service codec's text conversions on the largest document a frame can
// carry, against the same work one character per step:
//
//   widenDocument/...   writeString: every byte of a document sent with
//                       sendConfig becomes a 32-bit word
//   narrowReply/...     readString: the low byte of every unit of a narrow
//                       string reply (a received configuration)
//
// The codec works in fixed blocks that the compilers vectorize on any
// processor (it once had an SSE2-only path); these pairs show they do.
#include <benchmark/benchmark.h>
#include <binder/Parcel.h>
#include <endian.h>
#include <string.h>

#include <string>

#include "bench/support/bench_root.h"
#include "service/Bpvd_service.h"

namespace {

using android::Parcel;

// The most a sendConfig frame carries: 1 MiB of four-byte words.
constexpr size_t kDocument = 256 * 1024 - 16;

const std::string& document() {
    static const std::string* text = [] {
        auto* t = new std::string(kDocument, '\0');
        for (size_t i = 0; i < kDocument; ++i)
            (*t)[i] = static_cast<char>(' ' + i % 90);
        return t;
    }();
    return *text;
}

// One character per step, as the codec would without its blocks.
__attribute__((noinline)) void widenStepwise(uint8_t* words, const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t word = htole32(static_cast<unsigned char>(text[i]));
        memcpy(words + 4 * i, &word, 4);
    }
}

__attribute__((noinline)) void narrowStepwise(char* out, const uint8_t* units, size_t n) {
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(units[2 * i]);
}

void BM_WidenDocument_Vestrad(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        Parcel data;
        Bpvd_service::writeString(data, text.c_str());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetLabel(vdbench::targetLabel(0.8));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDocument));
}

void BM_WidenDocument_Baseline(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        Parcel data;
        data.writeInt32(static_cast<int32_t>(text.size()));
        widenStepwise(static_cast<uint8_t*>(data.writeInplace(4 * text.size())), text.data(),
                      text.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDocument));
}

const Parcel& narrowReply() {
    static const Parcel* reply = [] {
        // A narrow string: its length, then one UTF-16LE unit per byte.
        auto* p = new Parcel;
        const std::string& text = document();
        p->writeInt32(static_cast<int32_t>(text.size()));
        auto* units = static_cast<uint8_t*>(p->writeInplace(2 * text.size()));
        for (size_t i = 0; i < text.size(); ++i) {
            units[2 * i] = static_cast<uint8_t>(text[i]);
            units[2 * i + 1] = 0;
        }
        return p;
    }();
    return *reply;
}

void BM_NarrowReply_Vestrad(benchmark::State& state) {
    const Parcel& reply = narrowReply();
    for (auto _ : state) {
        reply.setDataPosition(0);
        std::string text = Bpvd_service::readString(reply);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetLabel(vdbench::targetLabel(0.8));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDocument));
}

void BM_NarrowReply_Baseline(benchmark::State& state) {
    const Parcel& reply = narrowReply();
    for (auto _ : state) {
        reply.setDataPosition(0);
        int32_t n = reply.readInt32();
        std::string text(static_cast<size_t>(n), '\0');
        narrowStepwise(&text[0],
                       static_cast<const uint8_t*>(reply.readInplace(2 * static_cast<size_t>(n))),
                       text.size());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDocument));
}

}  // namespace

BENCHMARK(BM_WidenDocument_Vestrad)->Name("widenDocument/vestrad");
BENCHMARK(BM_WidenDocument_Baseline)->Name("widenDocument/baseline");
BENCHMARK(BM_NarrowReply_Vestrad)->Name("narrowReply/vestrad");
BENCHMARK(BM_NarrowReply_Baseline)->Name("narrowReply/baseline");

BENCHMARK_MAIN();
