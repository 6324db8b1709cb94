// The RAR 1.5 decoder on its own: known output of long streams, streaming in pieces, solid
// state, and malformed input (under the sanitizers: no bad access, no endless loop).
#include "host/rar/unpack15.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/unrar.h"
#include "tests/archive/sha256.h"

namespace ps::test {
namespace {

using namespace ps::host::rar;
using namespace ps::host::unrar;

// Packed data from memory, handed out at most `piece` bytes a read; or a read error.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string data, std::size_t piece = 1 << 20, bool fail = false)
      : data_(std::move(data)), piece_(piece), fail_(fail) {}
  std::ptrdiff_t Read(void* out, std::size_t size) override {
    const std::size_t n = std::min({size, piece_, data_.size() - pos_});
    if (n == 0 && fail_) return -1;
    std::memcpy(out, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
  std::size_t piece_;
  bool fail_;
};

// A stream of bits from a fixed seed (std::mt19937 gives the same numbers everywhere).
// Nearly every bit string is a RAR 1.5 stream, and a random one reaches every kind of item
// the method has.
std::string Noise(unsigned seed, std::size_t size) {
  std::mt19937 engine(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(engine() & 0xffU);
  return s;
}

struct Decoded {
  int result = -1;
  std::string data;
  std::size_t pieces = 0;
  std::size_t largestPiece = 0;
};

Decoded Decode(Unpack15& decoder, MemorySource source, std::uint64_t size, bool solid) {
  Decoded d;
  d.result = decoder.Decode(source, size, solid, [&d](const char* data, std::size_t n) {
    d.data.append(data, n);
    ++d.pieces;
    d.largestPiece = std::max(d.largestPiece, n);
    return true;
  });
  return d;
}

// Digests of what a transcription of the public UnRAR source's RAR 1.5 routine makes of
// these streams (run aside, with RAR 1.5's 64 KiB window). The long one passes the window's
// end; the solid chain goes on from entry to entry, also past the end of an entry where the
// last match ran over it.
TEST(Unpack15, LongStreamsDecodeAsTheReferenceDoes) {
  {
    Unpack15 decoder;
    const Decoded d = Decode(decoder, MemorySource(Noise(2, 24000)), 100000, false);
    ASSERT_EQ(d.result, ERAR_SUCCESS);
    ASSERT_EQ(d.data.size(), 100000U);
    EXPECT_EQ(Sha256Hex(d.data), "468982276f8980042f5586622a592520146f9597a1aae1c402c94bf2e67f26b8");
  }
  const char* const chain[] = {"e511b2791f7a893e96416d99f37a88abe26dfb598b53e7345b5a30a06135be36",
                               "42b531115d12cb6b93d84e9b6a84ed0dadf157581c128a9ce49d889b2c5c4b4a",
                               "babf01ba533a04716cceccda7bb4bb814e753dc62dc03122ec09cd55581a0e24"};
  Unpack15 decoder;
  for (unsigned i = 0; i < 3; ++i) {
    SCOPED_TRACE("solid entry " + std::to_string(i));
    const Decoded d = Decode(decoder, MemorySource(Noise(3 + i, 9000)), 30000, i > 0);
    ASSERT_EQ(d.result, ERAR_SUCCESS);
    ASSERT_EQ(d.data.size(), 30000U);
    EXPECT_EQ(Sha256Hex(d.data), chain[i]);
  }
}

// The result does not depend on how the packed data arrives, and the output leaves in
// pieces no larger than the window, however long the entry.
TEST(Unpack15, StreamsInPieces) {
  const std::string packed = Noise(2, 24000);
  Unpack15 whole;
  const Decoded reference = Decode(whole, MemorySource(packed), 100000, false);
  ASSERT_EQ(reference.result, ERAR_SUCCESS);
  EXPECT_GT(reference.pieces, 1U);
  EXPECT_LE(reference.largestPiece, 0x10000U);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4095}}) {
    SCOPED_TRACE("read pieces of " + std::to_string(piece));
    Unpack15 decoder;
    const Decoded d = Decode(decoder, MemorySource(packed, piece), 100000, false);
    EXPECT_EQ(d.result, ERAR_SUCCESS);
    EXPECT_TRUE(d.data == reference.data);
  }
}

// Without `solid` an entry starts afresh whatever came before; with it, the first entry of
// a new decoder starts afresh too.
TEST(Unpack15, SolidOnlyGoesOnWhenAsked) {
  const std::string packed = Noise(3, 9000);
  Unpack15 fresh;
  const Decoded reference = Decode(fresh, MemorySource(packed), 30000, false);
  ASSERT_EQ(reference.result, ERAR_SUCCESS);

  Unpack15 used;
  ASSERT_EQ(Decode(used, MemorySource(Noise(7, 9000)), 30000, false).result, ERAR_SUCCESS);
  EXPECT_TRUE(Decode(used, MemorySource(packed), 30000, false).data == reference.data);
  Unpack15 first;
  EXPECT_TRUE(Decode(first, MemorySource(packed), 30000, true).data == reference.data);
}

TEST(Unpack15, ShortOrUnreadableInputIsBadData) {
  const struct {
    const char* name;
    std::string packed;
    std::uint64_t size;
    bool fail;
  } cases[] = {
      {"nothing", "", 10, false},
      {"stream ends early", Noise(2, 100), 100000, false},
      {"read error", Noise(2, 10000), 100000, true},  // the source breaks off after 10000 bytes
      {"read error at once", "", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Unpack15 decoder;
    const Decoded d = Decode(decoder, MemorySource(c.packed, 1 << 20, c.fail), c.size, false);
    EXPECT_EQ(d.result, ERAR_BAD_DATA);
    EXPECT_LT(d.data.size(), c.size);
  }
  // An empty entry reads nothing.
  Unpack15 decoder;
  const Decoded empty = Decode(decoder, MemorySource("", 1, true), 0, false);
  EXPECT_EQ(empty.result, ERAR_SUCCESS);
  EXPECT_TRUE(empty.data.empty());
}

TEST(Unpack15, RefusedOutputStopsDecoding) {
  Unpack15 decoder;
  MemorySource source(Noise(2, 24000));
  std::size_t calls = 0;
  EXPECT_EQ(decoder.Decode(source, 100000, false,
                           [&calls](const char*, std::size_t) {
                             ++calls;
                             return false;
                           }),
            ERAR_EWRITE);
  EXPECT_EQ(calls, 1U);
}

// Random data of every kind, cut anywhere, claiming any size: each call ends with all the
// bytes it promised or with ERAR_BAD_DATA, also when it goes on from a broken entry.
TEST(Unpack15, MalformedInputEndsCleanly) {
  std::mt19937 engine(15);
  for (int round = 0; round < 300; ++round) {
    Unpack15 decoder;
    for (int entry = 0; entry < 3; ++entry) {
      const unsigned seed = engine();
      std::string packed = Noise(seed, engine() % 3000);
      // Runs of zero or one bits, as damaged files have.
      if (round % 3 == 1) std::fill(packed.begin(), packed.begin() + packed.size() / 2, '\0');
      if (round % 3 == 2) std::fill(packed.begin() + packed.size() / 2, packed.end(), '\xff');
      const std::uint64_t size = engine() % 200000;
      const std::size_t piece = 1 + engine() % 512;
      const Decoded d = Decode(decoder, MemorySource(packed, piece), size, entry > 0);
      if (d.result == ERAR_SUCCESS) {
        EXPECT_EQ(d.data.size(), size);
      } else {
        EXPECT_EQ(d.result, ERAR_BAD_DATA);
        EXPECT_LT(d.data.size(), size);
      }
    }
  }
}

}  // namespace
}  // namespace ps::test
