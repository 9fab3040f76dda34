// The administrator's settings file, admin.conf: the user name and the crypt(3) hash of the
// password, and the hashing and checking of passwords against it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "records/file_access.h"
#include "records/records.h"

namespace admission {

inline constexpr const char* admin_settings_file = "admin.conf";

// The longest user name and password that admission-setup accepts, in characters.
inline constexpr std::size_t longest_credential = 9;

struct AdminSettings {
  std::string user;
  std::string password_hash;
};

enum class SettingsError {
  None,
  Missing,
  Unreadable,
  Malformed,
  NotPlainFile,  // a FIFO, a device or a socket: not opened
  // The hash is whole, but no login trusts it: its scheme is one the system's libcrypt rates too
  // weak (MD5 crypt, DES), or its cost would make every check take more than about a second.
  WeakHash,
  CostlyHash,
  // Not trusted, as ssh trusts no loose key file: anyone who can change the file can log in.
  SymbolicLink,
  OwnedByOtherUser,  // owned by neither root nor the user running the program
  WritableByOthers,  // its group or everyone may write it
};

struct LoadResult {
  AdminSettings settings;  // meaningful only when ok()
  SettingsError error = SettingsError::None;
  int error_number = 0;     // the errno behind Missing and Unreadable
  uid_t owner = 0;          // for OwnedByOtherUser
  mode_t mode = 0;          // the permission bits, for WritableByOthers
  std::string hash_reason;  // for WeakHash and CostlyHash: "MD5 crypt", "bcrypt of cost 31"
  bool ok() const { return error == SettingsError::None; }
};

// Reads and parses the settings file at path. Nothing is said; the caller reports the error.
LoadResult load_admin_settings(const char* path);

// The file holds exactly the two lines "admin_user = NAME" and "admin_password_hash = HASH",
// in either order, the last line end optional. Anything else is malformed, a HASH that does not
// have the shape of a whole crypt(5) hash of a known scheme included.
std::optional<AdminSettings> parse_admin_settings(std::string_view text);
std::string format_admin_settings(const AdminSettings& settings);

// Whether text can be a user name or password: 1 to 9 characters, counted in UTF-8, none of them
// blank or NUL.
bool is_valid_credential(std::string_view text);

// A fresh yescrypt hash of password; empty on failure, with errno saying why.
std::string hash_password(std::string_view password);
// Whether password hashes to stored_hash; empty when the hash could not be computed at all, with
// errno saying why (ENOMEM when there was not memory enough). The hashes are compared in
// constant time.
std::optional<bool> check_password(std::string_view password, std::string_view stored_hash);
// Whether hash has the shape of a whole crypt(5) hash of a scheme with a "$" prefix.
bool is_valid_hash(std::string_view hash);
// What a login makes of a whole hash: trusted, of a scheme too weak to trust, or too costly to check.
enum class HashProblem { None, WeakScheme, TooCostly };
struct HashRating {
  HashProblem problem = HashProblem::None;
  // The scheme, or its cost against the bound: "MD5 crypt", "bcrypt of cost 31, more than 14".
  std::string reason;
};
// The scheme is trusted only when the system's libcrypt rates it sound (crypt_checksalt), and
// its cost is bounded so that one check takes about a second at most: whatever the settings
// file says, a login attempt, a wrong user name's included, cannot be made to hang.
HashRating rate_hash(std::string_view hash);

// How a login hashes a typed password with the stored hash as the setting: crypt(3), giving the
// whole hash, or an empty text with errno saying why. The fuzz target, whose dialogues log in
// thousands of times a second, puts one in its place that remembers the hashes it has computed;
// every program keeps crypt(3). Returns the one it replaces.
using PasswordHashing = std::string (*)(const std::string& phrase, const char* setting);
PasswordHashing use_password_hashing(PasswordHashing hashing);

// Whether a and b hold the same bytes, looking at every byte whatever the first difference.
bool same_bytes_constant_time(std::string_view a, std::string_view b);

// Overwrites the bytes of a secret before its memory is given back.
void wipe(std::string& secret);

// Writes settings to path atomically with mode 0600: a temporary file in the same folder is
// written, synced and renamed into place.
FileError write_admin_settings(const char* path, const AdminSettings& settings);

}  // namespace admission
