// The fingerprint's thread: it takes the pieces in order and hashes them.
#include "history/fingerprint.h"

#include <pthread.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): pthread_sigmask is POSIX, not in <csignal>

#include <cstdint>
#include <system_error>

#include "history/entry.h"

namespace admission::history {
namespace {

// Pieces waiting beyond this hold the reader back, so that memory stays bounded.
constexpr std::size_t pieces_waiting = 64;

}  // namespace

// The thread starts with every signal blocked, so that a signal meant for the program (which the
// import holds back while it writes the register) is never taken by this thread instead.
Fingerprint::Fingerprint() {
  sha256_init(&context_);
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  try {
    hasher_ = std::thread([this] { hash_pieces(); });
    threaded_ = true;
  } catch (const std::system_error&) {
    threaded_ = false;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Fingerprint::~Fingerprint() { static_cast<void>(finish()); }

void Fingerprint::add(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!threaded_) {
    hash(bytes);
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return pieces_.size() < pieces_waiting; });
  std::string piece;
  if (!spare_.empty()) {
    piece = std::move(spare_.back());
    spare_.pop_back();
  }
  piece.assign(bytes);
  pieces_.push_back(std::move(piece));
  changed_.notify_all();
}

std::string Fingerprint::finish() {
  {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  if (hasher_.joinable()) hasher_.join();
  if (!threaded_ && digest_.empty()) end_hash();
  return digest_;
}

void Fingerprint::hash(std::string_view bytes) {
  sha256_update(&context_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

void Fingerprint::end_hash() {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context_, sizeof digest, digest);
  const std::array<char, hash_digits> digits = hex_of(digest);
  digest_.assign(digits.data(), digits.size());
}

void Fingerprint::hash_pieces() {
  for (;;) {
    std::string piece;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !pieces_.empty() || ended_; });
      if (pieces_.empty()) break;
      piece = std::move(pieces_.front());
      pieces_.pop_front();
      changed_.notify_all();
    }
    hash(piece);
    const std::lock_guard lock(mutex_);
    spare_.push_back(std::move(piece));
  }
  end_hash();
}

}  // namespace admission::history
