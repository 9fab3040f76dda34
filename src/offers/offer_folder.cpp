// Reading the folder for a round, a response or a list, and telling what changed between rounds.
#include "offers/offer_folder.h"

#include <fcntl.h>

#include <initializer_list>
#include <memory>
#include <string_view>

#include "records/criteria_file.h"
#include "records/file_access.h"

namespace admission::offers {
namespace {

std::string percent(std::int64_t total) { return std::to_string(percentage_of_total(total)) + "%"; }

// A code that names no stream gives the word "none", so a change to or from no stream can still be
// told.
const char* stream_word(std::int32_t stream_code) {
  const Stream* stream = stream_of(stream_code);
  return stream == nullptr ? "none" : stream->name;
}

// The pieces of a sentence, end to end.
std::string joined(std::initializer_list<std::string_view> pieces) {
  // The pieces are only borrowed. Strings made by std::to_string inside a call live until the full
  // expression ends, and by then their text has been copied.
  std::string text;
  for (const std::string_view piece : pieces) text += piece;
  return text;
}

// What each change of the criteria means for the offers.
constexpr std::string_view requirement_rose =
    "; offers and seats already made stand, and new offers follow the new requirement.";
constexpr std::string_view requirement_fell =
    "; the applicants it now reaches join the waiting list in merit order, and offers and seats already "
    "made stand.";
constexpr std::string_view seats_rose = "; the new seats go to the waiting list in merit order.";
constexpr std::string_view seats_fell =
    "; offers and seats already made stand, and no new offer is made while they fill the seats.";

// The criteria of the last round beside those of the file now, stream by stream.
void tell_criteria_changes(const RoundInfo& last, const CriteriaRecord& now, std::size_t round,
                           std::vector<std::string>& changes) {
  const std::string since = " since round " + std::to_string(round);
  for (const Stream& stream : streams) {
    // Each stream carries pointers to its own members of CriteriaRecord, so one loop compares the
    // same field in the old and the new criteria for whichever stream is at hand.
    const std::int32_t required_was = last.criteria.*stream.required_marks;
    const std::int32_t required = now.*stream.required_marks;
    const std::string was = std::to_string(required_was);
    const std::string is = std::to_string(required);
    // The direction picks both the verb and the ending. From 60 to 65 after round 2 reads "the
    // requirement rose from 60% to 65% since round 2", followed by requirement_rose; an equal
    // value adds no line.
    if (required != required_was) {
      changes.push_back(
          joined({stream.name, ": the requirement ", required > required_was ? "rose" : "fell", " from ", was,
                  "% to ", is, "%", since, required > required_was ? requirement_rose : requirement_fell}));
    }
    const std::int32_t seats_were = last.criteria.*stream.seats;
    const std::int32_t seats = now.*stream.seats;
    // Judged apart from the requirement, so a stream where both changed gets two lines.
    if (seats != seats_were) {
      changes.push_back(joined({stream.name, ": the seats ", seats > seats_were ? "rose" : "fell", " from ",
                                std::to_string(seats_were), " to ", std::to_string(seats), since,
                                seats > seats_were ? seats_rose : seats_fell}));
    }
  }
}

// Matches the register's records, one by one, with the entries of earlier rounds and fills the
// applicants' entries, choices and order side by side. Positions must come from 0 upward without a
// gap, because new ones are appended. It keeps a reference to the FolderRead, which must outlive
// it, and finish() is called once after the last record.
class RegisterWalk {
 public:
  RegisterWalk(FolderRead& read, std::size_t old_count, std::size_t rounds)
      : read_(read), old_count_(old_count), rounds_(rounds) {}

  // Takes the applicant at position p; false when the register no longer matches the offers.
  bool take(std::size_t p, const StudentRecord& record) {
    Applicants& applicants = read_.applicants;
    const std::int64_t total = total_of(record);
    const Stream* registered = stream_of(record.preference);
    // A preference that names no stream is stored as 0, which keeps the entry within what
    // valid_entry accepts.
    const auto preference = static_cast<std::uint8_t>(registered == nullptr ? 0 : code(registered->code));
    // Positions below old_count_ were there at the last round and have an entry already; the
    // others are new. With 100 old entries, position 99 is updated and position 100 is appended as
    // the 101st.
    if (p < old_count_) {
      OfferEntry& entry = applicants.entries[p];
      // Offers belong to a position, so another roll there would hand one applicant's offers to
      // someone else. The walk stops before this entry is touched, with the reason in read_.error.
      if (entry.roll != record.roll) {
        read_.error = "applicant " + std::to_string(p + 1) + " of the register is roll " +
                      std::to_string(record.roll) + ", but was roll " + std::to_string(entry.roll) +
                      " at round " + std::to_string(rounds_) +
                      ": the register was replaced since; withdraw the rounds (admission-offers withdraw) "
                      "to start again over the new register";
        return false;
      }
      // Must come before the two assignments below, since the message shows the old values beside
      // the new.
      if (entry.total != total || entry.preference != preference) tell_changed(entry, total, preference);
      entry.total = total;
      entry.preference = preference;
    } else {
      // The offers and the response keep their zeros, which mean never offered and no response
      // yet.
      OfferEntry entry;
      entry.roll = record.roll;
      entry.total = total;
      entry.preference = preference;
      applicants.entries.push_back(entry);
    }
    // Null when the roll has no further choices; then the registered stream is ranked alone, with
    // 0 for second and third.
    const ChoiceRecord* further = choices_of(read_.choices, record.roll);
    applicants.choices.push_back(further == nullptr
                                     ? rank_choices(preference, 0, 0)
                                     : rank_choices(preference, further->second, further->third));
    // Added in register order for now; read_folder sorts the keys once the walk is done. The
    // position goes into the key along with the total.
    applicants.order.push_back(merit_key(total, p));
    return true;
  }

  void finish() {
    // changed_ counts the records that got no line too: 8 changes give five lines and then "And 3
    // more records changed."
    if (changed_ > shown_limit) {
      read_.changes.push_back("And " + std::to_string(changed_ - shown_limit) + " more records changed.");
    }
  }

 private:
  static constexpr std::size_t shown_limit = 5;

  void tell_changed(const OfferEntry& entry, std::int64_t total, std::uint8_t preference) {
    // Counted before the limit is tested, so that finish() knows the full number.
    if (++changed_ > shown_limit) return;
    std::string text = "The record of roll " + std::to_string(entry.roll) + " changed since round " +
                       std::to_string(rounds_) + " (";
    if (entry.total != total) {
      text += joined({"total ", std::to_string(entry.total), " (", percent(entry.total), ") to ",
                      std::to_string(total), " (", percent(total), ")"});
    }
    if (entry.total != total && entry.preference != preference) text += ", ";
    if (entry.preference != preference)
      text += std::string("stream ") + stream_word(entry.preference) + " to " + stream_word(preference);
    text += "): its place in the merit order follows the register now, and offers made stand.";
    read_.changes.push_back(std::move(text));
  }

  FolderRead& read_;
  std::size_t old_count_;
  std::size_t rounds_;
  std::size_t changed_ = 0;
};

// Walks the register's records in pieces, so that a million applicants never sit in memory whole.
bool walk_register(int fd, std::uint64_t size, RegisterWalk& walk, std::string& error) {
  constexpr std::size_t piece_records = 16384;
  const auto buffer = std::make_unique<StudentRecord[]>(piece_records);
  const std::uint64_t count = size / sizeof(StudentRecord);
  std::size_t p = 0;
  // p counts records, while `filled` below counts bytes. A register of 40000 records is taken in
  // pieces of 16384, 16384 and 7232, all through the same buffer.
  while (p < count) {
    const std::size_t records = static_cast<std::size_t>(std::min<std::uint64_t>(piece_records, count - p));
    std::size_t filled = 0;
    auto* bytes = reinterpret_cast<char*>(buffer.get());
    // read_at may give less than asked, even part of a record, so the piece is filled up before a
    // record in it is used.
    while (filled < records * sizeof(StudentRecord)) {
      std::size_t got = 0;
      if (FileError failed = read_at(fd, p * sizeof(StudentRecord) + filled, bytes + filled,
                                     records * sizeof(StudentRecord) - filled, got)) {
        error = "cannot read student: " + failed.reason();
        return false;
      }
      // The size was taken before the walk, so an early end means that the register shrank.
      // Without this exit the loop would ask for the same bytes forever.
      if (got == 0) {
        error = "student became shorter while it was read";
        return false;
      }
      filled += got;
    }
    for (std::size_t k = 0; k < records; ++k) {
      // No message is set here, because take() has already written it to read_.error, the very
      // string that read_folder passes as `error`.
      if (!walk.take(p + k, buffer[k])) return false;
    }
    p += records;
  }
  return true;
}

// A file that is missing, refused, of unknown size or empty counts as no criteria.
bool has_criteria() {
  const Opened opened = open_file(data_file::criteria, O_RDONLY, OpenCheck::RegularFileNoLink);
  std::uint64_t size = 0;
  return !opened.error && !size_of(opened.file.fd(), size) && size > 0;
}

}  // namespace

// The caller must look at `error` first: when it is not empty, the rest may be filled only in
// part. Offers and choices are loaded before the walk because it compares each record with them,
// and sorting and marking come last because they need every applicant.
FolderRead read_folder(int register_fd, std::uint64_t register_size, bool criteria_needed) {
  FolderRead read;
  if (criteria_needed && !has_criteria()) {
    read.error =
        "there are no admission criteria in this folder: set each stream's requirement and seats "
        "first (admission, menu choice 1)";
    return read;
  }
  // Read as the allotment reads it: the file's first 24 bytes, as far as it holds them.
  CriteriaReader().load(read.criteria);
  if (read.error = load_offers(read.state); !read.error.empty()) return read;
  if (read.error = load_choices(read.choices); !read.error.empty()) return read;
  // Whole records only; a part of one at the end is not counted or read.
  const std::uint64_t count = register_size / sizeof(StudentRecord);
  if (count > max_applicants) {
    read.error = "the register holds more applicants than admission-offers can rank (" +
                 std::to_string(max_applicants) + ")";
    return read;
  }
  const std::size_t rounds = read.state.current_round();
  // Without a round standing, every entry is made afresh from the register.
  if (rounds == 0) read.state.entries.clear();
  // Taken after the clearing above, so without a round it is 0 and the walk appends every
  // applicant instead of comparing.
  const std::size_t old_count = read.state.entries.size();
  // Entries go by position, so with fewer records than entries the last offers would belong to
  // nobody in the register.
  if (count < old_count) {
    read.error = "the register holds " + std::to_string(count) + (count == 1 ? " applicant" : " applicants") +
                 ", fewer than the " + std::to_string(old_count) + " of round " + std::to_string(rounds) +
                 ": applicants were removed since; withdraw the rounds (admission-offers withdraw) to start "
                 "again over the new register";
    return read;
  }
  Applicants& applicants = read.applicants;
  // Moved rather than copied, so that the walk updates the old entries in place. From here
  // read.state holds the rounds alone, and saving it as it stands would write no entries.
  applicants.entries = std::move(read.state.entries);
  read.state.entries = {};
  applicants.entries.reserve(static_cast<std::size_t>(count));
  applicants.choices.reserve(static_cast<std::size_t>(count));
  applicants.order.reserve(static_cast<std::size_t>(count));
  RegisterWalk walk(read, old_count, rounds);
  if (!walk_register(register_fd, count * sizeof(StudentRecord), walk, read.error)) return read;
  walk.finish();
  // Without a round there is nothing to compare with, and rounds.back() on an empty vector would
  // be undefined.
  if (rounds > 0) {
    if (count > old_count) {
      const std::uint64_t added = count - old_count;
      // Put at the front, so the newcomers are told before the changed records, with the criteria
      // last. With 100 entries at round 2 and 103 records now, it begins "3 applicants registered
      // since round 2 join".
      read.changes.insert(read.changes.begin(), std::to_string(added) +
                                                    (added == 1 ? " applicant" : " applicants") +
                                                    " registered since round " + std::to_string(rounds) +
                                                    (added == 1 ? " joins" : " join") + " the merit order.");
    }
    tell_criteria_changes(read.state.rounds.back(), read.criteria, rounds, read.changes);
  }
  // The keys lie in register order until this sort, so the standing is marked after it.
  sort_merit_keys(applicants.order);
  mark_standing(applicants, read.criteria);
  return read;
}

// True only when the whole record came in one read. On false the record may be partly overwritten
// and must not be used. The position is widened to 64 bits before it is multiplied into a byte
// offset.
bool read_register_record(int register_fd, std::size_t position, StudentRecord& record) {
  std::size_t got = 0;
  return !read_at(register_fd, std::uint64_t{position} * sizeof record, reinterpret_cast<char*>(&record),
                  sizeof record, got) &&
         got == sizeof record;
}

}  // namespace admission::offers
