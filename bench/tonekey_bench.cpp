// kanaton's largest exercise: 950 random kana in groups of five at 5 wpm
// (speed 25, a 240 ms unit), 1500 Hz, volume 127 -- about 70 million samples.
//
//  StartCW            the export itself on a machine without an audio device:
//                     every step of a start (checks, copy, encoding, sizing,
//                     GlobalAlloc, synthesis, noise check) up to the open,
//                     whose refusal then frees the buffer. The open, prepare
//                     and write of a real device take constant time.
//  AllocAndFill       GlobalAlloc of the same number of bytes, memset, GlobalFree:
//                     the floor for producing a buffer of that size.
//  ReferenceWalk      GlobalAlloc, the per-sample synthesis walk (one sine per
//                     tone sample), GlobalFree.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encoder.h"
#include "synthesis.h"
#include "tonekey.h"
#include "winmm/test_device.h"
#include "winmm/winmm.h"

namespace {

constexpr int kFrequency = 1500;
constexpr int kVolume = 127;
constexpr int kSpeed = 25;
constexpr int kUnit = 6000 / kSpeed;
constexpr int kRate = 22050;

std::string Exercise() {
  std::vector<unsigned char> kana{0xA6};
  for (int b = 0xB1; b <= 0xDD; ++b) kana.push_back(static_cast<unsigned char>(b));
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<std::size_t> pick(0, kana.size() - 1);
  std::string text;
  for (int i = 0; i < 950; ++i) {
    if (i && i % 5 == 0) text += ' ';
    text += static_cast<char>(kana[pick(rng)]);
  }
  return text;
}

const std::string& Text() {
  static const std::string text = Exercise();
  return text;
}

const std::vector<char>& Joined() {
  static const std::vector<char> joined = [] {
    std::vector<char> j(tonekey::JoinedBufferSize(Text().c_str()));
    tonekey::JoinElements(Text().c_str(), j.data());
    return j;
  }();
  return joined;
}

std::size_t Count() { return static_cast<std::size_t>(tonekey::CountSamples(Joined().data(), kUnit, kRate)); }

void SetCounters(benchmark::State& state) {
  state.counters["samples"] = static_cast<double>(Count());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Count()));
}

void BM_StartCW(benchmark::State& state) {
  winmm::test::UseBackend(winmm::test::Backend::NoDevice);
  for (auto _ : state) {
    const int r = StartCW(kFrequency, kVolume, kSpeed, Text().c_str(), 100);
    if (r != TonekeyErrorBusy) state.SkipWithError("StartCW did not reach the device");
    benchmark::DoNotOptimize(r);
  }
  SetCounters(state);
}

void BM_AllocAndFill(benchmark::State& state) {
  const std::size_t n = Count();
  for (auto _ : state) {
    void* block = winmm::GlobalAlloc(winmm::GMEM_FIXED | winmm::GMEM_ZEROINIT, n);
    std::memset(block, 128, n);
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
    winmm::GlobalFree(block);
  }
  SetCounters(state);
}

void BM_ReferenceWalk(benchmark::State& state) {
  const std::size_t n = Count();
  for (auto _ : state) {
    auto* block = static_cast<std::uint8_t*>(winmm::GlobalAlloc(winmm::GMEM_FIXED | winmm::GMEM_ZEROINIT, n));
    tonekey::SynthesizeReference(tonekey::SampleTarget{block, kRate}, Joined().data(), kFrequency,
                                 kVolume, kUnit);
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
    winmm::GlobalFree(block);
  }
  SetCounters(state);
}

BENCHMARK(BM_StartCW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllocAndFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
