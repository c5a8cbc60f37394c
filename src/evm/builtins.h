/*
 * EVM runtime builtins: the records shared with the code generator and the driver, and the
 * exported functions compiled EVM code calls back into.
 *
 * This header is plain C (C11 or C++20) so that the code generator and the driver, which live
 * outside the module, can include it as it is. Every record's size and field offsets are fixed
 * by the static assertions at the end: a change of layout breaks the build here, not at run time
 * in generated code.
 *
 * Conventions:
 * - A stack word is an unsigned 256-bit number, four 64-bit limbs least significant first, each
 *   little-endian: the 32 bytes are the number in little-endian order.
 * - An operand block is N consecutive words; the word at the highest index is the EVM stack top
 *   (the instruction's first operand), index 0 its last operand. A single result goes to index 0.
 * - Addresses are 20 bytes, most significant first. 32-byte hashes, topics and salts are big-endian
 *   byte strings; a word holds them byte-reversed.
 * - Everything a builtin allocates for its caller (requests, frame results, grown frame memory,
 *   grown return stacks) comes from malloc/realloc: the driver releases it with free().
 */
#ifndef CORVANE_EVM_BUILTINS_H
#define CORVANE_EVM_BUILTINS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define CORVANE_EVM_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
namespace corvane::evm {
extern "C" {
#else
#define CORVANE_EVM_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#define CORVANE_EVM_EXPORT __attribute__((visibility("default")))
#define CORVANE_EVM_NORETURN __attribute__((noreturn))

/* ---- words, forks, result codes ---------------------------------------------------------- */

typedef struct StackWord {
  uint64_t limbs[4]; /* least significant first */
} StackWord;

/* Ordinal of the hard fork whose rules apply: 0 Frontier … 4 Tangerine Whistle, 5 Spurious Dragon,
 * 9 Istanbul, 11 Berlin, 12 London, 15 Merge, 16 Shanghai; anything above 16 acts as 16. */
typedef uint8_t ForkId;

enum {
  FORK_TANGERINE_WHISTLE = 4,
  FORK_SPURIOUS_DRAGON = 5,
  FORK_ISTANBUL = 9,
  FORK_BERLIN = 11,
  FORK_LONDON = 12,
  FORK_MERGE = 15,
  FORK_SHANGHAI = 16
};

typedef uint8_t ResultCode;

enum {
  RESULT_CONTINUE = 0,
  RESULT_RETURN_CONTRACT = 4,
  RESULT_OUT_OF_GAS = 80,
  RESULT_MEMORY_OUT_OF_GAS = 81,
  RESULT_OPERAND_TOO_LARGE = 84,
  RESULT_CALL_VALUE_IN_STATIC = 86,
  RESULT_STATE_CHANGE_IN_STATIC = 87,
  RESULT_RETURN_DATA_OUT_OF_BOUNDS = 93,
  RESULT_INIT_CODE_TOO_LARGE = 100,
  RESULT_HOST_FAILURE = 101,
  RESULT_RETURN_CONTRACT_OUTSIDE_INIT = 102,
  RESULT_FUNCTION_STACK_OVERFLOW = 104,
  RESULT_AUX_DATA_OVERFLOW = 105,
  RESULT_AUX_DATA_TOO_SMALL = 106,
  RESULT_EXT_CALL_TARGET_NOT_PADDED = 107
};

/* ---- borrowed and owned byte ranges -------------------------------------------------------- */

typedef struct ByteSpan {
  const uint8_t* data; /* may be null when len is 0 */
  uint64_t len;
} ByteSpan;

/* ---- gas, memory ------------------------------------------------------------------------- */

typedef struct GasRecord {
  uint64_t limit;
  uint64_t remaining;
  int64_t refunded;
} GasRecord;

/* One buffer shared by nested frames (malloc'd; the builtins grow it with realloc). The current
 * frame's memory is data[checkpoint .. len); its length, len − checkpoint, is a multiple of 32 and
 * never above 2^32 bytes. capacity ≥ len is the allocated size. */
typedef struct FrameMemory {
  uint8_t* data;
  uint64_t len;
  uint64_t capacity;
  uint64_t checkpoint;
} FrameMemory;

/* ---- EOF containers ---------------------------------------------------------------------- */

/* A section of a container: [offset, offset + len) of the container's raw bytes. */
typedef struct EofSection {
  uint64_t offset;
  uint64_t len;
} EofSection;

/* A decoded EOF container (EIP-3540 header, EIP-7620 subcontainers). `raw` holds the container's
 * bytes; the sections are ranges of it. The data section may be shorter than `data_size`, the
 * size its header declares, only in initcode (`data_filled` is then 0). */
typedef struct EofContainer {
  ByteSpan raw;
  const EofSection* code_sections;
  const EofSection* container_sections;
  uint64_t code_section_count;
  uint64_t container_section_count;
  uint64_t types_size;
  EofSection data;
  uint16_t data_size;
  uint8_t data_filled;
  uint8_t reserved[5];
} EofContainer;

/* ---- the frame's contract ---------------------------------------------------------------- */

enum {
  CODE_LEGACY_RAW = 0,      /* code = the bytes */
  CODE_LEGACY_ANALYSED = 1, /* code = padded bytes; original_len = the length before padding */
  CODE_EOF = 2              /* code = the container's raw bytes; eof = the decoded container */
};

typedef struct ContractRecord {
  uint8_t code_kind;
  uint8_t reserved[7];
  ByteSpan code;
  uint64_t original_len;
  const EofContainer* eof;
  ByteSpan input;
  StackWord call_value;
  uint8_t target[20]; /* the account whose storage and balance the frame acts on */
  uint8_t caller[20];
  uint8_t reserved2[8];
} ContractRecord;

/* ---- requests handed to the driver --------------------------------------------------------- */

enum {
  CALL_SCHEME_CALL = 0,
  CALL_SCHEME_CALL_CODE = 1,
  CALL_SCHEME_DELEGATE_CALL = 2,
  CALL_SCHEME_STATIC_CALL = 3,
  CALL_SCHEME_EXT_CALL = 4,
  CALL_SCHEME_EXT_STATIC_CALL = 5,
  CALL_SCHEME_EXT_DELEGATE_CALL = 6
};

enum { CALL_VALUE_TRANSFERRED = 0, CALL_VALUE_APPARENT = 1 };

/* One allocation: the record followed by its input bytes (input.data points into it). */
typedef struct CallRequest {
  ByteSpan input;
  uint64_t return_start;
  uint64_t return_end;
  uint64_t gas_limit;
  StackWord value;
  uint8_t bytecode_address[20];
  uint8_t target_address[20];
  uint8_t caller[20];
  uint8_t value_kind; /* CALL_VALUE_* */
  uint8_t scheme;     /* CALL_SCHEME_* */
  uint8_t is_static;
  uint8_t is_eof;
} CallRequest;

enum { CREATE_SCHEME_PLAIN = 0, CREATE_SCHEME_SALTED = 1 };

/* One allocation: the record followed by the initcode. */
typedef struct CreateRequest {
  ByteSpan initcode;
  uint64_t gas_limit;
  StackWord value;
  StackWord salt; /* salted scheme only */
  uint8_t caller[20];
  uint8_t scheme; /* CREATE_SCHEME_* */
  uint8_t reserved[3];
} CreateRequest;

/* One allocation: the record, the container's section table, a copy of the container's bytes and
 * the input bytes; container.raw, its sections and input point into it. */
typedef struct EofCreateRequest {
  EofContainer container;
  ByteSpan input;
  uint64_t gas_limit;
  StackWord value;
  uint8_t caller[20];
  uint8_t new_address[20];
} EofCreateRequest;

/* One allocation: the record followed by the output bytes. */
typedef struct FrameResult {
  ByteSpan output;
  GasRecord gas; /* a copy at the moment of the builtin */
  uint8_t result;
  uint8_t reserved[7];
} FrameResult;

enum {
  ACTION_NONE = 0,
  ACTION_CALL = 1,
  ACTION_CREATE = 2,
  ACTION_EOF_CREATE = 3,
  ACTION_RETURN = 4
};

/* At most one action; a builtin that sets a new one frees the old one first. The driver takes an
 * action by reading it, setting kind to ACTION_NONE and later freeing the pointer. */
typedef struct PendingAction {
  uint8_t kind; /* ACTION_* */
  uint8_t reserved[7];
  union {
    CallRequest* call;
    CreateRequest* create;
    EofCreateRequest* eof_create;
    FrameResult* frame_result;
    void* any;
  } u;
} PendingAction;

/* ---- EOF function return stack --------------------------------------------------------- */

typedef struct ReturnFrame {
  uint64_t section;
  uint64_t position;
} ReturnFrame;

/* frames is malloc'd (the builtins grow it with realloc); at most 1024 frames. */
typedef struct ReturnStack {
  ReturnFrame* frames;
  uint64_t len;
  uint64_t capacity;
  uint64_t current_section;
} ReturnStack;

/* ---- host -------------------------------------------------------------------------------- */

typedef struct Environment {
  StackWord difficulty;
  StackWord base_fee;
  StackWord gas_price;
  StackWord priority_fee; /* when has_priority_fee */
  uint8_t prevrandao[32]; /* big-endian, when has_prevrandao */
  const uint8_t (*blob_hashes)[32];
  uint64_t blob_hash_count;
  uint64_t blob_excess_gas;  /* when has_blob_gas */
  uint64_t blob_gas_price_lo; /* the 128-bit blob gas price, when has_blob_gas */
  uint64_t blob_gas_price_hi;
  uint64_t code_size_limit; /* when has_code_size_limit */
  uint8_t has_priority_fee;
  uint8_t has_prevrandao;
  uint8_t has_blob_gas;
  uint8_t has_code_size_limit;
  uint8_t reserved[4];
} Environment;

typedef struct AccountLoad {
  uint8_t is_cold;
  uint8_t has_delegation; /* the account delegates (EIP-7702) */
  uint8_t delegation_is_cold;
  uint8_t is_empty;
} AccountLoad;

typedef struct StorageStore {
  StackWord original; /* at the start of the transaction */
  StackWord present;  /* before this store */
  StackWord new_value;
  uint8_t is_cold;
  uint8_t reserved[7];
} StorageStore;

typedef struct SelfDestructResult {
  uint8_t had_value;
  uint8_t target_exists; /* the beneficiary exists */
  uint8_t previously_destroyed;
  uint8_t is_cold;
} SelfDestructResult;

typedef struct LogRecord {
  uint8_t address[20];
  uint8_t reserved[4];
  uint32_t topic_count;
  const uint8_t (*topics)[32]; /* big-endian, the word nearest the stack top first */
  ByteSpan data;
} LogRecord;

/* The thirteen host operations, in slot order. Those returning uint8_t answer 1 when present and 0
 * when the host reports failure (absence); their outputs are written only when present. Bytes a
 * host hands out (code) stay valid until its next operation; no builtin keeps them longer. */
typedef struct HostInterface {
  const Environment* (*environment)(void* host);
  Environment* (*environment_mut)(void* host);
  uint8_t (*load_account_delegated)(void* host, const uint8_t address[20], AccountLoad* out);
  uint8_t (*block_hash)(void* host, uint64_t number, uint8_t out[32]);
  uint8_t (*balance)(void* host, const uint8_t address[20], StackWord* out, uint8_t* is_cold);
  uint8_t (*code)(void* host, const uint8_t address[20], ByteSpan* out, uint8_t* is_cold);
  uint8_t (*code_hash)(void* host, const uint8_t address[20], uint8_t out[32], uint8_t* is_cold);
  uint8_t (*storage_load)(void* host, const uint8_t address[20], const StackWord* key, StackWord* out,
                          uint8_t* is_cold);
  uint8_t (*storage_store)(void* host, const uint8_t address[20], const StackWord* key,
                           const StackWord* value, StorageStore* out);
  void (*transient_load)(void* host, const uint8_t address[20], const StackWord* key, StackWord* out);
  void (*transient_store)(void* host, const uint8_t address[20], const StackWord* key, const StackWord* value);
  void (*log)(void* host, const LogRecord* log);
  uint8_t (*selfdestruct)(void* host, const uint8_t address[20], const uint8_t beneficiary[20],
                          SelfDestructResult* out);
} HostInterface;

/* ---- the context ------------------------------------------------------------------------- */

typedef struct ExecutionContext {
  void* host;
  const HostInterface* host_ops;
  ByteSpan return_data;
  FrameMemory* memory;
  const ContractRecord* contract;
  GasRecord* gas;
  PendingAction* action;
  ReturnStack* func_stack;
  uint8_t is_static;
  uint8_t is_eof_init;
  uint8_t reserved[6];
} ExecutionContext;

/* ---- layout ------------------------------------------------------------------------------ */

CORVANE_EVM_STATIC_ASSERT(sizeof(void*) == 8, "the builtins' records assume 64-bit pointers");
CORVANE_EVM_STATIC_ASSERT(sizeof(StackWord) == 32, "StackWord");
CORVANE_EVM_STATIC_ASSERT(sizeof(ByteSpan) == 16, "ByteSpan");
CORVANE_EVM_STATIC_ASSERT(sizeof(GasRecord) == 24 && offsetof(GasRecord, remaining) == 8 &&
                              offsetof(GasRecord, refunded) == 16, "GasRecord");
CORVANE_EVM_STATIC_ASSERT(sizeof(FrameMemory) == 32 && offsetof(FrameMemory, len) == 8 &&
                              offsetof(FrameMemory, capacity) == 16 && offsetof(FrameMemory, checkpoint) == 24,
                          "FrameMemory");
CORVANE_EVM_STATIC_ASSERT(sizeof(EofSection) == 16, "EofSection");
CORVANE_EVM_STATIC_ASSERT(sizeof(EofContainer) == 80 && offsetof(EofContainer, code_sections) == 16 &&
                              offsetof(EofContainer, container_sections) == 24 &&
                              offsetof(EofContainer, code_section_count) == 32 &&
                              offsetof(EofContainer, container_section_count) == 40 &&
                              offsetof(EofContainer, types_size) == 48 && offsetof(EofContainer, data) == 56 &&
                              offsetof(EofContainer, data_size) == 72 && offsetof(EofContainer, data_filled) == 74,
                          "EofContainer");
CORVANE_EVM_STATIC_ASSERT(sizeof(ContractRecord) == 136 && offsetof(ContractRecord, code) == 8 &&
                              offsetof(ContractRecord, original_len) == 24 && offsetof(ContractRecord, eof) == 32 &&
                              offsetof(ContractRecord, input) == 40 && offsetof(ContractRecord, call_value) == 56 &&
                              offsetof(ContractRecord, target) == 88 && offsetof(ContractRecord, caller) == 108,
                          "ContractRecord");
CORVANE_EVM_STATIC_ASSERT(sizeof(CallRequest) == 136 && offsetof(CallRequest, return_start) == 16 &&
                              offsetof(CallRequest, return_end) == 24 && offsetof(CallRequest, gas_limit) == 32 &&
                              offsetof(CallRequest, value) == 40 && offsetof(CallRequest, bytecode_address) == 72 &&
                              offsetof(CallRequest, target_address) == 92 && offsetof(CallRequest, caller) == 112 &&
                              offsetof(CallRequest, value_kind) == 132 && offsetof(CallRequest, scheme) == 133 &&
                              offsetof(CallRequest, is_static) == 134 && offsetof(CallRequest, is_eof) == 135,
                          "CallRequest");
CORVANE_EVM_STATIC_ASSERT(sizeof(CreateRequest) == 112 && offsetof(CreateRequest, gas_limit) == 16 &&
                              offsetof(CreateRequest, value) == 24 && offsetof(CreateRequest, salt) == 56 &&
                              offsetof(CreateRequest, caller) == 88 && offsetof(CreateRequest, scheme) == 108,
                          "CreateRequest");
CORVANE_EVM_STATIC_ASSERT(sizeof(EofCreateRequest) == 176 && offsetof(EofCreateRequest, input) == 80 &&
                              offsetof(EofCreateRequest, gas_limit) == 96 && offsetof(EofCreateRequest, value) == 104 &&
                              offsetof(EofCreateRequest, caller) == 136 &&
                              offsetof(EofCreateRequest, new_address) == 156,
                          "EofCreateRequest");
CORVANE_EVM_STATIC_ASSERT(sizeof(FrameResult) == 48 && offsetof(FrameResult, gas) == 16 &&
                              offsetof(FrameResult, result) == 40,
                          "FrameResult");
CORVANE_EVM_STATIC_ASSERT(sizeof(PendingAction) == 16 && offsetof(PendingAction, u) == 8, "PendingAction");
CORVANE_EVM_STATIC_ASSERT(sizeof(ReturnFrame) == 16 && offsetof(ReturnFrame, position) == 8, "ReturnFrame");
CORVANE_EVM_STATIC_ASSERT(sizeof(ReturnStack) == 32 && offsetof(ReturnStack, len) == 8 &&
                              offsetof(ReturnStack, capacity) == 16 && offsetof(ReturnStack, current_section) == 24,
                          "ReturnStack");
CORVANE_EVM_STATIC_ASSERT(sizeof(Environment) == 216 && offsetof(Environment, base_fee) == 32 &&
                              offsetof(Environment, gas_price) == 64 && offsetof(Environment, priority_fee) == 96 &&
                              offsetof(Environment, prevrandao) == 128 && offsetof(Environment, blob_hashes) == 160 &&
                              offsetof(Environment, blob_hash_count) == 168 &&
                              offsetof(Environment, blob_excess_gas) == 176 &&
                              offsetof(Environment, blob_gas_price_lo) == 184 &&
                              offsetof(Environment, blob_gas_price_hi) == 192 &&
                              offsetof(Environment, code_size_limit) == 200 &&
                              offsetof(Environment, has_priority_fee) == 208 &&
                              offsetof(Environment, has_prevrandao) == 209 &&
                              offsetof(Environment, has_blob_gas) == 210 &&
                              offsetof(Environment, has_code_size_limit) == 211,
                          "Environment");
CORVANE_EVM_STATIC_ASSERT(sizeof(AccountLoad) == 4, "AccountLoad");
CORVANE_EVM_STATIC_ASSERT(sizeof(StorageStore) == 104 && offsetof(StorageStore, present) == 32 &&
                              offsetof(StorageStore, new_value) == 64 && offsetof(StorageStore, is_cold) == 96,
                          "StorageStore");
CORVANE_EVM_STATIC_ASSERT(sizeof(SelfDestructResult) == 4, "SelfDestructResult");
CORVANE_EVM_STATIC_ASSERT(sizeof(LogRecord) == 56 && offsetof(LogRecord, topic_count) == 24 &&
                              offsetof(LogRecord, topics) == 32 && offsetof(LogRecord, data) == 40,
                          "LogRecord");
CORVANE_EVM_STATIC_ASSERT(sizeof(HostInterface) == 13 * sizeof(void*) &&
                              offsetof(HostInterface, load_account_delegated) == 16 &&
                              offsetof(HostInterface, storage_load) == 56 &&
                              offsetof(HostInterface, selfdestruct) == 96,
                          "HostInterface: thirteen slots in order");
CORVANE_EVM_STATIC_ASSERT(sizeof(ExecutionContext) == 80 && offsetof(ExecutionContext, host_ops) == 8 &&
                              offsetof(ExecutionContext, return_data) == 16 && offsetof(ExecutionContext, memory) == 32 &&
                              offsetof(ExecutionContext, contract) == 40 && offsetof(ExecutionContext, gas) == 48 &&
                              offsetof(ExecutionContext, action) == 56 && offsetof(ExecutionContext, func_stack) == 64 &&
                              offsetof(ExecutionContext, is_static) == 72 && offsetof(ExecutionContext, is_eof_init) == 73,
                          "ExecutionContext");

/* ---- the builtins ------------------------------------------------------------------------ */

/* Arithmetic, hashing, memory and environment. */
CORVANE_EVM_EXPORT void __velkor_builtin_addmod(StackWord* ops);
CORVANE_EVM_EXPORT void __velkor_builtin_mulmod(StackWord* ops);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_exp(ExecutionContext* ctx, StackWord* ops, ForkId fork);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_keccak256(ExecutionContext* ctx, StackWord* ops);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_mcopy(ExecutionContext* ctx, StackWord* ops);
CORVANE_EVM_EXPORT uint64_t __velkor_builtin_msize(ExecutionContext* ctx);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_resize_memory(ExecutionContext* ctx, uint64_t new_size);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_calldatacopy(ExecutionContext* ctx, StackWord* ops);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_codecopy(ExecutionContext* ctx, StackWord* ops);
CORVANE_EVM_EXPORT uint64_t __velkor_builtin_codesize(ExecutionContext* ctx);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_returndatacopy(ExecutionContext* ctx, StackWord* ops);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_extcodecopy(ExecutionContext* ctx, StackWord* ops, ForkId fork);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_extcodesize(ExecutionContext* ctx, StackWord* ops, ForkId fork);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_extcodehash(ExecutionContext* ctx, StackWord* ops, ForkId fork);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_balance(ExecutionContext* ctx, StackWord* ops, ForkId fork);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_self_balance(ExecutionContext* ctx, StackWord* result);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_blockhash(ExecutionContext* ctx, StackWord* ops);
CORVANE_EVM_EXPORT void __velkor_builtin_blob_hash(ExecutionContext* ctx, StackWord* ops);
CORVANE_EVM_EXPORT void __velkor_builtin_blob_base_fee(ExecutionContext* ctx, StackWord* result);
CORVANE_EVM_EXPORT void __velkor_builtin_difficulty(ExecutionContext* ctx, StackWord* result, ForkId fork);
CORVANE_EVM_EXPORT void __velkor_builtin_gas_price(ExecutionContext* ctx, StackWord* result);
CORVANE_EVM_EXPORT void __velkor_builtin_dumpstack(void* ignored, int64_t n, const StackWord* first,
                                                   const StackWord* end);
CORVANE_EVM_EXPORT CORVANE_EVM_NORETURN void __velkor_builtin_panic(const uint8_t* message, uint64_t len);

/* Storage, logs, calls, creations, returns and the EOF function stack. */
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_sload(ExecutionContext* ctx, StackWord* ops, ForkId fork);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_sstore(ExecutionContext* ctx, StackWord* ops, ForkId fork);
CORVANE_EVM_EXPORT void __velkor_builtin_tload(ExecutionContext* ctx, StackWord* ops);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_tstore(ExecutionContext* ctx, StackWord* ops);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_log(ExecutionContext* ctx, StackWord* ops, uint8_t topic_count);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_call(ExecutionContext* ctx, StackWord* ops, ForkId fork, uint8_t kind);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_ext_call(ExecutionContext* ctx, StackWord* ops, uint8_t kind, ForkId fork);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_create(ExecutionContext* ctx, StackWord* ops, ForkId fork, uint8_t salted);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_eof_create(ExecutionContext* ctx, StackWord* ops, uint64_t container_index);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_return_contract(ExecutionContext* ctx, StackWord* ops,
                                                            uint64_t container_index);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_do_return(ExecutionContext* ctx, StackWord* ops, uint8_t result);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_selfdestruct(ExecutionContext* ctx, StackWord* ops, ForkId fork);
CORVANE_EVM_EXPORT uint8_t __velkor_builtin_func_stack_push(ExecutionContext* ctx, uint64_t return_position,
                                                            uint64_t new_section);
CORVANE_EVM_EXPORT uint64_t __velkor_builtin_func_stack_pop(ExecutionContext* ctx);
CORVANE_EVM_EXPORT void __velkor_builtin_func_stack_grow(ReturnStack* stack);

#ifdef __cplusplus
}  /* extern "C" */
}  /* namespace corvane::evm */
#endif

#endif /* CORVANE_EVM_BUILTINS_H */
