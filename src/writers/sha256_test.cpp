/*
 * Compares the digest, base64 and policy-hash functions with known values. Hex turns a raw digest
 * into text first, so that it can be checked against the usual notation.
 */
#include "writers/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Hex(const std::array<uint8_t, 32>& digest) {
  std::string hex;
  for (uint8_t byte : digest) {
    // The high four bits go first, and a byte below 16 keeps its leading zero.
    hex.push_back("0123456789abcdef"[byte >> 4]);
    hex.push_back("0123456789abcdef"[byte & 15]);
  }
  return hex;
}

TEST(Sha256Test, GivesTheStandardsDigests) {
  // FIPS 180-2's examples, and the lengths on each side of a second padding
  // block.
  EXPECT_EQ(Hex(Sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hex(Sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Hex(Sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // One million bytes are exactly 15625 blocks of 64, so the padding needs a block of its own.
  EXPECT_EQ(Hex(Sha256(std::string(1000000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // 55 bytes, the 0x80 byte and the 8-byte length fill one 64-byte block exactly; one byte more
  // needs a second block.
  EXPECT_EQ(Hex(Sha256(std::string(55, 'a'))),
            "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
  EXPECT_EQ(Hex(Sha256(std::string(56, 'a'))),
            "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
  EXPECT_EQ(Hex(Sha256(std::string(64, 'a'))),
            "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

TEST(Sha256Test, Base64PadsAsTheStandardSays) {
  // RFC 4648's examples.
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  EXPECT_EQ(Base64("foob"), "Zm9vYg==");
  EXPECT_EQ(Base64("fooba"), "Zm9vYmE=");
  EXPECT_EQ(Base64("foobar"), "Zm9vYmFy");
  // The six-bit groups are 63, 63 and 56, so this reaches the last character of the alphabet and
  // takes bytes above 127.
  EXPECT_EQ(Base64("\xff\xfe"), "//4=");
  // The base64 is of the 32 raw digest bytes, not of their hex form.
  EXPECT_EQ(PolicyHash("abc"), "sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

}  // namespace
