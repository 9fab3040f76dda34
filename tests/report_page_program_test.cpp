// admission-report's HTML page and its SVG chart as a program writes them, and the CSV guard
// against spreadsheet formulas: names that try to be markup, script or formulas come out inert.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <set>

#include "report_fixture.h"

namespace admission::testing {
namespace {

using namespace std::chrono_literals;

// 2026-03-01 09:30:00 UTC, the time every data file of a test last changed.
const auto data_time = std::chrono::file_clock::from_sys(std::chrono::sys_seconds{
    std::chrono::sys_days{std::chrono::March / 1 / 2026}.time_since_epoch() + 9h + 30min});

// Tests here write the data files directly, with chosen records and dates, instead of running the
// console program. The dates matter: the report prints when the data last changed, and a register
// dated later than the eligibility files can make applicants after the last grant count as not
// allotted yet.
class ReportPage : public ReportProgram {
 protected:
  // The expected pages give their time as 09:30 UTC, so the zone is pinned whatever the machine
  // uses; the 1 replaces a TZ that is already set.
  void SetUp() override { setenv("TZ", "UTC", 1); }
  // Writes the file and dates it: when the eligibility file is dated `pass`, the register an hour before.
  void write_dated(const char* name, std::string_view bytes, std::chrono::seconds offset = 0s) {
    // The date must be set after the bytes: writing the file would move its time to now and undo
    // it.
    write(name, bytes);
    std::filesystem::last_write_time(folder_ / name, data_time + offset);
  }
};

// Every tag of the page: a name can add none.
std::set<std::string> tag_names(const std::string& html) {
  // A set drops repeats, so a comparison tells which tags occur, not how often. The pattern needs
  // a raw "<", so an escaped &lt; is never counted, and a closing tag is kept apart by its slash:
  // "<td>" gives "td", "</td>" gives "/td".
  std::set<std::string> names;
  const std::regex tag("<(/?[A-Za-z!?][A-Za-z0-9-]*)");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

// The tbody's rows, each as the text between its <tr> and </tr>.
std::vector<std::string> body_rows(const std::string& html) {
  std::vector<std::string> rows;
  // The page must hold a tbody, even for an empty list: if it is not found, substr throws
  // out_of_range. Starting here also leaves the heading row in thead out of the result.
  const std::size_t body = html.find("<tbody>");
  // The class attribute is allowed for, as the seat line's row has one. The lazy group stops at
  // the first </tr>, and since the dot does not match a line break, a row has to stand on one line
  // to be found.
  const std::regex row("<tr[^>]*>(.*?)</tr>");
  // The text needs a name of its own: the regex iterators point into it, so it must outlive the
  // loop.
  const std::string rest = html.substr(body);
  for (auto it = std::sregex_iterator(rest.begin(), rest.end(), row); it != std::sregex_iterator(); ++it) {
    rows.push_back((*it)[1]);
  }
  return rows;
}

// The tags of the register page, compared for equality: an added tag fails the test, and so does a
// missing one. There is no svg or figcaption, so the set does not fit a merit page, which carries
// a chart.
const std::set<std::string> page_tags = {
    "!DOCTYPE", "html",   "/html", "head",   "/head", "meta", "title", "/title", "style", "/style",
    "body",     "/body",  "h1",    "/h1",    "p",     "/p",   "div",   "/div",   "table", "/table",
    "thead",    "/thead", "tbody", "/tbody", "tr",    "/tr",  "th",    "/th",    "td",    "/td"};

TEST_F(ReportPage, HostileNamesComeOutInert) {
  // The first two fill all 20 bytes of the name, as a file made elsewhere may.
  const std::vector<StudentRecord> hostile = {
      make_student("<script>alert(1)</script>", 1, marks_for(70), 4),
      make_student("\"><img src=x onerror=alert(1)>", 2, marks_for(70), 4),
      make_student("&amp; 'q' <b>", 3, marks_for(70), 4),
      make_student("\x1b[31mred\x1b[0m\\", 4, marks_for(70), 4),
      make_student("</td></tr></table>", 5, marks_for(70), 4),
  };
  write_dated("student", bytes_of(hostile));
  const std::string html = output_of({"register", "--format", "html"});
  EXPECT_EQ(tag_names(html), page_tags);
  EXPECT_EQ(html.find('\x1b'), std::string::npos);
  // Under this policy a browser runs no script and loads nothing from elsewhere, which holds even
  // if a name's markup got through; the exception for inline styles is needed by the page's own
  // style element.
  EXPECT_NE(html.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                      "style-src 'unsafe-inline'\">"),
            std::string::npos);
  const std::vector<std::string> rows = body_rows(html);
  ASSERT_EQ(rows.size(), 5u);
  // Six equal cells follow the roll number: the five marks and the percentage, all 70. The
  // preference 4 then shows as "None", and the outcome as "none", since no stream was asked for.
  const std::string numbers = "<td class=\"n\">70</td>";
  const std::string rest =
      numbers + numbers + numbers + numbers + numbers + numbers + "<td>None</td><td>none</td>";
  // The name is cut before it is escaped: "<script>" and "alert(1)" take 16 of the 20 bytes,
  // leaving room for "</sc". Escaping first would let the cut split an entity.
  EXPECT_EQ(rows[0], "<td class=\"w\">&lt;script&gt;alert(1)&lt;/sc</td><td class=\"n\">1</td>" + rest);
  EXPECT_EQ(rows[1], "<td class=\"w\">&quot;&gt;&lt;img src=x onerror</td><td class=\"n\">2</td>" + rest);
  // The ampersand is escaped even where the name already looks like an entity, so a typed "&amp;"
  // becomes "&amp;amp;" and is displayed as it was typed.
  EXPECT_EQ(rows[2], "<td class=\"w\">&amp;amp; &#39;q&#39; &lt;b&gt;</td><td class=\"n\">3</td>" + rest);
  // As the text format shows them: the escape byte as \x1b, the backslash doubled.
  EXPECT_EQ(rows[3], "<td class=\"w\">\\x1b[31mred\\x1b[0m\\\\</td><td class=\"n\">4</td>" + rest);
  EXPECT_EQ(rows[4],
            "<td class=\"w\">&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;</td><td class=\"n\">5</td>" + rest);
}

TEST_F(ReportPage, MeritPageHasTheFactsTheSeatLineAndTheChart) {
  // Percentages 90, 78, 78, 78, 70 with 2 seats: the last seat falls within a tie.
  std::vector<StudentRecord> eligible;
  for (const std::int32_t percent : {78, 90, 78, 70, 78}) {
    // The size is read before the record is added, so the roll numbers run from 1 to 5. The last
    // argument marks the stream as granted, as an eligibility file's copy has it.
    eligible.push_back(
        make_student("S", static_cast<std::int32_t>(eligible.size() + 1), marks_for(percent), 1, 1));
  }
  std::vector<StudentRecord> registered = eligible;
  // The register's copies carry -1 where the eligibility file's carry the granted stream. The two
  // must still match as the same applicants, or the page would call the allotment out of date.
  for (StudentRecord& record : registered) record.stream = -1;
  registered.push_back(make_student("R", 9, marks_for(50), 1));  // rejected
  // R comes after the last grant, so the dates alone tell that the pass saw and rejected it. Dated
  // after elig_sc, the register would make R "not allotted yet". The page's date is that of the
  // newest file, elig_sc.
  write_dated("student", bytes_of(registered), -3600s);
  write_dated("criteria", bytes_of(CriteriaRecord{60, 0, 0, 2, 0, 0}), -7200s);
  write_dated("elig_sc", bytes_of(eligible));
  // The other two files must exist though they are empty: a missing one means that no allotment
  // has been made.
  write_dated("eligcom", "");
  write_dated("eligart", "");
  const std::string html = output_of({"merit", "science", "--format", "html"});
  for (const std::string expected : {
           "<title>Merit list: Science</title>",
           "@top-center { content: \"Merit list: Science\";",
           "@bottom-left { content: \"data as of 2026-03-01 09:30 UTC\";",
           "@bottom-right { content: \"page \" counter(page) \" of \" counter(pages);",
           "<h1>Merit list: Science</h1>",
           "<p class=\"changed\">Data as of 2026-03-01 09:30 UTC (when the data files last changed)</p>",
           "<p>5 applicants allotted Science, ranked by percentage, highest first.</p>",
           "<p>Requirement 60%, 2 seats; 2 of the 5 applicants ranked within the seats.</p>",
           "<p class=\"notice\">Ranks 2 to 4 share 78% across the seat line of 2.</p>",
           "<figcaption>The percentages of the 6 applicants in the register who asked for Science: 5 granted "
           "(solid), 1 rejected (hatched). The solid line is the requirement, 60%; the dashed line is the "
           "percentage at the last seat (rank 2), 78%.</figcaption>",
       }) {
    EXPECT_NE(html.find(expected), std::string::npos) << expected;
  }
  const std::vector<std::string> rows = body_rows(html);
  ASSERT_EQ(rows.size(), 5u);
  // The rule belongs to the row of the last seat, rank 2 of 2 seats, and not to the end of the tie
  // at rank 4.
  const std::size_t rule = html.find("<tr class=\"last-seat\">");
  ASSERT_NE(rule, std::string::npos);
  EXPECT_EQ(html.find("<tr class=\"last-seat\">", rule + 1), std::string::npos) << "one seat line";
  EXPECT_TRUE(html.substr(rule).starts_with("<tr class=\"last-seat\"><td class=\"n\">2</td>"));
  EXPECT_EQ(html.find("out of date"), std::string::npos) << "the allotment is up to date";
  EXPECT_EQ(html.find("<?xml"), std::string::npos) << "the chart is inline";
  EXPECT_EQ(html.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), html.find("<svg"));
}

TEST_F(ReportPage, AMeritPageSaysWhenApplicantsWereRegisteredSinceTheAllotment) {
  const StudentRecord granted = make_student("A", 1, marks_for(70), 1, 1);
  // A matches its grant in elig_sc, but B follows the last grant in a register dated a minute
  // later, so B counts as not allotted yet rather than rejected, despite the higher percentage of
  // 90.
  write_dated("elig_sc", bytes_of({granted}));
  write_dated("eligcom", "");
  write_dated("eligart", "");
  write_dated("student",
              bytes_of({make_student("A", 1, marks_for(70), 1), make_student("B", 2, marks_for(90), 1)}),
              60s);
  const std::string html = output_of({"merit", "science", "--format", "html"});
  EXPECT_NE(
      html.find("<p class=\"notice\">The allotment is out of date: applicants were registered after it; "
                "choice 3 of admission brings it up to date.</p>"),
      std::string::npos);
  EXPECT_NE(html.find("1 granted (solid), 0 rejected (hatched), 1 not allotted yet (dashed outline)"),
            std::string::npos);
}

TEST_F(ReportPage, EmptyListsAndNoCriteriaSaySo) {
  // The folder is still empty here. The missing files must lead to plain sentences on the page,
  // with exit status 0 and nothing on standard error, as output_of checks.
  std::string html = output_of({"merit", "arts", "--format", "html"});
  EXPECT_NE(html.find("<p class=\"changed\">There are no data files</p>"), std::string::npos);
  EXPECT_NE(html.find("<p>There is no criteria file: no requirement and no seats are set.</p>"),
            std::string::npos);
  EXPECT_NE(html.find("<p>Merit list: Arts is empty.</p>"), std::string::npos);
  EXPECT_NE(html.find("<figcaption>No applicant in the register asked for Arts.</figcaption>"),
            std::string::npos);
  EXPECT_TRUE(body_rows(html).empty());
  html = output_of({"criteria", "--format", "html"});
  EXPECT_NE(html.find("<p>There is no criteria file.</p>"), std::string::npos);
  write_dated("criteria", bytes_of(CriteriaRecord{60, 50, 40, 30, 20, 10}));
  html = output_of({"criteria", "--format", "html"});
  // The record holds the three requirements first and then the three seat counts, so Science takes
  // the first and fourth values, 60 and 30.
  EXPECT_EQ(body_rows(html), (std::vector<std::string>{
                                 "<td>Science</td><td class=\"n\">60</td><td class=\"n\">30</td>",
                                 "<td>Commerce</td><td class=\"n\">50</td><td class=\"n\">20</td>",
                                 "<td>Arts</td><td class=\"n\">40</td><td class=\"n\">10</td>",
                             }));
}

TEST_F(ReportPage, TheRegisterPageSaysOnceThatTheAllotmentIsOutOfDate) {
  write_dated("student",
              bytes_of({make_student("A", 1, marks_for(70), 1), make_student("B", 2, marks_for(70), 0)}));
  const std::string html = output_of({"register", "--format", "html"});
  const std::string notice =
      "<p class=\"notice\">The allotment is out of date: no allotment has been made here";
  ASSERT_NE(html.find(notice), std::string::npos);
  // The second search starts one character past the first match, so it finds a repeat anywhere
  // later in the page.
  EXPECT_EQ(html.find(notice, html.find(notice) + 1), std::string::npos);
  EXPECT_LT(html.find(notice), html.find("<table>"));
  // B has preference 0 and is counted apart: without a stream asked for, there is nothing for an
  // allotment to decide.
  EXPECT_NE(html.find("<p>2 applicants: 1 not allotted yet, 1 asked for no stream</p>"), std::string::npos);
}

TEST_F(ReportPage, SvgIsTheChartAlone) {
  write_dated("student",
              bytes_of({make_student("A", 1, marks_for(70), 2), make_student("B", 2, marks_for(-5), 2)}));
  // This calls report rather than output_of, which would fail on the notice that SVG output sends
  // to standard error.
  const RunResult result = report({"merit", "commerce", "--format", "svg"});
  EXPECT_EQ(result.err,
            "admission-report: the allotment is out of date: no allotment has been made here (an "
            "eligibility file is missing); choice 3 of admission brings it up to date\n");
  const std::string svg = result.out;
  EXPECT_TRUE(svg.starts_with(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\""));
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  // Below 0 gets a bar of its own; no eligibility files: both are not allotted yet.
  EXPECT_NE(svg.find("<title>below 0%: 0 granted, 1 not allotted yet</title>"), std::string::npos);
  // The bars are five points wide here, so 70 falls in 70 to 74. The bars for below 0 and above
  // 100 appear when someone falls there, hence none above 100.
  EXPECT_NE(svg.find("<title>70 to 74%: 0 granted, 1 not allotted yet</title>"), std::string::npos);
  EXPECT_EQ(svg.find("above 100%"), std::string::npos);
}

// Names a spreadsheet would run: each begins with a character that starts a formula.
const std::vector<StudentRecord> formulas = {
    make_student("=HYPERLINK(\"x\")", 1, {-5, 0, 0, 0, 0}, 4),
    make_student("+cmd|calc", 2, marks_for(1), 4),
    make_student("-2+3", 3, marks_for(1), 4),
    make_student("@SUM(A1)", 4, marks_for(1), 4),
    make_student("\tTab", 5, marks_for(1), 4),
    make_student("\rCR", 6, marks_for(1), 4),
    make_student("a=1", 7, marks_for(1), 4),
};

TEST_F(ReportPage, CsvGuardsTextCellsThatStartLikeFormulasAndRawKeepsTheBytes) {
  write("student", bytes_of(formulas));
  // Without these files the report would write its out-of-date notice to standard error, and
  // output_of requires that to be empty.
  for (const Stream& stream : streams) write(stream.eligibility_file, "");  // allotted: nobody asked
  const std::string header =
      "name,roll,eng,math,science,sst,language,percentage,preferred_stream,allotted_stream\r\n";
  const std::string ones = ",1,1,1,1,1,1,None,none\r\n";
  // The apostrophe goes in before the CSV quoting, so it ends up inside the quotes. Only a text
  // cell's first character counts: "a=1" stays as it is, and so do the numbers -5 and -1, the
  // latter being the percentage of marks that add up to -5.
  EXPECT_EQ(output_of({"register"}), header +
                                         "\"'=HYPERLINK(\"\"x\"\")\",1,-5,0,0,0,0,-1,None,none\r\n"
                                         "'+cmd|calc,2" +
                                         ones + "'-2+3,3" + ones + "'@SUM(A1),4" + ones + "'\tTab,5" + ones +
                                         "\"'\rCR\",6" + ones + "a=1,7" + ones);
  // Raw output drops the apostrophe but keeps the CSV quoting: cells with a quote or a carriage
  // return are still quoted, or the columns and rows could not be read back.
  EXPECT_EQ(output_of({"register", "--raw"}), header +
                                                  "\"=HYPERLINK(\"\"x\"\")\",1,-5,0,0,0,0,-1,None,none\r\n"
                                                  "+cmd|calc,2" +
                                                  ones + "-2+3,3" + ones + "@SUM(A1),4" + ones + "\tTab,5" +
                                                  ones + "\"\rCR\",6" + ones + "a=1,7" + ones);
  EXPECT_EQ(output_of({"register", "--format", "csv", "--raw"}), output_of({"register", "--raw"}));
}

}  // namespace
}  // namespace admission::testing
