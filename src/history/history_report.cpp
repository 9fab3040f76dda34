// The history read back: line by line through the file layer, each entry checked against the one
// before it, shown in the format asked for.
#include "history/history_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "history/entry.h"
#include "history/history.h"
#include "records/records.h"
#include "report/csv.h"
#include "report/markup.h"

namespace admission::history {
namespace {

// Parses the options of the history command, then either verifies the hash chain or lists entries
// as text, CSV or HTML. In both cases one line reader feeds whole lines from the open file:
// verification recomputes the hash of each line and stops at the first that does not fit, while
// listing turns each line into a display record, filters it and appends it to an output buffer
// written in large pieces. Following keeps the same reader and lister after the first listing, so
// reading position and entry numbers carry on until the file is replaced or shrinks.
enum class Format { Automatic, Text, Csv, Html };

struct Request {
  Format format = Format::Automatic;
  std::string since;   // entries at or after this time; a prefix of an entry's time, compared as text
  std::string action;  // only entries of this action
  bool verify = false;
  std::string last;  // for --verify: an entry must have this hash
  bool follow = false;
};

// A date as the entries give it, or the start of one: 2026-06-01, 2026-06-01T09:30 ...
bool valid_since(std::string_view date) {
  constexpr std::string_view shape = "0000-00-00T00:00:00Z";
  // The bounds come first: the loop indexes the shape by the date's length, so a longer date would
  // run past its 20 characters. At least the full day (10 characters) is required.
  if (date.size() < 10 || date.size() > shape.size()) return false;
  for (std::size_t k = 0; k < date.size(); ++k) {
    const bool digit = shape[k] == '0';
    // Digits are needed where the shape has a 0, and elsewhere the very character of the shape. In
    // 2026-06-01T09:30 the T at index 10 and the colon at 13 match, and the text may stop there.
    if (digit ? (date[k] < '0' || date[k] > '9') : date[k] != shape[k]) return false;
  }
  return true;
}

// Returns the message for the user when the arguments are wrong, or nothing when the request is
// filled. An option given twice keeps its last value.
std::optional<std::string> parse(std::span<const std::string_view> arguments, Request& request) {
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    std::string_view argument = arguments[k];
    std::string_view value;
    const bool takes_value =
        argument == "--format" || argument == "--since" || argument == "--action" || argument == "--last";
    if (takes_value) {
      if (k + 1 == arguments.size()) return "option '" + std::string(argument) + "' needs a value";
      // Steps over the value, so that the loop does not take it for an option. Whatever follows is
      // the value, even if it starts with two dashes.
      value = arguments[++k];
    }
    if (argument == "--format") {
      if (value == "text") {
        request.format = Format::Text;
      } else if (value == "csv") {
        request.format = Format::Csv;
      } else if (value == "html") {
        request.format = Format::Html;
      } else {
        return "the history comes as csv, text or html, not '" + std::string(value) + "'";
      }
    } else if (argument == "--since") {
      if (!valid_since(value))
        return "'" + std::string(value) + "' is not a date like 2026-06-01 or 2026-06-01T09:30:00Z";
      request.since = value;
    } else if (argument == "--action") {
      request.action = value;
    } else if (argument == "--last") {
      std::string_view text;
      std::string_view hash;
      // The entry splitter does the check of the digits: a leading space makes the value look like
      // an entry with empty text and this hash. The length is tested first, so that the whole
      // value has to be the hash.
      if (value.size() != hash_digits || !split_line(" " + std::string(value), text, hash)) {
        return "'" + std::string(value) + "' is not a hash of 64 lower-case hex digits";
      }
      // Taken from the argument and not from the split-off hash, which may point into the
      // temporary string that ended with the condition above.
      request.last = value;
    } else if (argument == "--verify") {
      request.verify = true;
    } else if (argument == "--follow") {
      request.follow = true;
    } else {
      return "unknown argument '" + std::string(argument) + "' after history";
    }
  }
  // Automatic doubles as "no format given" here, which is why an explicit format is refused along
  // with --verify while the default passes.
  if (request.verify && (request.follow || request.format != Format::Automatic || !request.since.empty() ||
                         !request.action.empty())) {
    return "--verify checks the whole history and takes no other option but --last";
  }
  if (!request.last.empty() && !request.verify) return "--last goes with --verify";
  // A page is closed by its end tags before following starts, so later rows would land outside the
  // table.
  if (request.follow && request.format == Format::Html) return "--follow prints text or CSV, not a page";
  return std::nullopt;
}

// Reads the history a line at a time, from where it last stopped; lines are whole, without their
// line end, and valid until the next call.
class LineReader {
 public:
  // The descriptor is borrowed: the caller keeps the file open for as long as it reads.
  explicit LineReader(int fd) : fd_(fd) {}
  std::uint64_t read_so_far() const { return read_so_far_; }
  // The next whole line; none at the end of what the file holds now.
  std::optional<std::string_view> next() {
    // Searches what is held and reads more only when no line end is left. With "ab\ncd" held, the
    // first call gives "ab"; the next keeps "cd", reads on, and after "e\n" arrives gives "cde".
    // An empty result means end of file or a failed read, so callers look at error() to tell them
    // apart. Calling again later picks up what has been appended since.
    for (;;) {
      const std::size_t end = buffer_.find('\n', start_);
      if (end != std::string::npos) {
        const std::string_view line(buffer_.data() + start_, end - start_);
        start_ = end + 1;
        return line;
      }
      if (!refill()) return std::nullopt;
    }
  }
  // The bytes after the last line end, once next() has met the end.
  std::string_view rest() const { return std::string_view(buffer_).substr(start_); }
  const FileError& error() const { return error_; }

 private:
  bool refill() {
    constexpr std::size_t chunk = std::size_t{1} << 20;
    // Drops the lines already handed out and moves the unfinished one to the front; this is what
    // ends the life of the view returned before.
    buffer_.erase(0, start_);
    start_ = 0;
    const std::size_t held = buffer_.size();
    buffer_.resize(held + chunk);
    std::size_t got = 0;
    // Reads at an explicit offset, which counts every byte taken from the file, including those of
    // an unfinished line still in the buffer. The error is replaced on each attempt, so a later
    // success clears it.
    error_ = read_at(fd_, read_so_far_, buffer_.data() + held, chunk, got);
    // Cuts off the part of the chunk that was not filled; otherwise its zero bytes would count as
    // file content.
    buffer_.resize(held + got);
    read_so_far_ += got;
    return !error_ && got > 0;
  }

  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;
  std::uint64_t read_so_far_ = 0;
  FileError error_;
};

void say(std::string_view line) {
  // The precision gives the length, because a view need not end in a null byte.
  std::fprintf(stderr, "admission-report: %.*s\n", static_cast<int>(line.size()), line.data());
}

Opened open_history() { return open_file(history_file, O_RDONLY, OpenCheck::RegularFileNoLink); }

std::string cannot_read(const FileError& error) {
  return error.is_refusal() ? std::string(history_file) + " " + error.reason() + "; not opened"
                            : std::string("cannot read ") + history_file + ": " + error.reason();
}

// Returns the exit status: 0 when the chain holds to the end of the file, 1 otherwise. An empty
// history passes with 0 entries.
int verify(const Request& request) {
  Opened opened = open_history();
  if (opened.error) {
    say(cannot_read(opened.error));
    return 1;
  }
  LineReader reader(opened.file.fd());
  // The previous hash is copied into an array of its own, since a view of it would go stale at the
  // next read. The first entry is checked against a fixed starting value.
  std::array<char, hash_digits> previous{};
  std::copy(first_previous_hash.begin(), first_previous_hash.end(), previous.begin());
  std::uint64_t entry = 0;
  // With no hash asked for, the search counts as already successful.
  bool last_found = request.last.empty();
  while (std::optional<std::string_view> line = reader.next()) {
    ++entry;
    std::string_view text;
    std::string_view hash;
    if (!split_line(*line, text, hash)) {
      say("history: entry " + std::to_string(entry) + " does not follow: it does not end in its hash");
      return 1;
    }
    const std::array<char, hash_digits> expected = chain_hash({previous.data(), previous.size()}, text);
    if (hash != std::string_view(expected.data(), expected.size())) {
      say("history: entry " + std::to_string(entry) +
          " does not follow: its hash is not that of the entry before it and its own text");
      return 1;
    }
    std::copy(hash.begin(), hash.end(), previous.begin());
    // The hash may belong to an entry in the middle, so a hash noted earlier still matches after
    // more entries were appended.
    if (!last_found && hash == request.last) last_found = true;
  }
  // Tested before the leftover bytes: after a failed read they may be just the start of a line not
  // fully read, not a torn entry.
  if (reader.error()) {
    say(cannot_read(reader.error()));
    return 1;
  }
  if (!reader.rest().empty()) {
    say("history: entry " + std::to_string(entry + 1) + " does not follow: it is cut short (" +
        std::to_string(reader.rest().size()) + " bytes without a line end), as a killed writer leaves it");
    return 1;
  }
  // The chain alone cannot show a cut at a line end: of three entries, the first two still verify
  // when the third is gone. Looking for the third one's hash reveals it.
  if (!last_found) {
    say("history: no entry has the hash " + request.last + ": entries have been cut off its end");
    return 1;
  }
  const std::string last(previous.data(), previous.size());
  std::printf("admission-report: history: %llu %s, each following the one before; the last hash is %s\n",
              static_cast<unsigned long long>(entry), entry == 1 ? "entry" : "entries", last.c_str());
  // Output is buffered, so a full disk or closed pipe may first show here; it must turn into a
  // failing status.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// One entry as the listings show it: its number, the five fields every entry has, the rest of
// its values as they stand in the file (escaped, so that a terminal or a spreadsheet is shown
// nothing a name could hide), and its hash.
struct Shown {
  std::uint64_t entry = 0;
  std::string time, user, program, pid, action, values, hash;
  bool whole = false;  // false: a line that is not an entry
};

Shown show(std::uint64_t entry, std::string_view line) {
  Shown shown;
  shown.entry = entry;
  std::string_view text;
  std::string_view hash;
  Head head;
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t values_at = 0;
  // A line that cannot be split or parsed is kept whole in the values, with the other fields
  // empty, so that it is still listed under its number. Its hash is not checked here; that is left
  // to --verify.
  if (!split_line(line, text, hash) || !parse_entry(text, head, fields, values_at)) {
    shown.values = line;
    return shown;
  }
  shown.whole = true;
  shown.time = std::move(head.time);
  shown.user = std::move(head.user);
  shown.program = std::move(head.program);
  shown.pid = std::move(head.pid);
  shown.action = std::move(head.action);
  shown.hash = hash;
  // The values as written: " key=value ...".
  shown.values = text.substr(values_at);
  return shown;
}

// Times compare as text: for 2026-06-01T09:30 the entry at 09:30:00Z is kept, because a prefix
// sorts before what extends it, and 09:29:59Z is dropped. Lines that are not entries have an empty
// action and time, so either filter hides them.
bool wanted(const Request& request, const Shown& shown) {
  if (!request.action.empty() && shown.action != request.action) return false;
  if (!request.since.empty() && shown.time < request.since) return false;
  return true;
}

// The user, program and action are shown escaped as the file holds them when they need it.
std::string as_written(std::string_view value) {
  std::string text;
  append_value(text, value);
  // Drops the separator that the appending function puts before a value.
  return text.substr(1);
}

void append_text(std::string& out, const Shown& shown) {
  if (!shown.whole) {
    out += "entry " + std::to_string(shown.entry) + " is not an entry: " + as_written(shown.values) + "\n";
    return;
  }
  // No space is added before the values: they carry their own leading one, and are already escaped
  // as in the file.
  out += shown.time + " " + as_written(shown.user) + " " + as_written(shown.program) + "[" + shown.pid +
         "] " + as_written(shown.action) + shown.values + "\n";
}

void append_csv_cell(std::string& out, std::string_view cell) {
  // A spreadsheet would run a cell that starts like a formula.
  if (report::starts_like_a_formula(cell)) {
    // The apostrophe makes a spreadsheet take the cell as text: =1+1 becomes '=1+1. Programs
    // reading the CSV see that extra character too.
    report::append_csv_field(out, "'" + std::string(cell));
  } else {
    report::append_csv_field(out, cell);
  }
}

// The columns must stay in the order of the cells in append_csv.
constexpr std::string_view csv_header = "entry,time,user,program,pid,action,values,hash\r\n";

void append_csv(std::string& out, const Shown& shown) {
  // Removes the leading space of an entry's values. A broken line is passed on from its first
  // byte, and the empty case is kept apart because substr(1) would throw on it.
  const std::string values = shown.values.empty() || !shown.whole ? shown.values : shown.values.substr(1);
  const std::string cells[] = {std::to_string(shown.entry),
                               shown.time,
                               shown.user,
                               shown.program,
                               shown.pid,
                               shown.action,
                               values,
                               shown.hash};
  for (std::size_t k = 0; k < std::size(cells); ++k) {
    if (k > 0) out += ',';
    append_csv_cell(out, cells[k]);
  }
  out += "\r\n";
}

constexpr std::string_view html_head =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>History of the admissions office</title>\n<style>\n"
    "body { font-family: sans-serif; margin: 1em; }\n"
    "table { border-collapse: collapse; }\n"
    "th, td { border: 1px solid #999; padding: 0.2em 0.4em; text-align: left; vertical-align: top; }\n"
    "td.values { font-family: monospace; white-space: pre-wrap; word-break: break-all; }\n"
    "thead { display: table-header-group; }\n"
    "tr { break-inside: avoid; }\n"
    ".scroll { overflow-x: auto; }\n"
    "</style>\n</head>\n<body>\n<h1>History of the admissions office</h1>\n"
    "<div class=\"scroll\"><table>\n<thead><tr><th>entry</th><th>time (UTC)</th><th>user</th><th>program</th>"
    "<th>pid</th><th>action</th><th>values</th></tr></thead>\n<tbody>\n";

void append_html(std::string& out, const Shown& shown) {
  out += "<tr><td>" + std::to_string(shown.entry) + "</td><td>";
  report::append_html_text(out, shown.time);
  out += "</td><td>";
  report::append_html_text(out, shown.user);
  out += "</td><td>";
  report::append_html_text(out, shown.program);
  out += "</td><td>";
  report::append_html_text(out, shown.pid);
  out += "</td><td>";
  // Broken lines have no action, so this cell says what the row is and the raw line goes under
  // values. The page has no hash column.
  report::append_html_text(out, shown.whole ? shown.action : std::string("(not an entry)"));
  out += "</td><td class=\"values\">";
  report::append_html_text(out, shown.whole && !shown.values.empty() ? shown.values.substr(1) : shown.values);
  out += "</td></tr>\n";
}

// Collects output between begin() and end(), and writes it when about 1 MiB is held or flush() is
// called. It refers to the request without copying it, so the request must outlive it.
class Lister {
 public:
  Lister(const Request& request, Format format) : request_(request), format_(format) {}

  void begin() {
    if (format_ == Format::Csv) out_ += csv_header;
    if (format_ == Format::Html) out_ += html_head;
  }
  void line(std::string_view text) {
    // Counted before filtering, so the number shown is the entry's place in the file, whatever is
    // left out.
    const Shown shown = show(++entry_, text);
    if (!wanted(request_, shown)) return;
    if (format_ == Format::Csv) {
      append_csv(out_, shown);
    } else if (format_ == Format::Html) {
      append_html(out_, shown);
    } else {
      append_text(out_, shown);
    }
    // The result can be ignored here: the first write error is kept, and the next flush() reports
    // it.
    if (out_.size() >= (std::size_t{1} << 20)) flush();
  }
  void end() {
    if (format_ == Format::Html) out_ += "</tbody>\n</table></div>\n</body>\n</html>\n";
  }
  bool flush() {
    // After a failure nothing more is written, but the buffer is still emptied so that it does not
    // grow.
    if (!error_) error_ = write_all(STDOUT_FILENO, out_);
    out_.clear();
    return !error_;
  }
  // Only the numbering starts over; a CSV header is not printed a second time.
  void restart() { entry_ = 0; }
  const FileError& error() const { return error_; }

 private:
  const Request& request_;
  Format format_;
  std::string out_;
  std::uint64_t entry_ = 0;
  FileError error_;
};

// After what the file held, each entry as it is appended, until the program is stopped. A file
// put in the history's place, or one cut shorter than what was read, is read again from its start.
[[noreturn]] void follow(Lister& lister, OpenFile file, std::optional<LineReader> reader) {
  constexpr auto pause = std::chrono::milliseconds(200);
  for (;;) {
    if (reader) {
      while (std::optional<std::string_view> line = reader->next()) lister.line(*line);
      if (!lister.flush()) std::exit(1);
    }
    std::this_thread::sleep_for(pause);
    std::uint64_t size = 0;
    // Goes on with the same reader only if the name still leads to the open file and the file has
    // not shrunk. After 500 bytes read, a size of 300 means a reopening, and numbering from 1
    // again.
    if (reader && names_file(history_file, file.fd()) && !size_of(file.fd(), size) &&
        size >= reader->read_so_far()) {
      continue;
    }
    Opened opened = open_history();
    // The history may be missing for a moment while it is replaced, or not exist yet; the next
    // round tries again.
    if (opened.error) continue;
    file = std::move(opened.file);
    // The old reader holds the descriptor of the file just replaced, so it is rebuilt before the
    // loop reads again.
    reader.emplace(file.fd());
    lister.restart();
  }
}

int list(const Request& request) {
  // Unless a format was named, a terminal gets text, and a pipe or file gets CSV.
  const Format format = request.format != Format::Automatic ? request.format
                        : isatty(STDOUT_FILENO) == 1        ? Format::Text
                                                            : Format::Csv;
  Lister lister(request, format);
  Opened opened = open_history();
  // A missing history is no error when following: the header goes out and follow() waits for the
  // file to appear, starting without a reader.
  if (opened.error && !(opened.error.is_missing() && request.follow)) {
    say(cannot_read(opened.error));
    return 1;
  }
  lister.begin();
  std::optional<LineReader> reader;
  if (!opened.error) {
    reader.emplace(opened.file.fd());
    while (std::optional<std::string_view> line = reader->next()) lister.line(*line);
    if (reader->error()) {
      say(cannot_read(reader->error()));
      return 1;
    }
  }
  lister.end();
  if (!lister.flush()) {
    say("cannot write to standard output: " + lister.error().reason());
    return 1;
  }
  // Does not return. The reader goes along with its file, so following resumes at the byte where
  // the listing stopped and repeats nothing.
  if (request.follow) follow(lister, std::move(opened.file), std::move(reader));
  return 0;
}

}  // namespace

int report_history(const ProgramInfo& program, std::span<const std::string_view> arguments) {
  Request request;
  if (std::optional<std::string> error = parse(arguments, request)) return report_bad_use(program, *error);
  return request.verify ? verify(request) : list(request);
}

}  // namespace admission::history
