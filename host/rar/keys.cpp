#include "host/rar/keys.h"

#include <algorithm>

#ifdef POINTSMITH_FUZZING
#include <nettle/sha2.h>
#endif

namespace ps::host::rar {

KeyCache::~KeyCache() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void KeyCache::SetPassword(std::string utf8Password) {
  std::lock_guard lock(mutex_);
  password_ = std::move(utf8Password);
  hasPassword_ = true;
}

std::string KeyCache::Id(const std::string& password, const KeyRequest& request) {
  std::string id(1, request.rar5 ? '5' : '4');
  id += std::to_string(request.log2Count);
  id += ':';
  id.append(reinterpret_cast<const char*>(request.salt.data()), request.salt.size());
  id += ':';
  id += password;
  return id;
}

#ifdef POINTSMITH_FUZZING
// The product derives every archive's keys afresh and never builds this part: it needs the
// coverage instrumentation of the libFuzzer builds.
#if !defined(__has_feature)
#error "POINTSMITH_FUZZING is for the libFuzzer builds only"
#elif !__has_feature(coverage_sanitizer)
#error "POINTSMITH_FUZZING is for the libFuzzer builds only"
#endif

namespace {
struct FuzzingKeys {
  std::mutex mutex;
  std::map<std::string, std::pair<Rar29Key, Rar5Keys>> keys;  // derived in earnest
  bool (*inEarnest)(const KeyRequest&) = nullptr;
};
FuzzingKeys& Fuzzing() {
  static FuzzingKeys fuzzing;
  return fuzzing;
}

// Stand-in keys: SHA-256 of what the key is derived from, chained for the further values.
void QuickKeys(const std::string& id, Rar29Key& rar29, Rar5Keys& rar5) {
  Bytes32 digest{};
  sha256_ctx sha;
  sha256_init(&sha);
  sha256_update(&sha, id.size(), reinterpret_cast<const std::uint8_t*>(id.data()));
  sha256_digest(&sha, digest.size(), digest.data());
  std::copy_n(digest.begin(), rar29.key.size(), rar29.key.begin());
  std::copy_n(digest.begin() + 16, rar29.iv.size(), rar29.iv.begin());
  rar5.key = digest;
  sha256_update(&sha, digest.size(), digest.data());
  sha256_digest(&sha, rar5.hashKey.size(), rar5.hashKey.data());
  std::copy_n(rar5.hashKey.begin(), rar5.check.size(), rar5.check.begin());
}
}  // namespace

void SetFuzzingKeyPolicy(bool (*inEarnest)(const KeyRequest& request)) {
  std::lock_guard lock(Fuzzing().mutex);
  Fuzzing().inEarnest = inEarnest;
}
#endif

void KeyCache::Derive(Slot& slot) {
#ifdef POINTSMITH_FUZZING
  const std::string id = Id(slot.password, slot.request);
  {
    std::lock_guard lock(Fuzzing().mutex);
    // The policy hears of every key, remembered or not.
    if (Fuzzing().inEarnest != nullptr && !Fuzzing().inEarnest(slot.request)) {
      QuickKeys(id, slot.rar29, slot.rar5);
      return;
    }
    if (const auto known = Fuzzing().keys.find(id); known != Fuzzing().keys.end()) {
      slot.rar29 = known->second.first;
      slot.rar5 = known->second.second;
      return;
    }
  }
#endif
  if (slot.request.rar5) {
    slot.rar5 = DeriveRar5Keys(slot.password, slot.request.salt.data(), slot.request.log2Count);
  } else {
    slot.rar29 =
        DeriveRar29Key(slot.password, slot.request.salt.empty() ? nullptr : slot.request.salt.data());
  }
#ifdef POINTSMITH_FUZZING
  std::lock_guard lock(Fuzzing().mutex);
  Fuzzing().keys.emplace(id, std::make_pair(slot.rar29, slot.rar5));
#endif
}

void KeyCache::DeriveUnlocked(std::unique_lock<std::mutex>& lock, Slot& slot) {
  slot.state = Slot::State::Running;
  lock.unlock();
  Derive(slot);  // map nodes stay where they are; nobody else touches a running slot
  lock.lock();
  slot.state = Slot::State::Done;
  changed_.notify_all();
}

KeyCache::Slot& KeyCache::Get(const KeyRequest& request) {
  std::unique_lock lock(mutex_);
  const std::string id = Id(password_, request);
  auto [it, added] = slots_.try_emplace(id);
  Slot& slot = it->second;
  if (added) {
    slot.request = request;
    slot.password = password_;
  } else if (slot.state == Slot::State::Queued) {
    queue_.erase(std::remove(queue_.begin(), queue_.end(), id), queue_.end());
  }
  if (added || slot.state == Slot::State::Queued) {
    // Not started by anyone yet: derive it here rather than wait for a free worker.
    DeriveUnlocked(lock, slot);
    return slot;
  }
  // A worker derives it: rather than wait idle, derive the keys queued after it meanwhile.
  while (slot.state != Slot::State::Done) {
    if (queue_.empty()) {
      changed_.wait(lock, [&slot, this] { return slot.state == Slot::State::Done || !queue_.empty(); });
      continue;
    }
    Slot& other = slots_.at(queue_.front());
    queue_.pop_front();
    DeriveUnlocked(lock, other);
  }
  return slot;
}

Rar29Key KeyCache::Rar29(const std::uint8_t* salt8) {
  KeyRequest r;
  if (salt8 != nullptr) r.salt.assign(salt8, salt8 + kRar29SaltSize);
  return Get(r).rar29;
}

Rar5Keys KeyCache::Rar5(const std::uint8_t* salt16, unsigned log2Count) {
  KeyRequest r;
  r.rar5 = true;
  r.salt.assign(salt16, salt16 + kRar5SaltSize);
  r.log2Count = log2Count;
  return Get(r).rar5;
}

void KeyCache::Prefetch(const std::vector<KeyRequest>& requests) {
  {
    std::lock_guard lock(mutex_);
    if (!hasPassword_) return;
    for (const KeyRequest& request : requests) {
      const std::string id = Id(password_, request);
      auto [it, added] = slots_.try_emplace(id);
      if (!added) continue;
      it->second.request = request;
      it->second.password = password_;
      queue_.push_back(id);
    }
    if (queue_.empty() || !workers_.empty()) {
      changed_.notify_all();
      return;
    }
#ifdef POINTSMITH_FUZZING
    // The queued keys are derived on the caller's thread as they are needed: a worker
    // thread started and joined for every input would cost more than the keys.
    return;
#endif
    const unsigned cores = std::max(2U, std::thread::hardware_concurrency());
    for (unsigned i = 0; i + 1 < cores; ++i) workers_.emplace_back([this] { Work(); });
  }
  changed_.notify_all();
}

void KeyCache::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Slot& slot = slots_.at(queue_.front());
    queue_.pop_front();
    DeriveUnlocked(lock, slot);
  }
}

}  // namespace ps::host::rar
