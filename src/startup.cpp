/*
 * Turns the command line into a running interface. ParseFlags fills a Flags value by way of the
 * kFlags table, which Usage prints too; RunStartup then answers help and version requests before
 * it touches a settings file. Otherwise it loads the settings, lays the flags over them with
 * ApplyOverrides, saves if something was given, loads the tokens and hands both to the interface.
 * A new flag needs a Flags field, a table row and a line in HelpText, which does not read the
 * table.
 */
#include "startup.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "crypto/fingerprint.h"
#include "crypto/gpg_path.h"
#include "util/text.h"
#include "version.h"

namespace zelvo::startup {

namespace {

constexpr std::string_view kProgram = "zelvo-host-tui";

// One declared flag: a text flag stores into `text`, a yes/no flag into `yes`.
struct FlagSpec {
  std::string_view name;
  std::string_view help;
  // Exactly one of the two member pointers is set in each row. ParseFlags tests `yes` first and
  // otherwise writes through `text` without a check, so a row with neither would dereference a
  // null member pointer.
  std::string Flags::*text = nullptr;
  bool Flags::*yes = nullptr;
};

constexpr std::array<FlagSpec, 7> kFlags = {{
    {"base-url", "zelvo-host origin (overrides config)", &Flags::base_url},
    {"key", "path to OpenPGP secret key file (forces file source)", &Flags::key},
    {"key-source", "auto | gpg | file", &Flags::key_source},
    {"gpg-fingerprint", "GnuPG secret key fingerprint (40 hex)", &Flags::gpg_fingerprint},
    {"no-gpg", "pretend gpg is not installed (session-only; not saved)", nullptr, &Flags::no_gpg},
    {"help", "show help", nullptr, &Flags::help},
    {"version", "print the version and the libraries in use", nullptr, &Flags::version},
}};

// Exact, case-sensitive match; abbreviations are not accepted. The pointer refers to the static
// table and stays valid.
const FlagSpec* lookup(std::string_view name) {
  for (const auto& f : kFlags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// The spellings of yes and no that flag parsers commonly accept.
std::optional<bool> parseBool(std::string_view v) {
  // Other spellings, such as "yes" or the empty value in "-help=", give nullopt, which ParseFlags
  // turns into an error.
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (v == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (v == f) return false;
  }
  return std::nullopt;
}

}  // namespace

// A flag given twice keeps its last value. An error returns no flags at all, not those read so
// far.
Result<Flags> ParseFlags(const std::vector<std::string>& args) {
  Flags flags;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    // An empty argument and a lone "-" also count as non-flags.
    if (arg.size() < 2 || arg[0] != '-') break;  // the first non-flag ends the flags
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) break;  // "--" ends the flags
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    // Rejects forms such as "---key" and "-=x", where no usable name follows the dashes.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Error("bad flag syntax: " + arg);
    }
    // From here `i` points past the flag, at what may be its value.
    ++i;
    std::optional<std::string> value;
    // Only the first "=" splits: "-key=a=b" gives the name "key" and the value "a=b". The value is
    // taken first because the next line cuts it off `name`.
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
    const FlagSpec* spec = lookup(name);
    if (spec == nullptr) {
      // Tested only after the table lookup fails. It returns at once, so a bad flag after "-h" is
      // not reported.
      if (name == "h") {  // the conventional short help request
        flags.help = true;
        return flags;
      }
      return Error("flag provided but not defined: -" + std::string(name));
    }
    if (spec->yes != nullptr) {
      // A yes/no flag never takes the next argument: "-no-gpg false" turns it on, and "false" then
      // ends parsing as a non-flag.
      bool on = true;
      if (value) {
        auto parsed = parseBool(*value);
        if (!parsed) {
          return Error("invalid boolean value \"" + *value + "\" for -" + std::string(name) +
                       ": want true or false");
        }
        on = *parsed;
      }
      flags.*(spec->yes) = on;
      continue;
    }
    // "-key=" has a value, the empty one, and so does not reach for the next argument.
    if (!value) {
      if (i == args.size()) return Error("flag needs an argument: -" + std::string(name));
      // The next argument is taken whatever it looks like: "-key -version" stores "-version" as
      // the key path and does not ask for the version.
      value = args[i++];
    }
    flags.*(spec->text) = std::move(*value);
  }
  return flags;
}

std::string Usage() {
  std::string out = "Usage: " + std::string(kProgram) + " [flags]\n";
  for (const auto& f : kFlags) {
    std::string left = "-" + std::string(f.name) + (f.text != nullptr ? " string" : "");
    // Pads the left part to 26 columns so the help texts line up, with at least one space after a
    // longer one. "-gpg-fingerprint string" has 23 characters and gets three spaces.
    left.resize(std::max<size_t>(left.size() + 1, 26), ' ');
    out += "  " + left + std::string(f.help) + "\n";
  }
  return out;
}

// Fixed text except for the default origin, which comes from the config constant. The flag list is
// worded separately from kFlags, so the two have to be kept in step by hand.
std::string HelpText() {
  std::string t;
  t += "zelvo-host-tui — local PGP decrypt client for zelvo-host\n";
  t += "\n";
  t += "Reads encrypted messages from zelvo-host and decrypts them with a secret key\n";
  t += "that never leaves this machine. Authenticate via browser device approval.\n";
  t += "\n";
  t += "Key sources:\n";
  t += "  auto (default)  Use GnuPG keyring when gpg + secret keys exist, else key file\n";
  t += "  gpg             System GnuPG (~/.gnupg) via gpg-agent / pinentry\n";
  t += "  file            Armored/binary secret key file\n";
  t += "\n";
  t += "Platforms:\n";
  t += "  Linux / macOS / Windows — same binary matrix. GnuPG mode needs gpg on PATH\n";
  t += "  (brew/GPG Suite on macOS, Gpg4win on Windows). Without gpg, the app falls\n";
  t += "  back to a secret key file in Settings.\n";
  t += "\n";
  t += "OS keychain/keyring does not store OpenPGP keys — it only caches your GnuPG\n";
  t += "passphrase for pinentry. This app talks to gpg so you do not need to export\n";
  t += "a .asc file for normal use.\n";
  t += "\n";
  t += "Usage:\n";
  t += "  zelvo-host-tui [flags]\n";
  t += "\n";
  t += "Flags:\n";
  t += "  -base-url string          zelvo-host origin (default from config / ";
  t += config::kDefaultBaseURL;
  t += ")\n";
  t += "  -key-source string        auto | gpg | file\n";
  t += "  -gpg-fingerprint string   GnuPG secret key fingerprint (40 hex)\n";
  t += "  -key string               secret key file (forces -key-source=file)\n";
  t += "  -no-gpg                   pretend gpg is missing (same UI as no GnuPG installed)\n";
  t += "  -help                     show this help\n";
  t += "  -version                  print the version and the libraries in use\n";
  t += "\n";
  t += "Config & tokens:\n";
  t += "  Stored under your OS config dir (e.g. ~/.config/zelvo-host-tui/) with mode 0600.\n";
  t += "\n";
  t += "Navigation:\n";
  t += "  Arrows / hjkl     move\n";
  t += "  Enter / l         open\n";
  t += "  Esc / h           back\n";
  t += "  g / G             top / bottom\n";
  t += "  Ctrl+u / Ctrl+d   page\n";
  t += "  Mouse             click rows & buttons; wheel to scroll\n";
  t += "  d                 decrypt pasted PGP message (inbox; key must be unlocked)\n";
  t += "  ?                 help overlay (inbox)\n";
  t += "  q                 quit (or back on some screens)\n";
  t += "\n";
  t += "Privacy:\n";
  t += "  • The server never sees message plaintext or your private key.\n";
  t += "  • The server does see that your account messaged a fingerprint, when, and size.\n";
  t += "  • Public keys may contain User ID packets (name/email).\n";
  t += "  • Pairwise sender hashes are per-recipient; they are not global identities.\n";
  t += "  • Compromising your long-term secret key can expose previously downloaded ciphertext.\n";
  return t;
}

// An empty flag leaves the setting alone, so a stored value cannot be cleared from the command
// line.
bool ApplyOverrides(const Flags& flags, config::Config& cfg) {
  bool given = false;
  if (!flags.base_url.empty()) {
    std::string url = flags.base_url;
    while (!url.empty() && url.back() == '/') url.pop_back();
    cfg.BaseURL = std::move(url);
    given = true;
  }
  if (!flags.key_source.empty()) {
    cfg.KeySource = flags.key_source;
    given = true;
  }
  if (!flags.gpg_fingerprint.empty()) {
    cfg.GPGFingerprint = crypto::FingerprintWithoutSpaces(flags.gpg_fingerprint);
    // Looks at the source after -key-source was applied: "auto" gives way to "gpg", but an
    // explicit "file" stays even though a fingerprint was given.
    if (cfg.KeySource.empty() || cfg.KeySource == "auto") cfg.KeySource = "gpg";
    given = true;
  }
  // Has to come last: "-key-source gpg -key k" ends with the source "file", in whichever order the
  // two were typed.
  if (!flags.key.empty()) {
    cfg.SecretKeyFile = flags.key;
    cfg.KeySource = "file";
    given = true;
  }
  return given;
}

int RunStartup(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const RunInterface& run_interface) {
  auto parsed = ParseFlags(args);
  // A parse error wins over a later help request: "-bogus --help" prints the error and returns 2.
  if (!parsed.ok()) {
    err << parsed.error().Message() << "\n" << Usage();
    return 2;
  }
  const Flags& flags = *parsed;

  // "-h" and "--help" count anywhere, also after a non-flag or as a flag's value.
  const bool help_anywhere = std::any_of(
      args.begin(), args.end(), [](const std::string& a) { return a == "-h" || a == "--help"; });
  // Help also wins over -version. The scan knows just these two spellings, so a single-dash
  // "-help" after a non-flag is not noticed.
  if (flags.help || help_anywhere) {
    out << HelpText();
    return 0;
  }

  // Goes to a process-wide switch and not into `cfg`, so the save below does not make it
  // permanent.
  if (flags.no_gpg) crypto::SetGPGDisabled(true);
  // After -no-gpg, so that the report names the gpg this run would use.
  if (flags.version) {
    out << VersionText(CurrentVersions());
    return 0;
  }

  auto [cfg, load_err] = config::Load();
  if (load_err) {
    // The file stays as it is: nothing is written after a failed load.
    err << "config: " << load_err->Message() << "\n";
    return 1;
  }
  // Saved overrides become the settings of later runs too. Without one the save is skipped.
  if (ApplyOverrides(flags, cfg)) {
    // The run goes on with the overrides in memory even when they cannot be kept.
    static_cast<void>(config::Save(cfg));
  }

  // Comes after the save, so overrides may already be stored when bad tokens end the run.
  auto tokens = config::LoadTokens();
  if (!tokens.ok()) {
    err << "tokens: " << tokens.error().Message() << "\n";
    return 1;
  }
  return run_interface(std::move(cfg), std::move(*tokens));
}

}  // namespace zelvo::startup
