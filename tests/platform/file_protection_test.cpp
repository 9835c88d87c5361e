// Protection rules when the helper works, elevated, for an ordinary user
// (uid 1234 below, simulated while the tests run as root).
#include "platform/file_protection.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/private_exchange.h"
#include "support/protected_files.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// The elevated flag makes the ownership rules apply; the tests pass a default HelperUser where
// they should not.
constexpr HelperUser kUser{.uid = 1234, .gid = 1234, .elevated = true};

// The parts of a file's state that protection changes, compared as a whole so that a refused
// change can be shown to have left each of them alone.
struct Meta {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  bool immutable;
  bool operator==(const Meta&) const = default;
};

Meta meta(const fs::path& path) {
  auto state = test::file_state(path);
  return {state.uid, state.gid, state.mode, (state.flags & FS_IMMUTABLE_FL) != 0};
}

class FileProtection : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no case fails merely for lack of
    // rights.
    if (::geteuid() != 0) GTEST_SKIP() << "changing owners and the immutable flag needs root";
  }

  // Creates a file in the state a case starts from. The flag has to come last: once a file is
  // immutable, even root can change neither its content, its owner nor its mode.
  fs::path file(std::string_view name, uid_t uid, mode_t mode, bool immutable = false) {
    auto path = temp_ / name;
    std::ofstream(path) << "x";
    EXPECT_EQ(::chown(path.c_str(), uid, uid), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    if (immutable) {
      EXPECT_TRUE(test::set_file_flags(path, FS_IMMUTABLE_FL));
    }
    return path;
  }

  test::TempFolder temp_;
};

// The record the helper keeps of a file it protected: the user's earlier
// owner and mode, and the file's device and inode.
std::string record_of(const fs::path& path) {
  // The owner, group and mode in the record are fixed and not read from the file; only the device
  // and inode are its own. Restoring a file that is now root's with mode 0444 therefore gives
  // 1234, 1234 and 0600.
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return fmt::format("uid=1234;gid=1234;mode=0600;flags=0x0;dev={};ino={}", st.st_dev, st.st_ino);
}

TEST_F(FileProtection, an_elevated_helper_changes_only_the_users_files_or_its_own_locks) {
  struct Case {
    std::string name;
    fs::path path;
    std::function<Status(const fs::path&)> change;
    std::optional<Meta> after;  // none: refused and untouched
  };
  // No record is passed, as for a first lock, so only the file's present owner can justify the
  // change. The returned earlier state is dropped, since the table compares the state on disk.
  auto protect = [](const fs::path& p) -> Status {
    auto before = protect_file(p, kUser, std::nullopt);
    if (!before) return fail(before.error());
    return ok();
  };
  // Locking again or restoring, with the record of `recorded` (by default the file itself).
  auto relock = [](fs::path recorded = {}) {
    // The record is made when the change runs. An empty path makes it describe the file itself,
    // while another path gives a well-formed record whose inode belongs to a different file.
    return [recorded](const fs::path& p) -> Status {
      auto before = protect_file(p, kUser, record_of(recorded.empty() ? p : recorded));
      if (!before) return fail(before.error());
      return ok();
    };
  };
  auto restore = [](fs::path recorded = {}) {
    return [recorded](const fs::path& p) {
      return restore_file_protection(p, record_of(recorded.empty() ? p : recorded), kUser);
    };
  };
  auto reset = [](const fs::path& p) {
    return reset_file_protection(p, kUser, FileSecrecy::kPlain);
  };
  // A lock in exactly the protected form, used only as the source of foreign records. Cases that
  // borrow its record fail although the target is immutable too, which shows that the record must
  // match the file.
  auto elsewhere = file("elsewhere", 0, 0444, true);
  // Each row has a file of its own, because a successful change alters owner, mode or flag and
  // would spoil the start of the next row.
  const Case cases[] = {
      {"user's file locked", file("own", 1234, 0644), protect, Meta{0, 0, 0444, true}},
      {"system file not locked", file("system", 0, 0644), protect, std::nullopt},
      {"system file not locked again", file("system2", 0, 0644), relock(), std::nullopt},
      {"own lock locked again", file("locked", 0, 0444, true), relock(), Meta{0, 0, 0444, true}},
      {"another immutable file not locked by a record", file("admin", 0, 0644, true),
       relock(elsewhere), std::nullopt},
      {"system file not handed over", file("shadow", 0, 0640), reset, std::nullopt},
      {"immutable file without a record not handed over", file("locked2", 0, 0444, true), reset,
       std::nullopt},
      // An administrator's flag on the user's file is not the helper's to clear.
      {"user's immutable file without a record left as it is", file("pinned", 1234, 0640, true),
       reset, Meta{1234, 1234, 0640, true}},
      {"system file not restored", file("passwd", 0, 0644), restore(), std::nullopt},
      {"own lock restored", file("locked3", 0, 0444, true), restore(),
       Meta{1234, 1234, 0600, false}},
      {"another lock not restored by a record", file("locked4", 0, 0444, true), restore(elsewhere),
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Taken before the change, as the refused cases are compared with it afterwards.
    const auto before = meta(c.path);
    auto outcome = c.change(c.path);
    // A state here means the call must succeed, which is not the same as changing something: the
    // row with the user's own immutable file succeeds and ends as it began.
    if (c.after) {
      EXPECT_TRUE(outcome) << c.name << ": " << outcome.error();
      EXPECT_EQ(meta(c.path), *c.after) << c.name;
    } else {
      ASSERT_FALSE(outcome) << c.name;
      EXPECT_EQ(outcome.error(), "文件不属于发起请求的用户") << c.name;
      EXPECT_EQ(meta(c.path), before) << c.name;
    }
  }
}

// Works on plain values and touches no file, so it stands outside the fixture and runs without
// root.
TEST(FileReleaseWithoutRecord, gives_back_only_the_protected_form_and_never_widens_reading) {
  struct Case {
    std::string name;
    FoundProtection found;
    FileSecrecy secrecy;
    unsigned umask;
    std::optional<ReleasedProtection> released;  // none: left as it is
  };
  // The uid and gid differ here, so a result that mixed them up would show.
  const HelperUser user{.uid = 1234, .gid = 100, .elevated = true};
  const FoundProtection locked{.uid = 0, .gid = 0, .mode = 0444, .immutable = true};
  // Only root as owner and group, mode 0444 and the immutable flag together count as the protected
  // form; the last three rows each break one of these. A released plain file gets 0666 less the
  // umask, so 022 gives 0644 and 077 gives 0600. A secret file gets 0600 even under 022.
  const Case cases[] = {
      {"protected form", locked, FileSecrecy::kPlain, 022, ReleasedProtection{1234, 100, 0644}},
      {"protected form, stricter umask", locked, FileSecrecy::kPlain, 077,
       ReleasedProtection{1234, 100, 0600}},
      {"protected form holding secrets", locked, FileSecrecy::kSecret, 022,
       ReleasedProtection{1234, 100, 0600}},
      {"user's secret file", {1234, 100, 0600, false}, FileSecrecy::kSecret, 022, std::nullopt},
      {"user's flagged file", {1234, 100, 0644, true}, FileSecrecy::kPlain, 022, std::nullopt},
      {"root's writable flagged file", {0, 0, 0644, true}, FileSecrecy::kPlain, 022, std::nullopt},
      {"root's read-only file", {0, 0, 0444, false}, FileSecrecy::kPlain, 022, std::nullopt},
      {"another group's flagged file", {0, 5, 0444, true}, FileSecrecy::kPlain, 022, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(release_without_record(c.found, user, c.secrecy, c.umask), c.released) << c.name;
}

TEST_F(FileProtection, only_regular_files_are_changed) {
  // The target belongs to the user and could be locked by its own name, so the refusal below is
  // due to the link alone.
  auto target = file("target", 1234, 0644);
  fs::create_symlink(target, temp_ / "link");
  fs::create_directory(temp_ / "folder");
  ASSERT_EQ(::mkfifo((temp_ / "fifo").c_str(), 0644), 0);
  const std::pair<const char*, const char*> cases[] = {
      {"link", "不能处理符号链接"}, {"folder", "只能处理普通文件"}, {"fifo", "只能处理普通文件"}};
  for (const auto& [name, cause] : cases) {
    auto outcome = protect_file(temp_ / name, kUser, std::nullopt);
    ASSERT_FALSE(outcome) << name;
    EXPECT_EQ(outcome.error(), cause) << name;
  }
  // The link was refused without being followed: its target keeps its owner, mode and flag.
  EXPECT_EQ(meta(target), (Meta{1234, 1234, 0644, false}));
  // This record lacks the device and inode, and its mode has digits that are not octal. The error
  // repeats the whole record, which lets a reader find the broken entry.
  auto bad = restore_file_protection(target, "uid=1;gid=1;mode=0999;flags=0x0", kUser);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "无效的权限记录: uid=1;gid=1;mode=0999;flags=0x0");
}

TEST_F(FileProtection, an_elevated_helper_believes_only_a_state_file_it_wrote) {
  auto folder = temp_ / "state";
  fs::create_directory(folder);
  // The folder goes to the user while the helper, running as root, writes the file. An elevated
  // helper needs both: a folder of the requesting user and a file it wrote itself.
  ASSERT_EQ(::chown(folder.c_str(), 1234, 1234), 0);
  auto path = folder / "state.json";
  ASSERT_TRUE(write_helper_state_file(path, "{}", kUser));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(read_helper_state_file(path, kUser).value(), std::optional<std::string>("{}"));
  // Only the owner changes, the content stays the same. The elevated read must now fail, since the
  // user could have written anything into a file of their own.
  ASSERT_EQ(::chown(path.c_str(), 1234, 1234), 0);
  EXPECT_FALSE(read_helper_state_file(path, kUser));
  EXPECT_EQ(read_helper_state_file(path, HelperUser{}).value(), std::optional<std::string>("{}"));
  // A missing file is a success without a value, so a first run can be told apart from a state
  // file that was refused.
  EXPECT_EQ(read_helper_state_file(folder / "none.json", kUser).value(), std::nullopt);

  // Nor does it read or write state in a folder that is not the user's.
  auto foreign = temp_ / "state.json";
  // The file is put there with the default user, for whom the folder's owner is no obstacle. The
  // refused read that follows is then due to ownership, as a missing file would have given a
  // success.
  ASSERT_TRUE(write_helper_state_file(foreign, "{}", HelperUser{}));
  EXPECT_FALSE(read_helper_state_file(foreign, kUser));
  // The write is refused for the folder even though a state file already stands in it.
  auto refused = write_helper_state_file(foreign, "{\"x\":1}", kUser);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "状态目录不属于发起请求的用户");
}

}  // namespace
}  // namespace qm::platform
