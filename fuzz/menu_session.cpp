// A menu dialogue run in memory, its console and its files, reset before and checked after, so that any
// number of them can run one after another in one process and each depends on its own input alone.
#include "menu_session.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "records/records.h"
#include "shell/admin_settings.h"
#include "shell/console.h"
#include "shell/main_menu.h"
#include "shell/memory_console.h"
#include "shell/session.h"
#include "support/memory_disk.h"

namespace admission::fuzzing {
namespace {

// The student file, then each stream's eligibility and merit files.
std::vector<const char*> record_files() {
  std::vector<const char*> names{data_file::student};
  for (const Stream& stream : streams)
    names.insert(names.end(), {stream.eligibility_file, stream.merit_file});
  return names;
}

// The criteria an office would have set: a file to read and reread, never to be created.
constexpr CriteriaRecord office_criteria{50, 60, 40, 5, 5, 5};

// The administrator of the session folder: "admin" with the password "s3cret", hashed with SHA-512
// crypt of the fewest rounds, a scheme the login trusts, rather than yescrypt, so that a login
// costs a fraction of a millisecond, not tens of them.
constexpr const char* office_settings =
    "admin_user = admin\n"
    "admin_password_hash = "
    "$6$rounds=1000$fuzzsalt$IjfP90l4EVmu2Gxv1z5bIqKmJt6AypUn/"
    "jXqwmkw85e2g2MUSmchvahbZmFpesECp0A7V8QBF6kroF.8LAAxC1\n";

std::size_t output_size = 0;

// crypt(3) of a phrase, remembered: the same phrase with the same setting always gives the same
// hash, and hashing, even of the fewest rounds, was half of what a session cost. Failures are not
// remembered, so that errno is set as crypt(3) set it. Forgotten when it grows large, as mutated
// passwords are many.
std::string remembered_hashing(const std::string& phrase, const char* setting);

// The system's hashing, which the remembering one replaces on the first call.
PasswordHashing system_hashing() {
  static const PasswordHashing hashing = use_password_hashing(remembered_hashing);
  return hashing;
}

std::string remembered_hashing(const std::string& phrase, const char* setting) {
  static std::unordered_map<std::string, std::string> hashes;
  std::string key = phrase;
  key.append(1, '\0').append(setting);
  if (auto found = hashes.find(key); found != hashes.end()) return found->second;
  std::string hash = system_hashing()(phrase, setting);
  if (hash.empty()) return hash;
  if (hashes.size() >= 4096) hashes.clear();
  hashes.emplace(std::move(key), hash);
  return hash;
}

// Bound between sessions, so that nothing of one session's console reaches the next or the terminal.
class SilentDevice final : public ConsoleDevice {
 public:
  std::size_t read(char*, std::size_t) override { return 0; }
  bool input_ready() override { return true; }
  bool write(std::string_view) override { return true; }
};

SilentDevice& silent_device() {
  static SilentDevice device;
  return device;
}

// The session's files, in memory: a session costs no system call, and nothing of it reaches the
// disk. The real disk stays in place between sessions.
MemoryDisk& session_disk() {
  static MemoryDisk disk;
  return disk;
}

std::string_view read_whole(const char* name) { return session_disk().view(name).value_or(""); }

void reset_folder() {
  session_disk().clear();
  session_disk().lay(data_file::criteria,
                     {reinterpret_cast<const char*>(&office_criteria), sizeof office_criteria});
  // Private, as the login trusts no admin.conf that others may change.
  session_disk().lay(admin_settings_file, office_settings, 0600);
}

// A fresh session for each run, so that nothing of one reaches the next; between runs the console
// is bound to a silent device, so that nothing reaches the terminal either.
void run_on(MemoryConsole& console) {
  system_hashing();
  const UsingDisk in_memory(session_disk());
  reset_session(console);
  main_menu();
  flush_console();
  output_size = console.bytes_written();
  reset_session(silent_device());
}

// The rules every session must leave the files in: whole records only, the criteria file one
// record (criteria entry writes over it in place), eligibility files of their stream only.
std::string check_files() {
  for (const char* name : record_files()) {
    if (read_whole(name).size() % sizeof(StudentRecord) != 0)
      return std::string(name) + " holds part of a record";
  }
  const std::string_view criteria = read_whole(data_file::criteria);
  if (criteria.size() != sizeof(CriteriaRecord)) return "the criteria file is no longer one record";
  for (const Stream& stream : streams) {
    const std::string_view bytes = read_whole(stream.eligibility_file);
    for (std::size_t at = 0; at + sizeof(StudentRecord) <= bytes.size(); at += sizeof(StudentRecord)) {
      StudentRecord record;
      std::memcpy(&record, bytes.data() + at, sizeof record);
      if (record.stream != code(stream.code) || record.preference != code(stream.code)) {
        return std::string(stream.eligibility_file) + " holds a record of another stream";
      }
    }
  }
  return "";
}

}  // namespace

std::string run_menu_session(std::string_view input) {
  reset_folder();
  MemoryConsole console(input);
  // The output of a long session can be huge; only its size is of interest here.
  console.discard_output();
  run_on(console);
  return check_files();
}

std::string run_menu_on(const SessionFiles& files, std::string_view input) {
  session_disk().clear();
  for (const auto& [name, bytes] : files) session_disk().lay(name, bytes);
  MemoryConsole console(input);
  run_on(console);
  return console.output();
}

std::size_t last_session_output_size() { return output_size; }

SessionFiles session_files() {
  SessionFiles files;
  for (const std::string& name : session_disk().names()) files[name] = *session_disk().contents(name);
  return files;
}

}  // namespace admission::fuzzing
