// Reading the rounds of admission-offers for the report's lists, and the letters of offer.
#include "report/offer_lists.h"

#include <fcntl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "records/data_file.h"
#include "records/file_access.h"
#include "report/html_page.h"
#include "report/markup.h"
#include "report/stream_chart.h"
#include "report/svg_chart.h"
#include "report/text_table.h"

namespace admission::report {
namespace {

using offers::held_stream;
using offers::Response;
using offers::response_of;

// Turns the register and the offer rounds into one stream's lists, tables and letters.
// OfferStanding::read loads both and prepares two lookups, waiting place by position and positions
// by roll. offer_list keeps just a merit rank and a register position per row; offer_table and
// write_letters fetch the rest through that position from the shared standing. A null standing
// means no round exists, and the rows then stay empty. write_offer_report builds the list once and
// picks the writer from the request and the format.
constexpr Column offer_columns[] = {
    {"rank", "Rank", true},      {"name", "Name", false, true}, {"roll", "Roll", true},
    {"percentage", "Pct", true}, {"state", "State", false},
};

std::string round_date(const offers::RoundInfo& round) { return local_time_text(FileTime{round.made, 0}); }

}  // namespace

std::shared_ptr<const OfferStanding> OfferStanding::read(const Stream& stream) {
  auto standing = std::make_shared<OfferStanding>();
  // Just the address is kept, so the stream must outlive the standing; state_at reads it on every
  // call.
  standing->stream_ = &stream;
  DataFile file(data_file::student, FileMode::ReadExisting);
  try {
    standing->records_ = file.read_to_end();
  } catch (const std::bad_alloc&) {
    throw MemoryShortage("read student");
  }
  const std::span<const StudentRecord> records = standing->records_.records();
  // The folder's reader walks the register through a descriptor of its own.
  const Opened opened = open_file(data_file::student, O_RDONLY, OpenCheck::RegularFileNoLink);
  // A missing register is let through here: without a round the answer is null anyway, and it
  // becomes an error only once a round is found.
  if (opened.error && !opened.error.is_missing())
    throw ListError("cannot read student: " + opened.error.reason());
  offers::OffersState probe;
  if (std::string problem = offers::load_offers(probe); !problem.empty()) throw ListError(problem);
  if (probe.current_round() == 0) return nullptr;
  if (opened.error) throw ListError("there is no register (student) in this folder");
  // Entries and records_ are indexed by the same position later, so the length passed is that of
  // the records already read, not whatever size the file has by now.
  standing->folder_ = offers::read_folder(opened.file.fd(), records.size() * sizeof(StudentRecord), false);
  if (!standing->folder_.error.empty()) throw ListError(standing->folder_.error);
  const offers::Applicants& applicants = standing->folder_.applicants;
  // Zero means not waiting, which is what state_at tests; only the applicants visited below get a
  // number.
  standing->waiting_place_.assign(applicants.size(), 0);
  offers::for_each_waiting(applicants, index_of(stream),
                           [&](std::size_t, std::size_t p, std::uint64_t place) {
                             standing->waiting_place_[p] = static_cast<std::uint32_t>(place);
                           });
  standing->by_roll_.resize(applicants.size());
  for (std::size_t p = 0; p < applicants.size(); ++p) standing->by_roll_[p] = static_cast<std::uint32_t>(p);
  // state_of searches this index by halving, so it must be ordered by roll. Stability keeps equal
  // rolls in register order: rolls 7, 3, 7 at positions 0, 1, 2 give 1, 0, 2.
  std::stable_sort(standing->by_roll_.begin(), standing->by_roll_.end(),
                   [&applicants](std::uint32_t a, std::uint32_t b) {
                     return applicants.entries[a].roll < applicants.entries[b].roll;
                   });
  return standing;
}

// The tests run from the most to the least specific for this stream: its own offer, a place on its
// waiting list, another stream's offer, then nothing.
std::string OfferStanding::state_at(std::size_t position) const {
  const offers::OfferEntry& entry = folder_.applicants.entries[position];
  const int held = held_stream(entry);
  const auto s = index_of(*stream_);
  if (held == static_cast<int>(s)) {
    // An unanswered offer names its round, so the reader sees how long it has stood; an answered
    // or expired one shows just the response.
    if (response_of(entry) == Response::None)
      return "offered in round " + std::to_string(entry.offered_round[s]);
    return response_word(response_of(entry), "offered");
  }
  // This must precede the test for another stream: someone offered Commerce who is fourth in line
  // for Science appears on the Science list as "waiting: position 4", not as an offer of Commerce.
  if (waiting_place_[position] != 0) return "waiting: position " + std::to_string(waiting_place_[position]);
  if (held >= 0) {
    return std::string(response_word(response_of(entry), "offered")) + " " +
           streams[static_cast<std::size_t>(held)].name;
  }
  return "no offer";
}

// Rolls need not be unique, so the search finds the first position with the roll and the loop then
// compares whole records. With positions 1, 0, 2 for rolls 3, 7, 7, looking up roll 7 tries
// position 0, then 2.
std::string OfferStanding::state_of(const StudentRecord& record) const {
  const std::vector<offers::OfferEntry>& entries = folder_.applicants.entries;
  auto found =
      std::lower_bound(by_roll_.begin(), by_roll_.end(), record.roll,
                       [&entries](std::uint32_t p, std::int32_t roll) { return entries[p].roll < roll; });
  // Of the applicants sharing a roll, the one whose record this is.
  for (; found != by_roll_.end() && entries[*found].roll == record.roll; ++found) {
    // The comparison stops before the stream field because the allotment pass changes it in the
    // copies it puts into eligibility files; including it would make granted applicants miss their
    // own register entry.
    if (std::memcmp(&records_[*found], &record, offsetof(StudentRecord, stream)) == 0)
      return state_at(*found);
  }
  return "not in the rounds";
}

OfferList offer_list(const Stream& stream, OfferListKind kind) {
  OfferList list;
  list.kind = kind;
  list.stream = &stream;
  list.title = std::string(kind == OfferListKind::Offers ? "Offers: " : "Waiting list: ") + stream.name;
  list.standing = OfferStanding::read(stream);
  {
    DataFile file(offers::offer_file::offers, FileMode::ReadExisting);
    // Read before the early return, so a list without rounds still carries the time of the offers
    // file if there is one.
    list.changed = file.last_changed();
  }
  if (!list.standing) return list;
  const offers::Applicants& applicants = list.standing->folder().applicants;
  const auto s = index_of(stream);
  if (kind == OfferListKind::Waiting) {
    offers::for_each_waiting(applicants, s, [&list](std::size_t k, std::size_t p, std::uint64_t) {
      // The rank comes from the merit order, not from the place in the queue, which state_at
      // reports separately.
      list.rows.push_back({k + 1, p});
    });
    return list;
  }
  for (std::size_t k = 0; k < applicants.size(); ++k) {
    const std::size_t p = applicants.ranked(k);
    // Ranks are not renumbered within the stream: holders at k = 0, 2 and 5 are listed with ranks
    // 1, 3 and 6.
    if (held_stream(applicants.entries[p]) == static_cast<int>(s)) list.rows.push_back({k + 1, p});
  }
  return list;
}

Table offer_table(const OfferList& list) {
  // The row function holds the list by reference, so the list must outlive the table and its rows
  // must not change meanwhile.
  return {offer_columns, list.rows.size(), [&list](std::size_t row, std::vector<std::string>& cells) {
            const OfferList::Row& at = list.rows[row];
            const StudentRecord& record = list.standing->records()[at.position];
            cells.resize(std::size(offer_columns));
            cells[0] = std::to_string(at.rank);
            cells[1].assign(name_of(record));
            cells[2] = std::to_string(record.roll);
            cells[3] = std::to_string(percentage(record));
            cells[4] = list.standing->state_at(at.position);
          }};
}

std::vector<std::string> offer_facts(const OfferList& list) {
  std::vector<std::string> facts;
  if (!list.standing) {
    // write_letters prints the first element as its message when no round stands, so this sentence
    // must stay first.
    facts.emplace_back("No round has been made yet: admission-offers round makes the first.");
    return facts;
  }
  const std::size_t rounds = list.standing->rounds();
  const offers::FolderRead& folder = list.standing->folder();
  const auto counts = offers::count_streams(folder.applicants, folder.criteria, rounds);
  const offers::StreamCounts& count = counts[index_of(*list.stream)];
  // Only exactly one takes the singular: 1 gives "1 seat", 0 gives "0 seats".
  const auto counted = [](std::int64_t number, const char* one, const char* many) {
    return std::to_string(number) + " " + (number == 1 ? one : many);
  };
  facts.push_back("Round " + std::to_string(rounds) + ", made " + round_date(list.standing->round(rounds)) +
                  ": " + counted(count.seats, "seat", "seats") + ", " + std::to_string(count.accepted) +
                  " accepted, " + counted(count.open, "offer open", "offers open") + ", " +
                  std::to_string(count.waiting) + " waiting, " + std::to_string(count.free()) + " free.");
  facts.emplace_back(
      "Ranked in the merit order of every stream: percentage, highest first; then the total of the five "
      "marks, highest first; then register order.");
  return facts;
}

namespace {

// The page break applies to a letter that follows another, so printing starts without a blank
// page.
constexpr std::string_view letter_style = R"(
html { color: #000; background: #fff; }
body { font: 12pt/1.5 "DejaVu Sans", Arial, Helvetica, sans-serif; margin: 0; }
.letter { padding: 2em 1.5em; max-width: 40em; }
.letter + .letter { break-before: page; }
h1 { font-size: 1.6em; margin: 0 0 1em; }
dl { display: grid; grid-template-columns: max-content auto; gap: .3em 1.2em; margin: 1.5em 0; }
dt { font-weight: bold; }
dd { margin: 0; }
@page { margin: 20mm 18mm; }
@media print { .letter { padding: 0; } }
)";

// Pass stored as true for bytes from the register, which may hold control characters or invalid
// UTF-8; text made by the program needs escaping alone. A stored backslash comes out doubled.
void append_fact(std::string& out, std::string_view label, std::string_view value, bool stored) {
  out += "<dt>";
  append_escaped(out, label);
  out += "</dt><dd>";
  if (stored) {
    append_html_text(out, value);
  } else {
    append_escaped(out, value);
  }
  out += "</dd>\n";
}

}  // namespace

void write_letters(const OfferList& list, Output& out) {
  std::string& text = out.text();
  // The policy blocks every outside resource, but has to allow inline styles because the style
  // sheet is embedded in the page.
  text +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline'\">\n<title>";
  append_escaped(text, "Letters of offer: " + std::string(list.stream->name));
  text += "</title>\n<style>";
  text += letter_style;
  text += "</style>\n</head>\n<body>\n";
  std::size_t letters = 0;
  for (const OfferList::Row& row : list.rows) {
    const offers::OfferEntry& entry = list.standing->folder().applicants.entries[row.position];
    const Response response = response_of(entry);
    // The rows also hold applicants who declined or let the offer expire; they get no letter.
    if (response != Response::None && response != Response::Accepted) continue;
    // Round numbers start at 1: for round 2, OfferStanding::round reads rounds[1].
    const std::size_t round = entry.offered_round[index_of(*list.stream)];
    const StudentRecord& record = list.standing->records()[row.position];
    text += "<section class=\"letter\">\n<h1>";
    append_escaped(text, "Offer of admission: " + std::string(list.stream->name));
    text += "</h1>\n<p>Dear ";
    append_html_text(text, name_of(record));
    text += ",</p>\n<p>";
    append_escaped(text, "The school offers you a seat in the " + std::string(list.stream->name) +
                             " stream, in round " + std::to_string(round) +
                             " of its admissions, in the order "
                             "of merit of all applicants.");
    text += "</p>\n<dl>\n";
    append_fact(text, "Name", name_of(record), true);
    append_fact(text, "Roll", std::to_string(record.roll), false);
    append_fact(text, "Stream", list.stream->name, false);
    append_fact(text, "Percentage", std::to_string(percentage(record)) + "%", false);
    append_fact(text, "Round", std::to_string(round), false);
    append_fact(text, "Date of the round", round_date(list.standing->round(round)), false);
    append_fact(text, "State", response == Response::Accepted ? "accepted" : "open: please accept or decline",
                false);
    text += "</dl>\n<p>The admissions office</p>\n</section>\n";
    ++letters;
    // Spilling after each finished letter bounds the memory used. The text reference stays valid
    // because flushing clears the same string rather than replacing it.
    out.spill();
  }
  // Letters are counted instead of rows, since a list whose offers were all declined or expired
  // has rows but no letter.
  if (letters == 0) {
    text += "<section class=\"letter\">\n<h1>";
    append_escaped(text, "Letters of offer: " + std::string(list.stream->name));
    text += "</h1>\n<p>";
    append_escaped(text,
                   list.standing ? "No applicant holds an offer of this stream." : offer_facts(list)[0]);
    text += "</p>\n</section>\n";
  }
  text += "</body>\n</html>\n";
}

void write_offer_report(const Request& request, Format format, Output& out, CsvText text) {
  // Every request but Waiting gets the offers list, including Letters, whose writer reads the
  // round in which this stream was offered.
  const OfferList list = offer_list(
      *request.stream, request.list == ListName::Waiting ? OfferListKind::Waiting : OfferListKind::Offers);
  if (request.list == ListName::Letters) {
    write_letters(list, out);
    return;
  }
  switch (format) {
    case Format::Text: {
      // The facts come before the empty check, so an empty list still tells the round and its
      // counts, or that no round was made.
      for (const std::string& fact : offer_facts(list)) out.append(fact + "\n");
      if (list.rows.empty()) {
        out.append(list.title + " is empty\n");
        return;
      }
      out.append(list.title + " (" + std::to_string(list.rows.size()) +
                 (list.rows.size() == 1 ? " applicant)\n" : " applicants)\n"));
      write_text_table(offer_table(list), out);
      return;
    }
    case Format::Html:
    case Format::Svg: {
      // The stream's chart, as its merit list draws it.
      const ApplicantList merit = merit_list(*request.stream);
      const StreamChart chart = stream_chart(*request.stream, merit);
      // An SVG request yields the chart alone; the applicants' rows appear only in the other
      // formats.
      if (format == Format::Svg) {
        append_svg_chart(out.text(), chart, SvgDocument::Standalone);
        return;
      }
      HtmlPage page;
      page.title = list.title;
      // The page shows both the offers and the chart, so it carries the later of their two times.
      page.changed = later(list.changed, chart.changed);
      page.facts = offer_facts(list);
      if (list.rows.empty()) page.facts.push_back(list.title + " is empty.");
      append_svg_chart(page.figure, chart, SvgDocument::Inline);
      page.caption = chart_summary(chart);
      write_html_page(page, offer_table(list), out);
      return;
    }
    // These leave the switch for the CSV writer, which gets the bare table without facts or title.
    case Format::Automatic:
    case Format::Csv: break;
  }
  write_csv(offer_table(list), out, text);
}

}  // namespace admission::report
