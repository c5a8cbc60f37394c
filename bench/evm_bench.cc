// The EVM runtime builtins: ADDMOD / MULMOD / EXP against Python's pow and GMP's mpz_powm, KECCAK256
// against Crypto++ called directly, the memo, CALLDATACOPY, and the storage, call and create builtins
// over a host that answers at once.

#include <benchmark/benchmark.h>
#include <cryptopp/keccak.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "evm/builtins.h"
#include "evm/keccak_memo.h"
#include "evm/rules.h"
#include "market/service/testing/child_process.h"

#ifdef CORVANE_HAVE_GMP
#include <gmp.h>
#endif

#ifndef CORVANE_PYTHON
// The build may define CORVANE_PYTHON as the interpreter to run; otherwise the bare name python3
// is passed.
#define CORVANE_PYTHON "python3"
#endif

namespace {

using namespace corvane::evm;

// Four 64-bit limbs drawn from rng. The fixed seeds below give the same words on every run.
StackWord random_word(std::mt19937_64& rng) { return StackWord{{rng(), rng(), rng(), rng()}}; }

// ---- arithmetic ----

void BM_AddMod(benchmark::State& state) {
  std::mt19937_64 rng(1);
  std::vector<StackWord> blocks;
  // 64 triples of operands, cycled by i % 64, so calls see varied inputs rather than one constant
  // triple.
  for (int i = 0; i < 64 * 3; ++i) blocks.push_back(random_word(rng));
  std::size_t i = 0;
  StackWord ops[3];
  for (auto _ : state) {
    // The operands are copied back before every call because ops[0] is read back as the result, so
    // no call starts from the previous one's output.
    std::memcpy(ops, &blocks[3 * (i++ % 64)], sizeof ops);
    __velkor_builtin_addmod(ops);
    benchmark::DoNotOptimize(ops[0]);
  }
}
BENCHMARK(BM_AddMod);

void BM_MulMod(benchmark::State& state) {
  std::mt19937_64 rng(2);
  std::vector<StackWord> blocks;
  for (int i = 0; i < 64 * 3; ++i) blocks.push_back(random_word(rng));
  std::size_t i = 0;
  StackWord ops[3];
  for (auto _ : state) {
    std::memcpy(ops, &blocks[3 * (i++ % 64)], sizeof ops);
    __velkor_builtin_mulmod(ops);
    benchmark::DoNotOptimize(ops[0]);
  }
}
BENCHMARK(BM_MulMod);

// Bundles the records an ExecutionContext points to, so they live exactly as long as it does. The
// gas record starts with UINT64_MAX limits. A Context is used only in place, because a copy's ctx
// would still point at the original's members.
struct Context {
  FrameMemory memory{};
  ContractRecord contract{};
  GasRecord gas{UINT64_MAX, UINT64_MAX, 0};
  PendingAction action{};
  ReturnStack stack{};
  ExecutionContext ctx{};
  Context() {
    ctx.memory = &memory;
    ctx.contract = &contract;
    ctx.gas = &gas;
    ctx.action = &action;
    ctx.func_stack = &stack;
  }
  // Releases what the builtins left in the pending action and frees the frame memory buffer sized
  // by grow_memory.
  ~Context() {
    release_action(&action);
    std::free(memory.data);
  }
};

// Exponent of 1 byte (state.range(0) == 1) or 32 bytes.
void BM_Exp(benchmark::State& state) {
  std::mt19937_64 rng(3);
  Context c;
  const StackWord base = random_word(rng);
  StackWord exponent = random_word(rng);
  // Argument 1 sets only the low limb, so the exponent fits one byte. Argument 32 keeps a random
  // exponent and forces on the top bit of limbs[3], the most significant limb, so it spans all 32
  // bytes.
  if (state.range(0) == 1) exponent = StackWord{{0xc5, 0, 0, 0}};
  exponent.limbs[3] |= state.range(0) == 32 ? (std::uint64_t{1} << 63) : 0;
  StackWord ops[2];
  for (auto _ : state) {
    ops[0] = exponent;
    ops[1] = base;
    // Gas is refilled each iteration so repeated charges never exhaust it.
    c.gas.remaining = UINT64_MAX;
    benchmark::DoNotOptimize(__velkor_builtin_exp(&c.ctx, ops, 16));
    benchmark::DoNotOptimize(ops[0]);
  }
}
BENCHMARK(BM_Exp)->Arg(1)->Arg(32);

#ifdef CORVANE_HAVE_GMP
void BM_GmpPowm(benchmark::State& state) {
  // The same seed and recipe as BM_Exp, so GMP gets the same base and exponent.
  std::mt19937_64 rng(3);
  mpz_t base, exponent, modulus, result;
  mpz_inits(base, exponent, modulus, result, nullptr);
  const StackWord b = random_word(rng);
  StackWord e = random_word(rng);
  if (state.range(0) == 1) e = StackWord{{0xc5, 0, 0, 0}};
  e.limbs[3] |= state.range(0) == 32 ? (std::uint64_t{1} << 63) : 0;
  // Order -1 with 8-byte words reads limbs[0] as the least significant word, the limb order that
  // BM_Exp's top-bit setting relies on.
  mpz_import(base, 4, -1, 8, 0, 0, b.limbs);
  mpz_import(exponent, 4, -1, 8, 0, 0, e.limbs);
  // The modulus is zero after mpz_inits; setting bit 256 makes it 2^256, the range of a 256-bit
  // word.
  mpz_setbit(modulus, 256);
  for (auto _ : state) {
    mpz_powm(result, base, exponent, modulus);
    benchmark::DoNotOptimize(result);
  }
  mpz_clears(base, exponent, modulus, result, nullptr);
}
BENCHMARK(BM_GmpPowm)->Arg(1)->Arg(32);
#endif

// Python's pow(b, e, 2**256) timed inside the interpreter (timeit), per call.
void BM_PythonPow(benchmark::State& state) {
  // The 32-byte case's exponent also has bit 255 set, like the exponents given to EXP and to GMP.
  const std::string exponent = state.range(0) == 1 ? "0xc5" : "(1 << 255) | 0x123456789abcdef0fedcba9876543210";
  const std::vector<std::string> command = {CORVANE_PYTHON, "-c",
                                            "import timeit;n=200000;print(timeit.timeit('pow(b,e,m)',globals={'b':"
                                            "0x1234567890abcdef1234567890abcdef1234567890abcdef1234567890abcdef,'e':" +
                                                exponent + ",'m':2**256},number=n)/n)"};
  // Each iteration starts one interpreter, which times 200,000 calls with timeit and prints their
  // mean in seconds. SetIterationTime reports that mean, so the interpreter's start-up is not
  // counted.
  for (auto _ : state) {
    const auto printed = corvane::market::service::testing::child_output(command);
    double seconds = 0;
    // A missing interpreter or unreadable output leaves seconds at 0 and skips the case.
    if (!printed || std::sscanf(printed->c_str(), "%lf", &seconds) != 1) state.SkipWithError("python not available");
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_PythonPow)->Arg(1)->Arg(32)->UseManualTime()->Iterations(3)->Unit(benchmark::kNanosecond);

// ---- KECCAK256 ----

// Distinct inputs each time (the memo misses): the builtin's cost over the hash itself.
void BM_Keccak256Builtin(benchmark::State& state) {
  const std::uint64_t size = static_cast<std::uint64_t>(state.range(0));
  Context c;
  (void)grow_memory(&c.ctx, size);
  std::uint64_t counter = 0;
  StackWord ops[2];
  for (auto _ : state) {
    // Writing an incremented counter into the first 8 bytes makes every hashed input differ, so
    // each call misses the memo.
    std::memcpy(frame_memory(&c.ctx), &++counter, sizeof counter);
    // The operands hold the length and a zero, so the hash covers the whole grown memory, as the
    // bytes-processed count assumes.
    ops[0] = StackWord{{size, 0, 0, 0}};
    ops[1] = StackWord{};
    c.gas.remaining = UINT64_MAX;
    benchmark::DoNotOptimize(__velkor_builtin_keccak256(&c.ctx, ops));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Keccak256Builtin)->Arg(32)->Arg(1024)->Arg(1 << 20);

void BM_Keccak256CryptoPP(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> input(size, 0x5a);
  std::uint8_t digest[32];
  std::uint64_t counter = 0;
  for (auto _ : state) {
    std::memcpy(input.data(), &++counter, sizeof counter);
    // A fresh hash object per call, with the same sizes and counter trick as BM_Keccak256Builtin,
    // so the two compare directly.
    CryptoPP::Keccak_256 hash;
    hash.CalculateDigest(digest, input.data(), input.size());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Keccak256CryptoPP)->Arg(32)->Arg(1024)->Arg(1 << 20);

// The same 32 bytes again and again: a memo hit, threads 1 to 8 sharing the one lock.
void BM_Keccak256MemoHit(benchmark::State& state) {
  // Each thread builds its own Context, so among the threads only the memo is shared.
  Context c;
  (void)grow_memory(&c.ctx, 32);
  std::memset(frame_memory(&c.ctx), 0x42, 32);
  StackWord ops[2];
  for (auto _ : state) {
    ops[0] = StackWord{{32, 0, 0, 0}};
    ops[1] = StackWord{};
    c.gas.remaining = UINT64_MAX;
    benchmark::DoNotOptimize(__velkor_builtin_keccak256(&c.ctx, ops));
  }
  state.SetItemsProcessed(state.iterations());
}
// ThreadRange(1, 8) runs 1, 2, 4 and 8 threads. Real time is reported because waiting on the lock
// is not CPU time.
BENCHMARK(BM_Keccak256MemoHit)->ThreadRange(1, 8)->UseRealTime();

// ---- copies ----

void BM_CallDataCopy(benchmark::State& state) {
  const std::uint64_t size = static_cast<std::uint64_t>(state.range(0));
  Context c;
  std::vector<std::uint8_t> input(size, 0x77);
  // The input vector must outlive the loop, since the contract record holds only a span over it.
  c.contract.input = ByteSpan{input.data(), input.size()};
  (void)grow_memory(&c.ctx, size);
  StackWord ops[3];
  for (auto _ : state) {
    ops[0] = StackWord{{size, 0, 0, 0}};
    ops[1] = StackWord{};
    ops[2] = StackWord{};
    c.gas.remaining = UINT64_MAX;
    // With operands size, 0 and 0, each call copies size bytes into memory already grown to that
    // size.
    benchmark::DoNotOptimize(__velkor_builtin_calldatacopy(&c.ctx, ops));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CallDataCopy)->Arg(1024)->Arg(1 << 20);

// ---- storage, calls, creations over a host that answers at once ----

const Environment kEnvironment{};
// Every host callback answers at once with fixed data and returns 1, so the timing covers the
// builtins' own work.
const Environment* host_environment(void*) { return &kEnvironment; }
std::uint8_t host_account(void*, const std::uint8_t*, AccountLoad* out) {
  *out = AccountLoad{0, 0, 0, 0};
  return 1;
}
// Echoes the key back as the stored value and reports the slot as warm.
std::uint8_t host_load(void*, const std::uint8_t*, const StackWord* key, StackWord* out, std::uint8_t* cold) {
  *out = *key;
  *cold = 0;
  return 1;
}
std::uint8_t host_store(void*, const std::uint8_t*, const StackWord*, const StackWord* value, StorageStore* out) {
  // Reports the slot's original and present values as 1, takes the new value as given and marks
  // the slot warm.
  out->original = StackWord{{1, 0, 0, 0}};
  out->present = StackWord{{1, 0, 0, 0}};
  out->new_value = *value;
  out->is_cold = 0;
  return 1;
}
// Positional initialisation, so the entries must follow HostInterface's field order; the slots not
// filled here are null.
const HostInterface kHost = {host_environment, nullptr, host_account, nullptr, nullptr, nullptr, nullptr,
                             host_load,        host_store, nullptr,   nullptr, nullptr, nullptr};

void BM_Sload(benchmark::State& state) {
  Context c;
  c.ctx.host_ops = &kHost;
  StackWord ops[1];
  for (auto _ : state) {
    ops[0] = StackWord{{7, 0, 0, 0}};
    c.gas.remaining = UINT64_MAX;
    benchmark::DoNotOptimize(__velkor_builtin_sload(&c.ctx, ops, 16));
  }
}
BENCHMARK(BM_Sload);

void BM_Sstore(benchmark::State& state) {
  Context c;
  c.ctx.host_ops = &kHost;
  StackWord ops[2];
  for (auto _ : state) {
    ops[0] = StackWord{{2, 0, 0, 0}};
    ops[1] = StackWord{{7, 0, 0, 0}};
    c.gas.remaining = UINT64_MAX;
    benchmark::DoNotOptimize(__velkor_builtin_sstore(&c.ctx, ops, 16));
  }
}
BENCHMARK(BM_Sstore);

// A CALL with 64 bytes of input and 32 bytes of return range: one allocation per request.
void BM_CallRequest(benchmark::State& state) {
  Context c;
  c.ctx.host_ops = &kHost;
  (void)grow_memory(&c.ctx, 128);
  // The CALL's seven operands. Memory was grown to 128 bytes so that the 64-byte input and the
  // 32-byte return range fit in it.
  StackWord ops[7];
  for (auto _ : state) {
    ops[0] = StackWord{{32, 0, 0, 0}};
    ops[1] = StackWord{{64, 0, 0, 0}};
    ops[2] = StackWord{{64, 0, 0, 0}};
    ops[3] = StackWord{};
    ops[4] = StackWord{};
    ops[5] = StackWord{{0xca11, 0, 0, 0}};
    ops[6] = StackWord{{100000, 0, 0, 0}};
    // Gas is refilled each iteration to a finite 10,000,000, not to UINT64_MAX as in the other
    // benchmarks.
    c.gas.remaining = 10'000'000;
    benchmark::DoNotOptimize(__velkor_builtin_call(&c.ctx, ops, 16, CALL_SCHEME_CALL));
  }
}
BENCHMARK(BM_CallRequest);

void BM_Create2With10KiB(benchmark::State& state) {
  Context c;
  c.ctx.host_ops = &kHost;
  (void)grow_memory(&c.ctx, 10240);
  StackWord ops[4];
  for (auto _ : state) {
    ops[0] = StackWord{{0x5a17, 0, 0, 0}};
    // The 10240-byte length matches the memory grown above, so the whole 10 KiB of memory serves
    // as the init code.
    ops[1] = StackWord{{10240, 0, 0, 0}};
    ops[2] = StackWord{};
    ops[3] = StackWord{};
    c.gas.remaining = 10'000'000;
    benchmark::DoNotOptimize(__velkor_builtin_create(&c.ctx, ops, 16, 1));
  }
}
BENCHMARK(BM_Create2With10KiB);

}  // namespace
