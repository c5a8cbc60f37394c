#pragma once

// Test harness of the builtins: a frame (context over a frame memory, a contract record of each
// kind, a gas record, a pending action, a return stack) and a mock host with programmable answers
// that logs every call. Words are written as big-endian hex; operand blocks list their words from
// index 0 (the instruction's last operand) up to the stack top.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "evm/builtins.h"
#include "evm/eof.h"
#include "evm/rules.h"

namespace corvane::evm::testing {

using Bytes = std::vector<std::uint8_t>;
using Hash = std::array<std::uint8_t, 32>;

// Malformed hex makes from_hex_or_throw throw instead of yielding a word.
inline StackWord word(std::string_view hex) { return to_word(U256::from_hex_or_throw(hex)); }
// As the tests' expectations show, leading zero digits are dropped, so a hash ending in ff prints
// as "0xff".
inline std::string hex(const StackWord& w) { return to_u256(w).to_hex(); }

// An operand block, index 0 first.
inline std::vector<StackWord> block(std::initializer_list<std::string_view> words) {
  std::vector<StackWord> out;
  for (auto w : words) out.push_back(word(w));
  return out;
}

// Reads two digits per byte, so "0x600100" gives {0x60, 0x01, 0x00}; a trailing odd digit is
// ignored. Digits are not validated, and | 0x20 folds upper case into lower case.
inline Bytes bytes(std::string_view hex) {
  if (hex.starts_with("0x")) hex.remove_prefix(2);
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
  return out;
}
// Lower case, with no prefix and two digits per byte, so unlike hex() it keeps leading zeros.
inline std::string hex_bytes(const std::uint8_t* data, std::size_t len) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < len; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}
inline std::string hex_bytes(const Bytes& b) { return hex_bytes(b.data(), b.size()); }
inline std::string hex_bytes(ByteSpan b) { return hex_bytes(b.data, b.len); }
// Left-aligned: a shorter input leaves zero bytes at the end, and anything past 32 bytes is
// dropped.
inline Hash hash32(std::string_view hex) {
  Hash h{};
  const Bytes b = bytes(hex);
  std::memcpy(h.data(), b.data(), std::min<std::size_t>(32, b.size()));
  return h;
}
inline std::string address_hex(const std::uint8_t* address) { return "0x" + hex_bytes(address, 20); }
// Right-aligned into 20 bytes, so "0x01" gives 19 zero bytes and then 0x01.
inline std::array<std::uint8_t, 20> address(std::string_view hex) {
  std::array<std::uint8_t, 20> a{};
  const Bytes b = bytes(hex);
  std::memcpy(a.data() + 20 - b.size(), b.data(), b.size());
  return a;
}

// An EOF container: ef0001, the types section (4 bytes per code section), the code sections, the
// container sections, then `data`; the header declares `declared` data bytes (default: all of them).
inline Bytes eof_container(const std::vector<Bytes>& codes, const std::vector<Bytes>& containers, const Bytes& data,
                           std::optional<std::uint16_t> declared = std::nullopt) {
  // Writes the low 16 bits big-endian; larger values are truncated.
  auto u16 = [](Bytes& out, std::size_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  };
  Bytes out = {0xef, 0x00, 0x01, 0x01};
  u16(out, 4 * codes.size());
  out.push_back(0x02);
  u16(out, codes.size());
  for (const auto& c : codes) u16(out, c.size());
  // The container kind and its sizes appear only when there are containers, which is the optional
  // branch decode_eof accepts.
  if (!containers.empty()) {
    out.push_back(0x03);
    u16(out, containers.size());
    for (const auto& c : containers) u16(out, c.size());
  }
  out.push_back(0x04);
  // Declaring more data than is appended builds a container with a short data section, which
  // decode_eof accepts; declaring less makes decode_eof reject it.
  u16(out, declared.value_or(static_cast<std::uint16_t>(data.size())));
  out.push_back(0x00);
  // The same four type bytes for each code section, matching the types size written above.
  for (std::size_t i = 0; i < codes.size(); ++i) out.insert(out.end(), {0x00, 0x80, 0x00, 0x00});
  for (const auto& c : codes) out.insert(out.end(), c.begin(), c.end());
  for (const auto& c : containers) out.insert(out.end(), c.begin(), c.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

struct LoggedRecord {
  std::string address;
  std::vector<std::string> topics;  // big-endian hex
  std::string data;                 // hex
};

// A host whose answers the test sets; absent answers (nullopt, flags) make the operation report
// failure. Storage is a plain map of present values over a map of original values.
struct MockHost {
  // Both environment ops return a pointer to this field, so a builtin's writes through
  // environment_mut are visible here.
  Environment env{};
  // One line per host op, in call order; tests compare it whole to check which queries a builtin
  // made.
  std::vector<std::string> calls;

  // Present by default, so the op succeeds; set to nullopt to make it return 0.
  std::optional<AccountLoad> account = AccountLoad{};
  // Absent by default, so op_block_hash fails until a test sets it.
  std::optional<Hash> block_hash;
  std::optional<StackWord> balance = StackWord{};
  bool balance_cold = false;
  std::optional<Bytes> code = Bytes{};
  bool code_cold = false;
  // Absent by default, unlike balance and code.
  std::optional<Hash> code_hash;
  bool code_hash_cold = false;

  // When true, both storage ops return 0 before touching any map.
  bool storage_absent = false;
  std::map<std::string, StackWord> original;  // by key hex; missing keys are zero
  std::map<std::string, StackWord> present;   // missing keys hold their original value
  // A key is reported cold the first time a storage op sees it and warm afterwards.
  std::set<std::string> warm_slots;
  std::map<std::string, StackWord> transient;
  std::vector<LoggedRecord> logs;
  std::optional<SelfDestructResult> selfdestruct = SelfDestructResult{};

  // The present value, else the original, else zero.
  StackWord slot(const std::string& key) const {
    if (auto it = present.find(key); it != present.end()) return it->second;
    if (auto it = original.find(key); it != original.end()) return it->second;
    return StackWord{};
  }

  // Valid only because Frame sets ctx.host to its MockHost.
  static MockHost& self(void* host) { return *static_cast<MockHost*>(host); }

  static const Environment* op_environment(void* host) {
    self(host).calls.push_back("environment");
    return &self(host).env;
  }
  static Environment* op_environment_mut(void* host) {
    self(host).calls.push_back("environment_mut");
    return &self(host).env;
  }
  static std::uint8_t op_load_account(void* host, const std::uint8_t address[20], AccountLoad* out) {
    auto& h = self(host);
    h.calls.push_back("load_account " + address_hex(address));
    if (!h.account) return 0;
    *out = *h.account;
    return 1;
  }
  static std::uint8_t op_block_hash(void* host, std::uint64_t number, std::uint8_t out[32]) {
    auto& h = self(host);
    h.calls.push_back("block_hash " + std::to_string(number));
    if (!h.block_hash) return 0;
    std::memcpy(out, h.block_hash->data(), 32);
    return 1;
  }
  // Returns 1 with the word and the coldness, or 0 when no balance is set.
  static std::uint8_t op_balance(void* host, const std::uint8_t address[20], StackWord* out, std::uint8_t* cold) {
    auto& h = self(host);
    h.calls.push_back("balance " + address_hex(address));
    if (!h.balance) return 0;
    *out = *h.balance;
    *cold = h.balance_cold;
    return 1;
  }
  // The span points into h.code, so it stays valid only while that vector is unchanged.
  static std::uint8_t op_code(void* host, const std::uint8_t address[20], ByteSpan* out, std::uint8_t* cold) {
    auto& h = self(host);
    h.calls.push_back("code " + address_hex(address));
    if (!h.code) return 0;
    *out = ByteSpan{h.code->data(), h.code->size()};
    *cold = h.code_cold;
    return 1;
  }
  static std::uint8_t op_code_hash(void* host, const std::uint8_t address[20], std::uint8_t out[32], std::uint8_t* cold) {
    auto& h = self(host);
    h.calls.push_back("code_hash " + address_hex(address));
    if (!h.code_hash) return 0;
    std::memcpy(out, h.code_hash->data(), 32);
    *cold = h.code_hash_cold;
    return 1;
  }
  // Marks the key warm after reporting it, so loading the same key twice gives cold and then warm.
  static std::uint8_t op_storage_load(void* host, const std::uint8_t address[20], const StackWord* key, StackWord* out,
                                      std::uint8_t* cold) {
    auto& h = self(host);
    const std::string k = hex(*key);
    h.calls.push_back("storage_load " + address_hex(address) + " " + k);
    if (h.storage_absent) return 0;
    *out = h.slot(k);
    *cold = !h.warm_slots.contains(k);
    h.warm_slots.insert(k);
    return 1;
  }
  // Reports the original, the value before the write, the new value and the coldness, and then
  // writes the new value. For example, original absent, present 5 and a store of 7 report 0, 5 and
  // 7.
  static std::uint8_t op_storage_store(void* host, const std::uint8_t address[20], const StackWord* key,
                                       const StackWord* value, StorageStore* out) {
    auto& h = self(host);
    const std::string k = hex(*key);
    h.calls.push_back("storage_store " + address_hex(address) + " " + k + " " + hex(*value));
    if (h.storage_absent) return 0;
    auto it = h.original.find(k);
    out->original = it == h.original.end() ? StackWord{} : it->second;
    out->present = h.slot(k);
    out->new_value = *value;
    out->is_cold = !h.warm_slots.contains(k);
    h.warm_slots.insert(k);
    h.present[k] = *value;
    return 1;
  }
  // No failure path; a key never stored reads as zero.
  static void op_transient_load(void* host, const std::uint8_t address[20], const StackWord* key, StackWord* out) {
    auto& h = self(host);
    const std::string k = hex(*key);
    h.calls.push_back("transient_load " + address_hex(address) + " " + k);
    auto it = h.transient.find(k);
    *out = it == h.transient.end() ? StackWord{} : it->second;
  }
  static void op_transient_store(void* host, const std::uint8_t address[20], const StackWord* key,
                                 const StackWord* value) {
    auto& h = self(host);
    const std::string k = hex(*key);
    h.calls.push_back("transient_store " + address_hex(address) + " " + k + " " + hex(*value));
    h.transient[k] = *value;
  }
  // Topics and data are copied into strings, so the record outlives the LogRecord passed in.
  static void op_log(void* host, const LogRecord* log) {
    auto& h = self(host);
    h.calls.push_back("log " + address_hex(log->address));
    LoggedRecord record{address_hex(log->address), {}, hex_bytes(log->data)};
    for (std::uint32_t i = 0; i < log->topic_count; ++i) record.topics.push_back(hex_bytes(log->topics[i], 32));
    h.logs.push_back(record);
  }
  static std::uint8_t op_selfdestruct(void* host, const std::uint8_t address[20], const std::uint8_t beneficiary[20],
                                      SelfDestructResult* out) {
    auto& h = self(host);
    h.calls.push_back("selfdestruct " + address_hex(address) + " " + address_hex(beneficiary));
    if (!h.selfdestruct) return 0;
    *out = *h.selfdestruct;
    return 1;
  }

  // Positional aggregate initialization: the order must match the field order of HostInterface.
  static constexpr HostInterface kOps = {
      op_environment,   op_environment_mut, op_load_account,    op_block_hash,     op_balance,
      op_code,          op_code_hash,       op_storage_load,    op_storage_store,  op_transient_load,
      op_transient_store, op_log,           op_selfdestruct,
  };
};

inline constexpr std::uint8_t kTarget[20] = {0xaa, 0xaa, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
inline constexpr std::uint8_t kCaller[20] = {0xcc, 0xcc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};

// One call frame over its own memory and records. Not copyable: the context points into it.
struct Frame {
  MockHost host;
  FrameMemory memory{};
  Bytes code, input, return_data;
  ContractRecord contract{};
  // Replaced in the constructor by the gas_left given.
  GasRecord gas{1'000'000, 1'000'000, 0};
  PendingAction action{};
  ReturnStack func_stack{};
  // Points at the members above, which is why Frame cannot be copied or moved.
  ExecutionContext ctx{};
  EofContainer eof{};
  // Backing storage for eof's section pointers, filled by eof_view.
  std::vector<EofSection> eof_sections;

  // Limit and remaining start equal, so used() counts only what builtins charge afterwards.
  explicit Frame(std::uint64_t gas_left = 1'000'000) {
    gas = GasRecord{gas_left, gas_left, 0};
    std::memcpy(contract.target, kTarget, 20);
    std::memcpy(contract.caller, kCaller, 20);
    ctx.host = &host;
    ctx.host_ops = &MockHost::kOps;
    ctx.memory = &memory;
    ctx.contract = &contract;
    ctx.gas = &gas;
    ctx.action = &action;
    ctx.func_stack = &func_stack;
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  // The pending action is released before the buffers grown with realloc, memory.data and
  // func_stack.frames, are freed.
  ~Frame() {
    release_action(&action);
    std::free(memory.data);
    std::free(func_stack.frames);
  }

  void set_raw_code(Bytes c) {
    code = std::move(c);
    contract.code_kind = CODE_LEGACY_RAW;
    contract.code = ByteSpan{code.data(), code.size()};
  }
  // Analysed legacy code: the original bytes followed by `padding` zero bytes.
  void set_analysed_code(const Bytes& original, std::size_t padding) {
    code = original;
    code.resize(original.size() + padding, 0);
    contract.code_kind = CODE_LEGACY_ANALYSED;
    contract.code = ByteSpan{code.data(), code.size()};
    contract.original_len = original.size();
  }
  // EOF code: the container's bytes and their decoded view.
  void set_eof_code(Bytes container) {
    code = std::move(container);
    contract.code_kind = CODE_EOF;
    contract.code = ByteSpan{code.data(), code.size()};
    const auto layout = decode_eof(code.data(), code.size());
    // A malformed container records a test failure and leaves contract.eof unset while code_kind
    // already says EOF.
    if (!layout) {
      ADD_FAILURE() << "not an EOF container";
      return;
    }
    eof = eof_view(contract.code, *layout, &eof_sections);
    contract.eof = &eof;
  }
  void set_input(Bytes b) {
    input = std::move(b);
    contract.input = ByteSpan{input.data(), input.size()};
  }
  // The return data lives on the context, not on the contract record.
  void set_return_data(Bytes b) {
    return_data = std::move(b);
    ctx.return_data = ByteSpan{return_data.data(), return_data.size()};
  }
  // Writes bytes into memory at `offset`, growing it without any charge.
  void poke(std::uint64_t offset, const Bytes& b) {
    // Empty input returns before expand_memory, so poke never grows memory for nothing.
    if (b.empty()) return;
    // Remaining gas is set to the maximum so that expand_memory cannot run out, then restored so
    // that poke leaves used() unchanged.
    const GasRecord saved = gas;
    gas.remaining = UINT64_MAX;
    if (expand_memory(&ctx, offset + b.size()) != RESULT_CONTINUE) ADD_FAILURE() << "poke";
    gas = saved;
    std::memcpy(frame_memory(&ctx) + offset, b.data(), b.size());
  }
  // Counts only the bytes past the checkpoint, which memory_hex also uses as its offset 0.
  std::uint64_t memory_len() const { return memory.len - memory.checkpoint; }
  std::string memory_hex(std::uint64_t offset, std::uint64_t len) const {
    return hex_bytes(memory.data + memory.checkpoint + offset, len);
  }
  // Gas charged since construction, or since the last direct change to gas.
  std::uint64_t used() const { return gas.limit - gas.remaining; }
  // Records a test failure when the pending action is not a call, then returns that union member
  // anyway.
  const CallRequest& call() const {
    EXPECT_EQ(action.kind, ACTION_CALL);
    return *action.u.call;
  }
  const CreateRequest& create() const {
    EXPECT_EQ(action.kind, ACTION_CREATE);
    return *action.u.create;
  }
  const EofCreateRequest& eof_create() const {
    EXPECT_EQ(action.kind, ACTION_EOF_CREATE);
    return *action.u.eof_create;
  }
  const FrameResult& frame_result() const {
    EXPECT_EQ(action.kind, ACTION_RETURN);
    return *action.u.frame_result;
  }
};

}  // namespace corvane::evm::testing
