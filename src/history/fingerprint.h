// The SHA-256 of the bytes of a file as a program reads them, computed on a thread of its own so
// that the reading waits for none of it: admission-import's fingerprint of the CSV it imports.
#pragma once

#include <nettle/sha2.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace admission::history {

class Fingerprint {
 public:
  Fingerprint();
  ~Fingerprint();
  Fingerprint(const Fingerprint&) = delete;
  Fingerprint& operator=(const Fingerprint&) = delete;
  // The next bytes, copied; the hashing of earlier ones goes on meanwhile.
  void add(std::string_view bytes);
  // The SHA-256 of every byte added, in lower-case hex; once all of them are hashed.
  std::string finish();

 private:
  void hash_pieces();
  void hash(std::string_view bytes);
  void end_hash();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> pieces_;
  std::vector<std::string> spare_;  // emptied pieces, for their memory
  bool ended_ = false;
  std::string digest_;
  sha256_ctx context_{};
  // Without a thread (none could be started: too little memory), the bytes are hashed as added.
  bool threaded_ = false;
  std::thread hasher_;
};

}  // namespace admission::history
