#pragma once
// The PPMd (variant H) model and range decoder of RAR 2.9-4.x text blocks. The model lives
// in one block of memory addressed by 32-bit offsets in 12-byte units, laid out as the
// packer's model is, so that it runs out of memory (and restarts) exactly when the
// packer's did. The memory is allocated when a block asks for it (up to 256 MB) and kept
// for the blocks and entries after it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/rar/unpack_bits.h"

namespace ps::host::rar {

class PpmModel {
 public:
  enum class Start { Ok, BadData, NoMemory };

  // Reads the header of a PPMd block from `in` (at a byte boundary: flags, memory size,
  // escape character when present) and starts the range decoder on the bytes after it. A
  // block that does not reset the model goes on with the one there is.
  Start Init(BitInput& in, int& escChar);
  // The next byte, or -1 when the data cannot be decoded (the model is then unusable until
  // a block resets it).
  int DecodeChar();
  // Drops the model (a new, non-solid entry): the next block has to start a new one.
  void Forget() { valid_ = false; }

 private:
  struct StateValue {
    std::uint8_t symbol = 0;
    std::uint8_t freq = 0;
    std::uint32_t successor = 0;
  };
  struct See2 {
    std::uint16_t summ = 0;
    std::uint8_t shift = 0;
    std::uint8_t count = 0;
    void Init(unsigned initVal);
    unsigned Mean();
    void Update();
  };
  // The model's memory is mapped straight from the system, not taken from the heap: its
  // pages are zero and cost nothing until the model grows into them, and they go back to
  // the system as soon as it is dropped. (A heap allocation of this size may be carved from
  // memory the process used before, which calloc then has to clear page by page.)
  struct Unmapper {
    std::size_t size;  // of the mapping
    void operator()(std::uint8_t* p) const;
  };

  // Memory.
  bool StartAllocator(std::uint32_t megabytes);
  void InitAllocator();
  void InsertNode(std::uint32_t p, unsigned index);
  std::uint32_t RemoveNode(unsigned index);
  void SplitBlock(std::uint32_t p, unsigned oldIndex, unsigned newIndex);
  void GlueFreeBlocks();
  std::uint32_t AllocUnitsRare(unsigned index);
  std::uint32_t AllocUnits(unsigned units);
  std::uint32_t AllocContext();
  std::uint32_t ExpandUnits(std::uint32_t p, unsigned oldUnits);
  std::uint32_t ShrinkUnits(std::uint32_t p, unsigned oldUnits, unsigned newUnits);

  std::uint16_t U16(std::uint32_t at) const;
  std::uint32_t U32(std::uint32_t at) const;
  void SetU16(std::uint32_t at, std::uint16_t v);
  void SetU32(std::uint32_t at, std::uint32_t v);
  // Contexts: NumStats (2 bytes), SummFreq (2), Stats (4), Suffix (4); a context with one
  // symbol keeps its state in place of SummFreq and Stats.
  unsigned NumStats(std::uint32_t c) const { return U16(c); }
  unsigned SummFreq(std::uint32_t c) const { return U16(c + 2); }
  std::uint32_t Stats(std::uint32_t c) const { return U32(c + 4); }
  std::uint32_t Suffix(std::uint32_t c) const { return U32(c + 8); }
  void SetNumStats(std::uint32_t c, unsigned v) { SetU16(c, static_cast<std::uint16_t>(v)); }
  void SetSummFreq(std::uint32_t c, unsigned v) { SetU16(c + 2, static_cast<std::uint16_t>(v)); }
  void SetStats(std::uint32_t c, std::uint32_t v) { SetU32(c + 4, v); }
  void SetSuffix(std::uint32_t c, std::uint32_t v) { SetU32(c + 8, v); }
  static std::uint32_t OneState(std::uint32_t c) { return c + 2; }
  // States: Symbol (1 byte), Freq (1), Successor (4).
  std::uint8_t& Sym(std::uint32_t s) { return mem_.get()[s]; }
  std::uint8_t& Freq(std::uint32_t s) { return mem_.get()[s + 1]; }
  std::uint32_t Successor(std::uint32_t s) const { return U32(s + 2); }
  void SetSuccessor(std::uint32_t s, std::uint32_t v) { SetU32(s + 2, v); }
  StateValue Load(std::uint32_t s) const;
  void Store(std::uint32_t s, const StateValue& v);
  void SwapStates(std::uint32_t a, std::uint32_t b);

  // Model.
  bool RestartModel();
  bool StartModel(int maxOrder);
  std::uint32_t CreateSuccessors(bool skip, std::uint32_t p1);
  bool UpdateModel();
  void Rescale(std::uint32_t context);
  bool DecodeBinSymbol();
  bool DecodeSymbol1();
  bool DecodeSymbol2();
  void Update1(std::uint32_t p);
  void Update2(std::uint32_t p);
  void ClearMask();
  bool ValidContext(std::uint32_t c) const { return c > text_ && c < heapEnd_; }

  // Range decoder.
  void CoderInit();
  bool CurrentCount(std::uint32_t& count);
  std::uint32_t CurrentShiftCount(unsigned shift);
  void CoderDecode();
  void Normalize();

  BitInput* in_ = nullptr;
  std::unique_ptr<std::uint8_t, Unmapper> mem_;
  std::uint32_t size_ = 0;  // bytes the allocator manages
  std::uint32_t heapEnd_ = 0;
  std::uint32_t text_ = 0;
  std::uint32_t unitsStart_ = 0;
  std::uint32_t loUnit_ = 0;
  std::uint32_t hiUnit_ = 0;
  unsigned glueCount_ = 0;
  std::array<std::uint32_t, 38> freeList_{};
  std::array<std::uint8_t, 38> indexToUnits_{};
  std::array<std::uint8_t, 128> unitsToIndex_{};

  bool valid_ = false;
  std::uint32_t minContext_ = 0;
  std::uint32_t maxContext_ = 0;
  std::uint32_t foundState_ = 0;
  unsigned numMasked_ = 0;
  unsigned initEsc_ = 0;
  int orderFall_ = 0;
  int maxOrder_ = 0;
  int runLength_ = 0;
  int initRL_ = 0;
  std::uint8_t escCount_ = 0;  // wraps as the packer's does: 0 clears the masks
  unsigned prevSuccess_ = 0;
  unsigned hiBitsFlag_ = 0;
  std::array<std::uint8_t, 256> charMask_{};
  std::array<std::uint8_t, 256> ns2Index_{};
  std::array<std::uint8_t, 256> ns2BinIndex_{};
  std::array<std::uint8_t, 256> hb2Flag_{};
  std::array<std::array<std::uint16_t, 64>, 128> binSumm_{};
  std::array<std::array<See2, 16>, 25> see2_{};
  See2 dummySee2_;

  std::uint32_t low_ = 0;
  std::uint32_t code_ = 0;
  std::uint32_t range_ = 0;
  std::uint32_t lowCount_ = 0;
  std::uint32_t highCount_ = 0;
  std::uint32_t scale_ = 0;
  bool coderBroken_ = false;
};

}  // namespace ps::host::rar
