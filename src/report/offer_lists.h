// The lists of admission-offers' rounds: a stream's offers and its waiting list, the offer state
// that a merit list shows in place of "In seats" once rounds exist, and the letters of offer.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "offers/offer_folder.h"
#include "records/record_table.h"
#include "records/records.h"
#include "report/command_line.h"
#include "report/csv.h"
#include "report/output.h"
#include "report/report_table.h"

namespace admission::report {

// The offers files or the register cannot be used for the lists: what() is the line to show.
class ListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where every applicant stands after the last round, as the lists of one stream show it.
class OfferStanding {
 public:
  // Reads the register and the offers files; null when no round stands. Throws ListError.
  static std::shared_ptr<const OfferStanding> read(const Stream& stream);

  const offers::FolderRead& folder() const { return folder_; }
  const RecordTable& records() const { return records_; }
  std::size_t rounds() const { return folder_.state.current_round(); }
  const offers::RoundInfo& round(std::size_t number) const { return folder_.state.rounds[number - 1]; }
  // The state in this stream of the applicant at a position of the register: "offered in round 2",
  // "accepted", "declined", "expired", "waiting: position 4", or of another stream ("accepted
  // Commerce"), or "no offer".
  std::string state_at(std::size_t position) const;
  // The same for a record of an eligibility file, found in the register by its roll.
  std::string state_of(const StudentRecord& record) const;

 private:
  const Stream* stream_ = nullptr;
  offers::FolderRead folder_;
  RecordTable records_;
  std::vector<std::uint32_t> waiting_place_;  // by position: the place on this stream's list, 0 none
  std::vector<std::uint32_t> by_roll_;        // positions in order of roll
};

enum class OfferListKind { Offers, Waiting };

// The applicants who hold, accepted, declined or let expire an offer of the stream, or who wait
// for it, in merit order.
struct OfferList {
  OfferListKind kind = OfferListKind::Offers;
  const Stream* stream = nullptr;
  std::string title;                              // "Offers: Science", "Waiting list: Science"
  std::shared_ptr<const OfferStanding> standing;  // null: no round stands
  struct Row {
    std::uint64_t rank;  // in the merit order of the whole register, 1-based
    std::size_t position;
  };
  std::vector<Row> rows;
  std::optional<FileTime> changed;
};

OfferList offer_list(const Stream& stream, OfferListKind kind);
Table offer_table(const OfferList& list);
// The sentences above the table: the round and its date, the stream's counts, the merit order.
std::vector<std::string> offer_facts(const OfferList& list);
// An offers, waiting or letters request in the format asked for (never Automatic).
void write_offer_report(const Request& request, Format format, Output& out, CsvText text);

// One printable page per applicant who holds or accepted an offer of the stream, page breaks
// between them.
void write_letters(const OfferList& list, Output& out);

}  // namespace admission::report
