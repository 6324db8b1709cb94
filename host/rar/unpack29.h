#pragma once
// Our own decompressor of RAR 2.9-4.x data ("version needed" 29 and 36, methods 0x31-0x35):
// LZ blocks with four Huffman tables, PPMd (variant H) blocks, and the standard filters
// (x86 E8/E8E9, Itanium, delta, RGB, audio) that the packer attaches as VM code; they are
// recognised by their code and run natively, any other filter code is refused.
//
// It reads the packed data of an entry from a ByteSource (plain, or decrypted on the way)
// and starts every entry at the entry's own first byte, so the padding of encrypted data
// after an entry never reaches the next one. In a solid archive the window, the tables, the
// PPMd model and the filter programs go on from one entry to the next. Output leaves in
// pieces as it is decoded; an entry is never held whole.
#include <cstdint>
#include <memory>

#include "host/rar/decoders.h"
#include "host/rar/source.h"

namespace ps::host::rar {

class Unpack29 {
 public:
  Unpack29();
  ~Unpack29();
  Unpack29(const Unpack29&) = delete;
  Unpack29& operator=(const Unpack29&) = delete;

  // Decodes one entry of `unpSize` bytes read from `source` into `sink`. `solid`: go on from
  // the state the entry decoded before left (otherwise start afresh). Bytes after what the
  // entry needs are not read as data. Results: ERAR_SUCCESS, ERAR_BAD_DATA (malformed or
  // too short input, unknown filter, source not readable), ERAR_EWRITE (the sink refused),
  // ERAR_NO_MEMORY.
  int Decode(ByteSource& source, std::uint64_t unpSize, bool solid, const Sink& sink);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ps::host::rar
