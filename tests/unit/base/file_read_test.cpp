#include "base/file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/files.h"

namespace wsp::test {
namespace {

TEST(ReadRegularFile, ReadsAWholeFileWithinItsSize) {
  TempDir dir;
  write_text(dir.path() / "a.json", "12345");
  EXPECT_EQ(*read_regular_file(dir.path() / "a.json", 5), "12345");
  auto big = read_regular_file(dir.path() / "a.json", 4);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message, "file larger than 4 bytes");
}

TEST(ReadRegularFile, RefusesWhatIsNoRegularFileWithoutWaiting) {
  TempDir dir;
  auto missing = read_regular_file(dir.path() / "none", 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  write_text(dir.path() / "plain", "x");
  EXPECT_EQ(read_regular_file(dir.path() / "plain" / "below", 100).error().kind, ErrorKind::NotFound);

  std::filesystem::create_directory(dir.path() / "folder.json");
  EXPECT_EQ(read_regular_file(dir.path() / "folder.json", 100).error().message, "Is a directory (os error 21)");

  // A named pipe with no writer would block a plain read forever.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.json").c_str(), 0600), 0);
  auto pipe = read_regular_file(dir.path() / "pipe.json", 100);
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().message, "not a regular file");
}

}  // namespace
}  // namespace wsp::test
