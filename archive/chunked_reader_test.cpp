/*
 * Builds small archives in a temporary folder and checks what ReadEntry and ReadEntryStart make of
 * them, with direct calls to FirstChunkPosition and InflateChunk. Entries come from ChunkedEntry
 * when the layout should be well formed, and from HandChunked when the header, lengths and chunks
 * must be free to disagree. Damage is made by editing the stored bytes or overriding the stored
 * size before the archive is opened. A refusal shows as an empty optional, so a test expects
 * either exact bytes or nothing.
 */
#include "archive/chunked_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "archive/archive_file.h"
#include "platform/endian.h"
#include "tests/archive_fixtures.h"

namespace {

class ReadEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempFolder("read"); }
  void TearDown() override { RemoveFolder(dir_); }

  // Entry 1 of archive 0 is `entry`; returns what ReadEntry makes of it.
  std::optional<Bytes> Read(const FolderEntry& entry) {
    CZEPHFile_BIN_TQ4 archive;
    EXPECT_TRUE(OpenSmallArchive(dir_, {PlainEntry(PatternBytes(0, 8)), entry}, &archive));
    return archive.ReadEntry(1);
  }
  std::string dir_;
};

// A compressed entry assembled by hand: header, chunk lengths, chunks at 128-byte steps.
FolderEntry HandChunked(uint32_t chunkSize, uint64_t size, const std::vector<Bytes>& chunks) {
  uint32_t count = static_cast<uint32_t>(chunks.size());
  Bytes stored(FirstChunkPosition(count), 0);
  WriteU32LE(stored.data(), chunkSize);
  WriteU32LE(stored.data() + 4, count);
  WriteU32LE(stored.data() + 8, 0xDEADBEEF);
  for (size_t k = 0; k < chunks.size(); ++k) {
    WriteU32LE(stored.data() + 12 + 4 * k, static_cast<uint32_t>(chunks[k].size()));
    // Brings the end to a multiple of 128 before a chunk is appended. For chunk 0 it changes
    // nothing, as FirstChunkPosition already is one. Nothing is added after the last chunk, so the
    // entry ends with that chunk's bytes.
    stored.resize((stored.size() + 127) / 128 * 128, 0x5A);
    stored.insert(stored.end(), chunks[k].begin(), chunks[k].end());
  }
  FolderEntry entry = PlainEntry(stored);
  entry.size = size;
  entry.compressed = true;
  return entry;
}

// Makes a compressed chunk: four zero bytes for the word the reader skips, then the stream.
// compress2 takes the capacity in `length` and leaves the real length there, which the final
// resize uses.
Bytes Zlib(const Bytes& data, int level = 6) {
  uLongf length = compressBound(data.size());
  Bytes out(4 + length);
  compress2(out.data() + 4, &length, data.data(), data.size(), level);
  out.resize(4 + length);
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(FirstChunkPositionTest, RoundsTheHeaderUpTo128) {
  EXPECT_EQ(FirstChunkPosition(1), 128u);
  // 29 lengths end the header at 12 + 4 x 29 = 128 exactly; a 30th makes it 132, which moves the
  // first chunk to 256.
  EXPECT_EQ(FirstChunkPosition(29), 128u);
  EXPECT_EQ(FirstChunkPosition(30), 256u);
  EXPECT_EQ(FirstChunkPosition(0), 128u);
}

TEST_F(ReadEntryTest, PlainEntryIsReturnedAsStoredWhateverItsSize) {
  FolderEntry entry = PlainEntry(PatternBytes(3, 300));
  // The claimed size differs from the 300 stored bytes: for an uncompressed entry the stored bytes
  // alone decide what comes back.
  entry.size = 12345;
  EXPECT_EQ(Read(entry), entry.stored);
}

TEST_F(ReadEntryTest, DecodesWrittenEntriesForManyShapes) {
  // 0x14000 over 0x8000 gives two full chunks and one of 0x4000. The 64-byte cases sit on both
  // sides of the header boundary, 29 chunks starting at 128 and 30 at 256; the size one byte lower
  // ends in a chunk of 63.
  struct Case {
    uint32_t size, chunkSize;
    std::set<uint32_t> raw;
    int level;
  } cases[] = {{0x14000, 0x8000, {}, 6},
               {0x14000, 0x8000, {1}, 9},
               {100, 0x8000, {}, 1},
               {29 * 64, 64, {3, 28}, 6},
               {30 * 64, 64, {}, 6},
               {30 * 64 - 1, 64, {29}, 0},
               // chunks that decode in several pieces of output
               {0x380000, 0x300000, {}, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << "/" << c.chunkSize);
    Bytes content = TextBytes(c.size, c.size);
    ChunkedOptions options;
    options.chunkSize = c.chunkSize;
    options.rawChunks = c.raw;
    options.level = c.level;
    EXPECT_EQ(Read(ChunkedEntry(content, options)), content);
  }
}

TEST_F(ReadEntryTest, ExpectsFullChunksThenTheRest) {
  Bytes a = TextBytes(1, 0x8000), b = TextBytes(2, 0x8000), c = TextBytes(3, 0x4000);
  EXPECT_EQ(Read(HandChunked(0x8000, 0x14000, {Zlib(a), Zlib(b), Zlib(c)})), Join({a, b, c}));
  // The last chunk inflating to a full chunk size is too long.
  Bytes longC = TextBytes(3, 0x8000);
  EXPECT_FALSE(Read(HandChunked(0x8000, 0x14000, {Zlib(a), Zlib(b), Zlib(longC)})));
}

TEST_F(ReadEntryTest, ChunkOfExpectedLengthIsCopiedEvenWhenItIsValidZlib) {
  Bytes content = TextBytes(4, 4000);
  Bytes stream = Zlib(content);
  // Declare a size equal to the stream's stored length: the bytes must come back as they are.
  FolderEntry entry = HandChunked(0x8000, stream.size(), {stream});
  // The expected length is the smaller of 0x8000 and stream.size(), so it equals the stored
  // length, and that alone marks the chunk as raw.
  EXPECT_EQ(Read(entry), stream);
}

TEST_F(ReadEntryTest, RefusesDamagedEntries) {
  Bytes a = TextBytes(1, 1000);
  Bytes z = Zlib(a);
  Bytes shortByOne = Zlib(Bytes(a.begin(), a.end() - 1));
  Bytes corrupt = z;
  corrupt[corrupt.size() / 2] ^= 0x55;
  // "too few chunks" covers 1 x 500 of 1000 bytes. The 3-byte chunk cannot hold its 4-byte word,
  // so an unsigned stored length - 4 would wrap. The claim of 0x38001000 bytes is far above the
  // 0x8000 that one chunk can cover.
  struct Case {
    const char* name;
    FolderEntry entry;
  } cases[] = {
      {"stream one byte short", HandChunked(0x8000, 1000, {shortByOne})},
      {"corrupted stream", HandChunked(0x8000, 1000, {corrupt})},
      {"no chunks", HandChunked(0x8000, 1000, {})},
      {"too few chunks", HandChunked(500, 1000, {Zlib(Bytes(a.begin(), a.begin() + 500))})},
      {"chunk shorter than its word", HandChunked(0x8000, 1000, {Bytes{1, 2, 3}})},
      {"size from the ignored list", HandChunked(0x8000, 0x38001000, {z})},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Read(c.entry));
  }
}

TEST_F(ReadEntryTest, HeaderOrChunkRunningPastTheStoredBytesIsRefused) {
  FolderEntry chunkTooLong = HandChunked(0x8000, 1000, {Zlib(TextBytes(1, 1000))});
  // The chunk starts at 128, so a length equal to the whole stored size puts its end 128 bytes
  // past the stored bytes.
  WriteU32LE(chunkTooLong.stored.data() + 12, static_cast<uint32_t>(chunkTooLong.stored.size()));
  EXPECT_FALSE(Read(chunkTooLong));
  FolderEntry tableTooLong = HandChunked(0x8000, 1000, {Zlib(TextBytes(1, 1000))});
  // 4 x 0x40000000 is 2^32, which would wrap to 0 in 32-bit arithmetic and make the header look 12
  // bytes long; FirstChunkPosition counts in 64 bits.
  WriteU32LE(tableTooLong.stored.data() + 4, 0x40000000);
  EXPECT_FALSE(Read(tableTooLong));
}

// Records that claim gigabytes: refused before anything that large is allocated.
TEST_F(ReadEntryTest, RecordsClaimingMoreThanTheArchiveCanHoldAreRefused) {
  Bytes content = TextBytes(6, 3000);
  FolderEntry pastTheEnd = ChunkedEntry(content);
  // Found by read_entry_fuzz: a stored size of 0x88040000 for an entry of a few bytes.
  pastTheEnd.storedSizeOverride = 0x88040000;
  FolderEntry plainPastTheEnd = PlainEntry(content);
  plainPastTheEnd.storedSizeOverride = 0xFFFFFF00;
  // Two chunks of 0x80000000 do cover 0xFFFFFF00 bytes, so the count of chunks does not refuse
  // this entry; the limit of 1032 times the stored size does.
  FolderEntry hugeSize = HandChunked(0x80000000, 0xFFFFFF00, {Zlib(content), Zlib(content)});
  FolderEntry fewChunks = HandChunked(0x8000, 0xF0000000, {Zlib(content)});
  for (const FolderEntry* entry : {&pastTheEnd, &plainPastTheEnd, &hugeSize, &fewChunks})
    EXPECT_FALSE(Read(*entry));
}

// Every length of a valid compressed entry, and every changed byte of its header, decodes to the
// content or is refused; nothing crashes or reads outside.
TEST_F(ReadEntryTest, TruncationAndCorruptionLoops) {
  Bytes content = TextBytes(5, 700);
  ChunkedOptions options;
  options.chunkSize = 256;
  FolderEntry good = ChunkedEntry(content, options);
  CZEPHFile_BIN_TQ4 archive;
  std::vector<FolderEntry> entries = {PlainEntry(PatternBytes(0, 8))};
  for (size_t length = 0; length < good.stored.size(); length += 7) {
    FolderEntry cut = good;
    cut.stored.resize(length);
    entries.push_back(cut);
  }
  // 700 bytes in chunks of 256 need three lengths, so the header ends at 24 and the first chunk
  // starts at 128. The 140 positions therefore change the header, the fill and the first 12 bytes
  // of that chunk.
  for (size_t position = 0; position < 140; ++position) {
    FolderEntry bad = good;
    bad.stored[position] ^= 0xA5;
    entries.push_back(bad);
  }
  ASSERT_TRUE(OpenSmallArchive(dir_, entries, &archive));
  for (uint32_t n = 1; n < entries.size(); ++n) {
    std::optional<Bytes> decoded = archive.ReadEntry(n);
    // Decoding may still succeed, for instance when the changed byte lies in the third word or the
    // fill, which the reader does not read.
    if (decoded) {
      EXPECT_EQ(decoded->size(), content.size()) << n;
    }
  }
}

// The start of an entry from the chunks it needs alone: what list and a motion record need to tell
// a motion container, at a cost that does not depend on what the rest of the entry holds or
// claims. Chunks smaller than the start asked for are decoded one after another.
TEST_F(ReadEntryTest, StartComesFromTheChunksItNeedsAlone) {
  Bytes content = TextBytes(7, 3000);
  ChunkedOptions options;
  options.chunkSize = 1024;
  FolderEntry chunked = ChunkedEntry(content, options);
  options.rawChunks = {0};
  Bytes pattern = PatternBytes(7, 3000);
  FolderEntry rawFirst = ChunkedEntry(pattern, options);
  auto first = [](const Bytes& bytes, size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + count);
  };
  FolderEntry laterDamaged = chunked;
  laterDamaged.stored.back() ^= 0x55;
  FolderEntry firstDamaged = chunked;
  firstDamaged.stored[128 + 4] ^= 0x55;  // the first chunk's zlib header
  // Level 0 keeps the stream above 3000 bytes, so the claim of 3000000 stays under 1032 times the
  // stored size and passes the check made before decoding. The start can be read, while a full
  // read runs short after 3000 bytes.
  FolderEntry falseClaim = HandChunked(3000000, 3000000, {Zlib(content, 0)});
  FolderEntry tooShort =
      HandChunked(0x8000, 1000, {Zlib(Bytes(content.begin(), content.begin() + 5))});
  FolderEntry past = chunked;
  past.storedSizeOverride = 0x7FFFFFFF;
  ChunkedOptions small;
  small.chunkSize = 5;
  FolderEntry smallChunks = ChunkedEntry(content, small);
  small.rawChunks = {1};
  FolderEntry smallRawSecond = ChunkedEntry(pattern, small);
  // Twelve bytes need three chunks of 5. The nine bytes of 0x77 differ from the expected 5, so
  // they are taken as a word and a stream, which has no valid zlib header. As the third chunk they
  // spoil the start; as the fourth, below, only the full read.
  FolderEntry smallThirdDamaged =
      HandChunked(5, 15, {Zlib(first(content, 5)), Zlib(first(content, 5)), Bytes(9, 0x77)});
  FolderEntry smallLaterDamaged = HandChunked(
      5, 20, {Zlib(first(content, 5)), first(content, 5), Zlib(first(content, 5)), Bytes(9, 0x77)});
  const struct {
    const char* name;
    FolderEntry entry;
    std::optional<Bytes> start;
    bool readable;  // whether ReadEntry decodes it
  } cases[] = {
      {"plain", PlainEntry(pattern), first(pattern, 12), true},
      {"plain, shorter", PlainEntry(first(pattern, 5)), first(pattern, 5), true},
      {"chunked", chunked, first(content, 12), true},
      {"raw first chunk", rawFirst, first(pattern, 12), true},
      {"a later chunk damaged", laterDamaged, first(content, 12), false},
      {"a false claim", falseClaim, first(content, 12), false},
      {"first chunk damaged", firstDamaged, std::nullopt, false},
      {"first chunk too short", tooShort, std::nullopt, false},
      {"past the archive's end", past, std::nullopt, false},
      {"chunks of 5 bytes", smallChunks, first(content, 12), true},
      {"chunks of 5 bytes, the second raw", smallRawSecond, first(pattern, 12), true},
      {"chunks of 5 bytes, the third damaged", smallThirdDamaged, std::nullopt, false},
      {"chunks of 5 bytes, the fourth damaged", smallLaterDamaged,
       Join({first(content, 5), first(content, 5), first(content, 2)}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CZEPHFile_BIN_TQ4 archive;
    ASSERT_TRUE(OpenSmallArchive(dir_, {PlainEntry(PatternBytes(0, 8)), c.entry}, &archive));
    EXPECT_EQ(archive.ReadEntryStart(1, 12), c.start);
    EXPECT_EQ(archive.ReadEntry(1).has_value(), c.readable);
    EXPECT_FALSE(archive.ReadEntryStart(2, 12));
  }
}

TEST(InflateChunkTest, ReportsWrongLengthsAndDictionaries) {
  Bytes content = TextBytes(1, 500);
  Bytes z = Zlib(content);
  Bytes out(600);
  uint32_t length = 600;
  EXPECT_EQ(InflateChunk(out.data(), &length, z.data() + 4, uint32_t(z.size() - 4)), Z_OK);
  EXPECT_EQ(length, 500u);
  length = 499;
  EXPECT_NE(InflateChunk(out.data(), &length, z.data() + 4, uint32_t(z.size() - 4)), Z_OK);
  length = 600;
  // Besides the 4-byte word, this leaves off the last 6 bytes of the stream: its 4-byte checksum
  // and 2 bytes before it. Output space remains, so the shortage is reported as bad data and not
  // as a full buffer.
  EXPECT_EQ(InflateChunk(out.data(), &length, z.data() + 4, uint32_t(z.size() - 10)), Z_DATA_ERROR);
  const uint8_t withDictionary[] = {0x78, 0xBB, 0, 0, 0, 1};  // FDICT set
  EXPECT_EQ(InflateChunk(out.data(), &length, withDictionary, sizeof withDictionary), Z_DATA_ERROR);
}

}  // namespace
