// admission-offers' commands over the folder's files.
#include "offers/offer_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "history/history.h"
#include "offers/offer_folder.h"
#include "records/file_access.h"
#include "records/shared_file.h"
#include "report/html_page.h"
#include "report/output.h"
#include "report/text_table.h"

namespace admission::offers {
namespace {

// Says what was wrong, and records it in the history; returns the exit status for it.
int say_error(const std::string& line) {
  // The line goes to the history as well as to standard error, so a failed command leaves a trace
  // after its terminal output is gone. The constant 1 lets a command end with "return
  // say_error(...)"; wrong usage is a separate matter, which run_command answers with 2.
  history::failure(line);
  std::fprintf(stderr, "admission-offers: %s\n", line.c_str());
  return 1;
}

// Standard output, gathered and written through the file layer.
class Printer {
 public:
  // A FileError converts to true when something failed, so the callback stores the result and
  // reports its negation: true for written. It captures this, so a Printer has to stay where it
  // was constructed. error_ is declared before out_ and therefore exists before anything can be
  // written through out_.
  Printer() : out_([this](std::string_view bytes) { return !(error_ = write_all(STDOUT_FILENO, bytes)); }) {}
  report::Output& out() { return out_; }
  void line(const std::string& text) { out_.append(text + "\n"); }
  // Commands return this as their exit status. It comes after any change to the folder's files has
  // been saved and recorded, so a 1 from here speaks of the output alone and does not mean that
  // the change was undone.
  int finish() {
    if (out_.flush()) return 0;
    say_error("cannot write to standard output: " + error_.reason());
    return 1;
  }

 private:
  FileError error_;
  report::Output out_;
};

// RoundInfo keeps whole seconds, as std::time gave them when the round was made, hence the 0 for
// the other part of the FileTime.
std::string round_time(const RoundInfo& round) { return report::local_time_text(FileTime{round.made, 0}); }

// Only a count of exactly 1 takes the singular: 0 gives "0 errors", 1 gives "1 error". The words
// may carry a verb too, as in "1 applicant waits" and "2 applicants wait".
std::string plural(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The register held under its lock while the command runs, so that no applicant is added between
// the read and the write, and two copies of this program take turns.
struct LockedRegister {
  // Each changing command keeps this as a local declared before the state it loads, so the
  // register stays open through the reading, the saving and the printing, until the command
  // returns.
  SharedFile file;
  std::string error;
};

// Only a missing file counts as no register. One that is there but cannot be opened, or is refused
// by the check for a regular file and no link, still counts as existing, so that the opening which
// follows can tell the real reason.
bool register_exists() {
  const Opened opened = open_file(data_file::student, O_RDONLY, OpenCheck::RegularFileNoLink);
  return !opened.error.is_missing();
}

// Leaves error empty on success, and callers must test it before they use file. The test for
// existence comes first, so a folder without a register gets its own message and file.open is not
// reached.
void lock_register(LockedRegister& locked) {
  if (!register_exists()) {
    locked.error = "there is no register (student) in this folder";
    return;
  }
  const FileError error = locked.file.open(data_file::student, sizeof(StudentRecord), [] {
    std::fputs("admission-offers: waiting for another program to let go of the register\n", stderr);
  });
  // A refusal is tested before the general error because it is an error as well: the other way
  // round, the plainer "cannot open" message would take its place.
  if (error.is_refusal()) {
    locked.error = "student " + error.reason() + "; not opened";
  } else if (error) {
    locked.error = "cannot open student: " + error.reason();
  }
}

// The register for reading only, as the lists read it.
struct ReadRegister {
  Opened opened;
  // The length in bytes of the whole records, once open_register has succeeded; it stays 0 when
  // the file could not be opened.
  std::uint64_t size = 0;
  std::string error;
};

// The chain stops at the first thing wrong, so size_of is asked only about a file that was opened.
// As with lock_register, an empty error is the sign of success.
void open_register(ReadRegister& read) {
  read.opened = open_file(data_file::student, O_RDONLY, OpenCheck::RegularFileNoLink);
  if (read.opened.error.is_missing()) {
    read.error = "there is no register (student) in this folder";
  } else if (read.opened.error.is_refusal()) {
    read.error = "student " + read.opened.error.reason() + "; not opened";
  } else if (read.opened.error) {
    read.error = "cannot read student: " + read.opened.error.reason();
  } else if (FileError error = size_of(read.opened.file.fd(), read.size)) {
    read.error = "cannot read student: " + error.reason();
  }
  // Rounds down to whole records, so that a partial one at the end is not read: a file of two
  // records and 10 more bytes counts as two records. A size of 0 stays 0.
  read.size -= read.size % sizeof(StudentRecord);
}

// The one place where rounds and responses are saved. Callers change the state in memory first and
// return 1 when this does, before the history is written, so the history names only changes that
// reached the file.
int write_offers(const OffersState& state) {
  if (FileError error = save_offers(state)) {
    say_error("cannot write offers: " + error.reason() + "; nothing was changed");
    return 1;
  }
  return 0;
}

// The order here is a contract with write_counts, which fills the cells by position: six columns
// for a round just made, with the offers of that round in the fourth.
constexpr report::Column round_columns[] = {
    {"stream", "Stream", false},  {"seats", "Seats", true},     {"confirmed", "Confirmed", true},
    {"offered", "Offered", true}, {"waiting", "Waiting", true}, {"free", "Free", true},
};

// Eight columns for the status. Open, declined and expired stand where the round's table has its
// single "offered"; the columns before and after them are the same in both tables.
constexpr report::Column status_columns[] = {
    {"stream", "Stream", false},   {"seats", "Seats", true},       {"confirmed", "Confirmed", true},
    {"open", "Open offers", true}, {"declined", "Declined", true}, {"expired", "Expired", true},
    {"waiting", "Waiting", true},  {"free", "Free", true},
};

// counts must be in the order of the stream table, since a row's number picks both the name and
// the figures. The two column arrays differ in length and so in type, which is why each is turned
// into a span before the conditional chooses between them.
void write_counts(const std::array<StreamCounts, stream_count>& counts, bool as_round, Printer& printer) {
  const std::span<const report::Column> columns = as_round ? std::span<const report::Column>(round_columns)
                                                           : std::span<const report::Column>(status_columns);
  report::Table table{
      columns, stream_count, [&counts, as_round](std::size_t row, std::vector<std::string>& cells) {
        const StreamCounts& count = counts[row];
        cells.clear();
        cells.emplace_back(streams[row].name);
        const auto number = [&cells](std::int64_t value) { cells.push_back(std::to_string(value)); };
        number(count.seats);
        number(count.accepted);
        if (as_round) {
          number(count.offered_in_round);
        } else {
          number(count.open);
          number(count.declined);
          number(count.expired);
        }
        number(count.waiting);
        number(count.free());
      }};
  report::write_text_table(table, printer.out());
}

// True when the register or the criteria changed before one of the rounds still standing. One such
// round is enough, however long ago, because offers made earlier are not taken back and the effect
// can last into later rounds.
bool any_round_changed(const OffersState& state) {
  for (const RoundInfo& round : state.rounds) {
    if (round.changed_before != 0) return true;
  }
  return false;
}

// Works wholly in memory until write_offers: the round is made, checked and counted first, so a
// failure on the way leaves the offers file as it was. The lock is held from before the reading,
// so the applicants ranked are those of the register as it stands when the round is saved.
int make_next_round() {
  LockedRegister locked;
  lock_register(locked);
  if (!locked.error.empty()) return say_error(locked.error);
  FolderRead read = read_folder(locked.file.fd(), locked.file.size(), true);
  if (!read.error.empty()) return say_error(read.error);
  // Tested before the number is narrowed to 16 bits and before anything is changed. With two
  // rounds standing, the new one gets number 3.
  if (read.state.current_round() >= max_rounds) return say_error("no more rounds can be made");
  const auto round = static_cast<std::uint16_t>(read.state.current_round() + 1);
  make_round(read.applicants, read.criteria, round);
  RoundInfo info;
  info.made = static_cast<std::int64_t>(std::time(nullptr));
  info.criteria = read.criteria;
  info.applicants = static_cast<std::int32_t>(read.applicants.size());
  info.changed_before = read.changes.empty() ? 0 : 1;  // the register or the criteria changed before it
  // Added before the self-check is judged, because any_round_changed has to see this round's own
  // changed_before too: a register that changed just before this round already excuses what the
  // check finds.
  read.state.rounds.push_back(info);
  const SelfCheck check = self_check(read.applicants, read.criteria);
  // With no change before any round, somebody passed over or a stream over its seats can only mean
  // that the round itself is wrong, so nothing is written. After a change the same findings can
  // come from offers that still stand, so the round is kept and the findings are printed below.
  if (!check.clean() && !any_round_changed(read.state)) {
    say_error("the self-check failed (" + std::to_string(check.passed_over) + " passed over, " +
              std::to_string(check.over_seats) + " streams over their seats); the round was not written");
    return 1;
  }
  // Has to come before the next line: counting reads the applicants' entries, and the move empties
  // them into the state that is saved. After the move, the number of applicants is taken from
  // info.
  const auto counts = count_streams(read.applicants, read.criteria, round);
  read.state.entries = std::move(read.applicants.entries);
  if (write_offers(read.state) != 0) return 1;
  // The names rely on the order of the stream table: science, commerce, arts. A change to that
  // order would put figures under the wrong keys in the history without any error from the
  // compiler.
  const auto& [science, commerce, arts] = counts;
  history::record("offers-round", {{"round", round},
                                   {"applicants", info.applicants},
                                   {"science_seats", science.seats},
                                   {"science_confirmed", science.accepted},
                                   {"science_offered", science.offered_in_round},
                                   {"science_waiting", science.waiting},
                                   {"science_free", science.free()},
                                   {"commerce_seats", commerce.seats},
                                   {"commerce_confirmed", commerce.accepted},
                                   {"commerce_offered", commerce.offered_in_round},
                                   {"commerce_waiting", commerce.waiting},
                                   {"commerce_free", commerce.free()},
                                   {"arts_seats", arts.seats},
                                   {"arts_confirmed", arts.accepted},
                                   {"arts_offered", arts.offered_in_round},
                                   {"arts_waiting", arts.waiting},
                                   {"arts_free", arts.free()},
                                   {"passed_over", check.passed_over},
                                   {"streams_over_seats", check.over_seats}});
  Printer printer;
  // What changed since the round before is told first, so that the reader has it in mind when the
  // figures come.
  for (const std::string& change : read.changes) printer.line(change);
  printer.line("Round " + std::to_string(round) + ", made " + round_time(info) + ", over " +
               plural(static_cast<std::int64_t>(info.applicants), "applicant", "applicants"));
  write_counts(counts, true, printer);
  if (check.clean()) {
    printer.line("Self-check: nobody is passed over, and no stream holds more than its seats.");
  } else {
    printer.line("Self-check: " +
                 plural(static_cast<std::int64_t>(check.passed_over), "applicant waits", "applicants wait") +
                 " behind someone lower in the merit order, and " +
                 plural(static_cast<std::int64_t>(check.over_seats), "stream holds", "streams hold") +
                 " more than its seats, through changes made between rounds: offers and seats made are not "
                 "taken back.");
  }
  return printer.finish();
}

// A roll as typed: a whole number that a record can hold.
std::optional<std::int32_t> parse_roll(std::string_view text) {
  // from_chars skips no spaces and takes no plus sign, but does take a minus sign. The end must be
  // the end of the text, so "12a" is refused although 12 was read, and a number too large for 32
  // bits comes back as an error. Leading zeros are allowed: "01001" is 1001.
  std::int32_t roll = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), roll);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return roll;
}

// The rolls of the command line, "-" standing for those of standard input, one a line.
bool gather_rolls(std::span<const std::string_view> words, std::vector<std::string>& rolls,
                  std::string& stdin_text) {
  for (const std::string_view word : words) {
    if (word != "-") {
      rolls.emplace_back(word);
      continue;
    }
    stdin_text.clear();
    if (FileError error = read_all(STDIN_FILENO, stdin_text, std::size_t{1} << 30)) {
      say_error("cannot read standard input: " + error.reason());
      return false;
    }
    // With "1001\r\n 1002" the first line ends at 5 and is trimmed to "1001"; the rest, " 1002",
    // has no newline, so its end is its size, 5, and the line becomes "1002". Both uses of min
    // keep the end within the text when the last line has no newline. Blank lines add no roll.
    std::string_view rest = stdin_text;
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      std::string_view line = rest.substr(0, end);
      rest.remove_prefix(std::min(end + 1, rest.size()));
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      if (!line.empty()) rolls.emplace_back(line);
    }
  }
  return true;
}

// The positions in the register of roll's entries.
std::vector<std::size_t> positions_of(const std::vector<OfferEntry>& entries, std::int32_t roll) {
  // More than one position means that the roll repeats in the register, and none that it is
  // unknown; the callers treat these cases differently, so the search does not stop at the first
  // match. Positions come out in rising order.
  std::vector<std::size_t> found;
  for (std::size_t p = 0; p < entries.size(); ++p) {
    if (entries[p].roll == roll) found.push_back(p);
  }
  return found;
}

// For a command on the round last made: takes the register's lock and loads the offers; the
// round, or none once the error is told (`no_round` when no round has been made yet).
std::optional<std::uint16_t> load_last_round(LockedRegister& locked, OffersState& state,
                                             const std::string& no_round) {
  // The lock is taken before the offers are loaded, so that what is changed and saved is the
  // latest state. The caller owns both objects, and the lock therefore outlasts this call. Each
  // way to fail has told its error already, so a caller that gets no round just returns 1.
  lock_register(locked);
  if (!locked.error.empty()) {
    say_error(locked.error);
    return std::nullopt;
  }
  if (std::string problem = load_offers(state); !problem.empty()) {
    say_error(problem);
    return std::nullopt;
  }
  if (state.current_round() == 0) {
    say_error(no_round);
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(state.current_round());
}

// All or nothing: every roll is checked first and each problem gathered, and one bad roll among
// many means that no response is recorded. The rolls are read before the lock is taken, so waiting
// for standard input does not hold up other programs.
int record_responses(Response response, std::span<const std::string_view> words) {
  std::vector<std::string> rolls;
  std::string stdin_text;
  if (!gather_rolls(words, rolls, stdin_text)) return 1;
  if (rolls.empty()) return say_error("no roll was given");
  LockedRegister locked;
  OffersState state;
  const std::optional<std::uint16_t> last =
      load_last_round(locked, state, "no round has been made yet: there is no offer to answer");
  if (!last) return 1;
  const std::uint16_t round = *last;
  std::vector<std::string> errors;
  std::vector<std::size_t> answered;
  for (const std::string& text : rolls) {
    const std::optional<std::int32_t> roll = parse_roll(text);
    if (!roll) {
      errors.push_back("'" + text + "' is not a roll");
      continue;
    }
    const std::string name = "roll " + text;
    const std::vector<std::size_t> found = positions_of(state.entries, *roll);
    if (found.empty()) {
      errors.push_back(name + " is not among the applicants of the rounds");
    } else if (found.size() > 1) {
      errors.push_back(name + " stands for " + std::to_string(found.size()) +
                       " applicants of the register; responses go by roll, so they cannot be told apart");
    } else if (std::find(answered.begin(), answered.end(), found[0]) != answered.end()) {
      errors.push_back(name + " is given twice");
    } else if (const OfferEntry& entry = state.entries[found[0]]; held_stream(entry) < 0) {
      errors.push_back(name + " has no open offer");
    } else if (response_of(entry) != Response::None) {
      errors.push_back(name + " has " +
                       (response_of(entry) == Response::Expired
                            ? "let its offer expire"
                            : std::string("already ") + response_word(response_of(entry), "open")) +
                       " (round " + std::to_string(entry.response_round) + ")");
    } else {
      answered.push_back(found[0]);
    }
  }
  if (!errors.empty()) {
    for (const std::string& error : errors) say_error(error);
    say_error(plural(static_cast<std::int64_t>(errors.size()), "error", "errors") +
              "; no response was recorded");
    return 1;
  }
  // The checks above left only entries with a held stream and no response, each of them once. The
  // response is marked with the round last made, which may be later than the round that made the
  // offer.
  for (const std::size_t p : answered) respond(state.entries[p], response, round);
  if (write_offers(state) != 0) return 1;
  std::string answered_rolls;
  for (const std::size_t p : answered) {
    answered_rolls += (answered_rolls.empty() ? "" : ",") + std::to_string(state.entries[p].roll);
  }
  history::record(response == Response::Accepted ? "offers-accepted" : "offers-declined",
                  {{"round", round}, {"count", answered.size()}, {"rolls", answered_rolls}});
  Printer printer;
  printer.line(std::to_string(answered.size()) + " " + response_word(response, "open") + " in round " +
               std::to_string(round));
  return printer.finish();
}

// Puts every entry through respond and counts those it reports as changed. No open offer is no
// error: the state is saved and the history gets a count of 0.
int expire_open_offers() {
  LockedRegister locked;
  OffersState state;
  const std::optional<std::uint16_t> last =
      load_last_round(locked, state, "no round has been made yet: there is no offer to expire");
  if (!last) return 1;
  const std::uint16_t round = *last;
  std::int64_t expired = 0;
  for (OfferEntry& entry : state.entries) {
    if (respond(entry, Response::Expired, round)) ++expired;
  }
  if (write_offers(state) != 0) return 1;
  history::record("offers-expired", {{"round", round}, {"count", expired}});
  Printer printer;
  printer.line(plural(expired, "open offer", "open offers") + " expired in round " + std::to_string(round));
  return printer.finish();
}

int withdraw_last_round() {
  LockedRegister locked;
  OffersState state;
  const std::optional<std::uint16_t> last =
      load_last_round(locked, state, "no round has been made: there is none to withdraw");
  if (!last) return 1;
  const std::uint16_t round = *last;
  std::int64_t offers = 0;
  std::int64_t responses = 0;
  // Counted while the entries still carry the marks of the round. An offer counts when this round
  // made it; a response counts when it was given in this round, even to an offer of an earlier
  // one.
  for (const OfferEntry& entry : state.entries) {
    for (const std::uint16_t offered : entry.offered_round) offers += offered == round ? 1 : 0;
    responses += entry.response_round == round ? 1 : 0;
  }
  // A copy, since pop_back destroys the original and the time is still needed for the message.
  // Entries and rounds must both be taken back before the saving, or the file would hold marks of
  // a round it does not list.
  const RoundInfo withdrawn = state.rounds.back();
  withdraw_round(state.entries, round);
  state.rounds.pop_back();
  if (write_offers(state) != 0) return 1;
  history::record("offers-round-withdrawn", {{"round", round}, {"offers", offers}, {"responses", responses}});
  Printer printer;
  printer.line("Withdrew round " + std::to_string(round) + " of " + round_time(withdrawn) + ": " +
               plural(offers, "offer", "offers") + " and " + plural(responses, "response", "responses") +
               "; " +
               (round > 1 ? "round " + std::to_string(round - 1) + " is the current round again"
                          : std::string("no round stands now")));
  return printer.finish();
}

// p is the applicant's position in the register, which finds both the entry and the record;
// merit_rank counts from 1. The name is not in the entry and is read from the register, with "?"
// in its place when that fails, so the rest is told all the same.
void tell_applicant(const FolderRead& read, int register_fd, std::size_t p, std::size_t merit_rank,
                    Printer& printer) {
  const Applicants& applicants = read.applicants;
  const OfferEntry& entry = applicants.entries[p];
  StudentRecord record{};
  const bool named = read_register_record(register_fd, p, record);
  printer.line("Roll " + std::to_string(entry.roll) + ": " + (named ? std::string(name_of(record)) : "?") +
               ", " + std::to_string(percentage_of_total(entry.total)) + "%, total " +
               std::to_string(entry.total) + ", merit rank " + std::to_string(merit_rank) + " of " +
               std::to_string(applicants.size()));
  std::string choices = "Choices:";
  // A choice of 0 ends the list, and the test for it also keeps stream_of from being asked about
  // no stream. Two choices give "Choices: 1 ..., 2 ...".
  for (std::size_t k = 0; k < 3 && choice_at(applicants.choices[p], k) != 0; ++k) {
    choices += (k == 0 ? " " : ", ") + std::to_string(k + 1) + " " +
               stream_of(choice_at(applicants.choices[p], k))->name;
  }
  printer.line(choices == "Choices:" ? "Choices: none" : choices);
  // The offers in the order the rounds made them.
  std::vector<std::pair<std::uint16_t, std::size_t>> offers;
  // Entries keep a round for each stream, 0 for no offer. Marks of 2, 0, 1 become the pairs (2,
  // science) and (1, arts), and sorting puts arts in round 1 before science in round 2.
  for (std::size_t s = 0; s < stream_count; ++s) {
    if (entry.offered_round[s] != 0) offers.emplace_back(entry.offered_round[s], s);
  }
  std::sort(offers.begin(), offers.end());
  for (const auto& [round, s] : offers) {
    printer.line("Round " + std::to_string(round) + ": offered " + streams[s].name);
  }
  const int held = held_stream(entry);
  if (response_of(entry) != Response::None) {
    printer.line("Round " + std::to_string(entry.response_round) + ": " +
                 response_word(response_of(entry), "open") + " " +
                 streams[static_cast<std::size_t>(held)].name);
  }
  std::string now = "Now: ";
  if (held < 0) {
    now += "no offer";
  } else if (response_of(entry) == Response::None) {
    now += std::string("offered ") + streams[static_cast<std::size_t>(held)].name + " (open)";
  } else {
    now += std::string(response_word(response_of(entry), "open")) + " " +
           streams[static_cast<std::size_t>(held)].name;
  }
  // An applicant can hold an offer and still wait for other streams, so every stream's waiting
  // list is walked, whatever was found above. The place given is the one on that stream's list,
  // not the merit rank.
  for (std::size_t s = 0; s < stream_count; ++s) {
    for_each_waiting(applicants, s, [&](std::size_t, std::size_t position, std::uint64_t place) {
      if (position == p)
        now += std::string("; waiting for ") + streams[s].name + ": position " + std::to_string(place);
    });
  }
  printer.line(now);
}

int show_status(std::span<const std::string_view> words) {
  std::optional<std::int32_t> roll;
  if (!words.empty()) {
    roll = parse_roll(words[0]);
    if (!roll) return say_error("'" + std::string(words[0]) + "' is not a roll");
  }
  // Stays alive to the end of the command because tell_applicant reads names through its
  // descriptor. Nothing is saved here, so the register is opened for reading and the changing
  // commands' lock is not taken.
  ReadRegister reg;
  open_register(reg);
  if (!reg.error.empty()) return say_error(reg.error);
  FolderRead read = read_folder(reg.opened.file.fd(), reg.size, false);
  if (!read.error.empty()) return say_error(read.error);
  Printer printer;
  const std::size_t round = read.state.current_round();
  if (!roll) {
    if (round == 0) {
      printer.line("No round has been made yet.");
      return printer.finish();
    }
    printer.line("Round " + std::to_string(round) + " of " + round_time(read.state.rounds.back()) +
                 " is the current round");
    for (const std::string& change : read.changes) printer.line(change);
    write_counts(count_streams(read.applicants, read.criteria, round), false, printer);
    return printer.finish();
  }
  bool found = false;
  // Goes on after a match, since a roll can stand for several applicants and each is told. Walking
  // in merit order makes the rank simply k + 1, while ranked(k) gives the position in the
  // register.
  for (std::size_t k = 0; k < read.applicants.size(); ++k) {
    const std::size_t p = read.applicants.ranked(k);
    if (read.applicants.entries[p].roll != *roll) continue;
    tell_applicant(read, reg.opened.file.fd(), p, k + 1, printer);
    found = true;
  }
  if (!found) return say_error("roll " + std::string(words[0]) + " is not in the register");
  return printer.finish();
}

// The list holds the second and third choices only; the first is the stream registered and cannot
// be changed here. The words are checked before the lock is taken, so a misspelt stream is refused
// without waiting for the register.
int set_further_choices(std::int32_t roll, std::string_view list) {
  std::vector<std::int32_t> codes;
  while (!list.empty()) {
    const std::size_t comma = std::min(list.find(','), list.size());
    const std::string_view word = list.substr(0, comma);
    list.remove_prefix(std::min(comma + 1, list.size()));
    const Stream* stream = stream_named(word);
    if (stream == nullptr) return say_error("unknown stream '" + std::string(word) + "'");
    codes.push_back(code(stream->code));
  }
  if (codes.empty() || codes.size() > 2)
    return say_error("an applicant ranks at most three streams: the one registered and one or two more");
  LockedRegister locked;
  lock_register(locked);
  if (!locked.error.empty()) return say_error(locked.error);
  FolderRead read = read_folder(locked.file.fd(), locked.file.size(), false);
  if (!read.error.empty()) return say_error(read.error);
  const std::vector<std::size_t> found = positions_of(read.applicants.entries, roll);
  if (found.empty()) return say_error("roll " + std::to_string(roll) + " is not in the register");
  // Choices are kept by roll, so they apply to every applicant who has it, and each must pass: one
  // with an offer or a response is enough to refuse the change for all.
  for (const std::size_t p : found) {
    const OfferEntry& entry = read.applicants.entries[p];
    if (held_stream(entry) >= 0 || response_of(entry) != Response::None) {
      return say_error("roll " + std::to_string(roll) +
                       " has had an offer already: the choices stay as they were when offers were made");
    }
    const std::int32_t registered = entry.preference;
    for (std::size_t k = 0; k < codes.size(); ++k) {
      // The second test matters only for the last of two codes: a list naming one stream twice
      // passes at k = 0 and is refused at k = 1. A registered preference of 0 equals none of the
      // codes that stream_named found.
      if (codes[k] == registered || (k == 1 && codes[1] == codes[0])) {
        return say_error("roll " + std::to_string(roll) + ": " + stream_of(codes[k])->name +
                         " is ranked twice (the first choice is the stream registered)");
      }
    }
  }
  // A 0 stands for no third choice.
  set_choices(read.choices, {roll, codes[0], codes.size() > 1 ? codes[1] : 0});
  if (FileError error = save_choices(read.choices)) {
    return say_error(std::string("cannot write ") + offer_file::choices + ": " + error.reason() +
                     "; nothing was changed");
  }
  // Where the roll stands for several applicants, the history and the message name the registered
  // stream of the first in the register.
  const std::int32_t registered = read.applicants.entries[found[0]].preference;
  std::string further;
  for (const std::int32_t stream_code : codes) {
    further += (further.empty() ? "" : ",") + std::string(stream_of(stream_code)->word);
  }
  history::record("offers-choices",
                  {{"roll", roll},
                   {"registered", registered != 0 ? stream_of(registered)->word : std::string_view("none")},
                   {"further", further}});
  Printer printer;
  std::string text = "Roll " + std::to_string(roll) + " ranks " +
                     (read.applicants.entries[found[0]].preference != 0
                          ? std::string(stream_of(read.applicants.entries[found[0]].preference)->name)
                          : std::string("no registered stream"));
  for (const std::int32_t stream_code : codes) text += std::string(", then ") + stream_of(stream_code)->name;
  printer.line(text);
  return printer.finish();
}

}  // namespace

// Returns 2 with bad_use filled for an unknown or missing command or a wrong number of arguments,
// before any file is touched. Otherwise the status is the command's own: 0, or 1 once an error has
// been told. A malformed roll is such an error and gives 1.
int run_command(std::span<const std::string_view> arguments, std::string& bad_use) {
  if (arguments.empty()) {
    bad_use = "missing command";
    return 2;
  }
  const std::string_view command = arguments[0];
  const std::span<const std::string_view> rest = arguments.subspan(1);
  const auto takes = [&](std::size_t least, std::size_t most) {
    if (rest.size() < least) {
      bad_use = "missing argument after '" + std::string(command) + "'";
      return false;
    }
    // Since there are more than most arguments, rest[most] exists and is the first one too many:
    // "status 1001 1002" names '1002'.
    if (rest.size() > most) {
      bad_use = "unexpected argument '" + std::string(rest[most]) + "'";
      return false;
    }
    return true;
  };
  // The largest value of size_t, so the test for too many arguments cannot succeed and accept and
  // decline take as many rolls as are given.
  constexpr auto any = static_cast<std::size_t>(-1);
  if (command == "round") return takes(0, 0) ? make_next_round() : 2;
  if (command == "accept") return takes(1, any) ? record_responses(Response::Accepted, rest) : 2;
  if (command == "decline") return takes(1, any) ? record_responses(Response::Declined, rest) : 2;
  if (command == "expire") return takes(0, 0) ? expire_open_offers() : 2;
  if (command == "withdraw") return takes(0, 0) ? withdraw_last_round() : 2;
  if (command == "status") return takes(0, 1) ? show_status(rest) : 2;
  if (command == "choices") {
    if (!takes(2, 2)) return 2;
    const std::optional<std::int32_t> roll = parse_roll(rest[0]);
    if (!roll) return say_error("'" + std::string(rest[0]) + "' is not a roll");
    return set_further_choices(*roll, rest[1]);
  }
  bad_use = "unknown command '" + std::string(command) + "'";
  return 2;
}

}  // namespace admission::offers
