#pragma once
// Our decoder of RAR 1.5 compression: the data of entries whose "version needed to extract"
// is below 20 (methods 0x31-0x35, archives made by RAR 1.5x for DOS). The method is an LZ77
// variant over a 64 KiB window whose codes are not sent with the data: literals, match
// distances and the flag bytes that choose between them are ranked by adaptive tables that
// encoder and decoder update alike after every symbol, and fixed code length tables are
// chosen by running averages of what came before.
//
// The packed data is read in pieces and the output is sent to the sink in pieces; nothing
// but the window is held. In a solid archive every entry goes on from the window and the
// tables the entry before it left, so one decoder serves the entries of an archive in order.
#include <array>
#include <cstdint>
#include <vector>

#include "host/rar/decoders.h"
#include "host/rar/source.h"

namespace ps::host::rar {

class Unpack15 {
 public:
  Unpack15();

  // Decodes one entry of `unpSize` bytes read from `source` into `sink`. `solid`: go on from
  // the state left by the entry decoded before (window and adaptive tables), as solid
  // RAR 1.5 archives need; otherwise start afresh. Results: ERAR_SUCCESS, ERAR_BAD_DATA
  // (input malformed or ends early), ERAR_EWRITE (sink refused). The caller checks the CRC.
  int Decode(ByteSource& source, std::uint64_t unpSize, bool solid, const Sink& sink);

 private:
  class BitInput;

  // A ranking of 256 symbols by use. Each entry holds a symbol in its high byte and a use
  // count in its low byte; entries stay ordered by count, most used first, and `next[c]` is
  // the place of the first entry whose count is c.
  struct RankTable {
    std::array<std::uint16_t, 256> entries{};
    std::array<std::uint8_t, 256> next{};
    // The entry at `place` is used: its count goes up and it moves to the front of its new
    // count group. Counts are evened out (Rescale) once one would pass `countLimit`.
    // Returns the entry as counted (symbol in the high byte).
    unsigned Use(unsigned place, unsigned countLimit);
    void Rescale();
  };

  void Reset();
  // The decoding steps, each one item of the stream.
  void ReadFlags(BitInput& in);
  // The next flag bit, reading a new flag byte once the eight bits of the last are used.
  bool NextFlag(BitInput& in);
  void Literal(BitInput& in);
  void ShortMatch(BitInput& in);
  void LongMatch(BitInput& in);
  void Copy(unsigned distance, unsigned length);
  bool Flush(const Sink& sink);

  static constexpr std::uint32_t kWindowSize = 0x10000;
  static constexpr std::uint32_t kWindowMask = kWindowSize - 1;

  std::vector<unsigned char> window_;
  bool windowUsed_ = false;   // written since it was last cleared
  std::uint32_t unpPtr_ = 0;  // where the next byte is made
  std::uint32_t wrPtr_ = 0;   // bytes before it (back to unpPtr_) have been sent
  std::uint64_t made_ = 0;    // bytes made for the current entry (a match may run past its end)
  std::uint64_t sent_ = 0;    // bytes sent for it
  std::uint64_t size_ = 0;    // its size

  RankTable literals_;                          // literal bytes
  RankTable longDists_;                         // high bits of long match distances
  RankTable flagBytes_;                         // the flag bytes that choose the kind of the next items
  std::array<std::uint8_t, 256> shortDists_{};  // short match distances, moved up one place on use

  // Running averages and weights that pick the code tables and the kind of the next item.
  unsigned avgLiteralPlace_ = 0;  // places of literals
  unsigned avgDistPlace_ = 0;     // places of long match distances
  unsigned avgShortLength_ = 0;   // short match codes
  unsigned avgLongLength_ = 0;    // long match lengths
  unsigned avgNearLongs_ = 0;     // shortest long matches that were not far
  unsigned farDistance_ = 0;      // from here on a match is one byte longer
  unsigned literalWeight_ = 0;    // the more frequent of literal and long match gets the
  unsigned matchWeight_ = 0;      // shorter flag code
  unsigned literalsInRow_ = 0;
  unsigned longerShortCode_ = 0;  // 1: the three-bit short match code has four bits

  // Flags of the current group and the state of the current entry's stream.
  std::uint32_t flagBits_ = 0;  // from bit 7
  int flagsLeft_ = 0;
  bool literalRun_ = false;  // a run of literals: no flags; an escape in the literal code ends it
  unsigned repeats_ = 0;     // repeats of the last match in a row

  std::array<unsigned, 4> recentDists_{};  // the last four match distances, a ring
  unsigned recentNext_ = 0;
  unsigned lastDistance_ = 0;
  unsigned lastLength_ = 0;
};

}  // namespace ps::host::rar
