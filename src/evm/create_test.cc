// BuiltinCreate: CREATE, CREATE2, EOFCREATE, RETURNCONTRACT, the RETURN family, the EOF decoder and
// the salted address derivation.

#include "evm/evm_test_support.h"
#include "keccak/keccak.h"

namespace corvane::evm::testing {
namespace {

// Exercises the creation and return builtins by calling each directly on a test Frame with a
// StackWord block, then reading the action it recorded through f.create(), f.eof_create() or
// f.frame_result(). In every block ops[0] is the first string. Cases check result codes, the gas
// split between request and frame, copied bytes, the EOF decoder's offsets, salted address
// derivation and, in a death test, the fatal precondition messages. The helper lowercases an
// address so that the mixed-case expected strings compare equal to address_hex output.
std::string checksum_free(std::string address) {
  for (auto& ch : address) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return address;
}

// EIP-1014's published examples.
TEST(BuiltinCreate, SaltedAddressDerivationOnThePublishedExamples) {
  struct Case {
    const char* address;
    const char* salt;
    const char* init_code;
    const char* result;
  };
  // Each case is a sender, a 32-byte salt, init code and the expected address; the last case
  // hashes empty init code.
  const Case cases[] = {
      {"0x0000000000000000000000000000000000000000", "0x0000000000000000000000000000000000000000000000000000000000000000",
       "0x00", "0x4D1A2e2bB4F88F0250f26Ffff098B0b30B26BF38"},
      {"0xdeadbeef00000000000000000000000000000000", "0x0000000000000000000000000000000000000000000000000000000000000000",
       "0x00", "0xB928f69Bb1D91Cd65274e3c79d8986362984fDA3"},
      {"0xdeadbeef00000000000000000000000000000000", "0x000000000000000000000000feed000000000000000000000000000000000000",
       "0x00", "0xD04116cDd17beBE565EB2422F2497E06cC1C9833"},
      {"0x0000000000000000000000000000000000000000", "0x0000000000000000000000000000000000000000000000000000000000000000",
       "0xdeadbeef", "0x70f2b2914A2a4b783FaEFb75f459A580616Fcb5e"},
      {"0x00000000000000000000000000000000deadbeef", "0x00000000000000000000000000000000000000000000000000000000cafebabe",
       "0xdeadbeef", "0x60f3f640a8508fC6a86d45DF051962668E1e8AC7"},
      {"0x00000000000000000000000000000000deadbeef", "0x00000000000000000000000000000000000000000000000000000000cafebabe",
       "0xdeadbeefdeadbeefdeadbeefdeadbeefdeadbeefdeadbeefdeadbeefdeadbeefdeadbeefdeadbeefdeadbeef",
       "0x1d8bfDC5D46DC4f61D6b6115972536eBE6A8854C"},
      {"0x0000000000000000000000000000000000000000", "0x0000000000000000000000000000000000000000000000000000000000000000",
       "0x", "0xE33C0C7F7df4809055C3ebA6c09CFe4BaF1BD9e0"},
  };
  for (const auto& c : cases) {
    const auto sender = address(c.address);
    const Hash salt = hash32(c.salt);
    const Bytes code = bytes(c.init_code);
    std::uint8_t out[20];
    salted_create_address(sender.data(), salt.data(), code.data(), code.size(), out);
    EXPECT_EQ(address_hex(out), checksum_free(c.result)) << c.address << " " << c.salt << " " << c.init_code;
  }
}

TEST(BuiltinCreate, CreateInsideAStaticCall) {
  Frame f;
  f.ctx.is_static = 1;
  // Plain CREATE takes three operands and EOFCREATE four. Their values do not matter, since both
  // builtins reject a static frame first.
  auto ops = block({"0x0", "0x0", "0x0"});
  EXPECT_EQ(__velkor_builtin_create(&f.ctx, ops.data(), 16, 0), RESULT_STATE_CHANGE_IN_STATIC);
  auto eof = block({"0x0", "0x0", "0x0", "0x0"});
  EXPECT_EQ(__velkor_builtin_eof_create(&f.ctx, eof.data(), 0), RESULT_STATE_CHANGE_IN_STATIC);
  // Zero gas used shows the static check comes before even EOFCREATE's flat 32000.
  EXPECT_EQ(f.used(), 0u);
}

TEST(BuiltinCreate, InitCodeLimit) {
  struct Case {
    const char* name;
    ForkId fork;
    std::optional<std::uint64_t> code_size_limit;
    std::uint64_t length;
    ResultCode code;
  };
  // The default limit is 49152, so one byte more fails. Before fork 16 no limit applies. A
  // configured 30000 allows exactly 60000. A configured 2^63 saturates when doubled, so 70000
  // passes.
  const Case cases[] = {
      {"49153 bytes, default limit", 16, std::nullopt, 49153, RESULT_INIT_CODE_TOO_LARGE},
      {"49152 bytes, default limit", 16, std::nullopt, 49152, RESULT_CONTINUE},
      {"49153 bytes before fork 16", 15, std::nullopt, 49153, RESULT_CONTINUE},
      {"limit 30000 configured: 60000", 16, 30000, 60000, RESULT_CONTINUE},
      {"limit 30000 configured: 60001", 16, 30000, 60001, RESULT_INIT_CODE_TOO_LARGE},
      {"limit 2^63 configured: saturating", 16, std::uint64_t{1} << 63, 70000, RESULT_CONTINUE},
  };
  for (const auto& c : cases) {
    // 10,000,000 gas covers every accepted case, so only the size check can fail.
    Frame f(10'000'000);
    if (c.code_size_limit) {
      f.host.env.has_code_size_limit = 1;
      f.host.env.code_size_limit = *c.code_size_limit;
    }
    auto ops = block({hex(word_from_u64(c.length)), "0x0", "0x0"});
    EXPECT_EQ(__velkor_builtin_create(&f.ctx, ops.data(), c.fork, 0), c.code) << c.name;
    // A rejected size leaves gas and memory untouched, because the check precedes every charge and
    // memory_range.
    if (c.code == RESULT_INIT_CODE_TOO_LARGE) {
      EXPECT_EQ(f.used(), 0u) << c.name;
      EXPECT_EQ(f.memory_len(), 0u) << c.name;
    } else {
      EXPECT_EQ(f.create().initcode.len, c.length) << c.name;
    }
  }
}

TEST(BuiltinCreate, CreateCharges) {
  struct Case {
    const char* name;
    ForkId fork;
    std::uint8_t salted;
    std::uint64_t length;
    std::uint64_t charge;  // before the gas limit is taken
  };
  // 33 bytes is two words: 6 per word when salted, 2 per word from fork 16, and a trailing 6 that
  // memory_range takes for the range. Fork 3 pays only 32000 and that 6.
  const Case cases[] = {
      {"CREATE2, empty initcode", 16, 1, 0, 32000},
      {"CREATE, empty initcode", 16, 0, 0, 32000},
      {"CREATE2, 33 bytes, fork 15", 15, 1, 33, 32000 + 6 * 2 + 6},
      {"CREATE2, 33 bytes, fork 16", 16, 1, 33, 32000 + 6 * 2 + 2 * 2 + 6},
      {"CREATE, 33 bytes, fork 16", 16, 0, 33, 32000 + 2 * 2 + 6},
      {"CREATE, 33 bytes, fork 3", 3, 0, 33, 32000 + 6},
  };
  for (const auto& c : cases) {
    Frame f(1'000'000);
    // Salted blocks are salt, length, offset, value 0x9; plain blocks drop the salt.
    auto ops = c.salted ? block({"0x5a17", hex(word_from_u64(c.length)), "0x0", "0x9"})
                        : block({hex(word_from_u64(c.length)), "0x0", "0x9"});
    ASSERT_EQ(__velkor_builtin_create(&f.ctx, ops.data(), c.fork, c.salted), RESULT_CONTINUE) << c.name;
    const std::uint64_t left = 1'000'000 - c.charge;
    // For CREATE2 with 33 bytes at fork 16, the charge of 32022 leaves 967978: the request gets
    // 952854 and the frame keeps 15124. At fork 3 the request takes it all and the frame keeps 0.
    const std::uint64_t gas_limit = c.fork >= 4 ? left - left / 64 : left;
    const CreateRequest& r = f.create();
    EXPECT_EQ(r.gas_limit, gas_limit) << c.name;
    EXPECT_EQ(f.gas.remaining, left - gas_limit) << c.name;
    EXPECT_EQ(r.scheme, c.salted ? CREATE_SCHEME_SALTED : CREATE_SCHEME_PLAIN) << c.name;
    EXPECT_EQ(hex(r.value), "0x9") << c.name;
    // A plain create leaves the salt at its zeroed default.
    EXPECT_EQ(hex(r.salt), c.salted ? "0x5a17" : "0x0") << c.name;
    EXPECT_EQ(address_hex(r.caller), address_hex(kTarget)) << c.name;
  }
  // Exactly 32000: one less is out of gas.
  Frame f(31999);
  auto ops = block({"0x5a17", "0x0", "0x0", "0x0"});
  // With 31999 gas the flat charge fails and no action is recorded.
  EXPECT_EQ(__velkor_builtin_create(&f.ctx, ops.data(), 16, 1), RESULT_OUT_OF_GAS);
  EXPECT_EQ(f.action.kind, ACTION_NONE);
}

TEST(BuiltinCreate, CreateCopiesTheInitCode) {
  Frame f;
  f.poke(0, bytes("0x00112233445566"));
  // Length 3 at offset 2 selects the third through fifth poked bytes.
  auto ops = block({"0x3", "0x2", "0x0"});
  ASSERT_EQ(__velkor_builtin_create(&f.ctx, ops.data(), 16, 0), RESULT_CONTINUE);
  EXPECT_EQ(hex_bytes(f.create().initcode), "223344");
}

TEST(BuiltinCreate, EofDecoderReadsTheHeader) {
  // sub has one code section, no subcontainers and two data bytes. container has two code
  // sections, sub as its only subcontainer, and one data byte against a declared data size of 3.
  const Bytes sub = eof_container({{0x00}}, {}, {0xd1, 0xd2});
  const Bytes container = eof_container({{0x60, 0x00}, {0x00}}, {sub}, {0xaa}, 3);
  const auto layout = decode_eof(container.data(), container.size());
  ASSERT_TRUE(layout.has_value());
  // 13 + 2·2 + 3 + 2·1 = 22 header bytes; the data-size field at 10 + 4 + 5 = 19.
  EXPECT_EQ(layout->header_size, 22u);
  EXPECT_EQ(layout->data_size_position, 19u);
  EXPECT_EQ(layout->types_size, 8u);
  ASSERT_EQ(layout->code_sections.size(), 2u);
  // Code starts after header and types, 22 + 8 = 30. The first code section is 2 bytes, so the
  // second starts at 32 and the subcontainer at 33.
  EXPECT_EQ(layout->code_sections[0].offset, 30u);
  EXPECT_EQ(layout->code_sections[1].offset, 32u);
  ASSERT_EQ(layout->container_sections.size(), 1u);
  EXPECT_EQ(layout->container_sections[0].offset, 33u);
  EXPECT_EQ(layout->container_sections[0].len, sub.size());
  EXPECT_EQ(layout->data_size, 3u);
  // Declaring 3 while carrying 1 is accepted by the decoder; the filled check is left to the
  // builtins.
  EXPECT_EQ(layout->data_available, 1u);
  // Malformed: wrong magic, truncated header, data longer than declared, types size off.
  Bytes bad_magic = container;
  bad_magic[1] = 0x01;
  // Declares 1 data byte but carries 2, which the decoder rejects, unlike the short data above.
  Bytes long_data = eof_container({{0x00}}, {}, {0xd1, 0xd2}, 1);
  Bytes bad_types = sub;
  bad_types[5] = 0x08;
  // A 12-byte prefix, a bare two-byte start and an empty buffer fail along with the three edited
  // containers.
  for (const Bytes& b : {bad_magic, Bytes(container.begin(), container.begin() + 12), long_data, bad_types,
                         Bytes{0xef, 0x00}, Bytes{}}) {
    EXPECT_FALSE(decode_eof(b.data(), b.size()).has_value()) << hex_bytes(b);
  }
}

TEST(BuiltinCreate, EofCreateBuildsTheRequest) {
  Frame f(1'000'000);
  const Bytes sub = eof_container({{0x00}}, {}, {0xd1, 0xd2});
  // Container section 0 is a single byte that is not EOF. Index 1 selects sub, so only the chosen
  // section is decoded.
  f.set_eof_code(eof_container({{0x00}}, {Bytes{0xee}, sub}, {}));
  f.poke(0, bytes("0xabcdef"));
  // value 3, salt 2, input offset 1, input length 0.
  auto ops = block({"0x3", "0x0", "0x5a17", "0x7"});
  ASSERT_EQ(__velkor_builtin_eof_create(&f.ctx, ops.data(), 1), RESULT_CONTINUE);
  const EofCreateRequest& r = f.eof_create();
  EXPECT_EQ(hex_bytes(r.container.raw), hex_bytes(sub));
  EXPECT_EQ(r.container.code_section_count, 1u);
  EXPECT_EQ(r.container.container_section_count, 0u);
  // Reading through code_sections[0] shows the section table was copied into the request's own
  // allocation.
  EXPECT_EQ(hex_bytes(r.container.raw.data + r.container.code_sections[0].offset, 1), "00");
  EXPECT_EQ(r.container.data_size, 2u);
  EXPECT_EQ(r.container.data_filled, 1);
  EXPECT_EQ(hex_bytes(r.input), "abcdef");
  EXPECT_EQ(hex(r.value), "0x7");
  EXPECT_EQ(address_hex(r.caller), address_hex(kTarget));
  // Keccak-256(0xff ‖ target ‖ salt ‖ Keccak-256(section))[12..32], from the hash alone.
  Bytes preimage = {0xff};
  preimage.insert(preimage.end(), kTarget, kTarget + 20);
  const Hash salt = hash32("0x0000000000000000000000000000000000000000000000000000000000005a17");
  preimage.insert(preimage.end(), salt.begin(), salt.end());
  const auto code_hash = keccak::keccak256(sub.data(), sub.size());
  preimage.insert(preimage.end(), code_hash.begin(), code_hash.end());
  const auto digest = keccak::keccak256(preimage.data(), preimage.size());
  // The expected address is rebuilt with keccak directly, independent of salted_create_address.
  EXPECT_EQ(address_hex(r.new_address), "0x" + hex_bytes(digest.data() + 12, 20));
  // 32000, memory 0 -> 32 bytes (3: the poke was free, but the input range lies in it already), 6
  // per word of the section, then all but one 64th.
  const std::uint64_t charged = 32000 + 6 * ((sub.size() + 31) / 32);
  const std::uint64_t left = 1'000'000 - charged;
  // The request gets all but one 64th of what is left after the flat and per-word charges.
  EXPECT_EQ(r.gas_limit, left - left / 64);
  EXPECT_EQ(f.gas.remaining, left / 64);
}

TEST(BuiltinCreate, ReturnContract) {
  // The deployed container: one code section, data declared 4 bytes and carrying 2.
  const Bytes deployed = eof_container({{0x00}}, {}, {0xd1, 0xd2}, 4);
  struct Case {
    const char* name;
    bool in_init;
    std::uint64_t aux_len;
    ResultCode code;
  };
  // Aux 2 gives 4. Aux 1 gives 3, below the declared 4. Aux 65533 gives 65535, at the cap. Aux
  // 65534 gives 65536, over it.
  const Case cases[] = {
      {"outside initcode", false, 2, RESULT_RETURN_CONTRACT_OUTSIDE_INIT},
      {"aux filling the declared size", true, 2, RESULT_RETURN_CONTRACT},
      {"aux short of the declared size", true, 1, RESULT_AUX_DATA_TOO_SMALL},
      {"data section of 65535", true, 65533, RESULT_RETURN_CONTRACT},
      {"data section of 65536", true, 65534, RESULT_AUX_DATA_OVERFLOW},
  };
  for (const auto& c : cases) {
    // Generous gas, so the large aux ranges are not stopped by gas.
    Frame f(100'000'000);
    f.set_eof_code(eof_container({{0x00}}, {deployed}, {}));
    f.ctx.is_eof_init = c.in_init;
    f.poke(0, bytes("0xa1a2"));
    auto ops = block({hex(word_from_u64(c.aux_len)), "0x0"});  // aux length 0, aux offset 1
    EXPECT_EQ(__velkor_builtin_return_contract(&f.ctx, ops.data(), 0), c.code) << c.name;
    if (c.code != RESULT_RETURN_CONTRACT) {
      // Every rejection happens before a frame result is made, so no action is recorded.
      EXPECT_EQ(f.action.kind, ACTION_NONE) << c.name;
      continue;
    }
    const FrameResult& r = f.frame_result();
    EXPECT_EQ(r.result, RESULT_RETURN_CONTRACT);
    ASSERT_EQ(r.output.len, deployed.size() + c.aux_len) << c.name;
    // The section, its data-size field (at 10 + 2·1 = 12) rewritten big-endian, then the aux data.
    Bytes expected = deployed;
    // The new data size is the 2 carried bytes plus the aux length.
    const std::uint64_t size = 2 + c.aux_len;
    expected[12] = static_cast<std::uint8_t>(size >> 8);
    expected[13] = static_cast<std::uint8_t>(size);
    EXPECT_EQ(hex_bytes(r.output.data, deployed.size()), hex_bytes(expected)) << c.name;
    // Only the first two aux bytes are checked; longer aux lengths read further memory beyond the
    // poke.
    EXPECT_EQ(hex_bytes(r.output.data + deployed.size(), 2), "a1a2") << c.name;
    // The frame result's gas snapshot matches the frame's counter after the aux range was taken.
    EXPECT_EQ(r.gas.remaining, f.gas.remaining);
  }
}

TEST(BuiltinCreate, ReturnContractRewritesAfterContainerSections) {
  // A deployed container with two code sections and a subcontainer: the field sits at
  // 10 + 2·2 + 3 + 2·1 = 19.
  const Bytes inner = eof_container({{0x00}}, {}, {});
  // Deployed carries 1 data byte and declares 1, so 3 aux bytes make the field 4.
  const Bytes deployed = eof_container({{0x00}, {0x00}}, {inner}, {0xd1}, 1);
  Frame f;
  f.set_eof_code(eof_container({{0x00}}, {deployed}, {}));
  f.ctx.is_eof_init = 1;
  f.poke(0, bytes("0xa1a2a3"));
  auto ops = block({"0x3", "0x0"});
  ASSERT_EQ(__velkor_builtin_return_contract(&f.ctx, ops.data(), 0), RESULT_RETURN_CONTRACT);
  const FrameResult& r = f.frame_result();
  EXPECT_EQ(hex_bytes(r.output.data + 19, 2), "0004");
  EXPECT_EQ(hex_bytes(r.output.data + deployed.size(), 3), "a1a2a3");
}

TEST(BuiltinCreate, DoReturn) {
  Frame f(1000);
  f.poke(0, bytes("0x0102030405"));
  f.gas.refunded = 7;
  auto ops = block({"0x3", "0x1"});  // length 0, offset 1
  // Result code 2 is stored as given, while the builtin returns RESULT_CONTINUE.
  ASSERT_EQ(__velkor_builtin_do_return(&f.ctx, ops.data(), 2), RESULT_CONTINUE);
  const FrameResult& r = f.frame_result();
  EXPECT_EQ(hex_bytes(r.output), "020304");
  EXPECT_EQ(r.result, 2);
  // Gas is copied whole, refund included. Remaining stays 1000, so this range charged nothing.
  EXPECT_EQ(r.gas.limit, 1000u);
  EXPECT_EQ(r.gas.remaining, 1000u);
  EXPECT_EQ(r.gas.refunded, 7);
  // Zero length with an offset beyond 64 bits is accepted and gives an empty output in the latest
  // frame result.
  auto empty = block({"0x0", "0x100000000000000000000"});
  ASSERT_EQ(__velkor_builtin_do_return(&f.ctx, empty.data(), 0), RESULT_CONTINUE);
  EXPECT_EQ(f.frame_result().output.len, 0u);
  // Length 1 with an offset just past 64 bits is rejected.
  auto too_large = block({"0x1", "0x10000000000000000"});
  EXPECT_EQ(__velkor_builtin_do_return(&f.ctx, too_large.data(), 0), RESULT_OPERAND_TOO_LARGE);
}

TEST(BuiltinCreateDeathTest, EofPreconditions) {
  // The threadsafe style runs each death statement in a fresh run of the test binary instead of a
  // plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Bytes good = eof_container({{0x00}}, {}, {0xd1});
  // Declares 2 data bytes but carries 1, which trips EOFCREATE's data-filled assertion.
  const Bytes truncated = eof_container({{0x00}}, {}, {0xd1}, 2);
  const Bytes not_eof = {0x60, 0x00};
  auto ops = block({"0x0", "0x0", "0x0", "0x0"});
  // Raw, non-EOF code fails eof_of.
  EXPECT_DEATH(
      {
        Frame f;
        f.set_raw_code(bytes("0x6000"));
        (void)__velkor_builtin_eof_create(&f.ctx, ops.data(), 0);
      },
      "EOF is set");
  // Index 1 is past the single container section, so container_section fails.
  EXPECT_DEATH(
      {
        Frame f;
        f.set_eof_code(eof_container({{0x00}}, {good}, {}));
        (void)__velkor_builtin_eof_create(&f.ctx, ops.data(), 1);
      },
      "EOF is checked");
  // The subcontainer does not decode as EOF.
  EXPECT_DEATH(
      {
        Frame f;
        f.set_eof_code(eof_container({{0x00}}, {not_eof}, {}));
        (void)__velkor_builtin_eof_create(&f.ctx, ops.data(), 0);
      },
      "Subcontainer is verified");
  EXPECT_DEATH(
      {
        Frame f;
        f.set_eof_code(eof_container({{0x00}}, {truncated}, {}));
        (void)__velkor_builtin_eof_create(&f.ctx, ops.data(), 0);
      },
      "assertion failed: eof.body.is_data_filled");
  // RETURNCONTRACT on a subcontainer that does not decode, with the init flag set so the earlier
  // check passes.
  EXPECT_DEATH(
      {
        Frame f;
        f.set_eof_code(eof_container({{0x00}}, {not_eof}, {}));
        f.ctx.is_eof_init = 1;
        (void)__velkor_builtin_return_contract(&f.ctx, ops.data(), 0);
      },
      "valid EOF header");
}

}  // namespace
}  // namespace corvane::evm::testing
