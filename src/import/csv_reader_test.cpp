// The CSV reader: a table of inputs read in pieces of every small size, and the report's own CSV
// read back field for field.
#include "import/csv_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "records/file_access.h"
#include "report/cell_rules.h"

namespace admission::import {
namespace {

// Owns its text, because the views in a CsvRecord are valid only until the next read. The members
// stand in the order the braces in the table fill them, so a case that gives only fields and line
// expects no fault, in field 0.
struct Read {
  std::vector<std::string> fields;
  std::uint64_t line;
  CsvFault fault = CsvFault::None;
  std::size_t fault_field = 0;
  bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Read& read) {
  out << "line " << read.line << " fault " << static_cast<int>(read.fault) << "@" << read.fault_field << " [";
  for (const std::string& field : read.fields) out << '<' << field << '>';
  return out << "]";
}

// Every record of input, handed to the reader `piece` bytes at a time; `taken`, when given, is how
// much of the input the reader asked for.
std::vector<Read> read_all(std::string_view input, std::size_t piece, std::size_t limit = 1 << 20,
                           std::size_t* taken = nullptr) {
  std::size_t offset = 0;
  CsvReader reader(
      [&](char* into, std::size_t size, std::size_t& got) {
        // Once offset reaches the end this gives 0, which the reader takes as the end of the
        // input: 5 bytes in pieces of 2 come as 2, 2, 1, 0.
        got = std::min({size, piece, input.size() - offset});
        std::memcpy(into, input.data() + offset, got);
        offset += got;
        return true;
      },
      limit);
  std::vector<Read> records;
  CsvRecord record;
  while (reader.next(record)) {
    records.push_back(
        {{record.fields.begin(), record.fields.end()}, record.line, record.fault, record.fault_field});
  }
  // A caller that passes `taken` may expect the reader to stop early, so only the others require
  // every byte to have been read, even after an unclosed quote.
  if (taken != nullptr) {
    *taken = offset;
  } else {
    EXPECT_EQ(reader.bytes_read(), input.size());
  }
  return records;
}

struct Case {
  const char* what;
  std::string input;
  std::vector<Read> expected;
};

const Case cases[] = {
    {"empty input", "", {}},
    {"LF line ends", "a,b\nc,d\n", {{{"a", "b"}, 1}, {{"c", "d"}, 2}}},
    {"CR LF line ends", "a,b\r\nc,d\r\n", {{{"a", "b"}, 1}, {{"c", "d"}, 2}}},
    {"no line end at the end", "a,b\r\nc,d", {{{"a", "b"}, 1}, {{"c", "d"}, 2}}},
    {"mixed line ends", "a\r\nb\nc\r\n", {{{"a"}, 1}, {{"b"}, 2}, {{"c"}, 3}}},
    {"a byte-order mark", "\xEF\xBB\xBFname,roll\n", {{{"name", "roll"}, 1}}},
    {"a byte-order mark alone", "\xEF\xBB\xBF", {}},
    {"a mark later is text", "a\n\xEF\xBB\xBF\n", {{{"a"}, 1}, {{"\xEF\xBB\xBF"}, 2}}},
    {"empty fields", ",,\n,\n", {{{"", "", ""}, 1}, {{"", ""}, 2}}},
    {"a final comma", "a,", {{{"a", ""}, 1}}},
    {"blank lines", "a\n\n\r\nb\n", {{{"a"}, 1}, {{""}, 2}, {{""}, 3}, {{"b"}, 4}}},
    {"quoted comma and quotes",
     "\"Rao, Asha\",\"Asha \"\"Ash\"\" Rao\"\r\n",
     {{{"Rao, Asha", "Asha \"Ash\" Rao"}, 1}}},
    {"quoted line ends", "\"two\nlines\",x\r\nnext\n", {{{"two\nlines", "x"}, 1}, {{"next"}, 3}}},
    {"quoted CR LF", "\"a\r\nb\"\r\n", {{{"a\r\nb"}, 1}}},
    {"an empty quoted field", "\"\",\"\"\"\"\n", {{{"", "\""}, 1}}},
    {"a quote inside an unquoted field is text", "Asha \"Ash\" Rao,1\n", {{{"Asha \"Ash\" Rao", "1"}, 1}}},
    {"a lone CR is text", "a\rb,c\n", {{{"a\rb", "c"}, 1}}},
    {"a CR before a comma is text",
     "a\r,\"b\"x\r,c\r\n",
     {{{"a\r", "\"b\"x\r", "c"}, 1, CsvFault::TextAfterQuote, 1}}},
    {"a CR before the end of the input is text", "a\r", {{{"a\r"}, 1}}},
    {"text after the closing quote",
     "\"Rao\" Asha,1\n\"x\"y\r\n2\n",
     {{{"\"Rao\" Asha", "1"}, 1, CsvFault::TextAfterQuote, 0},
      {{"\"x\"y"}, 2, CsvFault::TextAfterQuote, 0},
      {{"2"}, 3}}},
    {"an unclosed quote ends the input",
     "a,b\nc,\"d,e\nf\ng\n",
     {{{"a", "b"}, 1}, {{"c", "d,e\nf\ng\n"}, 2, CsvFault::UnclosedQuote, 1}}},
    {"an unclosed quote goes before an earlier fault",
     "\"a\"b,\"c",
     {{{"\"a\"b", "c"}, 1, CsvFault::UnclosedQuote, 1}}},
    {"an unclosed quote with doubled quotes", "\"a\"\"b", {{{"a\"b"}, 1, CsvFault::UnclosedQuote, 0}}},
    {"a quote at the very end", "\"", {{{""}, 1, CsvFault::UnclosedQuote, 0}}},
};

TEST(CsvReader, ReadsEveryCaseTheSameWhateverPiecesTheInputComesIn) {
  for (const Case& c : cases) {
    // Pieces of 1 part every CR from its LF, every doubled quote and the byte-order mark; the last
    // size is larger than any input here.
    for (const std::size_t piece : {1u, 2u, 3u, 5u, 64u, 1u << 20}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(read_all(c.input, piece), c.expected);
    }
  }
}

TEST(CsvReader, StopsAtARecordOverTheLimit) {
  // The first record takes 8 bytes with its line end and the second 41, against a limit of 16; the
  // whole input is 60 bytes.
  const std::string input = "short,1\n" + std::string(40, 'x') + "\nnever read\n";
  for (const std::size_t piece : {1u, 7u, 1000u}) {
    SCOPED_TRACE(piece);
    std::size_t taken = 0;
    EXPECT_EQ(read_all(input, piece, 16, &taken),
              (std::vector<Read>{{{"short", "1"}, 1}, {{}, 2, CsvFault::TooLong, 0}}));
    // In pieces of 1000 the source may hand over all 60 bytes at once, so `taken` would show
    // nothing there.
    if (piece < 100) {
      EXPECT_LT(taken, input.size()) << "the reader went on past the long record";
    }
  }
  // A record of exactly the limit is whole; one byte more is too long, even where it fits the buffer.
  for (const std::size_t piece : {3u, 100u}) {
    EXPECT_EQ(read_all(std::string(15, 'y') + "\n", piece, 16),
              (std::vector<Read>{{{std::string(15, 'y')}, 1}}));
    // The limit counts for each record by itself: "a" passes, then 16 bytes and the line end make
    // 17, and "b" is not given.
    EXPECT_EQ(read_all("a\n" + std::string(16, 'y') + "\nb\n", piece, 16),
              (std::vector<Read>{{{"a"}, 1}, {{}, 2, CsvFault::TooLong, 0}}));
  }
}

TEST(CsvReader, AReadErrorEndsTheRecords) {
  int calls = 0;
  CsvReader reader([&](char* into, std::size_t, std::size_t& got) {
    // The first call gives one whole record and the start of another; the second fails.
    if (++calls > 1) return false;
    const std::string_view text = "a,b\nc,";
    std::copy(text.begin(), text.end(), into);
    got = text.size();
    return true;
  });
  CsvRecord record;
  ASSERT_TRUE(reader.next(record));
  EXPECT_EQ(record.fields, (std::vector<std::string_view>{"a", "b"}));
  // The buffered "c," is not given as a record, whereas a true end of input would complete it, as
  // in the case of the final comma.
  EXPECT_FALSE(reader.next(record));
  EXPECT_TRUE(reader.read_failed());
}

TEST(CsvReader, ReadsBackWhatTheReportWrites) {
  // A fixed seed gives the same rows on every run, so a failure can be repeated.
  std::mt19937 random(7);
  // The zero byte is added apart because a literal would end at it. No byte of the byte-order mark
  // is here, so a first field cannot begin with one and lose it.
  const std::string alphabet = std::string("ab ,\"\r\n'=\xc3\xa9") + '\0';
  for (int round = 0; round < 300; ++round) {
    std::vector<std::vector<std::string>> rows(1 + random() % 4);
    std::string csv;
    for (auto& row : rows) {
      row.resize(1 + random() % 5);
      for (std::size_t k = 0; k < row.size(); ++k) {
        for (auto length = random() % 6; length > 0; --length) row[k] += alphabet[random() % alphabet.size()];
        if (k > 0) csv += ',';
        report::append_csv_field(csv, row[k]);
      }
      // The last row needs its line end too: a single empty field there would otherwise leave
      // nothing to read back.
      csv += "\r\n";
    }
    // A row of one empty field is written as an empty line, which reads back as one empty field.
    std::vector<Read> read = read_all(csv, 1 + random() % 9);
    // Stops the test on a mismatch, since the loop below indexes `read` by the rows written.
    ASSERT_EQ(read.size(), rows.size()) << csv;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // Lines are not compared, as line ends inside quoted fields move the rows after them.
      EXPECT_EQ(read[r].fields, rows[r]) << csv;
      EXPECT_EQ(read[r].fault, CsvFault::None) << csv;
    }
  }
}

}  // namespace
}  // namespace admission::import
