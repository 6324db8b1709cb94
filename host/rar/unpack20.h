#pragma once
// Our own decompressor of RAR 2.0 data ("version needed" 20 and 26): LZ blocks with three
// Huffman tables and the multimedia (audio) blocks of up to four delta-coded channels.
//
// Like Unpack29 it reads the packed data of one entry from a ByteSource, starts every entry
// at the entry's own first byte and streams the output; in a solid archive the window, the
// tables and the audio predictors go on from one entry to the next.
#include <cstdint>
#include <memory>

#include "host/rar/decoders.h"
#include "host/rar/source.h"

namespace ps::host::rar {

class Unpack20 {
 public:
  Unpack20();
  ~Unpack20();
  Unpack20(const Unpack20&) = delete;
  Unpack20& operator=(const Unpack20&) = delete;

  // Decodes one entry of `unpSize` bytes read from `source` into `sink`. `solid`: go on from
  // the state the entry decoded before left (otherwise start afresh). Results: ERAR_SUCCESS,
  // ERAR_BAD_DATA (malformed or too short input, source not readable), ERAR_EWRITE (the sink
  // refused), ERAR_NO_MEMORY.
  int Decode(ByteSource& source, std::uint64_t unpSize, bool solid, const Sink& sink);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ps::host::rar
