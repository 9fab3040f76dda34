// The history's writer: entries put into text, chained to the entry the file ends with, and
// appended under the file's lock, each batch in one write.
#include "history/history.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "history/lost_entries.h"
#include "records/file_access.h"
#include "records/shared_file.h"

namespace admission::history {
namespace {

// A writer that holds the lock longer than this is taken for stuck: the entry goes unrecorded
// rather than stop the office.
const LockWaits lock_waits{std::chrono::milliseconds(2000), {}, [] { return false; }};

// Cuts the file back to size bytes, durably.
FileError cut_file(int fd, std::uint64_t size) {
  if (FileError error = truncate_file(fd, size)) return error;
  return sync_file(fd);
}
constexpr std::size_t tail_chunk = 4096;

// The time now as the entries give it, 2026-06-01T09:30:00Z; formatted once a second at most.
class Clock {
 public:
  const std::string& now() {
    const std::time_t seconds = std::time(nullptr);
    if (seconds != seconds_ || text_.empty()) {
      seconds_ = seconds;
      std::tm parts{};
      gmtime_r(&seconds, &parts);
      char buffer[32];
      const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
      text_.assign(buffer, length);
    }
    return text_;
  }

 private:
  std::time_t seconds_ = 0;
  std::string text_;
};

std::string user_name() {
  const uid_t uid = getuid();
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "uid " + std::to_string(uid);
}

std::string criteria_text(const CriteriaRecord& criteria) {
  std::string text;
  for (const Stream& stream : streams) {
    if (!text.empty()) text += ',';
    text += std::to_string(criteria.*stream.required_marks);
  }
  text += '/';
  for (const Stream& stream : streams) {
    if (text.back() != '/') text += ',';
    text += std::to_string(criteria.*stream.seats);
  }
  return text;
}

// What this run records, and the history file as this run knows it. Entries are put into text as
// the actions happen, and appended in batches: each batch under one hold of the lock, chained to
// the entry the file then ends with, in one write.
class Recorder {
 public:
  bool started() const { return started_; }

  void start(std::string_view program, Durability durability, std::function<void(std::string_view)> tell) {
    // A file-size limit must show as a failed write, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    started_ = true;
    program_ = program;
    durability_ = durability;
    tell_ = std::move(tell);
    identity_.clear();
    append_value(identity_, user_name());
    append_value(identity_, program_);
    identity_ += ' ' + std::to_string(getpid());
  }

  // Starts an entry after the held ones, "TIME USER PROGRAM PID ACTION", and
  // returns the text to append its values to; end_entry() ends it.
  std::string& begin(std::string_view action) {
    take_refusals();
    begin_at(clock_.now(), action);
    return held_;
  }

  // Ends the entry begun and writes it, or holds it for the write of those that follow it.
  void end_entry(std::string_view action, bool write = true) {
    held_.push_back('\n');
    ++held_count_;
    action_ = action;
    if (write) write_held();
  }

  void refused(std::string_view user) {
    if (refusals_ > 0 && refused_user_ != user) write_all_held();
    if (refusals_ == 0) {
      refused_user_ = user;
      first_refusal_ = clock_.now();
    }
    ++refusals_;
    last_refusal_ = clock_.now();
  }

  // Ends a run of refused logins and writes it with what else is held.
  void write_all_held() {
    take_refusals();
    write_held();
  }

  // Appends what is held, in one write under the lock.
  void write_held() {
    if (held_count_ == 0) return;
    FileError error = lock();
    std::optional<std::string> cut;
    if (!error) error = read_tail(cut);
    // The losses of earlier runs, kept beside the history, go into the same note as this run's.
    KeptLosses kept;
    LostEntries losses = lost_;
    if (!error) kept.read(losses);
    if (!error) error = write_batch(cut, losses);
    if (!error) kept.forget();
    if (file_.fd() >= 0 && locked_) unlock_file(file_.fd());
    locked_ = false;
    // Let go before the failure is told: telling it may flush the console, which writes the
    // history first.
    const std::uint64_t count = held_count_;
    held_.clear();
    held_count_ = 0;
    if (error) {
      lost(error, count);
    } else if (durability_ == Durability::EachEntry) {
      sync();
    }
  }

  void make_durable() {
    write_all_held();
    sync();
  }

 private:
  static constexpr std::uint64_t writeback_step = std::uint64_t{1} << 20;

  void begin_at(const std::string& time, std::string_view action) {
    held_.append(time).append(identity_);
    append_value(held_, action);
  }

  // A run of refused logins, held until it ends, is put into text after the entries held.
  void take_refusals() {
    if (refusals_ == 0) return;
    begin_at(last_refusal_, "login-refused");
    append_field(held_, "user", refused_user_);
    append_field(held_, "count", refusals_);
    append_field(held_, "first", first_refusal_);
    held_.push_back('\n');
    ++held_count_;
    action_ = "login-refused";
    refusals_ = 0;
  }

  void sync() {
    if (!unsynced_ || file_.fd() < 0) return;
    if (FileError error = sync_file(file_.fd()))
      tell_failure(error, "its last entries may not be on the disk");
    unsynced_ = false;
  }

  // Opens the history and takes its lock; another program may have put a new file in its place
  // meanwhile, which is then opened in turn.
  FileError lock() {
    for (int tries = 0; tries < 3; ++tries) {
      if (file_.fd() < 0) {
        Opened opened = open_file(history_file, O_RDWR | O_APPEND | O_CREAT, OpenCheck::RegularFileNoLink);
        if (opened.error) return opened.error;
        file_ = std::move(opened.file);
        end_.reset();
      }
      if (FileError error = lock_exclusive(file_.fd(), lock_waits)) return error;
      if (names_file(history_file, file_.fd())) {
        locked_ = true;
        return {};
      }
      unlock_file(file_.fd());
      file_ = OpenFile();
    }
    return FileError::system(EAGAIN);
  }

  // Under the lock: learns the last entry's hash when another program has written since, and cuts
  // a torn entry off the end, which `cut` then tells of.
  FileError read_tail(std::optional<std::string>& cut) {
    std::uint64_t size = 0;
    if (FileError error = size_of(file_.fd(), size)) return error;
    if (end_ && *end_ == size) return {};
    last_hash_.assign(first_previous_hash);
    if (size == 0) {
      end_ = size;
      return {};
    }
    // Enough of the end to hold the last whole line and what follows it.
    std::string tail;
    for (std::size_t want = tail_chunk;; want *= 2) {
      const std::uint64_t from = size > want ? size - want : 0;
      tail.resize(static_cast<std::size_t>(size - from));
      std::size_t got = 0;
      if (FileError error = read_at(file_.fd(), from, tail.data(), tail.size(), got)) return error;
      tail.resize(got);
      const std::size_t last_end = tail.rfind('\n');
      const std::size_t line_start =
          last_end == std::string::npos || last_end == 0 ? std::string::npos : tail.rfind('\n', last_end - 1);
      if (from > 0 && (last_end == std::string::npos || line_start == std::string::npos)) continue;
      const std::size_t torn = last_end == std::string::npos ? tail.size() : tail.size() - last_end - 1;
      if (torn > 0) {
        if (FileError error = cut_file(file_.fd(), size - torn)) return error;
        std::string note = clock_.now() + identity_;
        append_value(note, "torn-entry-cut");
        append_field(note, "bytes", torn);
        cut = std::move(note);
      }
      end_ = size - torn;
      if (last_end == std::string::npos) return {};
      const std::size_t start = line_start == std::string::npos ? 0 : line_start + 1;
      std::string_view text;
      std::string_view hash;
      if (split_line(std::string_view(tail).substr(start, last_end - start), text, hash))
        last_hash_.assign(hash);
      return {};
    }
  }

  // Chains the held entries, after a note of a cut or of lost entries, and writes them at once.
  FileError write_batch(const std::optional<std::string>& cut, const LostEntries& losses) {
    bytes_.clear();
    std::array<char, hash_digits> hash{};
    std::copy(last_hash_.begin(), last_hash_.end(), hash.begin());
    const auto add_line = [&](std::string_view text) {
      hash = chain_hash({hash.data(), hash.size()}, text);
      bytes_.append(text).append(hash_separator).append(hash.data(), hash.size()).push_back('\n');
    };
    if (cut) add_line(*cut);
    if (losses.count > 0) {
      std::string note = clock_.now() + identity_;
      append_value(note, "entries-lost");
      append_field(note, "count", losses.count);
      append_field(note, "since", losses.since);
      append_field(note, "reason", losses.reason);
      add_line(note);
    }
    for (std::size_t at = 0; at < held_.size();) {
      const std::size_t end = held_.find('\n', at);
      add_line(std::string_view(held_).substr(at, end - at));
      at = end + 1;
    }
    std::size_t written = 0;
    if (FileError error = write_all(file_.fd(), bytes_, &written)) {
      // A part written is cut off again, so that the file ends in whole entries.
      if (written > 0 && cut_file(file_.fd(), *end_)) end_.reset();
      return error;
    }
    *end_ += bytes_.size();
    // A long run sends its entries on to the disk as it goes, so that the sync at its end is short.
    if (written_back_ > *end_) written_back_ = 0;
    if (*end_ - written_back_ >= writeback_step) {
      start_writing_out(file_.fd(), written_back_, *end_ - written_back_);
      written_back_ = *end_;
    }
    last_hash_.assign(hash.data(), hash.size());
    lost_ = {};
    told_ = false;
    unsynced_ = true;
    return {};
  }

  // Kept beside the history, so that the next program to write it records the loss even when this
  // one ends first; kept here when that cannot be had either.
  void lost(const FileError& error, std::uint64_t count) {
    const std::string now = clock_.now();
    if (!keep_lost(count, now, error.reason())) lost_.add(count, now, error.reason());
    if (told_) return;
    told_ = true;
    tell_failure(error, action_ + " went unrecorded, and so will what follows until it can be written");
  }

  void tell_failure(const FileError& error, const std::string& what) {
    const std::string line =
        error.is_refusal()
            ? std::string(history_file) + " " + error.reason() + "; not opened; " + what
            : std::string("cannot write ") + history_file + ": " + error.reason() + "; " + what;
    if (tell_) {
      tell_(line);
    } else {
      std::fprintf(stderr, "%s: %s\n", program_.c_str(), line.c_str());
    }
  }

  bool started_ = false;
  std::string program_;
  Durability durability_ = Durability::EachEntry;
  std::function<void(std::string_view)> tell_;
  std::string identity_;  // " USER PROGRAM PID"
  Clock clock_;

  std::string held_;  // entries put into text, not yet written, each ended by a line feed
  std::uint64_t held_count_ = 0;
  std::string action_;  // of the last entry held
  std::string bytes_;

  OpenFile file_;
  bool locked_ = false;
  std::optional<std::uint64_t> end_;  // where this run last saw the file end
  std::uint64_t written_back_ = 0;    // where the last start_writeback() ended
  std::string last_hash_;
  bool unsynced_ = false;

  LostEntries lost_;  // of this run, where they could not be kept beside the history
  bool told_ = false;

  std::uint64_t refusals_ = 0;
  std::string refused_user_;
  std::string first_refusal_;
  std::string last_refusal_;
};

Recorder recorder;

}  // namespace

void start(std::string_view program, Durability durability, std::function<void(std::string_view line)> tell) {
  recorder.start(program, durability, std::move(tell));
}

void finish() {
  if (recorder.started()) recorder.make_durable();
}

void make_durable() { recorder.make_durable(); }

void flush() { recorder.write_all_held(); }

void login(std::string_view user, bool admitted) {
  if (!recorder.started()) return;
  if (!admitted) {
    recorder.refused(user);
    return;
  }
  std::string& text = recorder.begin("login-accepted");
  append_field(text, "user", user);
  recorder.end_entry("login-accepted");
}

void criteria_entered(const CriteriaRecord& before, const CriteriaRecord& after, bool stored) {
  if (!recorder.started()) return;
  std::string& text = recorder.begin("criteria-entered");
  append_field(text, "before", criteria_text(before));
  append_field(text, "after", criteria_text(after));
  append_field(text, "stored", stored ? "yes" : "no");
  recorder.end_entry("criteria-entered");
}

void register_started_anew(const char* register_file, std::string_view backup) {
  if (!recorder.started()) return;
  std::uint64_t size = 0;
  Opened opened = open_file(register_file, O_RDONLY, OpenCheck::RegularFileNoLink);
  if (!opened.error) static_cast<void>(size_of(opened.file.fd(), size));
  std::string& text = recorder.begin("register-started-anew");
  append_field(text, "file", register_file);
  append_field(text, "applicants_before", std::uint64_t{size / sizeof(StudentRecord)});
  if (!backup.empty()) append_field(text, "backup", backup);
  recorder.end_entry("register-started-anew");
}

void applicants_registered(std::span<const StudentRecord> records) {
  if (!recorder.started() || records.empty()) return;
  for (const StudentRecord& record : records) {
    std::string& text = recorder.begin("applicant-registered");
    append_field(text, "roll", record.roll);
    append_field(text, "name", name_of(record));
    if (const Stream* stream = stream_of(record.preference)) {
      append_field(text, "stream", stream->word);
    } else {
      append_field(text, "stream", record.preference);
    }
    recorder.end_entry("applicant-registered", false);
  }
  recorder.write_held();
}

void AllotmentTally::add(const StudentRecord& record, const CriteriaRecord& criteria) {
  if (decided_++ == 0) first_ = criteria;
  last_ = criteria;
  const Stream* asked = stream_of(record.preference);
  if (asked == nullptr) {
    ++none_;
  } else if (record.stream == code(asked->code)) {
    ++granted_[index_of(*asked)];
  } else {
    ++rejected_[index_of(*asked)];
  }
  changed_ = changed_ || std::memcmp(&criteria, &first_, sizeof criteria) != 0;
}

void allotment_done(const AllotmentTally& tally, const CriteriaRecord& criteria) {
  if (!recorder.started()) return;
  std::string& text = recorder.begin("allotment");
  append_field(text, "applicants", tally.decided_);
  append_field(text, "criteria", criteria_text(tally.decided_ > 0 ? tally.first_ : criteria));
  for (const Stream& stream : streams) {
    append_field(text, std::string(stream.word) + "_granted", tally.granted_[index_of(stream)]);
    append_field(text, std::string(stream.word) + "_rejected", tally.rejected_[index_of(stream)]);
  }
  append_field(text, "no_stream", tally.none_);
  append_field(text, "criteria_changed", tally.changed_ ? "yes" : "no");
  if (tally.changed_) append_field(text, "criteria_at_end", criteria_text(tally.last_));
  recorder.end_entry("allotment");
}

void merit_list_made(const char* merit_file, std::uint64_t count) {
  if (!recorder.started()) return;
  std::string& text = recorder.begin("merit-list");
  for (const Stream& stream : streams) {
    if (std::string_view(stream.merit_file) == merit_file) append_field(text, "stream", stream.word);
  }
  append_field(text, "file", merit_file);
  append_field(text, "count", count);
  recorder.end_entry("merit-list");
}

void import_done(std::string_view file, std::uint64_t rows, const std::array<std::uint64_t, 3>& per_stream,
                 std::string_view sha256, bool new_register) {
  if (!recorder.started()) return;
  std::string& text = recorder.begin("import");
  append_field(text, "file", file);
  append_field(text, "rows", rows);
  for (const Stream& stream : streams) append_field(text, stream.word, per_stream[index_of(stream)]);
  append_field(text, "sha256", sha256.empty() ? "unknown" : sha256);
  append_field(text, "new_register", new_register ? "yes" : "no");
  recorder.end_entry("import");
}

void administrator_changed(std::string_view before, std::string_view after) {
  if (!recorder.started()) return;
  std::string& text = recorder.begin("administrator-changed");
  if (!before.empty()) append_field(text, "before", before);
  append_field(text, "after", after);
  recorder.end_entry("administrator-changed");
}

void failure(std::string_view told) {
  if (!recorder.started()) return;
  std::string& text = recorder.begin("failure");
  append_field(text, "told", told);
  recorder.end_entry("failure");
}

void record(std::string_view action, std::initializer_list<Field> fields) {
  if (!recorder.started()) return;
  std::string& text = recorder.begin(action);
  for (const Field& field : fields) append_field(text, field.key, field.value);
  recorder.end_entry(action);
}

}  // namespace admission::history
