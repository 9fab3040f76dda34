// Putting a report together: title lines, the table and, for merit lists, the seat line and the
// stream's chart, in the format asked for.
#include "report/report.h"

#include <array>
#include <string>

#include "records/criteria_file.h"
#include "report/csv.h"
#include "report/html_page.h"
#include "report/offer_lists.h"
#include "report/report_table.h"
#include "report/stream_chart.h"
#include "report/svg_chart.h"
#include "report/text_table.h"

namespace admission::report {
namespace {

// The count of exactly 1 takes the bare word and any other count, 0 included, adds an "s": "1
// seat", "0 seats". So `thing` must be a noun whose plural is formed that way.
std::string counted(std::int64_t count, std::string_view thing) {
  return std::to_string(count) + " " + std::string(thing) + (count == 1 ? "" : "s");
}

std::string count_of(std::uint64_t count) { return counted(static_cast<std::int64_t>(count), "applicant"); }

// Percentages 90, 80, 78, 78, 78, 78, 70 with 3 seats give "ranks 3 to 6 share 78% across the seat
// line of 3". It starts in lower case and has no full stop, since the text format prints it as a
// line of its own and sentence() turns it into page prose.
std::string seat_line(const SeatLineTie& tie) {
  return "ranks " + std::to_string(tie.first_rank) + " to " + std::to_string(tie.last_rank) + " share " +
         std::to_string(tie.percentage) + "% across the seat line of " + std::to_string(tie.seats);
}

void write_applicants_text(const ApplicantList& list, Output& out) {
  out.append(list.title + (list.empty() ? " is empty" : " (" + count_of(list.size()) + ")") + "\n");
  // Asked before the return for an empty list, so that a list with no rows still carries the
  // notice.
  if (const std::string_view notice = out_of_date_notice(list.allotment); !notice.empty()) {
    out.append(std::string(notice) + "\n");
  }
  if (list.empty()) return;
  write_text_table(applicant_table(list), out);
  // The tie comes after the table, whose ranks it refers to; seat_line_tie gives nothing for a
  // list that is not ranked.
  if (const std::optional<SeatLineTie> tie = seat_line_tie(list)) out.append(seat_line(*tie) + "\n");
}

void write_criteria_text(const Criteria& criteria, Output& out) {
  // Without criteria one line is the whole report, and no table header is written.
  switch (criteria.state) {
    case CriteriaState::Missing: out.append("Admission criteria: there is no criteria file\n"); return;
    case CriteriaState::Empty: out.append("Admission criteria: the criteria file is empty\n"); return;
    case CriteriaState::Present: break;
  }
  out.append("Admission criteria\n");
  write_text_table(criteria_table(criteria), out);
}

void write_criteria_html(const Criteria& criteria, Output& out) {
  HtmlPage page;
  page.title = "Admission criteria";
  page.changed = criteria.changed;
  switch (criteria.state) {
    case CriteriaState::Missing: page.facts.emplace_back("There is no criteria file."); break;
    case CriteriaState::Empty: page.facts.emplace_back("The criteria file is empty."); break;
    case CriteriaState::Present:
      page.facts.emplace_back("Each stream's required percentage and its number of seats.");
      break;
  }
  // The table is handed over in all three states: criteria_table gives it no rows unless the
  // criteria are present, so the fact above explains an empty table.
  write_html_page(page, criteria_table(criteria), out);
}

// "12 applicants: 7 granted, 3 rejected, 2 asked for no stream".
std::string register_counts(const ApplicantList& list) {
  std::array<std::uint64_t, 4> counts{};
  // The outcome's value is the index, so `counts` and `words` must both follow the order of the
  // Outcome enumerators, and a fifth outcome would need both to grow.
  for (const Outcome outcome : list.outcomes) counts[static_cast<std::size_t>(outcome)]++;
  constexpr const char* words[] = {" granted", " rejected", " asked for no stream", " not allotted yet"};
  std::string text = count_of(list.size());
  const char* separator = ": ";
  // Index 3 goes before index 2, so that those not allotted yet are told before those who asked
  // for no stream.
  for (const std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{2}}) {
    // Outcomes nobody has are left out. The first one written gets ": " and later ones ", ", so an
    // empty register reads just "0 applicants".
    if (counts[k] == 0) continue;
    text += separator + std::to_string(counts[k]) + words[k];
    separator = ", ";
  }
  return text;
}

// With 60% required, 30 seats and 45 applicants: "Requirement 60%, 30 seats; 30 of the 45
// applicants ranked within the seats." Without criteria the zeros in `required` and `seats` are
// only defaults, so they are not shown as if they had been set.
std::string merit_facts(const ApplicantList& list) {
  if (!list.has_criteria) return "There is no criteria file: no requirement and no seats are set.";
  return "Requirement " + std::to_string(list.required) + "%, " + counted(list.seats, "seat") + "; " +
         std::to_string(within_seats_count(list)) + " of the " + count_of(list.size()) +
         " ranked within the seats.";
}

// A line of the text format as a sentence of the page.
std::string sentence(std::string_view line) {
  std::string text(line);
  // Only the ASCII letters a to z are raised, which leaves a line starting with a digit or another
  // byte as it is and does not depend on the locale.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text + ".";
}

// The facts, the chart and the seat line of a merit list's page.
void add_merit_parts(HtmlPage& page, const Stream& stream, const ApplicantList& list) {
  page.facts.push_back(count_of(list.size()) + " allotted " + stream.name +
                       ", ranked by percentage, highest first.");
  page.facts.push_back(merit_facts(list));
  // The chart reads the register and the eligibility files again, so it costs a second pass over
  // the data beside the list already in memory.
  const StreamChart chart = stream_chart(stream, list);
  append_svg_chart(page.figure, chart, SvgDocument::Inline);
  page.caption = chart_summary(chart);
  // The chart draws on files the merit list did not read, such as the register, so the page's
  // change time must take in the chart's as well.
  page.changed = later(page.changed, chart.changed);
  // A line is set only where it parts two groups: with no seats, or seats for everyone, there is
  // none. With 3 seats among 7 applicants the value is 2, the 0-based row of the last seated one.
  if (const std::uint64_t seated = within_seats_count(list); seated > 0 && seated < list.size()) {
    page.seat_line_after = seated - 1;
  }
}

// The page holds what surrounds the table; the rows are handed to write_html_page separately.
// request.stream must be set for an allotment or merit list, as it is dereferenced here.
HtmlPage applicant_page(const Request& request, const ApplicantList& list) {
  HtmlPage page;
  page.title = list.title;
  page.changed = list.changed;
  switch (request.list) {
    case ListName::Register: page.facts.push_back(register_counts(list)); break;
    case ListName::Allotment:
      page.facts.push_back(count_of(list.size()) + " allotted " + request.stream->name +
                           " by the last allotment, in registration order.");
      break;
    case ListName::Merit: add_merit_parts(page, *request.stream, list); break;
    // write_report answers these four before it gets here; they are named so that the switch
    // covers them without a default.
    case ListName::Criteria:
    case ListName::Offers:
    case ListName::Waiting:
    case ListName::Letters: break;
  }
  // Only merit_list fills `offers`, and only when the standing could be read, so the sentence
  // appears just when the table has its Offer column.
  if (list.offers) {
    page.facts.push_back("The Offer column tells where each applicant stands after round " +
                         std::to_string(list.offers->rounds()) + " of admission-offers.");
  }
  if (list.empty()) page.facts.push_back(list.title + " is empty.");
  // Every list is the last allotment's: say so when the register has moved on since.
  if (const std::string_view notice = out_of_date_notice(list.allotment); !notice.empty()) {
    page.notices.push_back(sentence(notice));
  }
  if (const std::optional<SeatLineTie> tie = seat_line_tie(list))
    page.notices.push_back(sentence(seat_line(*tie)));
  return page;
}

// Reads the data files anew on each call. The stream is dereferenced for the allotment and merit
// lists; whatever leaves the switch gets the register.
ApplicantList applicants(const Request& request) {
  switch (request.list) {
    case ListName::Allotment: return allotment_list(*request.stream);
    case ListName::Merit: return merit_list(*request.stream);
    case ListName::Register:
    case ListName::Criteria:
    case ListName::Offers:
    case ListName::Waiting:
    case ListName::Letters: break;
  }
  return register_list();
}

CsvText csv_text(const Request& request) { return request.raw ? CsvText::Raw : CsvText::Guarded; }

// The byte-order mark that tells a spreadsheet the CSV is UTF-8, as asked.
void start_csv(const Request& request, Output& out) {
  // The mark counts only as the first bytes of the file, so this must run before any header or row
  // is appended.
  if (request.bom) out.append("\xEF\xBB\xBF");
}

}  // namespace

void write_report(const Request& request, Format format, Output& out, const Note& note) {
  if (request.list == ListName::Criteria) {
    const Criteria criteria = read_criteria();
    if (format == Format::Text) {
      write_criteria_text(criteria, out);
    } else if (format == Format::Html) {
      write_criteria_html(criteria, out);
    } else {
      // Any format other than text and HTML ends up here, so criteria asked for as SVG are written
      // as CSV.
      start_csv(request, out);
      write_csv(criteria_table(criteria), out, csv_text(request));
    }
    return;
  }
  if (request.list == ListName::Offers || request.list == ListName::Waiting ||
      request.list == ListName::Letters) {
    write_offer_report(request, format, out, csv_text(request));
    return;
  }
  const ApplicantList list = applicants(request);
  // A file of data stays clean: what text and pages say above the table goes to the note instead.
  if (const std::string_view notice = out_of_date_notice(list.allotment);
      !notice.empty() && note && format != Format::Text && format != Format::Html) {
    // Calling an empty std::function throws, and `note` is empty by default, hence the test of it
    // in the condition. The note goes out before the first byte of the table.
    note(notice);
  }
  switch (format) {
    case Format::Text: write_applicants_text(list, out); return;
    // The table only refers to `list`, which therefore has to stay alive until the page is
    // written.
    case Format::Html: write_html_page(applicant_page(request, list), applicant_table(list), out); return;
    case Format::Svg:
      // Needs a request with a stream, and a ranked list: the chart takes the last seat's
      // percentage from the list's order.
      append_svg_chart(out.text(), stream_chart(*request.stream, list), SvgDocument::Standalone);
      return;
    case Format::Automatic:
    case Format::Csv: break;
  }
  // Reached for CSV alone, since the other formats have returned; a byte-order mark would not
  // belong in them.
  start_csv(request, out);
  // The offer states are texts of every length, which the fast writer does not keep.
  if (list.offers) {
    write_csv(applicant_table(list), out, csv_text(request));
  } else {
    write_applicant_csv(list, out, csv_text(request));
  }
}

}  // namespace admission::report
