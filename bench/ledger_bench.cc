// Wallet operations on the engine's hot path (transfers while requests execute and fees are
// charged) and the MessagePack forms of wallets (pickling from the Python layer).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ledger/wallet.h"
#include "ledger/wallet_forms.h"

namespace {

using namespace corvane::ledger;

TokenSymbol sym(const std::string& s) { return *TokenSymbol::make(std::string_view(s)); }

// A wallet with `tokens` holdings (with metadata) and `positions` position tokens.
Wallet make_wallet(int tokens, int positions) {
  FixedMap<TokenSymbol, Decimal> balances;
  TokensMetadata meta;
  for (int i = 0; i < tokens; ++i) {
    const std::string name = "TKN" + std::to_string(i);
    balances.emplace(sym(name), *Decimal::parse("12345.678901"));
    meta.emplace(sym(name), TokenMetadata{SharedStr(name + " coin"), sym(name), 18});
  }
  std::vector<LPTokenUniv3> tokens_held;
  for (int i = 0; i < positions; ++i) {
    LPTokenUniv3 t;
    t.token_id = std::to_string(100000 + i);
    t.tick_lower = -887220 + i;
    t.tick_upper = 887220 - i;
    t.liquidity = BigUint::from_u128((static_cast<unsigned __int128>(1) << 100) + i);
    t.pool_name = "USDC_WETH_500";
    t.fee_growth_inside_0_last_x128 = 1.25e30;
    t.fee_growth_inside_1_last_x128 = 3.5e20;
    tokens_held.push_back(std::move(t));
  }
  return Wallet(balances, meta, std::move(tokens_held), *Identifier::make(std::string_view("alice")));
}

// One credit and one debit of the same amount: the balance stays, so the loop runs at steady state.
void BM_WalletTransferPair(benchmark::State& state) {
  Wallet w = make_wallet(static_cast<int>(state.range(0)), 0);
  const TokenSymbol token = sym("TKN0");
  const UnscaledAmount amount = unscaled(*Decimal::parse("1500000000000000"));
  const ActionName action = std::string("swap");
  for (auto _ : state) {
    w.transfer_to(token, amount, action);
    auto r = w.transfer_from(token, amount, action);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_WalletTransferPair)->Arg(1)->Arg(16)->Arg(256);

// A debit that fails on an insufficient balance (the common failure of a request).
void BM_WalletTransferFromInsufficient(benchmark::State& state) {
  Wallet w = make_wallet(1, 0);
  const TokenSymbol token = sym("TKN0");
  const UnscaledAmount amount = unscaled(*Decimal::parse("1e28"));
  for (auto _ : state) {
    auto r = w.transfer_from(token, amount, std::nullopt);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_WalletTransferFromInsufficient);

void BM_WalletMsgpackEncode(benchmark::State& state) {
  const Wallet w = make_wallet(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<std::uint8_t> out;
  std::size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    serialize_msgpack(w, MsgpackLayout::Named, out);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["bytes_per_wallet"] = static_cast<double>(out.size());
}
BENCHMARK(BM_WalletMsgpackEncode)->Args({4, 2})->Args({64, 32})->Args({1024, 256});

void BM_WalletMsgpackDecode(benchmark::State& state) {
  const Wallet w = make_wallet(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<std::uint8_t> encoded;
  serialize_msgpack(w, MsgpackLayout::Named, encoded);
  const std::string_view view(reinterpret_cast<const char*>(encoded.data()), encoded.size());
  for (auto _ : state) {
    auto back = wallet_from_msgpack(view);
    benchmark::DoNotOptimize(back);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.size()));
}
BENCHMARK(BM_WalletMsgpackDecode)->Args({4, 2})->Args({64, 32})->Args({1024, 256});

}  // namespace
