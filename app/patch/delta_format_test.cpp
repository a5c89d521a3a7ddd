// The delta record's payload: what the walk refuses, before anything is made of it, and what the
// writer writes reads back as the same operations.
#include "app/patch/delta_format.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Bytes = std::vector<uint8_t>;

// The new content a sound delta makes of `old`.
Bytes Apply(const Bytes& delta, const Bytes& old, uint64_t newSize) {
  Bytes made;
  DeltaCheck check =
      WalkDelta(delta.data(), delta.size(), old.size(), newSize, [&](const DeltaOperation& op) {
        const uint8_t* from = (op.copy ? old.data() : delta.data()) + op.from;
        made.insert(made.end(), from, from + op.length);
      });
  EXPECT_EQ(check, DeltaCheck::kSound);
  return made;
}

struct HostileCase {
  const char* what;
  Bytes delta;
  uint64_t newSize;
  DeltaCheck expected;
};

TEST(DeltaFormatTest, EveryFaultIsFoundBeforeAnythingIsMade) {
  // Old content of 10 bytes. A copy is (length << 1) then the zigzag distance; an add
  // (length << 1) | 1 then its bytes.
  const HostileCase cases[] = {
      {"sound: copy 4 at 2, add 2", {4 << 1, 4, (2 << 1) | 1, 'x', 'y'}, 6, DeltaCheck::kSound},
      {"sound: copy the whole old content", {10 << 1, 0}, 10, DeltaCheck::kSound},
      {"a header that ends with the payload", {0x80}, 1, DeltaCheck::kBadNumber},
      {"a copy without its distance", {4 << 1}, 4, DeltaCheck::kBadNumber},
      {"a number of six bytes", {0x81, 0x80, 0x80, 0x80, 0x80, 0x00}, 0, DeltaCheck::kBadNumber},
      {"a length of 2^32", {0x80, 0x80, 0x80, 0x80, 0x20, 0}, 0, DeltaCheck::kBadNumber},
      {"an empty copy", {0 << 1, 0}, 0, DeltaCheck::kEmptyOperation},
      {"empty adds without end", {1, 1, 1, 1, 1, 1}, 0, DeltaCheck::kEmptyOperation},
      {"a copy past the old end", {4 << 1, 14}, 4, DeltaCheck::kCopyOutside},
      {"a copy before the old start", {4 << 1, 1}, 4, DeltaCheck::kCopyOutside},
      {"a copy of more than the old content", {11 << 1, 0}, 11, DeltaCheck::kCopyOutside},
      {"a copy at 2^32 - 1", {1 << 1, 0xFE, 0xFF, 0xFF, 0xFF, 0x1F}, 1, DeltaCheck::kCopyOutside},
      {"an add past the payload's end", {(3 << 1) | 1, 'x', 'y'}, 3, DeltaCheck::kAddOutside},
      {"an add of 2^31 bytes", {0x81, 0x80, 0x80, 0x80, 0x10}, 1u << 31, DeltaCheck::kAddOutside},
      {"fewer bytes than declared", {4 << 1, 0}, 5, DeltaCheck::kSizeMismatch},
      {"more bytes than declared", {4 << 1, 0, 4 << 1, 0}, 6, DeltaCheck::kSizeMismatch},
      {"a declared size far beyond the copies",
       {10 << 1, 0},
       UINT32_MAX,
       DeltaCheck::kSizeMismatch},
      {"nothing for a size", {}, 1, DeltaCheck::kSizeMismatch},
  };
  for (const HostileCase& c : cases) {
    size_t visited = 0;
    DeltaCheck check = WalkDelta(c.delta.data(), c.delta.size(), 10, c.newSize,
                                 [&](const DeltaOperation&) { ++visited; });
    EXPECT_EQ(check, c.expected) << c.what;
    // Every operation takes a byte of the payload at least: the walk ends within its length.
    EXPECT_LE(visited, c.delta.size()) << c.what;
  }
}

TEST(DeltaFormatTest, WhatTheWriterWritesReadsBackAsTheSameContent) {
  std::mt19937 random(34);
  for (int trial = 0; trial < 200; ++trial) {
    Bytes old(1 + random() % 3000);
    for (uint8_t& byte : old) byte = static_cast<uint8_t>(random());
    DeltaWriter writer;
    Bytes expected;
    for (int op = 0, ops = 1 + random() % 20; op < ops; ++op) {
      uint32_t length = 1 + random() % 300;
      if (random() % 2) {
        uint64_t from = random() % old.size();
        length = static_cast<uint32_t>(std::min<uint64_t>(length, old.size() - from));
        writer.Copy(from, length);
        expected.insert(expected.end(), old.begin() + from, old.begin() + from + length);
      } else {
        Bytes added(length);
        for (uint8_t& byte : added) byte = static_cast<uint8_t>(random());
        writer.Add(added.data(), length);
        expected.insert(expected.end(), added.begin(), added.end());
      }
    }
    Bytes delta = writer.Finish();
    EXPECT_EQ(Apply(delta, old, expected.size()), expected) << trial;
  }
}

TEST(DeltaFormatTest, ACopyThatGoesOnAfterAChangedRunCostsOneByteOfOffset) {
  DeltaWriter writer;
  writer.Copy(0, 1000);
  const uint8_t changed = 'x';
  writer.Add(&changed, 1);
  writer.Copy(1001, 1000);
  // Copy: 2 bytes of length, 1 of offset; add: 1 and its byte; copy: 2 and 1.
  EXPECT_EQ(writer.Finish().size(), 8u);
}

}  // namespace
