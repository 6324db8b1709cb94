#pragma once
// The keys of one archive's encrypted entries and headers, derived once for each distinct
// password and salt. Deriving a key takes a fraction of a second by design, and packers
// give every entry its own salt: keys that will be needed later can be derived ahead on
// the other cores while the caller works on the current entry.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/rar/crypto.h"
#include "host/rar/headers.h"

namespace ps::host::rar {

// What a key is derived from.
struct KeyRequest {
  bool rar5 = false;
  std::vector<std::uint8_t> salt;  // RAR 1.5-4.x: 8 bytes or none; RAR 5: 16 bytes
  unsigned log2Count = 0;          // RAR 5 only
};

#ifdef POINTSMITH_FUZZING
// Fuzzing builds only (the libFuzzer targets, fuzz/CMakeLists.txt): keys are remembered
// across archives for the life of the process, and a key whose request `inEarnest` turns
// down is made from one hash of the password and the salt instead of the slow derivation.
// A fuzzed salt gives a wrong key either way, so the inputs reach the same code, without
// paying a fraction of a second each; the seeds' own salts keep their real keys, so their
// encrypted data still decrypts. The policy is asked for every key an archive needs, also
// for those derived before. Without a policy every key is derived in earnest.
// Prefetch starts no threads there: queued keys are derived when they are asked for.
void SetFuzzingKeyPolicy(bool (*inEarnest)(const KeyRequest& request));
#endif

class KeyCache final : public KeySource {
 public:
  KeyCache() = default;
  ~KeyCache() override;
  KeyCache(const KeyCache&) = delete;
  KeyCache& operator=(const KeyCache&) = delete;

  // The password as UTF-8; keys derived from an earlier one stay cached.
  void SetPassword(std::string utf8Password);
  bool HasPassword() const override { return hasPassword_; }
  const std::string& password() const { return password_; }

  Rar29Key Rar29(const std::uint8_t* salt8) override;
  Rar5Keys Rar5(const std::uint8_t* salt16, unsigned log2Count) override;

  // Starts deriving these keys with the current password on background threads (one
  // fewer than the machine's cores, at least one), in the order given. A caller waiting
  // for a key that a worker derives takes on the next queued keys meanwhile, so every core
  // is busy.
  void Prefetch(const std::vector<KeyRequest>& requests);

 private:
  struct Slot {
    enum class State { Queued, Running, Done } state = State::Queued;
    KeyRequest request;
    std::string password;
    Rar29Key rar29;
    Rar5Keys rar5;
  };
  static std::string Id(const std::string& password, const KeyRequest& request);
  static void Derive(Slot& slot);
  // Derives `slot` with the lock released meanwhile; marks it running, then done.
  void DeriveUnlocked(std::unique_lock<std::mutex>& lock, Slot& slot);
  Slot& Get(const KeyRequest& request);
  void Work();

  std::string password_;
  bool hasPassword_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Slot> slots_;
  std::deque<std::string> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace ps::host::rar
