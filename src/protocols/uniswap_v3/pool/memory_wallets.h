/*
 * Keeps per-owner token balances in memory behind the PoolWallets interface. Every balance write
 * goes through store, which logs the key's prior value first. revert_all then undoes writes newest
 * first, and commit discards the log. Adding a wallet replaces its holdings and is not logged.
 */
#pragma once

// Wallets held in memory for callers without an engine (tests, benchmarks, offline replays): whole
// smallest-unit balances per owner and token, with an undo log of their changes.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "protocols/uniswap_v3/pool/pool_actions.h"

namespace corvane::uniswap_v3 {

class MemoryWallets final : public PoolWallets {
 public:
  using Holdings = std::map<std::string, U128>;

  void add_wallet(const Owner& owner, Holdings holdings = {}) { wallets_[owner] = std::move(holdings); }

  bool has_wallet(const Owner& owner) const override { return wallets_.contains(owner); }
  Balance balance(const Owner& owner, const types::TokenSymbol& token) const override {
    const auto& h = wallets_.at(owner);
    auto it = h.find(std::string(token.as_str()));
    // A known owner always reports a present balance, and a token never written reads as zero. An
    // unknown owner makes at() throw.
    return Balance{true, it == h.end() ? U128() : it->second};
  }
  void set_balance(const Owner& owner, const types::TokenSymbol& token, const U128& amount) override {
    store(owner, std::string(token.as_str()), amount);
  }
  void credit(const Owner& owner, const types::TokenSymbol& token, const U128& amount) override {
    const std::string key(token.as_str());
    auto& h = wallets_.at(owner);
    auto it = h.find(key);
    store(owner, key, (it == h.end() ? U128() : it->second) + amount);
  }

  U128 get(const Owner& owner, std::string_view token) const {
    const auto& h = wallets_.at(owner);
    auto it = h.find(std::string(token));
    return it == h.end() ? U128() : it->second;
  }
  const std::map<Owner, Holdings>& wallets() const { return wallets_; }

  // Undo and commit of the changes made since the last commit.
  void revert_all() {
    // Undoing from the back means a key written twice ends at its value before the first write. A
    // key that had no entry is erased rather than set to zero.
    while (!log_.empty()) {
      auto& [owner, key, previous] = log_.back();
      auto& h = wallets_.at(owner);
      if (previous) {
        h[key] = *previous;
      } else {
        h.erase(key);
      }
      log_.pop_back();
    }
  }
  void commit() { log_.clear(); }

 private:
  void store(const Owner& owner, const std::string& key, const U128& amount) {
    auto& h = wallets_.at(owner);
    auto it = h.find(key);
    // Logged before the write, so that revert_all can restore the key, or remove it when it was
    // absent.
    log_.emplace_back(owner, key, it == h.end() ? std::optional<U128>() : std::optional<U128>(it->second));
    h[key] = amount;
  }

  std::map<Owner, Holdings> wallets_;
  std::vector<std::tuple<Owner, std::string, std::optional<U128>>> log_;
};

}  // namespace corvane::uniswap_v3
