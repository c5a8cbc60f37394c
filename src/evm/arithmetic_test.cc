// BuiltinArithmetic: ADDMOD, MULMOD and EXP against values computed with Python integers
// ((a + b) % n, (a * b) % n, pow(b, e, 2**256)), pasted here as literals.

#include "evm/evm_test_support.h"

namespace corvane::evm::testing {
namespace {

// One modular case as hex text: operands a and b, modulus n, and the expected (a + b) mod n and (a
// * b) mod n.
struct ModCase {
  const char* a;
  const char* b;
  const char* n;
  const char* sum_mod;
  const char* product_mod;
};

// For a = b = 2^256 − 1 with n = 2^256 − 2, each operand reduces to 1 first, giving sum 2 and
// product 1. With n = 2^256 − 1 both operands reduce to 0. A modulus of 1 gives 0 for both
// results.
const ModCase kModCases[] = {
    {"0x523b7841839dc54e399029b404f18db99af4974096f5b0ee5e2502420ae59635",
     "0xd55abb44a2d2f0416fe1ba56f96678d0fbf047634a4d9d417a343f8dfa057b26", "0x5", "0x0", "0x0"},
    {"0x60c3454a5f71aada9ab664e7e991c9548446b9e52a539dccbc532a3dddb3e957",
     "0xaee8a14495c26ff8b9bf7bcbe1cb9068a7c0350e1bdc447afa1aed9f65ef8147", "0x8b", "0x46", "0x3b"},
    {"0x23b14604247c2a1690b5936923ae1c399dc3c7eba5c83846d03c199d4111b92d",
     "0x6d2d5932ef2a6b129616c0ebd020d033278a3a9efe4882698e6a7306615d5291",
     "0x3883f39d8d84a494b9935b5f3d5d7476ab6e3edbb296e7b86f", "0xa5de5332b20632ef56e98b38f586e857f837e127c9b6db34a",
     "0x2be6f2b26e7fd51ff687905f22e6cd57dc9eb314fe4366f1c0"},
    {"0x37b754d1ab6dd4db6533e29b4757294bdafa6f74e6ac9ef9fb4c7b303cc2fb11",
     "0xf0f447bc0520f3ce721a0c8e7525e32ca367f65503494e6f723a1c656a4adaa3", "0xd", "0x4", "0x1"},
    // Near 2^256: the 257-bit sum is reduced, not the wrapped 256-bit one.
    {"0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "0x0", "0x0"},
    {"0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "0xfffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe", "0x2", "0x1"},
    {"0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "0x1",
     "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "0x1", "0x0"},
    {"0x5", "0x7", "0x1", "0x0", "0x0"},
    {"0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "0xfffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe",
     "0x8000000000000000000000000000000000000000000000000000000000000007",
     "0x7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe8", "0xf0"},
    {"0x3", "0x4", "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "0x7", "0xc"},
    // N = 0 gives 0.
    {"0x3", "0x4", "0x0", "0x0", "0x0"},
    {"0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "0x5", "0x0", "0x0", "0x0"},
};

TEST(BuiltinArithmetic, AddModAndMulModAgreeWithPythonIntegers) {
  for (const auto& c : kModCases) {
    // N goes at index 0 because the builtins read the modulus from ops[0], and a, the first
    // operand, is the top word.
    auto add = block({c.n, c.b, c.a});  // index 0 N, 1 b, 2 a
    __velkor_builtin_addmod(add.data());
    EXPECT_EQ(hex(add[0]), c.sum_mod) << "addmod " << c.a << " " << c.b << " " << c.n;
    // addmod overwrote index 0 with its result, so a fresh block is built for mulmod.
    auto mul = block({c.n, c.b, c.a});
    __velkor_builtin_mulmod(mul.data());
    EXPECT_EQ(hex(mul[0]), c.product_mod) << "mulmod " << c.a << " " << c.b << " " << c.n;
    EXPECT_EQ(hex(mul[1]), hex(word(c.b)));  // only index 0 is written
  }
}

TEST(BuiltinArithmetic, ExpAgreesWithPythonPow) {
  // exponent_bytes is the exponent's byte length, (bit length + 7) / 8: 0xff has 8 bits, one byte;
  // 0x100 has 9 bits, two bytes; zero has none.
  struct Case {
    const char* base;
    const char* exponent;
    const char* result;
    std::uint64_t exponent_bytes;
  };
  const Case cases[] = {
      {"0x2", "0xff", "0x8000000000000000000000000000000000000000000000000000000000000000", 1},
      {"0x2", "0x100", "0x0", 2},
      {"0x3", "0x100", "0xc7adeeb80d4fff81fed242815e55bc8375a205de07597d51d2105f2f0730f401", 2},
      {"0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "0x2", "0x1", 1},
      {"0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "0x3",
       "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 1},
      {"0x0", "0x5", "0x0", 1},
      {"0x7", "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "0x6db6db6db6db6db6db6db6db6db6db6db6db6db6db6db6db6db6db6db6db6db7", 32},
      {"0x1234567890abcdef", "0xfedcba9876543210fedcba9876543210",
       "0x934acb6b49d5afebe09cee3c0e58fe0b439cbe2b9224a096b3161152981eb901", 16},
      {"0x775ea592b5985fe00bab3e80c2c2b0508443681b704b30fc5764cb629e0a3ffd",
       "0x59690c414caabaccfe6f59d90019211b4dcb932c05f3063992881b9f8c147a6c",
       "0x838ba63bc73dfc592cc414b8e3362cbeed202539132943b731552d7d509ea771", 32},
      // Exponent 0 charges nothing and gives 1, also for base 0.
      {"0x0", "0x0", "0x1", 0},
      {"0x5", "0x0", "0x1", 0},
  };
  for (const auto& c : cases) {
    // Fork 4 is before Spurious Dragon, 5 is Spurious Dragon and 16 is later, so each exponent
    // byte costs 10, 50 and 50.
    for (ForkId fork : {4, 5, 16}) {
      Frame f;
      auto ops = block({c.exponent, c.base});
      ASSERT_EQ(__velkor_builtin_exp(&f.ctx, ops.data(), fork), RESULT_CONTINUE);
      // Results wrap modulo 2^256: 2 to the 256th gives 0, and (2^256 − 1) squared gives 1.
      EXPECT_EQ(hex(ops[0]), c.result) << c.base << " ** " << c.exponent;
      // used() must equal exactly the exponent charge, so EXP takes no other gas in these cases.
      EXPECT_EQ(f.used(), c.exponent_bytes * (fork >= 5 ? 50 : 10)) << c.exponent << " fork " << int(fork);
    }
  }
}

TEST(BuiltinArithmetic, ExpShortOfGasLeavesTheStack) {
  // Exponent 256: two bytes, 100 from fork 5, 20 before.
  const struct {
    ForkId fork;
    std::uint64_t gas;
    ResultCode code;
  } cases[] = {{5, 99, RESULT_OUT_OF_GAS}, {5, 100, RESULT_CONTINUE}, {4, 19, RESULT_OUT_OF_GAS},
               {4, 20, RESULT_CONTINUE}};
  for (const auto& c : cases) {
    Frame f(c.gas);
    auto ops = block({"0x100", "0x3"});
    EXPECT_EQ(__velkor_builtin_exp(&f.ctx, ops.data(), c.fork), c.code);
    // On out of gas the operand block is untouched and no gas is taken, because the charge fails
    // before any result is written.
    if (c.code == RESULT_OUT_OF_GAS) {
      EXPECT_EQ(hex(ops[0]), "0x100");
      EXPECT_EQ(hex(ops[1]), "0x3");
      EXPECT_EQ(f.gas.remaining, c.gas);
    } else {
      // With exactly the charge available, success leaves no gas remaining.
      EXPECT_EQ(f.gas.remaining, 0u);
    }
  }
}

}  // namespace
}  // namespace corvane::evm::testing
