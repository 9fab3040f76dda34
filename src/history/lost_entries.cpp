// The losses kept beside the history until they can be recorded in it.
#include "history/lost_entries.h"

#include <fcntl.h>

#include <charconv>
#include <chrono>
#include <utility>
#include <vector>

#include "history/entry.h"
#include "records/shared_file.h"

namespace admission::history {
namespace {

// A holder of the file's lock for longer than this is taken for stuck, as the history's is.
const LockWaits lost_waits{std::chrono::milliseconds(2000), {}, [] { return false; }};

// More than any run of losses writes; what a file holds past it is not read.
constexpr std::size_t largest_read = std::size_t{4} << 20;

// Opens the file and takes its lock; another program may have removed it meanwhile, when the
// name is opened again.
Opened open_locked(int flags) {
  for (int tries = 0; tries < 3; ++tries) {
    Opened opened = open_file(lost_file, flags, OpenCheck::RegularFileNoLink, 0666);
    if (opened.error) return opened;
    if (FileError error = lock_exclusive(opened.file.fd(), lost_waits)) return {OpenFile(), error};
    if (names_file(lost_file, opened.file.fd())) return opened;
  }
  return {OpenFile(), FileError::system(EAGAIN)};
}

// One line of the file read back; false when it is not one that keep_lost writes.
bool read_loss(std::string_view line, LostEntries& into) {
  std::vector<std::pair<std::string, std::string>> fields;
  if (!parse_fields(line, fields) || fields.size() != 3 || fields[0].first != "count" ||
      fields[1].first != "since" || fields[2].first != "reason") {
    return false;
  }
  const std::string& digits = fields[0].second;
  std::uint64_t count = 0;
  const auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (problem != std::errc{} || end != digits.data() + digits.size()) return false;
  into.add(count, fields[1].second, fields[2].second);
  return true;
}

}  // namespace

void LostEntries::add(std::uint64_t lost, std::string_view at, std::string_view why) {
  if (lost == 0) return;
  // The times are ISO 8601 in UTC, so the earlier one is the smaller text.
  if (count == 0 || at < since) {
    since = at;
    reason = why;
  }
  count += lost;
}

bool keep_lost(std::uint64_t count, std::string_view since, std::string_view reason) {
  Opened opened = open_locked(O_RDWR | O_APPEND | O_CREAT);
  if (opened.error) return false;
  const int fd = opened.file.fd();
  std::uint64_t before = 0;
  if (size_of(fd, before)) return false;
  // A line that a killed writer left unfinished is ended first, so that it stands alone and is
  // passed over, rather than spoil this one.
  std::string line;
  char last = '\n';
  std::size_t got = 0;
  if (before > 0 && !read_at(fd, before - 1, &last, 1, got) && got == 1 && last != '\n') line = "\n";
  line += "count=" + std::to_string(count);
  append_field(line, "since", since);
  append_field(line, "reason", reason);
  line.push_back('\n');
  if (!write_all(fd, line)) return true;
  // What a full disk or a file-size limit let through is cut off again, and a file made for this
  // loss goes: no piece of a line is left for the next loss to run into.
  if (before == 0) {
    static_cast<void>(remove_file(lost_file));
  } else {
    static_cast<void>(truncate_file(fd, before));
  }
  return false;
}

void KeptLosses::read(LostEntries& into) {
  Opened opened = open_locked(O_RDWR);
  if (opened.error) return;
  std::string bytes;
  if (read_all(opened.file.fd(), bytes, largest_read)) return;
  file_ = std::move(opened.file);
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    // A line cut short by a kill is no loss of its own.
    if (end == std::string::npos) break;
    read_loss(std::string_view(bytes).substr(at, end - at), into);
    at = end + 1;
  }
}

void KeptLosses::forget() {
  if (file_.fd() < 0) return;
  static_cast<void>(remove_file(lost_file));
  file_ = OpenFile();
}

}  // namespace admission::history
