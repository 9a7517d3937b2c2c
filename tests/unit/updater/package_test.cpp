/*
 * Tests the package unpacker. member_path maps an archive member's name to a normalised path
 * inside the release folder. link_stays_inside judges a link target from the link's own directory.
 * unpack_package extracts the archive made by tar_gz from an open descriptor. Each unpack test
 * builds an archive from Member records, unpacks it under the release name 2.0.0 with default
 * limits, and checks the files written or the exact error.
 */
#include "updater/package.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/releases.h"

namespace wsp::test {
namespace {

using updater::link_stays_inside;
using updater::member_path;

TEST(PackageMembers, PathsStayInTheirFolder) {
  EXPECT_EQ(member_path("1.0.0", "1.0.0").value(), "1.0.0");
  // Leading "./", repeated slashes and "." segments are dropped, as is a trailing slash.
  EXPECT_EQ(member_path("./1.0.0//bin/./x", "1.0.0").value(), "1.0.0/bin/x");
  EXPECT_EQ(member_path("1.0.0/", "1.0.0").value(), "1.0.0");
  // "1.0.0.." shares the folder's prefix but names another entry, so the match is by whole
  // segment.
  for (const char* bad : {"", "/1.0.0/x", "1.0.0/../x", "1.0.0/a/../../x", "../1.0.0/x", "1.0.1/x", "x", ".", "1.0.0..",
                          "1.0.0/.."}) {
    EXPECT_FALSE(member_path(bad, "1.0.0")) << bad;
  }
  // The explicit length 9 keeps the NUL inside the name, which must be refused.
  EXPECT_FALSE(member_path(std::string("1.0.0/a\0b", 9), "1.0.0"));

  EXPECT_TRUE(link_stays_inside("v/lib/a", "b", "v"));
  // The target is read from the link's directory: v/lib plus ../bin/./b gives v/bin/b.
  EXPECT_TRUE(link_stays_inside("v/lib/a", "../bin/./b", "v"));
  EXPECT_TRUE(link_stays_inside("v/a", ".", "v"));
  for (const char* out : {"..", "../x", "../v/x", "/etc/passwd", "", "sub/../../.."}) {
    EXPECT_FALSE(link_stays_inside("v/a", out, "v")) << out;
  }
  // From v/lib, ../../v/b passes through v's parent before coming back, and is refused though it
  // ends inside.
  EXPECT_FALSE(link_stays_inside("v/lib/a", "../../v/b", "v"));
}

class Unpack : public ::testing::Test {
 protected:
  // Each call rewrites the archive and opens a fresh descriptor on it.
  Status unpack(const std::vector<Member>& members) {
    write_text(tmp.path() / "package", tar_gz(members));
    std::filesystem::create_directory(tmp.path() / "into");
    int fd = ::open((tmp.path() / "package").c_str(), O_RDONLY);
    Status st = updater::unpack_package(fd, tmp.path() / "into", "2.0.0", updater::UnpackLimits{});
    ::close(fd);
    return st;
  }
  std::filesystem::path into() const { return tmp.path() / "into"; }
  TempDir tmp;
};

TEST_F(Unpack, ARelease) {
  auto members = release_members("2.0.0");
  members.push_back({"2.0.0/lib", S_IFDIR, "", 0755});
  // The set-user-id bit in 04755 is expected to be dropped, leaving 0755.
  members.push_back({"2.0.0/lib/libx.so.1", S_IFREG, "elf", 04755});
  members.push_back({"2.0.0/lib/libx.so", S_IFLNK, "libx.so.1"});
  // A hard link to libx.so.1 with no content of its own; it must read as "elf".
  members.push_back({"2.0.0/lib/again", S_IFREG, "", 0644, "2.0.0/lib/libx.so.1"});
  ASSERT_TRUE(unpack(members));
  EXPECT_EQ(read_text(into() / "2.0.0" / "wisplet"), "#!/bin/sh\necho 2.0.0\n");
  EXPECT_EQ(file_mode(into() / "2.0.0" / "wisplet"), 0755u);
  EXPECT_EQ(file_mode(into() / "2.0.0" / "lib" / "libx.so.1"), 0755u) << "set-user-id kept";
  EXPECT_EQ(std::filesystem::read_symlink(into() / "2.0.0" / "lib" / "libx.so"), "libx.so.1");
  EXPECT_EQ(read_text(into() / "2.0.0" / "lib" / "again"), "elf");
}

TEST_F(Unpack, RefusesUnsafeMembers) {
  const std::pair<Member, std::string> cases[] = {
      {{"2.0.0/../escaped", S_IFREG, "x"}, "the package holds a member that climbs out with \"..\": 2.0.0/../escaped"},
      {{"/tmp/escaped", S_IFREG, "x"}, "the package holds a member with an absolute path: /tmp/escaped"},
      {{"other/x", S_IFREG, "x"}, "the package holds a member outside its folder 2.0.0: other/x"},
      {{"2.0.0/out", S_IFLNK, "../../x"}, "the package holds a link that leads out of its folder: 2.0.0/out -> ../../x"},
      {{"2.0.0/abs", S_IFLNK, "/etc"}, "the package holds a link that leads out of its folder: 2.0.0/abs -> /etc"},
      {{"2.0.0/hard", S_IFREG, "", 0644, "/etc/passwd"}, "the package holds a hard link out of its folder: 2.0.0/hard -> /etc/passwd"},
      {{"2.0.0/null", S_IFCHR, ""}, "the package holds a device file, FIFO or socket: 2.0.0/null"},
      {{"2.0.0/fifo", S_IFIFO, ""}, "the package holds a device file, FIFO or socket: 2.0.0/fifo"},
  };
  for (const auto& [member, want] : cases) {
    // into is cleared before each case so an earlier refused archive leaves nothing behind.
    std::filesystem::remove_all(into());
    auto members = release_members("2.0.0");
    members.push_back(member);
    Status st = unpack(members);
    ASSERT_FALSE(st) << member.name;
    EXPECT_EQ(st.error().message, want);
    // No file named escaped may appear directly in the temporary folder.
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "escaped"));
  }
}

TEST_F(Unpack, RefusesLinksThatLeaveThroughOtherLinks) {
  // Read as written each stays inside; followed, "b" is the folder above the release.
  auto members = release_members("2.0.0");
  members.push_back({"2.0.0/a", S_IFLNK, "."});
  members.push_back({"2.0.0/b", S_IFLNK, "a/.."});
  Status st = unpack(members);
  ASSERT_FALSE(st);
  // This message names only the link, with no "-> target" part.
  EXPECT_EQ(st.error().message, "the package holds a link that leads out of its folder: 2.0.0/b");
}

TEST_F(Unpack, RefusesAnArchiveWithoutItsFolderOrNotAnArchive) {
  // The only member sits inside 2.0.0, but the archive has no entry for the folder itself.
  EXPECT_EQ(unpack({{"2.0.0/wisplet", S_IFREG, "x"}}).error().message, "the package has no folder 2.0.0");
  std::filesystem::remove_all(into());
  EXPECT_EQ(unpack({{"2.0.0", S_IFREG, "x"}}).error().message, "the package folder 2.0.0 is not a folder");
  std::filesystem::remove_all(into());
  write_text(tmp.path() / "package", "not an archive at all");
  int fd = ::open((tmp.path() / "package").c_str(), O_RDONLY);
  Status st = updater::unpack_package(fd, into(), "2.0.0", updater::UnpackLimits{});
  ::close(fd);
  ASSERT_FALSE(st);
  // Only the prefix is checked; the reader's own reason follows it.
  EXPECT_EQ(st.error().message.rfind("the package does not read: ", 0), 0u) << st.error().message;
}

}  // namespace
}  // namespace wsp::test
