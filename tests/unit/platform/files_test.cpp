/*
 * Checks reading, atomic writing, cleanup of temporary files and the lookup of user directories
 * against the real file system and environment. The fixture's helpers look at content, mode and
 * directory listing without the functions under test, so a write is judged independently.
 * SetWriteFaultForTest installs a function that is asked at named steps of a write and returns an
 * errno to fail with, or 0 to go on; it stays installed until replaced. Crashes are played out in
 * forked children, which keeps the test program itself alive to inspect what they left.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "platform/file_write.h"
#include "platform/user_dirs.h"
#include "support/temp_dir.h"

namespace zelvo::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::StartsWith;

class FilesTest : public ::testing::Test {
 protected:
  // TearDown also runs after an ASSERT has ended a test early, so an installed fault cannot reach
  // the next test.
  void TearDown() override { SetWriteFaultForTest({}); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // The stream is a temporary, closed at the end of its statement, so the bytes are in the file
  // before chmod. The chmod is needed because the umask shapes a new file's mode and an existing
  // file keeps its old one.
  static void put(const std::string& p, const std::string& bytes, mode_t mode) {
    std::ofstream(p, std::ios::binary) << bytes;
    ::chmod(p.c_str(), mode);
  }
  // A file that cannot be opened reads as the empty string, just as an empty one does.
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static mode_t modeOf(const std::string& p) {
    // Starting from zero, a failed stat yields mode 0, which no test expects. stat follows
    // symbolic links, so for a link this is the target's mode.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  // The names in `d`, so a test sees a leftover temporary file.
  static std::set<std::string> names(const fs::path& d) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(d)) out.insert(e.path().filename().string());
    return out;
  }
  testutil::TempDir tmp_{"zelvo-files"};
  // Initialized from tmp_, so it must stay declared after it.
  fs::path dir_ = tmp_.path();
};

TEST_F(FilesTest, ReadFileTellsMissingFromOtherFailures) {
  auto missing = ReadFile(path("nope.json"));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotExist(missing.error()));
  EXPECT_EQ(missing.error().Message(), "open " + path("nope.json") + ": no such file or directory");

  // Linux lets a directory be opened for reading and fails at the first read, which is why this
  // message begins with "read" and the one above with "open".
  auto directory = ReadFile(dir_.string());
  ASSERT_FALSE(directory.ok());
  EXPECT_FALSE(IsNotExist(directory.error()));
  EXPECT_EQ(directory.error().Message(), "read " + dir_.string() + ": is a directory");

  // The size and the NUL at index 5 catch a reader that stops after one short read or treats the
  // content as a C string.
  std::string bytes(100000, 'x');
  bytes[5] = '\0';
  put(path("big"), bytes, 0600);
  auto read = ReadFile(path("big"));
  ASSERT_TRUE(read.ok()) << read.error().Message();
  EXPECT_EQ(*read, bytes);
}

TEST_F(FilesTest, WriteLeavesTheModeThePolicyAsks) {
  struct Case {
    const char* name;
    // nullopt means that no file is there before the write.
    std::optional<mode_t> existing;
    ModePolicy policy;
    mode_t want;
  } cases[] = {
      {"new file", std::nullopt, ModePolicy::kKeepExisting, 0600},
      {"new file forced", std::nullopt, ModePolicy::kForce, 0600},
      {"existing keeps its mode", 0644, ModePolicy::kKeepExisting, 0644},
      {"existing narrower mode kept", 0620, ModePolicy::kKeepExisting, 0620},
      {"forced over a wider mode", 0644, ModePolicy::kForce, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path("f.json");
    // All rows use the same name; without this the second "new file" row would find the file of
    // the first.
    fs::remove(p);
    if (c.existing) put(p, "old", *c.existing);
    Status s = WriteFileAtomic(p, "new", 0600, c.policy);
    ASSERT_TRUE(s.ok()) << s.error().Message();
    EXPECT_EQ(slurp(p), "new");
    // Each write asks for 0600. Over a file with 0644, kKeepExisting leaves 0644 while kForce
    // gives 0600; with no file there, both give 0600.
    EXPECT_EQ(modeOf(p), c.want);
    EXPECT_EQ(names(dir_), std::set<std::string>{"f.json"});
  }
}

TEST_F(FilesTest, ASymbolicLinkStaysALinkAndItsTargetIsReplaced) {
  fs::create_directories(dir_ / "dotfiles");
  put(path("dotfiles/real.json"), "old", 0640);
  fs::create_symlink("dotfiles/real.json", dir_ / "link.json");  // relative, as stow makes
  fs::create_symlink(dir_ / "link.json", dir_ / "chain.json");   // a link to a link

  // Each pass writes the link's own name, so the second cannot succeed on bytes left by the first.
  for (const char* via : {"link.json", "chain.json"}) {
    SCOPED_TRACE(via);
    // No policy is given, and the target keeps its 0640 although 0600 is asked for: the default is
    // to keep an existing mode.
    Status s = WriteFileAtomic(path(via), via, 0600);
    ASSERT_TRUE(s.ok()) << s.error().Message();
    EXPECT_TRUE(fs::is_symlink(dir_ / via));
    EXPECT_EQ(slurp(path("dotfiles/real.json")), via);
    EXPECT_EQ(modeOf(path("dotfiles/real.json")), 0640u);
  }
  // The link's text is unchanged as well, still relative, so the write did not make the link anew.
  EXPECT_EQ(fs::read_symlink(dir_ / "link.json"), "dotfiles/real.json");
  EXPECT_EQ(names(dir_ / "dotfiles"), std::set<std::string>{"real.json"});

  // A link to a file not yet there: the file is created where the link points.
  fs::create_symlink("dotfiles/later.json", dir_ / "dangling.json");
  ASSERT_TRUE(WriteFileAtomic(path("dangling.json"), "made", 0600).ok());
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.json"));
  EXPECT_EQ(slurp(path("dotfiles/later.json")), "made");
  EXPECT_EQ(modeOf(path("dotfiles/later.json")), 0600u);
}

TEST_F(FilesTest, AFailedWriteLeavesTheOldFileAndNoLitter) {
  struct Case {
    // `step` is the name the fault function is asked with, `op` the word the error message starts
    // with; they differ for create (open) and fsync (sync).
    const char* step;
    const char* op;
  } cases[] = {
      {"create", "open"}, {"write", "write"},   {"fsync", "sync"},
      {"close", "close"}, {"rename", "rename"},
  };
  const std::string p = path("f.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    put(p, "old", 0644);
    std::string step = c.step;
    // Only the named step fails; the steps before it really happen and have to be undone.
    SetWriteFaultForTest([step](std::string_view at) { return at == step ? ENOSPC : 0; });
    Status s = WriteFileAtomic(p, "new content", 0600);
    SetWriteFaultForTest({});
    ASSERT_FALSE(s.ok());
    // The slash and dot after the directory show that the error names the hidden temporary file,
    // not f.json.
    EXPECT_THAT(s.error().Message(), StartsWith(std::string(c.op) + " " + dir_.string() + "/."));
    EXPECT_THAT(s.error().Message(), EndsWith(": no space left on device"));
    EXPECT_EQ(slurp(p), "old");
    EXPECT_EQ(modeOf(p), 0644u);
    EXPECT_EQ(names(dir_), std::set<std::string>{"f.json"});
  }
  // Flushing the directory comes after the rename: the new content is in place
  // and the caller still learns that it may not survive a crash.
  SetWriteFaultForTest([](std::string_view at) { return at == "syncdir" ? EIO : 0; });
  // A failed Status therefore does not prove that the old content is still there.
  Status s = WriteFileAtomic(p, "new", 0600);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Message(), "sync " + dir_.string() + ": input/output error");
  EXPECT_EQ(slurp(p), "new");
}

TEST_F(FilesTest, AWriteCutShortByACrashLeavesTheOldFile) {
  const std::string p = path("f.json");
  put(p, "old", 0600);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The fault function is installed in the child's copy of the program only, so the parent's later
  // write runs undisturbed.
  if (pid == 0) {
    // The process dies with the new bytes flushed to the temporary file, just
    // before the rename: the worst moment for an in-place rewrite.
    SetWriteFaultForTest([](std::string_view at) -> int {
      if (at == "rename") ::_exit(0);
      return 0;
    });
    // Reached only if the write returns without asking about the rename; exit code 1 then fails
    // the parent's check.
    static_cast<void>(WriteFileAtomic(p, "new", 0600));
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the child did not reach the rename";
  EXPECT_EQ(slurp(p), "old");
  // The dead write left its full copy behind; the next write clears it away.
  EXPECT_EQ(names(dir_).size(), 2u);
  // A lock held with flock ends with its process, so the dead child's copy no longer looks like a
  // write in progress.
  ASSERT_TRUE(WriteFileAtomic(p, "newer", 0600).ok());
  EXPECT_EQ(names(dir_), std::set<std::string>{"f.json"});
}

// Killed at every moment of a save, over and over: the file is always the old
// or the new one, and the copies the killed saves left are cleared by the next.
TEST_F(FilesTest, SavesKilledAtAnyMomentLeaveTheOldOrTheNewFile) {
  const std::string p = path("tokens.json");
  const std::string a(4096, 'a');
  const std::string b(4096, 'b');
  // A complete file must exist before the first round, or an early kill could leave none at all.
  ASSERT_TRUE(WriteFileAtomic(p, a, 0600, ModePolicy::kForce).ok());
  // The wait before the kill grows from 100 microseconds in round 0 to 100 + 59 * 37 = 2283 in the
  // last, spreading the kills over different steps of a save.
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      (void)!::write(ready[1], "x", 1);
      // Starts with b and alternates without end; only the kill stops it.
      for (int i = 0;; ++i) (void)WriteFileAtomic(p, i % 2 ? a : b, 0600, ModePolicy::kForce);
    }
    ::close(ready[1]);
    char c;
    // Waits until the child runs, so the delay does not count the fork. The parent has closed its
    // own writing end, so a child that dies early gives end-of-file and a failed check, not a
    // hang.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    // Each round lets the saves run a little longer before the kill.
    ::usleep(static_cast<useconds_t>(100 + round * 37));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Read only after the child is reaped, when nobody can be replacing the file any more.
    const std::string now = slurp(p);
    EXPECT_TRUE(now == a || now == b) << now.size() << " bytes";
  }
  ASSERT_TRUE(WriteFileAtomic(p, a, 0600, ModePolicy::kForce).ok());
  EXPECT_EQ(names(dir_), std::set<std::string>{"tokens.json"});
}

// A name qualifies with a dot, the target's name, .tmp- and six characters: dead01 has six,
// toolong1 has eight. The other entries each miss one condition: another target, no leading dot, a
// directory, or a lock that is held.
TEST_F(FilesTest, OnlyStaleTemporaryFilesOfOurOwnNamingAreRemoved) {
  const std::string p = path("f.json");
  put(p, "old", 0600);
  put(path(".f.json.tmp-dead01"), "a dead write's copy", 0600);
  put(path(".f.json.tmp-live01"), "a live write's copy", 0600);
  put(path(".f.json.tmp-toolong1"), "not ours", 0600);
  put(path(".g.json.tmp-dead02"), "another file's", 0600);
  put(path("f.json.tmp-dead03"), "not ours", 0600);
  ::mkdir(path(".f.json.tmp-adir01").c_str(), 0700);
  // A write in progress holds a lock on its temporary file.
  const int live = ::open(path(".f.json.tmp-live01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  // flock belongs to the open file, not to the process, so this lock also stops a second open of
  // the same file within this program. It must be held until the cleanup has returned.
  ASSERT_EQ(::flock(live, LOCK_EX), 0);

  RemoveStaleTempFiles(p);
  ::close(live);
  EXPECT_EQ(names(dir_), (std::set<std::string>{"f.json", ".f.json.tmp-live01",
                                                ".f.json.tmp-toolong1", ".g.json.tmp-dead02",
                                                "f.json.tmp-dead03", ".f.json.tmp-adir01"}));
  EXPECT_EQ(slurp(p), "old");
}

TEST_F(FilesTest, AReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string p = path("f.json");
  put(p, "old", 0644);
  ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
  // kForce overrides the mode only; owner and group are kept under both policies.
  for (ModePolicy policy : {ModePolicy::kKeepExisting, ModePolicy::kForce}) {
    ASSERT_TRUE(WriteFileAtomic(p, "new", 0600, policy).ok());
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  // When the owner cannot be kept nothing changes.
  put(p, "old", 0644);
  ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
  SetWriteFaultForTest([](std::string_view at) { return at == "chown" ? EPERM : 0; });
  Status s = WriteFileAtomic(p, "new", 0600);
  ASSERT_FALSE(s.ok());
  // The ownership is set on the temporary file, before the rename, so a failure there can still
  // leave the old file in place.
  EXPECT_THAT(s.error().Message(), StartsWith("chown " + dir_.string() + "/.f.json.tmp-"));
  EXPECT_EQ(slurp(p), "old");
  EXPECT_EQ(names(dir_), std::set<std::string>{"f.json"});
}

// As an in-place write would, a write refuses a file it may not write, even
// where the directory would let it replace the file.
TEST_F(FilesTest, AFileThatIsNotWritableIsNotReplaced) {
  const std::string p = path("f.json");
  put(p, "old", 0400);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Root may write anything: the check runs as an ordinary user.
    if (::geteuid() == 0) {
      // The order matters: both chown calls need root, and setgid must come before setuid, which
      // gives up the right to change groups. The directory is handed over too, so that only the
      // file's mode 0400 stands in the way.
      if (::chown(dir_.c_str(), 65534, 65534) != 0 || ::chown(p.c_str(), 65534, 65534) != 0 ||
          ::setgid(65534) != 0 || ::setuid(65534) != 0) {
        ::_exit(3);
      }
    }
    Status s = WriteFileAtomic(p, "new", 0600);
    // The child reports through its exit code, as a failed EXPECT in it would not reach the
    // parent.
    if (s.ok()) ::_exit(1);
    ::_exit(s.error().Message() == "open " + p + ": permission denied" ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: replaced, 2: another error, 3: no user to run as";
  EXPECT_EQ(slurp(p), "old");
  EXPECT_EQ(names(dir_), std::set<std::string>{"f.json"});
}

TEST_F(FilesTest, AReadOnlyDirectoryFailsWithTheOldFileIntact) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root writes into read-only directories; the injected failures cover this";
  }
  const std::string p = path("f.json");
  put(p, "old", 0600);
  ::chmod(dir_.c_str(), 0500);
  // The result is checked only after the mode is restored; an ASSERT returning before that would
  // leave a directory whose files cannot be deleted.
  Status s = WriteFileAtomic(p, "new", 0600);
  ::chmod(dir_.c_str(), 0700);
  ASSERT_FALSE(s.ok());
  EXPECT_THAT(s.error().Message(), EndsWith(": permission denied"));
  EXPECT_EQ(slurp(p), "old");
}

TEST_F(FilesTest, WriteOverADirectoryIsRefused) {
  fs::create_directories(dir_ / "d");
  Status s = WriteFileAtomic(path("d"), "x", 0600);
  ASSERT_FALSE(s.ok());
  // The message names the target and not a temporary file.
  EXPECT_EQ(s.error().Message(), "open " + path("d") + ": is a directory");
}

TEST_F(FilesTest, MkdirAllAndRemoveFile) {
  const std::string deep = path("a/b/c");
  ASSERT_TRUE(MkdirAll(deep, 0700).ok());
  EXPECT_TRUE(fs::is_directory(deep));
  // Directories made on the way get the requested mode too, not just the last one.
  EXPECT_EQ(modeOf(path("a")), 0700u);
  EXPECT_EQ(modeOf(deep), 0700u);
  EXPECT_TRUE(MkdirAll(deep + "/", 0700).ok());  // existing is fine

  put(path("file"), "x", 0600);
  Status s = MkdirAll(path("file/sub"), 0700);
  ASSERT_FALSE(s.ok());
  // The error names the element in the way.
  EXPECT_EQ(s.error().Message(), "mkdir " + path("file") + ": not a directory");

  ASSERT_TRUE(RemoveFile(path("file")).ok());
  Status again = RemoveFile(path("file"));
  ASSERT_FALSE(again.ok());
  // Removing a missing file is an error, and a caller who does not mind can recognize it with
  // IsNotExist.
  EXPECT_TRUE(IsNotExist(again.error()));
  EXPECT_EQ(again.error().Message(), "remove " + path("file") + ": no such file or directory");
}

// Sets or unsets environment variables for one test and puts them back after.
class EnvGuard {
 public:
  void set(const char* name, const char* value) {
    // Only the first call for a name saves its value. The home directory test sets HOME twice, and
    // what comes back is the value from before the test, not /home/someone.
    if (!saved_.count(name)) {
      const char* old = ::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    // nullptr removes the variable, which is not the same as setting it to the empty string.
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvGuard() {
    // Restoring goes through set(); every name is already saved by then, so the map does not
    // change while it is being walked.
    for (const auto& [name, value] : saved_) set(name.c_str(), value ? value->c_str() : nullptr);
  }

 private:
  // nullopt records that the variable was unset.
  std::map<std::string, std::optional<std::string>> saved_;
};

// A relative or empty $XDG_CONFIG_HOME is treated as absent, and so is an empty $HOME: "rel" with
// "" gives the same error as having neither.
TEST(UserDirs, ConfigDirFollowsXDGThenHome) {
  struct Case {
    const char* name;
    const char* xdg;
    const char* home;
    const char* want;  // nullptr: an error
  } cases[] = {
      {"absolute XDG", "/x/cfg", "/h", "/x/cfg"},
      {"relative XDG is ignored", "rel/cfg", "/h", "/h/.config"},
      {"empty XDG", "", "/h", "/h/.config"},
      {"no XDG", nullptr, "/h", "/h/.config"},
      {"XDG without HOME", "/x/cfg", nullptr, "/x/cfg"},
      {"neither", nullptr, nullptr, nullptr},
      {"relative XDG without HOME", "rel", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew in each pass, so the real values are back before the next row.
    EnvGuard env;
    env.set("XDG_CONFIG_HOME", c.xdg);
    env.set("HOME", c.home);
    auto got = UserConfigDir();
    if (c.want) {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Message(), "neither $XDG_CONFIG_HOME nor $HOME are defined");
    }
  }
}

TEST(UserDirs, StateDirFollowsXDGThenHome) {
  const struct {
    const char* name;
    const char* xdg;
    const char* want;
  } cases[] = {
      {"absolute XDG", "/x/state", "/x/state"},
      {"relative XDG is ignored", "rel/state", "/h/.local/state"},
      {"empty XDG", "", "/h/.local/state"},
      {"no XDG", nullptr, "/h/.local/state"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvGuard env;
    env.set("XDG_STATE_HOME", c.xdg);
    env.set("HOME", "/h");
    auto got = UserStateDir();
    ASSERT_TRUE(got.ok()) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
}

// A set $HOME is returned as it stands, whether or not the directory exists; the user database is
// asked only without it.
TEST(UserDirs, HomeDirFromHomeElseUserDatabase) {
  EnvGuard env;
  env.set("HOME", "/home/someone");
  auto home = UserHomeDir();
  ASSERT_TRUE(home.ok());
  EXPECT_EQ(*home, "/home/someone");

  env.set("HOME", nullptr);
  const struct passwd* pw = ::getpwuid(::getuid());
  if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] == '\0') {
    GTEST_SKIP() << "this user has no entry with a home directory in the user database";
  }
  home = UserHomeDir();
  ASSERT_TRUE(home.ok()) << home.error().Message();
  EXPECT_EQ(*home, pw->pw_dir);
}

}  // namespace
}  // namespace zelvo::platform
