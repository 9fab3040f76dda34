// The history: every program appends one entry per action of the office to the file "history" of
// the data folder, one entry a line, each chained by its SHA-256 to the one before it, so that an
// entry changed, removed or moved breaks every later one (admission-report history --verify).
// The file format is described in admission-history(5).
//
// Using it: a program calls start() once with its name; nothing is recorded before that, so the
// libraries' tests and the fuzz targets write no history. Each action is then one call, made
// where the action has been done, before the program tells the user of its success:
//
//   history::applicants_registered(records);
//   history::record("offer-made", {{"roll", 101}, {"stream", "science"}});  // any new action
//
// A call never fails and never stops the action: when the history cannot be written, one line on
// standard error says so, the action goes on, and the next entry that can be written is preceded
// by one that counts the entries lost. Every entry is appended under the file's exclusive lock, in
// one write, after a cut of any torn entry that a killed writer left at the end.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "history/entry.h"
#include "records/file_access.h"
#include "records/records.h"

namespace admission::history {

inline constexpr const char* history_file = "history";

// When an entry is made durable (synced to the disk). Either way it is written to the file, whole,
// before the call returns, so that a killed program loses none of what it recorded.
enum class Durability {
  EachEntry,  // before the call returns: for the tools, which do one action and report it
  // At make_durable(): for the dialogue, which calls it before every wait for the user's answer
  // (when the success of what was done is shown) and at its end. A script piped in whole is then
  // synced once at its end, not once per applicant.
  AtWaits,
};

// Starts recording for `program` ("admission"). `tell` writes one line on standard error, given
// without the program's name or line end; by default "PROGRAM: LINE\n" to stderr.
void start(std::string_view program, Durability durability = Durability::EachEntry,
           std::function<void(std::string_view line)> tell = {});
// Writes what is still held (a run of refused logins) and makes every entry durable; at the end.
void finish();
// Ends a run of refused logins, writes the entries held back and makes every entry durable.
void make_durable();
// Ends a run of refused logins and writes the entries held back, without waiting for the disk:
// before output that follows them.
void flush();

// --- One call per action ------------------------------------------------------------------------

// A login at the criteria's choice, with the user name typed (never the password). A run of
// refusals of one name is one entry with its count, written when the run ends: at the next login
// of another name or an admission, at any other entry, at flush(), make_durable() or finish().
// The dialogue flushes before its output goes out, so a refusal is on file once its screen shows:
// a program killed after a refusal, or interrupted, has recorded it. At a terminal each refusal is
// then an entry of its own; a script of guesses piped in whole makes runs of many.
void login(std::string_view user, bool admitted);
// The six criteria before and after they were entered; `stored` whether the criteria file took them.
void criteria_entered(const CriteriaRecord& before, const CriteriaRecord& after, bool stored);
// Before the register named `register_file` is emptied for a new one: records how many applicants
// it held, and the name of its backup when one was made.
void register_started_anew(const char* register_file, std::string_view backup = {});
// Applicants just stored in the register, in the order stored: an entry each, with roll, name
// and the stream asked for, all appended in one write. The dialogue stores a piped script's
// applicants a batch at a time and records each batch right after it, so that a batch costs one
// write of the history rather than a lock, a look and a write for each applicant.
void applicants_registered(std::span<const StudentRecord> records);

// The decisions of one allotment pass, counted as they are made.
class AllotmentTally {
 public:
  // One decision: the record as decided, under the criteria that decided it.
  void add(const StudentRecord& record, const CriteriaRecord& criteria);

 private:
  friend void allotment_done(const AllotmentTally& tally, const CriteriaRecord& criteria);
  std::uint64_t decided_ = 0;
  CriteriaRecord first_{};
  CriteriaRecord last_{};
  std::array<std::uint64_t, 3> granted_{};
  std::array<std::uint64_t, 3> rejected_{};
  std::uint64_t none_ = 0;  // asked for no stream
  bool changed_ = false;    // some decision was made under other criteria than the first
};
// The pass done: the criteria used, granted and rejected per stream, whether the criteria changed.
void allotment_done(const AllotmentTally& tally, const CriteriaRecord& criteria);
// A merit file rebuilt from its eligibility file, with `count` applicants.
void merit_list_made(const char* merit_file, std::uint64_t count);
// An import into the register: the CSV file's name, its rows, the applicants per stream (in the
// order of the stream table), the SHA-256 of its bytes (empty when not known) and whether the
// register was started anew.
void import_done(std::string_view file, std::uint64_t rows, const std::array<std::uint64_t, 3>& per_stream,
                 std::string_view sha256, bool new_register);
// admission-setup wrote the administrator's login; `before` is the earlier user name, if any.
void administrator_changed(std::string_view before, std::string_view after);
// A failure the user was told of on standard error: the line as told, without the program's name.
void failure(std::string_view told);
// Any other action, with its values in order.
void record(std::string_view action, std::initializer_list<Field> fields);

}  // namespace admission::history
