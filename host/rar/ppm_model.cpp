#include "host/rar/ppm_model.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace ps::host::rar {
namespace {

constexpr std::uint32_t kUnit = 12;
constexpr unsigned kIndexes = 38;
constexpr std::uint32_t kHeapStart = 2 * kUnit;  // offset 0 is "none", the unit after it heads a list
constexpr std::uint32_t kGlueHead = kUnit;
constexpr unsigned kMaxOrder = 64;
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kTotBits = 14;
constexpr unsigned kInterval = 1U << 7;
constexpr unsigned kBinScale = 1U << kTotBits;
constexpr unsigned kMaxFreq = 124;
constexpr std::uint32_t kTop = 1U << 24;
constexpr std::uint32_t kBot = 1U << 15;
constexpr std::uint32_t kStateSize = 6;

constexpr std::uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
constexpr std::uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

}  // namespace

void PpmModel::See2::Init(unsigned initVal) {
  shift = kPeriodBits - 4;
  summ = static_cast<std::uint16_t>(initVal << shift);
  count = 4;
}

unsigned PpmModel::See2::Mean() {
  const unsigned r = summ >> shift;
  summ = static_cast<std::uint16_t>(summ - r);
  return r + (r == 0);
}

void PpmModel::See2::Update() {
  if (shift < kPeriodBits && --count == 0) {
    summ = static_cast<std::uint16_t>(summ * 2);
    count = static_cast<std::uint8_t>(3 << shift++);
  }
}

// ---- memory ----

std::uint16_t PpmModel::U16(std::uint32_t at) const {
  std::uint16_t v;
  std::memcpy(&v, mem_.get() + at, 2);
  return v;
}
std::uint32_t PpmModel::U32(std::uint32_t at) const {
  std::uint32_t v;
  std::memcpy(&v, mem_.get() + at, 4);
  return v;
}
void PpmModel::SetU16(std::uint32_t at, std::uint16_t v) { std::memcpy(mem_.get() + at, &v, 2); }
void PpmModel::SetU32(std::uint32_t at, std::uint32_t v) { std::memcpy(mem_.get() + at, &v, 4); }

PpmModel::StateValue PpmModel::Load(std::uint32_t s) const {
  return {mem_.get()[s], mem_.get()[s + 1], U32(s + 2)};
}
void PpmModel::Store(std::uint32_t s, const StateValue& v) {
  mem_.get()[s] = v.symbol;
  mem_.get()[s + 1] = v.freq;
  SetU32(s + 2, v.successor);
}
void PpmModel::SwapStates(std::uint32_t a, std::uint32_t b) {
  std::uint8_t t[kStateSize];
  std::memcpy(t, mem_.get() + a, kStateSize);
  std::memcpy(mem_.get() + a, mem_.get() + b, kStateSize);
  std::memcpy(mem_.get() + b, t, kStateSize);
}

void PpmModel::Unmapper::operator()(std::uint8_t* p) const { ::munmap(p, size); }

bool PpmModel::StartAllocator(std::uint32_t megabytes) {
  const std::uint32_t size = megabytes << 20;
  if (mem_ && size_ == size) return true;
  mem_.reset();
  size_ = 0;
  // One page more that cannot be touched: a fault of ours that reads or writes past the
  // model stops there instead of reaching other memory.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t usable = (std::size_t{kHeapStart} + size + kUnit + page - 1) / page * page;
  void* p = ::mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  mem_ = std::unique_ptr<std::uint8_t, Unmapper>(static_cast<std::uint8_t*>(p), Unmapper{usable + page});
  if (::mprotect(mem_.get() + usable, page, PROT_NONE) != 0) return false;
  size_ = size;
  heapEnd_ = kHeapStart + size;
  unsigned i = 0;
  unsigned k = 1;
  for (; i < 4; ++i, k += 1) indexToUnits_[i] = static_cast<std::uint8_t>(k);
  for (++k; i < 8; ++i, k += 2) indexToUnits_[i] = static_cast<std::uint8_t>(k);
  for (++k; i < 12; ++i, k += 3) indexToUnits_[i] = static_cast<std::uint8_t>(k);
  for (++k; i < kIndexes; ++i, k += 4) indexToUnits_[i] = static_cast<std::uint8_t>(k);
  for (i = 0, k = 0; k < 128; ++k) {
    i += indexToUnits_[i] < k + 1;
    unitsToIndex_[k] = static_cast<std::uint8_t>(i);
  }
  return true;
}

void PpmModel::InitAllocator() {
  freeList_.fill(0);
  text_ = kHeapStart;
  const std::uint32_t size2 = kUnit * (size_ / 8 / kUnit * 7);
  const std::uint32_t size1 = size_ - size2;
  unitsStart_ = loUnit_ = kHeapStart + size1;
  hiUnit_ = loUnit_ + size2;
  glueCount_ = 0;
}

void PpmModel::InsertNode(std::uint32_t p, unsigned index) {
  SetU32(p, freeList_[index]);
  freeList_[index] = p;
}

std::uint32_t PpmModel::RemoveNode(unsigned index) {
  const std::uint32_t p = freeList_[index];
  freeList_[index] = U32(p);
  return p;
}

void PpmModel::SplitBlock(std::uint32_t p, unsigned oldIndex, unsigned newIndex) {
  unsigned diff = indexToUnits_[oldIndex] - indexToUnits_[newIndex];
  p += indexToUnits_[newIndex] * kUnit;
  unsigned i = unitsToIndex_[diff - 1];
  if (indexToUnits_[i] != diff) {
    InsertNode(p, --i);
    p += indexToUnits_[i] * kUnit;
    diff -= indexToUnits_[i];
  }
  InsertNode(p, unitsToIndex_[diff - 1]);
}

// Merges neighbouring free blocks into larger ones. A free block while this runs: Stamp
// 0xFFFF (2 bytes), units (2), next and previous block of a list headed at kGlueHead.
void PpmModel::GlueFreeBlocks() {
  auto stamp = [this](std::uint32_t p) { return U16(p); };
  auto nu = [this](std::uint32_t p) -> unsigned { return U16(p + 2); };
  auto next = [this](std::uint32_t p) { return U32(p + 4); };
  auto prev = [this](std::uint32_t p) { return U32(p + 8); };
  auto setNext = [this](std::uint32_t p, std::uint32_t v) { SetU32(p + 4, v); };
  auto setPrev = [this](std::uint32_t p, std::uint32_t v) { SetU32(p + 8, v); };
  auto remove = [&](std::uint32_t p) {
    setNext(prev(p), next(p));
    setPrev(next(p), prev(p));
  };
  if (loUnit_ != hiUnit_) mem_.get()[loUnit_] = 0;
  setNext(kGlueHead, kGlueHead);
  setPrev(kGlueHead, kGlueHead);
  for (unsigned i = 0; i < kIndexes; ++i) {
    while (freeList_[i] != 0) {
      const std::uint32_t p = RemoveNode(i);
      setPrev(p, kGlueHead);
      setNext(p, next(kGlueHead));
      setPrev(next(kGlueHead), p);
      setNext(kGlueHead, p);
      SetU16(p, 0xFFFF);
      SetU16(p + 2, indexToUnits_[i]);
    }
  }
  for (std::uint32_t p = next(kGlueHead); p != kGlueHead; p = next(p)) {
    for (;;) {
      const std::uint32_t p1 = p + nu(p) * kUnit;
      if (p1 > heapEnd_ || stamp(p1) != 0xFFFF || nu(p) + nu(p1) >= 0x10000) break;
      remove(p1);
      SetU16(p + 2, static_cast<std::uint16_t>(nu(p) + nu(p1)));
    }
  }
  for (std::uint32_t p; (p = next(kGlueHead)) != kGlueHead;) {
    remove(p);
    unsigned sz = nu(p);
    for (; sz > 128; sz -= 128, p += 128 * kUnit) InsertNode(p, kIndexes - 1);
    unsigned i = unitsToIndex_[sz - 1];
    if (indexToUnits_[i] != sz) {
      const unsigned k = sz - indexToUnits_[--i];
      InsertNode(p + (sz - k) * kUnit, k - 1);
    }
    InsertNode(p, i);
  }
}

std::uint32_t PpmModel::AllocUnitsRare(unsigned index) {
  if (glueCount_ == 0) {
    glueCount_ = 255;
    GlueFreeBlocks();
    if (freeList_[index] != 0) return RemoveNode(index);
  }
  unsigned i = index;
  do {
    if (++i == kIndexes) {
      --glueCount_;
      const std::uint32_t bytes = indexToUnits_[index] * kUnit;
      if (unitsStart_ - text_ > bytes) {
        unitsStart_ -= bytes;
        return unitsStart_;
      }
      return 0;
    }
  } while (freeList_[i] == 0);
  const std::uint32_t p = RemoveNode(i);
  SplitBlock(p, i, index);
  return p;
}

std::uint32_t PpmModel::AllocUnits(unsigned units) {
  const unsigned index = unitsToIndex_[units - 1];
  if (freeList_[index] != 0) return RemoveNode(index);
  const std::uint32_t p = loUnit_;
  const std::uint32_t bytes = indexToUnits_[index] * kUnit;
  if (hiUnit_ - loUnit_ >= bytes) {
    loUnit_ += bytes;
    return p;
  }
  return AllocUnitsRare(index);
}

std::uint32_t PpmModel::AllocContext() {
  if (hiUnit_ != loUnit_) return hiUnit_ -= kUnit;
  if (freeList_[0] != 0) return RemoveNode(0);
  return AllocUnitsRare(0);
}

std::uint32_t PpmModel::ExpandUnits(std::uint32_t old, unsigned oldUnits) {
  const unsigned i0 = unitsToIndex_[oldUnits - 1];
  const unsigned i1 = unitsToIndex_[oldUnits];
  if (i0 == i1) return old;
  const std::uint32_t p = AllocUnits(oldUnits + 1);
  if (p != 0) {
    std::memmove(mem_.get() + p, mem_.get() + old, oldUnits * kUnit);
    InsertNode(old, i0);
  }
  return p;
}

std::uint32_t PpmModel::ShrinkUnits(std::uint32_t old, unsigned oldUnits, unsigned newUnits) {
  const unsigned i0 = unitsToIndex_[oldUnits - 1];
  const unsigned i1 = unitsToIndex_[newUnits - 1];
  if (i0 == i1) return old;
  if (freeList_[i1] != 0) {
    const std::uint32_t p = RemoveNode(i1);
    std::memmove(mem_.get() + p, mem_.get() + old, newUnits * kUnit);
    InsertNode(old, i0);
    return p;
  }
  SplitBlock(old, i0, i1);
  return old;
}

// ---- model ----

bool PpmModel::RestartModel() {
  charMask_.fill(0);
  InitAllocator();
  initRL_ = -(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
  minContext_ = maxContext_ = AllocContext();
  if (minContext_ == 0) return false;
  SetSuffix(minContext_, 0);
  orderFall_ = maxOrder_;
  SetNumStats(minContext_, 256);
  SetSummFreq(minContext_, 257);
  foundState_ = AllocUnits(256 / 2);
  if (foundState_ == 0) return false;
  SetStats(minContext_, foundState_);
  runLength_ = initRL_;
  prevSuccess_ = 0;
  for (unsigned i = 0; i < 256; ++i)
    Store(foundState_ + i * kStateSize, {static_cast<std::uint8_t>(i), 1, 0});
  for (unsigned i = 0; i < 128; ++i) {
    for (unsigned k = 0; k < 8; ++k) {
      for (unsigned m = 0; m < 64; m += 8) {
        binSumm_[i][k + m] = static_cast<std::uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
      }
    }
  }
  for (unsigned i = 0; i < 25; ++i) {
    for (auto& s : see2_[i]) s.Init(5 * i + 10);
  }
  return true;
}

bool PpmModel::StartModel(int maxOrder) {
  escCount_ = 1;
  maxOrder_ = maxOrder;
  if (!RestartModel()) return false;
  ns2BinIndex_[0] = 2 * 0;
  ns2BinIndex_[1] = 2 * 1;
  std::memset(ns2BinIndex_.data() + 2, 2 * 2, 9);
  std::memset(ns2BinIndex_.data() + 11, 2 * 3, 256 - 11);
  unsigned i = 0;
  for (; i < 3; ++i) ns2Index_[i] = static_cast<std::uint8_t>(i);
  for (unsigned m = i, k = 1, step = 1; i < 256; ++i) {
    ns2Index_[i] = static_cast<std::uint8_t>(m);
    if (--k == 0) {
      k = ++step;
      ++m;
    }
  }
  std::memset(hb2Flag_.data(), 0, 0x40);
  std::memset(hb2Flag_.data() + 0x40, 0x08, 0x100 - 0x40);
  dummySee2_.shift = kPeriodBits;
  dummySee2_.summ = 0;
  dummySee2_.count = 64;
  return true;
}

void PpmModel::Rescale(std::uint32_t context) {
  const unsigned oldNs = NumStats(context);
  if (oldNs < 2) return;
  int i = static_cast<int>(oldNs) - 1;
  const std::uint32_t stats = Stats(context);
  std::uint32_t p = foundState_;
  for (; p != stats; p -= kStateSize) SwapStates(p, p - kStateSize);
  Freq(stats) = static_cast<std::uint8_t>(Freq(stats) + 4);
  unsigned summ = SummFreq(context) + 4;
  int escFreq = static_cast<int>(summ) - Freq(p);
  const int adder = orderFall_ != 0;
  Freq(p) = static_cast<std::uint8_t>((Freq(p) + adder) >> 1);
  summ = Freq(p);
  do {
    p += kStateSize;
    escFreq -= Freq(p);
    Freq(p) = static_cast<std::uint8_t>((Freq(p) + adder) >> 1);
    summ += Freq(p);
    if (Freq(p) > Freq(p - kStateSize)) {
      const StateValue tmp = Load(p);
      std::uint32_t p1 = p;
      do {
        std::memcpy(mem_.get() + p1, mem_.get() + p1 - kStateSize, kStateSize);
        p1 -= kStateSize;
      } while (p1 != stats && tmp.freq > Freq(p1 - kStateSize));
      Store(p1, tmp);
    }
  } while (--i != 0);
  if (Freq(p) == 0) {
    do {
      ++i;
      p -= kStateSize;
    } while (Freq(p) == 0);
    escFreq += i;
    const unsigned ns = oldNs - static_cast<unsigned>(i);
    SetNumStats(context, ns);
    if (ns == 1) {
      StateValue tmp = Load(stats);
      do {
        tmp.freq = static_cast<std::uint8_t>(tmp.freq - (tmp.freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      InsertNode(stats, unitsToIndex_[((oldNs + 1) >> 1) - 1]);
      foundState_ = OneState(context);
      Store(foundState_, tmp);
      return;
    }
  }
  escFreq -= escFreq >> 1;
  SetSummFreq(context, summ + static_cast<unsigned>(escFreq));
  const unsigned n0 = (oldNs + 1) >> 1;
  const unsigned n1 = (NumStats(context) + 1) >> 1;
  if (n0 != n1) SetStats(context, ShrinkUnits(stats, n0, n1));
  foundState_ = Stats(context);
}

std::uint32_t PpmModel::CreateSuccessors(bool skip, std::uint32_t p1) {
  std::uint32_t pc = minContext_;
  const std::uint32_t upBranch = Successor(foundState_);
  std::array<std::uint32_t, kMaxOrder> ps;
  unsigned n = 0;
  const std::uint8_t symbol = Sym(foundState_);
  std::uint32_t p = 0;
  bool loop = true;
  if (!skip) {
    ps[n++] = foundState_;
    if (Suffix(pc) == 0) loop = false;
  }
  bool entry = false;
  if (loop && p1 != 0) {
    p = p1;
    pc = Suffix(pc);
    entry = true;
  }
  while (loop) {
    if (!entry) {
      pc = Suffix(pc);
      if (pc == 0) return 0;
      if (NumStats(pc) != 1) {
        p = Stats(pc);
        const std::uint32_t end = p + NumStats(pc) * kStateSize;
        while (Sym(p) != symbol) {
          p += kStateSize;
          if (p >= end) return 0;
        }
      } else {
        p = OneState(pc);
      }
    }
    entry = false;
    if (Successor(p) != upBranch) {
      pc = Successor(p);
      break;
    }
    if (n >= ps.size()) return 0;
    ps[n++] = p;
    if (Suffix(pc) == 0) break;
  }
  if (n == 0) return pc;
  if (upBranch <= kHeapStart || upBranch >= heapEnd_) return 0;
  StateValue up;
  up.symbol = mem_.get()[upBranch];
  up.successor = upBranch + 1;
  if (NumStats(pc) != 1) {
    if (pc <= text_) return 0;
    p = Stats(pc);
    const std::uint32_t end = p + NumStats(pc) * kStateSize;
    while (Sym(p) != up.symbol) {
      p += kStateSize;
      if (p >= end) return 0;
    }
    const unsigned cf = Freq(p) - 1U;
    const unsigned s0 = SummFreq(pc) - NumStats(pc) - cf;
    up.freq = static_cast<std::uint8_t>(
        1 + ((2 * cf <= s0) ? (5 * cf > s0) : (s0 == 0 ? 0 : (2 * cf + 3 * s0 - 1) / (2 * s0))));
  } else {
    up.freq = Freq(OneState(pc));
  }
  do {
    const std::uint32_t child = AllocContext();
    if (child == 0) return 0;
    SetNumStats(child, 1);
    Store(OneState(child), up);
    SetSuffix(child, pc);
    SetSuccessor(ps[--n], child);
    pc = child;
  } while (n != 0);
  return pc;
}

// Returns false when the model had to restart (out of memory).
bool PpmModel::UpdateModel() {
  const StateValue fs = Load(foundState_);
  std::uint32_t p = 0;
  auto restart = [this] {
    if (!RestartModel()) {
      valid_ = false;
      return false;
    }
    escCount_ = 0;
    return true;
  };
  std::uint32_t pc = Suffix(minContext_);
  if (fs.freq < kMaxFreq / 4 && pc != 0) {
    if (NumStats(pc) != 1) {
      p = Stats(pc);
      if (Sym(p) != fs.symbol) {
        const std::uint32_t end = p + NumStats(pc) * kStateSize;
        do {
          p += kStateSize;
          if (p >= end) return restart();
        } while (Sym(p) != fs.symbol);
        if (Freq(p) >= Freq(p - kStateSize)) {
          SwapStates(p, p - kStateSize);
          p -= kStateSize;
        }
      }
      if (Freq(p) < kMaxFreq - 9) {
        Freq(p) = static_cast<std::uint8_t>(Freq(p) + 2);
        SetSummFreq(pc, SummFreq(pc) + 2);
      }
    } else {
      p = OneState(pc);
      Freq(p) = static_cast<std::uint8_t>(Freq(p) + (Freq(p) < 32));
    }
  }
  if (orderFall_ == 0) {
    minContext_ = maxContext_ = CreateSuccessors(true, p);
    SetSuccessor(foundState_, minContext_);
    if (minContext_ == 0) return restart();
    return true;
  }
  mem_.get()[text_++] = fs.symbol;
  std::uint32_t successor = text_;
  if (text_ >= unitsStart_) return restart();
  std::uint32_t fsSuccessor = fs.successor;
  if (fsSuccessor != 0) {
    if (fsSuccessor <= text_) {
      fsSuccessor = CreateSuccessors(false, p);
      if (fsSuccessor == 0) return restart();
    }
    if (--orderFall_ == 0) {
      successor = fsSuccessor;
      text_ -= (maxContext_ != minContext_);
    }
  } else {
    SetSuccessor(foundState_, successor);
    fsSuccessor = minContext_;
  }
  const unsigned ns = NumStats(minContext_);
  const unsigned s0 = SummFreq(minContext_) - ns - (fs.freq - 1U);
  for (pc = maxContext_; pc != minContext_; pc = Suffix(pc)) {
    if (!ValidContext(pc)) return restart();
    unsigned ns1 = NumStats(pc);
    if (ns1 != 1) {
      if ((ns1 & 1) == 0) {
        const std::uint32_t stats = ExpandUnits(Stats(pc), ns1 >> 1);
        if (stats == 0) return restart();
        SetStats(pc, stats);
      }
      SetSummFreq(pc, SummFreq(pc) + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (SummFreq(pc) <= 8 * ns1)));
    } else {
      p = AllocUnits(1);
      if (p == 0) return restart();
      StateValue one = Load(OneState(pc));
      if (one.freq < kMaxFreq / 4 - 1) {
        one.freq = static_cast<std::uint8_t>(one.freq * 2);
      } else {
        one.freq = kMaxFreq - 4;
      }
      Store(p, one);
      SetStats(pc, p);
      SetSummFreq(pc, one.freq + initEsc_ + (ns > 3));
    }
    unsigned cf = 2 * fs.freq * (SummFreq(pc) + 6);
    const unsigned sf = s0 + SummFreq(pc);
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      SetSummFreq(pc, SummFreq(pc) + 3);
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      SetSummFreq(pc, SummFreq(pc) + cf);
    }
    p = Stats(pc) + ns1 * kStateSize;
    Store(p, {fs.symbol, static_cast<std::uint8_t>(cf), successor});
    SetNumStats(pc, ++ns1);
  }
  maxContext_ = minContext_ = fsSuccessor;
  return true;
}

bool PpmModel::DecodeBinSymbol() {
  const std::uint32_t rs = OneState(minContext_);
  const std::uint32_t suffix = Suffix(minContext_);
  if (foundState_ == 0 || !ValidContext(suffix)) return false;
  hiBitsFlag_ = hb2Flag_[Sym(foundState_)];
  const unsigned freq = Freq(rs) == 0 ? 1 : Freq(rs) > 128 ? 128 : Freq(rs);
  const unsigned ns = NumStats(suffix);
  std::uint16_t& bs = binSumm_[freq - 1][prevSuccess_ + ns2BinIndex_[(ns - 1) & 0xff] + hiBitsFlag_ +
                                         2 * hb2Flag_[Sym(rs)] + ((runLength_ >> 26) & 0x20)];
  const auto mean = [](unsigned summ) { return (summ + (1U << (kPeriodBits - 2))) >> kPeriodBits; };
  if (CurrentShiftCount(kTotBits) < bs) {
    foundState_ = rs;
    Freq(rs) = static_cast<std::uint8_t>(Freq(rs) + (Freq(rs) < 128));
    lowCount_ = 0;
    highCount_ = bs;
    bs = static_cast<std::uint16_t>(bs + kInterval - mean(bs));
    prevSuccess_ = 1;
    ++runLength_;
  } else {
    lowCount_ = bs;
    bs = static_cast<std::uint16_t>(bs - mean(bs));
    highCount_ = kBinScale;
    initEsc_ = kExpEscape[bs >> 10];
    numMasked_ = 1;
    charMask_[Sym(rs)] = static_cast<std::uint8_t>(escCount_);
    prevSuccess_ = 0;
    foundState_ = 0;
  }
  return true;
}

void PpmModel::Update1(std::uint32_t p) {
  foundState_ = p;
  Freq(p) = static_cast<std::uint8_t>(Freq(p) + 4);
  SetSummFreq(minContext_, SummFreq(minContext_) + 4);
  if (Freq(p) > Freq(p - kStateSize)) {
    SwapStates(p, p - kStateSize);
    foundState_ = p -= kStateSize;
    if (Freq(p) > kMaxFreq) Rescale(minContext_);
  }
}

bool PpmModel::DecodeSymbol1() {
  scale_ = SummFreq(minContext_);
  std::uint32_t p = Stats(minContext_);
  std::uint32_t count;
  if (!CurrentCount(count) || count >= scale_) return false;
  unsigned hiCnt = Freq(p);
  if (count < hiCnt) {
    highCount_ = hiCnt;
    prevSuccess_ = 2 * hiCnt > scale_;
    runLength_ += static_cast<int>(prevSuccess_);
    foundState_ = p;
    hiCnt += 4;
    Freq(p) = static_cast<std::uint8_t>(hiCnt);
    SetSummFreq(minContext_, SummFreq(minContext_) + 4);
    if (hiCnt > kMaxFreq) Rescale(minContext_);
    lowCount_ = 0;
    return true;
  }
  if (foundState_ == 0) return false;
  prevSuccess_ = 0;
  unsigned i = NumStats(minContext_) - 1;
  for (;;) {
    p += kStateSize;
    hiCnt += Freq(p);
    if (hiCnt > count) break;
    if (--i == 0) {
      hiBitsFlag_ = hb2Flag_[Sym(foundState_)];
      lowCount_ = hiCnt;
      charMask_[Sym(p)] = static_cast<std::uint8_t>(escCount_);
      numMasked_ = NumStats(minContext_);
      i = numMasked_ - 1;
      foundState_ = 0;
      do {
        p -= kStateSize;
        charMask_[Sym(p)] = static_cast<std::uint8_t>(escCount_);
      } while (--i != 0);
      highCount_ = scale_;
      return true;
    }
  }
  highCount_ = hiCnt;
  lowCount_ = hiCnt - Freq(p);
  Update1(p);
  return true;
}

void PpmModel::Update2(std::uint32_t p) {
  foundState_ = p;
  Freq(p) = static_cast<std::uint8_t>(Freq(p) + 4);
  SetSummFreq(minContext_, SummFreq(minContext_) + 4);
  if (Freq(p) > kMaxFreq) Rescale(minContext_);
  ++escCount_;
  runLength_ = initRL_;
}

bool PpmModel::DecodeSymbol2() {
  const unsigned numStats = NumStats(minContext_);
  if (numMasked_ >= numStats) return false;
  unsigned diff = numStats - numMasked_;
  See2* see;
  if (numStats != 256) {
    const std::uint32_t suffix = Suffix(minContext_);
    if (!ValidContext(suffix)) return false;
    see = &see2_[ns2Index_[diff - 1]]
                [(static_cast<int>(diff) < static_cast<int>(NumStats(suffix)) - static_cast<int>(numStats)) +
                 2 * (SummFreq(minContext_) < 11 * numStats) + 4 * (numMasked_ > diff) + hiBitsFlag_];
    scale_ = see->Mean();
  } else {
    see = &dummySee2_;
    scale_ = 1;
  }
  std::array<std::uint32_t, 256> ps;
  unsigned n = 0;
  std::uint32_t p = Stats(minContext_);
  const std::uint32_t end = p + numStats * kStateSize;
  unsigned hiCnt = 0;
  for (unsigned i = diff; i != 0; --i) {
    while (charMask_[Sym(p)] == escCount_) {
      p += kStateSize;
      if (p >= end) return false;
    }
    hiCnt += Freq(p);
    ps[n++] = p;
    p += kStateSize;
    if (i > 1 && p >= end) return false;
  }
  scale_ += hiCnt;
  std::uint32_t count;
  if (!CurrentCount(count) || count >= scale_) return false;
  if (count < hiCnt) {
    unsigned k = 0;
    hiCnt = 0;
    for (;;) {
      p = ps[k];
      hiCnt += Freq(p);
      if (hiCnt > count) break;
      if (++k >= n) return false;
    }
    highCount_ = hiCnt;
    lowCount_ = hiCnt - Freq(p);
    see->Update();
    Update2(p);
  } else {
    lowCount_ = hiCnt;
    highCount_ = scale_;
    for (unsigned k = 0; k < n; ++k) charMask_[Sym(ps[k])] = static_cast<std::uint8_t>(escCount_);
    see->summ = static_cast<std::uint16_t>(see->summ + scale_);
    numMasked_ = numStats;
  }
  return true;
}

void PpmModel::ClearMask() {
  escCount_ = 1;
  charMask_.fill(0);
}

// ---- range decoder (carry-less, as the packer's coder writes it) ----

void PpmModel::CoderInit() {
  low_ = code_ = 0;
  range_ = 0xFFFFFFFF;
  coderBroken_ = false;
  for (int i = 0; i < 4; ++i) code_ = code_ << 8 | in_->GetByte();
}

bool PpmModel::CurrentCount(std::uint32_t& count) {
  if (scale_ == 0) return false;
  range_ /= scale_;
  if (range_ == 0) return false;
  count = (code_ - low_) / range_;
  return true;
}

std::uint32_t PpmModel::CurrentShiftCount(unsigned shift) {
  range_ >>= shift;
  if (range_ == 0) {
    coderBroken_ = true;
    return 0xFFFFFFFF;
  }
  return (code_ - low_) / range_;
}

void PpmModel::CoderDecode() {
  low_ += range_ * lowCount_;
  range_ *= highCount_ - lowCount_;
}

void PpmModel::Normalize() {
  for (;;) {
    if ((low_ ^ (low_ + range_)) >= kTop) {
      if (range_ >= kBot) break;
      range_ = (0U - low_) & (kBot - 1);
    }
    if (range_ == 0) {
      coderBroken_ = true;
      return;
    }
    code_ = code_ << 8 | in_->GetByte();
    range_ <<= 8;
    low_ <<= 8;
  }
}

// ---- entry points ----

PpmModel::Start PpmModel::Init(BitInput& in, int& escChar) {
  in_ = &in;
  int maxOrder = in.GetByte();
  const bool reset = (maxOrder & 0x20) != 0;
  unsigned maxMb = 0;
  if (reset) {
    maxMb = in.GetByte();
  } else if (!valid_) {
    return Start::BadData;
  }
  if ((maxOrder & 0x40) != 0) escChar = in.GetByte();
  CoderInit();
  if (reset) {
    valid_ = false;
    maxOrder = (maxOrder & 0x1f) + 1;
    if (maxOrder > 16) maxOrder = 16 + (maxOrder - 16) * 3;
    if (maxOrder == 1) return Start::BadData;
    if (!StartAllocator(maxMb + 1)) return Start::NoMemory;
    if (!StartModel(maxOrder)) return Start::BadData;
    valid_ = true;
  }
  return Start::Ok;
}

int PpmModel::DecodeChar() {
  if (!valid_) return -1;
  auto fail = [this] {
    valid_ = false;
    return -1;
  };
  if (!ValidContext(minContext_)) return fail();
  if (NumStats(minContext_) != 1) {
    const std::uint32_t stats = Stats(minContext_);
    if (stats <= text_ || stats + NumStats(minContext_) * kStateSize > heapEnd_ ||
        NumStats(minContext_) > 256) {
      return fail();
    }
    if (!DecodeSymbol1()) return fail();
  } else if (!DecodeBinSymbol()) {
    return fail();
  }
  CoderDecode();
  while (foundState_ == 0) {
    Normalize();
    do {
      ++orderFall_;
      minContext_ = Suffix(minContext_);
      if (!ValidContext(minContext_)) return fail();
    } while (NumStats(minContext_) == numMasked_);
    const std::uint32_t stats = Stats(minContext_);
    if (stats <= text_ || stats + NumStats(minContext_) * kStateSize > heapEnd_ ||
        NumStats(minContext_) > 256) {
      return fail();
    }
    if (!DecodeSymbol2()) return fail();
    CoderDecode();
  }
  const int symbol = Sym(foundState_);
  if (orderFall_ == 0 && Successor(foundState_) > text_) {
    minContext_ = maxContext_ = Successor(foundState_);
  } else {
    if (!UpdateModel()) return fail();
    if (escCount_ == 0) ClearMask();
  }
  Normalize();
  if (coderBroken_) return fail();
  return symbol;
}

}  // namespace ps::host::rar
