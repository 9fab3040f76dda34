// The login and admission-setup against an adversary: a refusal that takes as long whatever the
// name, an admin.conf that others could have changed, malformed hashes, too little memory, and
// setup stopped by a file-size limit or a signal with the hash half way to disk.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"
#include "robustness_support.h"
#include "screen_texts.h"
#include "temp_folder.h"

namespace admission::testing {
namespace {

const std::string refused = start + menu + login_prompts + rejection + menu + closing_screen;
const std::string admitted = start + menu + login_prompts + criteria_prompts + menu + closing_screen;
// The right words, then the criteria when admitted; the right words alone, to be refused.
const std::string right_login = "1\n1\nadmin\ns3cret\n1 1 1 1 1 1\n8\n0\n";
const std::string wrong_login = "1\n1\nadmin\ns3cret\n8\n0\n";

RunResult run_in(const std::filesystem::path& folder, const std::string& program, const std::string& input,
                 std::vector<std::string> arguments = {}) {
  RunOptions options;
  options.folder = folder;
  options.input = input;
  options.arguments = std::move(arguments);
  options.timeout_seconds = 30;
  return run_program(built_program(program), options);
}

// Runs program under a shell limit ("ulimit -v 12000"), with no other change to how it starts.
RunResult run_limited(const std::filesystem::path& folder, const std::string& limit,
                      const std::string& program, const std::string& input,
                      std::vector<std::string> arguments = {}) {
  RunOptions options;
  options.folder = folder;
  options.input = input;
  options.arguments = {"-c", limit + " && exec \"$0\" \"$@\"", built_program(program).string()};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.timeout_seconds = 30;
  return run_program("/bin/sh", options);
}

void set_up_admin(const std::filesystem::path& folder) {
  const RunResult result = run_in(folder, "admission-setup", "admin\ns3cret\ns3cret\n");
  ASSERT_EQ(result.exit_status, 0) << result.err;
}

std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

double seconds_of(const std::filesystem::path& folder, const std::string& input) {
  const auto begin = std::chrono::steady_clock::now();
  const RunResult result = run_in(folder, "admission", input);
  EXPECT_EQ(result.exit_status, 0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

TEST(LoginTiming, AWrongNameIsRefusedAfterAsLongAsAWrongPassword) {
  TempFolder folder;
  set_up_admin(folder.path());
  std::string right_name;
  std::string wrong_name;
  for (int i = 0; i < 5; ++i) {
    right_name += "1\nadmin\nwrong" + std::to_string(i) + "\n";
    wrong_name += "1\nintruder\nwrong" + std::to_string(i) + "\n";
  }
  // The quicker of three runs each, against the noise of a shared machine.
  double right = 1e9;
  double wrong = 1e9;
  for (int run = 0; run < 3; ++run) {
    right = std::min(right, seconds_of(folder.path(), "1\n" + right_name + "8\n0\n"));
    wrong = std::min(wrong, seconds_of(folder.path(), "1\n" + wrong_name + "8\n0\n"));
  }
  EXPECT_LT(right, 2 * wrong) << "right name " << right << " s, wrong name " << wrong << " s";
  EXPECT_LT(wrong, 2 * right) << "right name " << right << " s, wrong name " << wrong << " s";
}

// An admin.conf that someone else could have written admits nobody, and says how to mend it.
TEST(LooseSettings, AreRefusedWithWhatIsWrongAndHowToMendIt) {
  TempFolder elsewhere;
  set_up_admin(elsewhere.path());
  const std::string good = read_file(elsewhere / "admin.conf");
  const std::string user_line = good.substr(0, good.find('\n') + 1);
  const std::string hash = good.substr(good.find("= $", user_line.size()) + 2, std::string::npos);
  const std::string cut_hash = hash.substr(0, hash.size() - 2) + "\n";  // one character short
  const std::string not_valid = "admission: admin.conf is not valid; run admission-setup in this folder\n";
  struct Case {
    const char* what;
    std::string contents;
    mode_t mode;
    bool link = false;
    bool foreign_owner = false;
    std::string err;  // empty: the login admits
  };
  const Case cases[] = {
      {"as admission-setup writes it", good, 0600, false, false, ""},
      {"readable by all", good, 0644, false, false, ""},
      {"an MD5-crypt hash", user_line + "admin_password_hash = $1$fuzzsalt$EmKheLPR9mVn8yaZVBzmW/\n", 0600,
       false, false,
       "admission: the password hash in admin.conf is MD5 crypt, a scheme too weak to trust; run "
       "admission-setup in this folder again\n"},
      {"writable by the group", good, 0620, false, false,
       "admission: admin.conf may be changed by other users (mode 0620); not trusted; make it private with "
       "chmod 600 admin.conf\n"},
      {"writable by all", good, 0666, false, false,
       "admission: admin.conf may be changed by other users (mode 0666); not trusted; make it private with "
       "chmod 600 admin.conf\n"},
      {"a symbolic link to a good file", good, 0600, true, false,
       "admission: admin.conf is a symbolic link; not opened; run admission-setup in this folder to write "
       "the "
       "file itself\n"},
      {"owned by another user", good, 0600, false, true,
       "admission: admin.conf belongs to another user (uid 65534); not trusted; remove it and run "
       "admission-setup in this folder\n"},
      {"a hash of one dollar sign", user_line + "admin_password_hash = $\n", 0600, false, false, not_valid},
      {"a setting without its hash", user_line + "admin_password_hash = $y$j9T$salt\n", 0600, false, false,
       not_valid},
      {"a hash cut short", user_line + "admin_password_hash = " + cut_hash, 0600, false, false, not_valid},
      {"an MD5-crypt hash cut short", user_line + "admin_password_hash = $1$fuzzsalt$EmKheLPR9mVn8yaZVBzmW\n",
       0600, false, false, not_valid},
      {"an unknown scheme", user_line + "admin_password_hash = $9$abcdefgh$abcdefghijklmnopqrstuv\n", 0600,
       false, false, not_valid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.foreign_owner && geteuid() != 0) {
      std::cout << "skipped \"" << c.what << "\": only root can give a file to another user\n";
      continue;
    }
    TempFolder folder;
    const std::filesystem::path settings = folder / "admin.conf";
    if (c.link) {
      write_file(elsewhere / "linked.conf", c.contents);
      chmod((elsewhere / "linked.conf").c_str(), c.mode);
      ASSERT_EQ(symlink((elsewhere / "linked.conf").c_str(), settings.c_str()), 0);
    } else {
      write_file(settings, c.contents);
      chmod(settings.c_str(), c.mode);
      if (c.foreign_owner) {
        ASSERT_EQ(chown(settings.c_str(), 65534, 65534), 0);
      }
    }
    const RunResult result = run_in(folder.path(), "admission", c.err.empty() ? right_login : wrong_login);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, c.err.empty() ? admitted : refused);
  }
}

// A hash of a weak scheme, or of a cost that would make every attempt hang, admits nobody, says
// why, and is refused at once: as quickly for a wrong user name as for the right one.
TEST(HashPolicy, WeakOrCostlyHashesAdmitNobodyAndAreRefusedAtOnce) {
  TempFolder good;
  set_up_admin(good.path());
  const std::string setting = read_file(good / "admin.conf");
  const std::string user_line = setting.substr(0, setting.find('\n') + 1);
  const std::string mend = "; run admission-setup in this folder again\n";
  struct Case {
    std::string hash;
    std::string err;
  };
  const Case cases[] = {
      {"$1$fuzzsalt$EmKheLPR9mVn8yaZVBzmW/",
       "admission: the password hash in admin.conf is MD5 crypt, a scheme too weak to trust" + mend},
      {"abJnggxhB/yWI",
       "admission: the password hash in admin.conf is DES crypt, a scheme too weak to trust" + mend},
      {"$2b$31$" + std::string(53, 'a'),
       "admission: the password hash in admin.conf would take too long to check (bcrypt of cost 31, more "
       "than "
       "14)" +
           mend},
      {"$6$rounds=999999999$saltsalt$" + std::string(86, 'a'),
       "admission: the password hash in admin.conf would take too long to check (SHA-512 crypt of 999999999 "
       "rounds, more than 3000000)" +
           mend},
      {"$y$jWT$29.O9r3J865vHqsNl7nje1$" + std::string(43, 'a'),
       "admission: the password hash in admin.conf would take too long to check (yescrypt of 8388608 times "
       "the "
       "usual work, more than 40)" +
           mend},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hash);
    TempFolder folder;
    write_file(folder / "admin.conf", user_line + "admin_password_hash = " + c.hash + "\n");
    chmod((folder / "admin.conf").c_str(), 0600);
    double right_name = 1e9;
    double wrong_name = 1e9;
    for (int run = 0; run < 3; ++run) {
      const auto begin = std::chrono::steady_clock::now();
      const RunResult result = run_in(folder.path(), "admission", wrong_login);
      right_name = std::min(right_name,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
      EXPECT_EQ(result.err, c.err);
      EXPECT_EQ(result.out, refused);
      wrong_name = std::min(wrong_name, seconds_of(folder.path(), "1\n1\nintruder\ns3cret\n8\n0\n"));
    }
    // One check of the stand-in hash, some 20 ms, against the hang of many seconds a costly one makes.
    EXPECT_LT(right_name, 1.0);
    EXPECT_LT(wrong_name, 1.0);
    EXPECT_LT(right_name, 2 * wrong_name + 0.05) << "right name " << right_name << " s, wrong " << wrong_name;
    EXPECT_LT(wrong_name, 2 * right_name + 0.05) << "right name " << right_name << " s, wrong " << wrong_name;
  }
}

TEST(LooseSettings, OwnedByRootAreTrustedByEveryUser) {
  const Unprivileged unprivileged;
  if (geteuid() != 0 || !unprivileged.unavailable().empty()) {
    GTEST_SKIP() << "needs root, to give admin.conf to root and run the login as another user";
  }
  TempFolder folder;
  set_up_admin(folder.path());
  std::filesystem::remove(folder / "criteria");
  std::filesystem::remove(folder / "history");   // setup's, root's: the user logging in keeps a new one
  chmod((folder / "admin.conf").c_str(), 0644);  // owned by root, readable by the user logging in
  chown(folder.path().c_str(), 65534, 65534);
  RunOptions options;
  options.folder = folder.path();
  options.input = right_login;
  const RunResult result = unprivileged.run(built_program(), options);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, admitted);
}

// The smallest address-space limit, in KiB, under which `program` runs `arguments` to a good
// end; yescrypt's default working memory of 16 MiB is well beyond it plus a little.
std::optional<int> smallest_limit(const std::filesystem::path& folder, const std::string& program,
                                  const std::string& input) {
  for (int limit = 4096; limit <= 65536; limit += 1024) {
    const RunResult result = run_limited(folder, "ulimit -v " + std::to_string(limit), program, input);
    if (result.exit_status == 0 && result.err.empty()) return limit;
  }
  return std::nullopt;
}

TEST(LittleMemory, SaysThatMemoryIsShortRatherThanRefusingSilently) {
  if (built_with_address_sanitizer())
    GTEST_SKIP() << "the sanitizers reserve more address space than any small limit allows";
  TempFolder folder;
  set_up_admin(folder.path());
  const std::optional<int> base = smallest_limit(folder.path(), "admission", "1\n8\n0\n");
  ASSERT_TRUE(base.has_value());
  const std::string limit = "ulimit -v " + std::to_string(*base + 4096);

  const RunResult login = run_limited(folder.path(), limit, "admission", wrong_login);
  EXPECT_EQ(login.err, "admission: cannot check the password: Cannot allocate memory\n");
  EXPECT_EQ(login.exit_status, 0);
  EXPECT_EQ(login.out, refused);

  const std::string before = read_file(folder / "admin.conf");
  const RunResult setup = run_limited(folder.path(), limit, "admission-setup", "admin\nn3w\nn3w\n");
  EXPECT_EQ(setup.err, "admission-setup: cannot hash the password: Cannot allocate memory\n");
  EXPECT_EQ(setup.exit_status, 1);
  EXPECT_EQ(read_file(folder / "admin.conf"), before);
  EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"admin.conf", "criteria", "history"}));
}

TEST(SetupInterrupted, AFileSizeLimitIsAWriteErrorAndLeavesNothing) {
  TempFolder folder;
  // Not ignored by the test: the program itself must stop SIGXFSZ from ending it.
  const RunResult result =
      run_limited(folder.path(), "ulimit -f 0", "admission-setup", "admin\ns3cret\ns3cret\n");
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 1);
  // The history cannot take the failure either, and says so; it is left empty.
  EXPECT_EQ(
      result.err,
      "admission-setup: cannot write admin.conf: File too large\n"
      "admission-setup: cannot write history: File too large; failure went unrecorded, and so will what "
      "follows until it can be written\n");
  EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"history"});
  EXPECT_EQ(read_file(folder / "history"), "");
}

// A signal at any moment of setup, SIGKILL included, leaves the old admin.conf or the new one,
// whole, and no other file that the next setup keeps: the new file that holds the hash has no name
// until it is whole.
TEST(SetupInterrupted, ASignalAtAnyMomentLeavesNoTemporaryFile) {
  TempFolder reference;
  set_up_admin(reference.path());
  const std::string old_settings =
      "admin_user = former\nadmin_password_hash = $1$fuzzsalt$EmKheLPR9mVn8yaZVBzmW/\n";
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  std::vector<std::pair<int, int>> runs;  // signal, delay in milliseconds
  for (int signal_number : signals) {
    for (int delay = 0; delay <= 150; delay += 10) runs.emplace_back(signal_number, delay);
  }
  // SIGKILL cannot be caught: the new file has no name until it is whole, so a kill while it is
  // written or synced leaves nothing with the hash in it beside admin.conf.
  for (int delay = 0; delay <= 150; delay += 1) runs.emplace_back(SIGKILL, delay);
  run_in_parallel(runs.size(), [&](std::size_t k) {
    const auto [signal_number, delay] = runs[k];
    SCOPED_TRACE(std::string(strsignal(signal_number)) + " after " + std::to_string(delay) + " ms");
    TempFolder folder;
    write_file(folder / "admin.conf", old_settings);
    chmod((folder / "admin.conf").c_str(), 0600);
    RunningProgram setup(built_program("admission-setup"), folder.path());
    setup.send("admin\ns3cret\ns3cret\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    kill(setup.pid(), signal_number);
    const std::optional<int> status = setup.wait_exit(10);
    ASSERT_TRUE(status.has_value());
    const std::string settings = read_file(folder / "admin.conf");
    std::vector<std::string> left = entries(folder.path());
    // A kill in the instant between naming the new file and renaming it leaves the name, which no
    // program can prevent; the next setup removes it and says so.
    const auto leftover = std::find_if(
        left.begin(), left.end(), [](const std::string& name) { return name.starts_with("admin.conf."); });
    if (signal_number == SIGKILL && leftover != left.end()) {
      const std::string name = *leftover;
      left.erase(leftover);
      const RunResult next = run_in(folder.path(), "admission-setup", "admin\ns3cret\ns3cret\n");
      EXPECT_NE(next.out.find("removed " + name + ", left behind"), std::string::npos) << next.out;
      EXPECT_FALSE(std::filesystem::exists(folder / name));
    }
    EXPECT_TRUE(left == std::vector<std::string>{"admin.conf"} ||
                left == (std::vector<std::string>{"admin.conf", "history"}) ||
                left == (std::vector<std::string>{"admin.conf", "criteria", "history"}))
        << ::testing::PrintToString(left);
    EXPECT_TRUE(settings == old_settings || (settings.starts_with("admin_user = admin\n") &&
                                             settings.size() == read_file(reference / "admin.conf").size()))
        << settings;
    if (WIFEXITED(*status)) {
      EXPECT_EQ(WEXITSTATUS(*status), 0);  // the signal came after the end
    } else {
      EXPECT_EQ(WTERMSIG(*status), signal_number);
    }
  });
}

// What a setup killed in the instant between naming its new file and renaming it leaves,
// "admin.conf.XXXXXX" with a hash in it, goes at the next setup, which says so; nothing else that
// merely looks like it is touched.
TEST(SetupInterrupted, TheNextSetupRemovesACopyThatAKillLeft) {
  TempFolder folder;
  const std::string old_settings =
      "admin_user = former\nadmin_password_hash = $1$fuzzsalt$EmKheLPR9mVn8yaZVBzmW/\n";
  write_file(folder / "admin.conf.Ab12Cd", old_settings);
  chmod((folder / "admin.conf.Ab12Cd").c_str(), 0600);
  write_file(folder / "admin.conf.notes", "mine\n");
  write_file(folder / "admin.conf.Ab12C", "mine\n");
  write_file(folder / "elsewhere", old_settings);
  ASSERT_EQ(symlink("elsewhere", (folder / "admin.conf.Zz99Yy").c_str()), 0);
  const RunResult result = run_in(folder.path(), "admission-setup", "admin\ns3cret\ns3cret\n");
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out,
            "admission-setup: removed admin.conf.Ab12Cd, left behind by a setup that was stopped\n"
            "admission-setup: wrote admin.conf for administrator admin\n"
            "admission-setup: created an empty criteria file, so criteria entered later are kept\n");
  EXPECT_EQ(entries(folder.path()),
            (std::vector<std::string>{"admin.conf", "admin.conf.Ab12C", "admin.conf.Zz99Yy",
                                      "admin.conf.notes", "criteria", "elsewhere", "history"}));
  EXPECT_EQ(read_file(folder / "elsewhere"), old_settings);
}

}  // namespace
}  // namespace admission::testing
