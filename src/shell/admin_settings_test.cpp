// The settings file's grammar, its reading and atomic writing, and the password hashes.
#include "shell/admin_settings.h"

#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "temp_folder.h"

namespace admission {
namespace {

using testing::file_exists;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// A whole hash in fixed text, so the tests of parsing, formatting and loading need no slow
// hashing. Its shape must stay whole, with 43 characters after the last dollar sign, because the
// parser refuses a hash cut short. No test checks a password against it.
constexpr const char* some_hash = "$y$j9T$29.O9r3J865vHqsNl7nje1$Y0PAd5AOb6t5XB7Ie.jKhrk5qE.IaOd5kpES8S4b7PA";

// The text is a std::string, not a C string, so that a case can carry a NUL byte. The hash has no
// field because the valid cases all use some_hash.
struct ParseCase {
  const char* name;
  std::string text;
  bool valid;
  const char* user;  // when valid
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class ParseSettingsTest : public ::testing::TestWithParam<ParseCase> {};

// The assertion on has_value ends the test on a wrong verdict, so the optional is not dereferenced
// while empty. For a refused text the user field is not looked at.
TEST_P(ParseSettingsTest, AcceptsOnlyTheTwoLines) {
  const ParseCase& c = GetParam();
  std::optional<AdminSettings> settings = parse_admin_settings(c.text);
  ASSERT_EQ(settings.has_value(), c.valid);
  if (c.valid) {
    EXPECT_EQ(settings->user, c.user);
    EXPECT_EQ(settings->password_hash, some_hash);
  }
}

// Both lines carry their own line end, so the cases can join them in any order and number. A case
// that wants the last line end missing has to cut it off itself.
const std::string user_line = "admin_user = admin\n";
const std::string hash_line = std::string("admin_password_hash = ") + some_hash + "\n";

// Most refused cases differ from a good file in one thing, so a failure points at the rule that
// slipped. DuplicateUser and DuplicateHash have the right number of lines, so counting lines is
// not enough to refuse them. UserWithNul gives its length, 19, since a plain C string would end at
// the NUL after 16 bytes would have been due. The literal in Garbage is split because the E of ELF
// would otherwise be read as one more hex digit of the escape. The names become part of the test
// names, so they must be unique and without punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSettingsTest,
    ::testing::Values(
        ParseCase{"Good", user_line + hash_line, true, "admin"},
        ParseCase{"Swapped", hash_line + user_line, true, "admin"},
        ParseCase{"NoFinalLineEnd", user_line + hash_line.substr(0, hash_line.size() - 1), true, "admin"},
        ParseCase{"NineByteUser", "admin_user = abcdefghi\n" + hash_line, true, "abcdefghi"},
        ParseCase{"Empty", "", false, ""}, ParseCase{"MissingHash", user_line, false, ""},
        ParseCase{"MissingUser", hash_line, false, ""},
        ParseCase{"DuplicateUser", user_line + user_line, false, ""},
        ParseCase{"DuplicateHash", hash_line + hash_line, false, ""},
        ParseCase{"ThirdLine", user_line + hash_line + "x\n", false, ""},
        ParseCase{"RepeatedKeyAsThirdLine", user_line + hash_line + user_line, false, ""},
        ParseCase{"TwoFinalLineEnds", user_line + hash_line + "\n", false, ""},
        ParseCase{"BlankLineBetween", user_line + "\n" + hash_line, false, ""},
        ParseCase{"EmptyUser", "admin_user = \n" + hash_line, false, ""},
        ParseCase{"TenByteUser", "admin_user = abcdefghij\n" + hash_line, false, ""},
        ParseCase{"UserWithBlank", "admin_user = ad min\n" + hash_line, false, ""},
        ParseCase{"UserWithTrailingBlank", "admin_user = admin \n" + hash_line, false, ""},
        ParseCase{"CarriageReturn", "admin_user = admin\r\n" + hash_line, false, ""},
        ParseCase{"NoBlanksAroundEquals", "admin_user=admin\n" + hash_line, false, ""},
        ParseCase{"KeyInOtherCase", "Admin_User = admin\n" + hash_line, false, ""},
        ParseCase{"UnknownKey", user_line + "admin_password = s3cret\n", false, ""},
        ParseCase{"HashWithoutDollar", user_line + "admin_password_hash = y$j9T$abc\n", false, ""},
        ParseCase{"EmptyHash", user_line + "admin_password_hash = \n", false, ""},
        ParseCase{"HashWithBlank", user_line + "admin_password_hash = $y$j9T $abc\n", false, ""},
        ParseCase{"UserWithNul", std::string("admin_user = ad\0in\n", 19) + hash_line, false, ""},
        ParseCase{"Garbage",
                  "\x7f"
                  "ELF\x01\x02\n\n\n",
                  false, ""}),
    [](const ::testing::TestParamInfo<ParseCase>& param) { return std::string(param.param.name); });

// Comparing the exact text first fixes the order, user before hash, and the final line end.
// Parsing it back alone would not, as the parser takes either order and an absent last line end.
TEST(FormatSettingsTest, WritesTheTwoLinesThatParseBack) {
  AdminSettings settings{"admin", some_hash};
  std::string text = format_admin_settings(settings);
  EXPECT_EQ(text, user_line + hash_line);
  std::optional<AdminSettings> back = parse_admin_settings(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->user, "admin");
  EXPECT_EQ(back->password_hash, some_hash);
}

TEST(CredentialTest, OneToNineCharactersWithoutBlanks) {
  // The limit falls between nine and ten characters, so the cases come in pairs around it. Nine
  // characters of three bytes each pass at 27 bytes, and one of four bytes with eight ASCII
  // letters passes at 12. Ten lone continuation bytes count as ten and fail. The two bytes of the
  // overlong form count as two, so seven letters after them make nine and eight make ten. Those
  // literals are split because the letter a would extend the hex escape. The case with a NUL gives
  // its length, 4, to keep what follows the NUL.
  const std::pair<std::string, bool> cases[] = {
      {"a", true},
      {"admin", true},
      {"abcdefghi", true},
      {"", false},
      {"abcdefghij", false},
      {"ad min", false},
      {"admin\t", false},
      {" admin", false},
      {"ad\nmin", false},
      {{"ad\0m", 4}, false},
      {"p@$$w0rd!", true},
      // Characters, not bytes: nine of them in 13 bytes, and ten in 14.
      {"M\u00fcller\u00fcr\u00fc", true},
      {"M\u00fcller\u00fcr\u00fcx", false},
      {"\u6c34\u6c34\u6c34\u6c34\u6c34\u6c34\u6c34\u6c34\u6c34", true},
      {"\U0001F511abcdefgh", true},
      // A byte that is no part of a UTF-8 character counts as one: Latin-1, a lone continuation,
      // an overlong form.
      {"M\xfcller\xfcr\xfc", true},
      {"\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80", false},
      {"\xc0\xaf"
       "abcdefg",
       true},
      {"\xc0\xaf"
       "abcdefgh",
       false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_credential(text), valid) << text;
}

TEST(ConstantTimeCompareTest, EqualOnlyForTheSameBytes) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  // The unequal pairs differ at the first byte, at the last byte or only in length. Both orders of
  // "ab" and "abc" are tried, since a loop bounded by one side's length would take the prefix for
  // a match or read past the end.
  const Case cases[] = {
      {"", "", true},       {"abc", "abc", true}, {"abc", "abd", false}, {"abc", "xbc", false},
      {"abc", "ab", false}, {"ab", "abc", false}, {"", "a", false},      {"abc", "ABC", false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_bytes_constant_time(c.a, c.b), c.equal) << c.a << " " << c.b;
}

// One hash made for the whole suite: yescrypt takes a noticeable time per hash.
class PasswordHashTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. Should hashing fail, the pointer still leads to an
  // empty string, so the tests fail on their expectations and not on a null pointer.
  static void SetUpTestSuite() { hash_ = new std::string(hash_password("s3cret")); }
  static void TearDownTestSuite() {
    delete hash_;
    hash_ = nullptr;
  }
  // Shared by all tests of the suite, which may run in any order, so none may change it. A test
  // that needs a damaged hash alters a copy.
  static std::string* hash_;
};

std::string* PasswordHashTest::hash_ = nullptr;

TEST_F(PasswordHashTest, HashIsAYescryptStringWithoutThePassword) {
  ASSERT_TRUE(hash_->starts_with("$y$")) << *hash_;
  EXPECT_EQ(hash_->find("s3cret"), std::string::npos);
  // The fresh hash must also pass the parser's check of shape, or a file written with it could not
  // be loaded again.
  EXPECT_TRUE(parse_admin_settings(format_admin_settings({"admin", *hash_})).has_value());
}

TEST_F(PasswordHashTest, OnlyTheRightPasswordMatches) {
  struct Case {
    std::string password;
    bool matches;
  };
  // The case with a NUL is eight bytes long. crypt(3) takes a C string and would stop after
  // "s3cret", so without a check of its own check_password would accept it as the right password.
  const Case cases[] = {
      {"s3cret", true},
      {"s3cre", false},
      {"s3crets", false},
      {"S3cret", false},
      {"", false},
      {"s3cret ", false},
      {" s3cret", false},
      {std::string("s3cret\0x", 8), false},
      {std::string(100, 's'), false},
  };
  // Comparing with a filled optional demands a computed answer: an empty result, meaning the hash
  // could not be computed, fails even where no match is expected.
  for (const Case& c : cases)
    EXPECT_EQ(check_password(c.password, *hash_), std::optional<bool>(c.matches)) << c.password;
}

// The same password gives two different texts, yet both verify, because the salt used is kept
// inside each hash and read back from it.
TEST_F(PasswordHashTest, EachHashHasItsOwnSalt) {
  std::string again = hash_password("s3cret");
  ASSERT_TRUE(again.starts_with("$y$"));
  EXPECT_NE(again, *hash_);
  EXPECT_EQ(check_password("s3cret", again), std::optional<bool>(true));
}

TEST_F(PasswordHashTest, AHashOfAnotherPasswordDoesNotMatch) {
  std::string other = hash_password("other1");
  ASSERT_FALSE(other.empty());
  // The second check shows that the hash itself works, so the mismatch before it comes from the
  // password and not from a broken hash.
  EXPECT_EQ(check_password("s3cret", other), std::optional<bool>(false));
  EXPECT_EQ(check_password("other1", other), std::optional<bool>(true));
}

TEST_F(PasswordHashTest, BrokenHashesMatchNothing) {
  std::string cut = hash_->substr(0, hash_->size() - 1);
  std::string altered = *hash_;
  // Picks a character that surely differs from the present one: a final A becomes B, anything else
  // becomes A.
  altered.back() = altered.back() == 'A' ? 'B' : 'A';
  // "*0" is a text that crypt(3) gives for a failure, so a stored one must not match a failed
  // hashing. The last entry puts a NUL right after "$y$", where a C string would end; it is
  // inserted into a copy, as insert changes its string.
  const std::string hashes[] = {"",           "$",
                                "$y$",        "$y$garbage",
                                "*0",         "$unknown$abc$def",
                                cut,          altered,
                                *hash_ + "x", std::string(*hash_).insert(3, std::string("\0", 1))};
  // Either outcome will do here, a computed mismatch or no computed hash at all, so an empty
  // optional counts as no match.
  for (const std::string& hash : hashes) EXPECT_FALSE(check_password("s3cret", hash).value_or(false)) << hash;
}

// A hash of each scheme that the library makes, as crypt(3) gives it.
std::string made_hash(const char* prefix) {
  // A count of 0 asks for the scheme's default cost, and null random bytes make the library draw
  // the salt itself. The result is allocated and must be freed; it is null when the library cannot
  // make this scheme.
  char* setting = crypt_gensalt_ra(prefix, 0, nullptr, 0);
  if (setting == nullptr) return {};
  void* data = nullptr;
  int size = 0;
  const char* hash = crypt_ra("s3cret", setting, &data, &size);
  // The hash points into the block that crypt_ra allocated, so it is copied before that block is
  // freed. A text that starts with an asterisk marks a failure and becomes an empty string, which
  // callers take as a scheme left out.
  std::string made = hash != nullptr && hash[0] != '*' ? hash : "";
  std::free(data);
  std::free(setting);
  return made;
}

TEST(HashShape, AcceptsWholeHashesOfKnownSchemesOnly) {
  for (const char* prefix : {"$y$", "$gy$", "$7$", "$2b$", "$6$", "$5$", "$1$"}) {
    const std::string hash = made_hash(prefix);
    // The library may leave a scheme out, but never yescrypt, the one admission-setup writes.
    if (hash.empty() && std::string_view(prefix) != "$y$") continue;
    // Only yescrypt can fail here, since the line above has passed over every other scheme that
    // gave no hash.
    ASSERT_FALSE(hash.empty()) << prefix;
    EXPECT_TRUE(is_valid_hash(hash)) << hash;
    EXPECT_FALSE(is_valid_hash(hash.substr(0, hash.size() - 1))) << hash << " cut short";
    EXPECT_FALSE(is_valid_hash(hash + "A")) << hash << " with a character more";
    // Keeps everything up to the last dollar sign. For bcrypt this drops the salt as well, because
    // its salt and hash follow that sign as one run.
    EXPECT_FALSE(is_valid_hash(hash.substr(0, hash.rfind('$') + 1))) << hash << " without its hash";
  }
  EXPECT_TRUE(is_valid_hash(some_hash));
  // An MD5 hash passes although a login would not trust it: shape and trust are separate
  // questions, and rate_hash answers the second. The two variants below break the shape with a
  // blank inside the hash and with a salt of eleven characters, where the scheme allows eight.
  EXPECT_TRUE(is_valid_hash("$1$fuzzsalt$EmKheLPR9mVn8yaZVBzmW/"));
  for (const char* hash :
       {"", "$", "$$", "$y$", "$y$j9T$salt", "$y$j9T$salt$", "s3cret", "*0", "$9$ab$cdefgh",
        "$1$fuzzsalt$EmKheLPR9mVn8yaZV zmW/", "$1$toolongsalt$EmKheLPR9mVn8yaZVBzmW/"}) {
    EXPECT_FALSE(is_valid_hash(hash)) << hash;
  }
}

// The hash policy: each scheme as the system's libcrypt rates it, each cost at its bound and one
// past it, each with the reason a login tells.
TEST(HashPolicy, TrustsSoundSchemesOfBoundedCostOnly) {
  // Fillers as long as the real text of each scheme: 53 for bcrypt's salt and hash together, 43
  // for a hash of 32 bytes and 86 for one of 64, at six bits a character. They match no known
  // password, which does not matter as they are only rated.
  const std::string b53(53, 'a');
  const std::string b43(43, 'a');
  const std::string b86(86, 'a');
  struct Case {
    std::string hash;
    HashProblem problem;
    std::string reason;
  };
  // SHA-256 crypt is sound or legacy as the system's libcrypt says (Debian 12 rates it legacy).
  const bool sha256_sound = crypt_checksalt("$5$saltsalt$") == CRYPT_SALT_OK;
  // The costs sit on both sides of each bound. Yescrypt's N moves in powers of two, so its work
  // jumps from 32 to 64 times the usual and steps over the bound of 40; the extra parameter t
  // gives finer steps. For scrypt, 2^16 * 32 * 1 is 2097152, exactly the bound and still allowed,
  // and the next N doubles it to 4194304. Weak schemes must be named as weak, with no word of
  // their cost.
  const Case cases[] = {
      {made_hash("$y$"), HashProblem::None, ""},
      {"$gy$j9T$29.O9r3J865vHqsNl7nje1$" + b43, HashProblem::None, ""},
      {"$7$CU..../....abcdefgh$" + b43, HashProblem::None, ""},
      {"$2b$10$" + b53, HashProblem::None, ""},
      {"$6$saltsalt$" + b86, HashProblem::None, ""},
      {"$5$saltsalt$" + b43, sha256_sound ? HashProblem::None : HashProblem::WeakScheme,
       sha256_sound ? "" : "SHA-256 crypt"},
      {"$1$fuzzsalt$EmKheLPR9mVn8yaZVBzmW/", HashProblem::WeakScheme, "MD5 crypt"},
      {"abJnggxhB/yWI", HashProblem::WeakScheme, "DES crypt"},
      {"_J9..abcdTZ/33djMPto", HashProblem::WeakScheme, "BSDi DES crypt"},
      {"$md5$abcdefgh$$iExobWJIazoiKIDQnza6r/", HashProblem::WeakScheme, "Sun MD5 crypt"},
      {"$sha1$40000$abcdefgh$u9Y4cqwxRyYa7EJDhu3zXThhO6G1", HashProblem::WeakScheme, "SHA-1 crypt"},
      {"$3$$8cc19b6a8cfeac299c2871c86b38de28", HashProblem::WeakScheme, "the NT hash"},
      // The bounds: bcrypt's cost, SHA-512's rounds, yescrypt's work and scrypt's N*r*p.
      {"$2b$14$" + b53, HashProblem::None, ""},
      {"$2b$15$" + b53, HashProblem::TooCostly, "bcrypt of cost 15, more than 14"},
      {"$2b$31$" + b53, HashProblem::TooCostly, "bcrypt of cost 31, more than 14"},
      {"$6$rounds=3000000$saltsalt$" + b86, HashProblem::None, ""},
      {"$6$rounds=3000001$saltsalt$" + b86, HashProblem::TooCostly,
       "SHA-512 crypt of 3000001 rounds, more than 3000000"},
      {"$6$rounds=999999999$saltsalt$" + b86, HashProblem::TooCostly,
       "SHA-512 crypt of 999999999 rounds, more than 3000000"},
      {"$y$jET$29.O9r3J865vHqsNl7nje1$" + b43, HashProblem::None, ""},  // N 2^17, r 32: 32 times
      {"$y$jFT$29.O9r3J865vHqsNl7nje1$" + b43, HashProblem::TooCostly,
       "yescrypt of 64 times the usual work, more than 40"},
      // N 2^13 and r 32, and t in the extra parameters: 31 makes 33 times the usual, 47 makes 49.
      {"$y$jAT/S$29.O9r3J865vHqsNl7nje1$" + b43, HashProblem::None, ""},
      {"$y$jAT/i$29.O9r3J865vHqsNl7nje1$" + b43, HashProblem::TooCostly,
       "yescrypt of 49 times the usual work, more than 40"},
      {"$gy$jWT$29.O9r3J865vHqsNl7nje1$" + b43, HashProblem::TooCostly,
       "gost-yescrypt of 8388608 times the usual work, more than 40"},
      {"$y$j$29.O9r3J865vHqsNl7nje1$" + b43, HashProblem::TooCostly,
       "yescrypt of parameters that cannot be read"},
      {"$7$EU..../....abcdefgh$" + b43, HashProblem::None, ""},  // N 2^16, r 32, p 1
      {"$7$FU..../....abcdefgh$" + b43, HashProblem::TooCostly, "scrypt of N*r*p 4194304, more than 2097152"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hash);
    // Only the first case is made at run time and can be empty; the test stops there instead of
    // rating nothing.
    ASSERT_FALSE(c.hash.empty());
    const HashRating rating = rate_hash(c.hash);
    EXPECT_EQ(rating.problem, c.problem);
    EXPECT_EQ(rating.reason, c.reason);
  }
}

TEST(WipeTest, LeavesTheStringEmpty) {
  std::string secret = "s3cret";
  wipe(secret);
  // The length must be zero too: a string of six zero bytes would not equal the empty one.
  EXPECT_EQ(secret, "");
}

// The tests use relative names, expect no admin.conf at the start and count the entries of the
// current folder, so each relies on starting in a fresh folder.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_.enter(); }
  TempFolder folder_;
};

TEST_F(SettingsFileTest, LoadsAGoodFile) {
  write_file("admin.conf", user_line + hash_line);
  LoadResult result = load_admin_settings("admin.conf");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.settings.user, "admin");
  EXPECT_EQ(result.settings.password_hash, some_hash);
}

TEST_F(SettingsFileTest, TellsMissingUnreadableAndMalformedApart) {
  // Must come before any admin.conf is written, since the missing file is the case under test.
  LoadResult missing = load_admin_settings("admin.conf");
  EXPECT_EQ(missing.error, SettingsError::Missing);
  EXPECT_EQ(missing.error_number, ENOENT);

  // A folder is reported as unreadable with EISDIR, not as NotPlainFile, which is kept for FIFOs,
  // devices and sockets.
  std::filesystem::create_directory("folder.conf");
  LoadResult folder = load_admin_settings("folder.conf");
  EXPECT_EQ(folder.error, SettingsError::Unreadable);
  EXPECT_EQ(folder.error_number, EISDIR);

  write_file("admin.conf", "admin_user = admin\n");
  EXPECT_EQ(load_admin_settings("admin.conf").error, SettingsError::Malformed);

  write_file("big.conf", user_line + hash_line + std::string(5000, '#'));
  EXPECT_EQ(load_admin_settings("big.conf").error, SettingsError::Malformed);

  // Opening a FIFO for reading normally waits for a writer, and none comes here, so a loader that
  // simply opened it would hang the test.
  ASSERT_EQ(mkfifo("fifo.conf", 0600), 0);
  EXPECT_EQ(load_admin_settings("fifo.conf").error, SettingsError::NotPlainFile);
}

TEST_F(SettingsFileTest, TrustsOnlyAFileThatOnlyItsOwnerCanChange) {
  write_file("good.conf", user_line + hash_line);
  write_file("elsewhere.conf", user_line + hash_line);
  // Reading by others is allowed, as 0640 and 0644 show; only the write bits of the group and of
  // everyone count.
  for (mode_t mode : {0600u, 0640u, 0644u, 0400u}) {
    chmod("good.conf", mode);
    EXPECT_TRUE(load_admin_settings("good.conf").ok()) << std::oct << mode;
  }
  for (mode_t mode : {0620u, 0602u, 0666u, 0660u}) {
    chmod("good.conf", mode);
    LoadResult loose = load_admin_settings("good.conf");
    EXPECT_EQ(loose.error, SettingsError::WritableByOthers) << std::oct << mode;
    EXPECT_EQ(loose.mode, mode);
  }
  // The link's target is a good file with a tight mode, so the link itself is the only ground for
  // refusal. The dangling link must give the same error and not Missing, which shows that the link
  // is judged before its target.
  chmod("elsewhere.conf", 0600);
  ASSERT_EQ(symlink("elsewhere.conf", "linked.conf"), 0);
  EXPECT_EQ(load_admin_settings("linked.conf").error, SettingsError::SymbolicLink);
  ASSERT_EQ(symlink("absent.conf", "dangling.conf"), 0);
  EXPECT_EQ(load_admin_settings("dangling.conf").error, SettingsError::SymbolicLink);
  // Only root can give a file away, so this part is passed over for other users. The mode is still
  // 0600, which leaves the owner as the only ground for refusal.
  if (geteuid() == 0) {
    ASSERT_EQ(chown("elsewhere.conf", 65534, 65534), 0);
    LoadResult foreign = load_admin_settings("elsewhere.conf");
    EXPECT_EQ(foreign.error, SettingsError::OwnedByOtherUser);
    EXPECT_EQ(foreign.owner, 65534u);
  }
}

TEST_F(SettingsFileTest, UnreadableFileGivesItsReason) {
  if (geteuid() == 0) GTEST_SKIP() << "file modes do not stop root";
  write_file("admin.conf", user_line + hash_line);
  chmod("admin.conf", 0);
  LoadResult result = load_admin_settings("admin.conf");
  EXPECT_EQ(result.error, SettingsError::Unreadable);
  EXPECT_EQ(result.error_number, EACCES);
}

TEST_F(SettingsFileTest, WritesMode0600AndReplacesAtomically) {
  write_file("admin.conf", "old contents\n");
  // The old file is given a looser mode than the new one may have, so a write that kept the old
  // mode would be noticed.
  chmod("admin.conf", 0644);
  // A FileError tests true when something failed, so false means success.
  ASSERT_FALSE(write_admin_settings("admin.conf", {"admin", some_hash}));
  EXPECT_EQ(read_file("admin.conf"), user_line + hash_line);
  struct stat status {};
  ASSERT_EQ(stat("admin.conf", &status), 0);
  // The mask keeps the set-user-ID, set-group-ID and sticky bits as well, so none of them may be
  // set either.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  // Nothing but the file itself is left in the folder.
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    static_cast<void>(entry);
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(SettingsFileTest, FailedWriteLeavesNoTemporaryFile) {
  // A folder in the file's place makes the rename fail after the temporary file is written.
  std::filesystem::create_directory("admin.conf");
  // Makes the folder non-empty, so it cannot be replaced, and serves to show afterwards that the
  // failed write left its contents alone.
  write_file("admin.conf/keep", "x");
  EXPECT_TRUE(write_admin_settings("admin.conf", {"admin", some_hash}));
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    static_cast<void>(entry);
    ++entries;
  }
  // The iterator does not go down into folders, so the one entry is admin.conf itself and the file
  // inside it is not counted. A temporary file left behind would make two.
  EXPECT_EQ(entries, 1u);
  EXPECT_TRUE(file_exists("admin.conf/keep"));
}

}  // namespace
}  // namespace admission
