// The matcher: on random contents and random edits, the delta it makes is sound and makes the
// edited content; and a small edit makes a small delta, however large the entry.
#include "tools/patch/delta_encoder.h"

#include <gtest/gtest.h>

#include <random>

#include "app/patch/delta_format.h"
#include "authoring/sample_bytes.h"

namespace {

// Rebuilds the edited content by appending each operation's bytes. An unsound delta fails the
// expectation without ending the test, so what was built is still returned and compared.
Bytes Apply(const Bytes& delta, const Bytes& old, uint64_t newSize) {
  Bytes made;
  DeltaCheck check =
      WalkDelta(delta.data(), delta.size(), old.size(), newSize, [&](const DeltaOperation& op) {
        // An offset counts from the start of the side it reads: the old content for a copy, the
        // delta itself for an add, whose bytes lie inside it.
        const uint8_t* from = (op.copy ? old.data() : delta.data()) + op.from;
        made.insert(made.end(), from, from + op.length);
      });
  EXPECT_EQ(check, DeltaCheck::kSound);
  return made;
}

// `content` with one random edit: bytes inserted, taken out, changed, or a run moved.
Bytes Edited(Bytes content, std::mt19937& random) {
  // Empty content would make the modulo divide by zero.
  size_t at = content.empty() ? 0 : random() % content.size();
  size_t length = 1 + random() % 64;
  switch (random() % 4) {
    case 0: {
      Bytes inserted = PatternBytes(random(), static_cast<uint32_t>(length));
      content.insert(content.begin() + at, inserted.begin(), inserted.end());
      break;
    }
    case 1:
      content.erase(content.begin() + at, content.begin() + std::min(at + length, content.size()));
      break;
    case 2:
      for (size_t i = at; i < std::min(at + length, content.size()); ++i) content[i] ^= 0x5A;
      break;
    default: {
      size_t end = std::min(at + length * 8, content.size());
      Bytes moved(content.begin() + at, content.begin() + end);
      content.erase(content.begin() + at, content.begin() + end);
      // Taken modulo the size after the erase plus one: the end is a valid place, and the run
      // taken out may have been the whole content.
      content.insert(content.begin() + random() % (content.size() + 1), moved.begin(), moved.end());
    }
  }
  return content;
}

TEST(DeltaEncoderTest, TheDeltaOfRandomEditsMakesTheEditedContent) {
  std::mt19937 random(34);
  for (int trial = 0; trial < 300; ++trial) {
    uint32_t size = random() % 3 == 0 ? random() % 40 : random() % 20000;
    Bytes before = trial % 2 ? TextBytes(trial, size) : PatternBytes(trial, size);
    Bytes after = before;
    // Counts down to 0 inclusive, so a draw of 0 still makes one edit and a draw of 11 makes
    // twelve.
    for (int edits = random() % 12; edits >= 0; --edits) after = Edited(after, random);
    if (trial % 10 == 0) after = PatternBytes(trial + 1000, random() % 500);  // nothing shared
    Bytes delta = EncodeDelta(before, after);
    EXPECT_EQ(Apply(delta, before, after.size()), after) << trial;
    // Never much more than the content itself.
    EXPECT_LE(delta.size(), after.size() + after.size() / 64 + 8) << trial;
  }
}

TEST(DeltaEncoderTest, ASmallEditOfALargeEntryMakesASmallDelta) {
  Bytes before = PatternBytes(7, 4u << 20);
  size_t middle = before.size() / 2;
  Bytes sixteen = PatternBytes(8, 16);
  struct Case {
    const char* what;
    Bytes after;
    size_t most;
  };
  Bytes appended = before, inserted = before, deleted = before, first = before, scattered = before;
  appended.insert(appended.end(), sixteen.begin(), sixteen.end());
  inserted.insert(inserted.begin() + middle, sixteen.begin(), sixteen.end());
  // The middle, 2,097,152, and 1,024 are both multiples of 16, so the bytes after the gap start at
  // an old offset the encoder indexes.
  deleted.erase(deleted.begin() + middle, deleted.begin() + middle + 1024);
  // Old byte k now lies at k + 1, so old blocks turn up at new positions such as 1 and 17, which
  // takes a hash at every position.
  first.insert(first.begin(), 0x42);
  std::mt19937 random(1);
  // A position drawn twice is flipped back, so at most 1,000 bytes differ. The limit of 6,000
  // below allows about six bytes of delta for each, the changed byte included.
  for (int i = 0; i < 1000; ++i) scattered[random() % scattered.size()] ^= 0xFF;
  const Case cases[] = {
      {"16 bytes appended", appended, 30},
      {"16 bytes inserted in the middle", inserted, 40},
      {"1 KiB deleted from the middle", deleted, 20},
      {"a byte inserted at the start", first, 20},
      {"1,000 scattered bytes changed", scattered, 6000},
  };
  for (const Case& c : cases) {
    Bytes delta = EncodeDelta(before, c.after);
    EXPECT_LE(delta.size(), c.most) << c.what;
    EXPECT_EQ(Apply(delta, before, c.after.size()), c.after) << c.what;
  }
}

}  // namespace
