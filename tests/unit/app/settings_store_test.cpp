/*
 * Checks how settings are read, written and saved. parse_settings_text turns JSON (an object, or
 * an array taken in field order) into Settings, brings out-of-range values into range, and reports
 * failures with line and column. read_settings_file adds file checks (absence, size, file type,
 * UTF-8, folder lookup). encode_settings writes compact JSON with every field in declaration
 * order. save_settings_file writes a temporary file and renames it over the old one;
 * ScopedSaveFault makes a numbered step fail with a given errno. change_settings ties the save to
 * the in-memory settings and to error events.
 */
#include "app/settings_store.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "base/atomic_save.h"
#include "support/comma_locale.h"
#include "support/test_app.h"

namespace wsp::test {
namespace {

// Out-of-range numbers do not fail. They end up within the ranges the page offers: lerp 5.0 reads
// as 1.0, lerp 0 and -1e2 as 0.15; scale 0.1 and -3 read as 0.5, and 2.5000001 as 2.5. Unknown
// members of any shape are skipped. An array fills the fields in declaration order and may stop
// early, leaving the rest at their defaults.
TEST(SettingsRead, AcceptedForms) {
  struct Case {
    std::string text;
    Settings expected;
  };
  Settings d = default_settings();
  auto with = [&](auto f) {
    Settings s = d;
    f(s);
    return s;
  };
  const Case cases[] = {
      {"{}", d},
      {" \n\t{ }\r\n ", d},
      {R"({"lerp":1})", with([](Settings& s) { s.lerp = 1.0; })},
      // The follow factor and the size run within the ranges the settings page offers.
      {R"({"lerp":5.0,"scale":0.1})", with([](Settings& s) { s.lerp = 1.0, s.scale = 0.5; })},
      {R"({"lerp":0,"scale":2.5000001})", with([](Settings& s) { s.lerp = 0.15, s.scale = 2.5; })},
      {R"({"lerp":0.15,"scale":-3})", with([](Settings& s) { s.lerp = 0.15, s.scale = 0.5; })},
      {R"({"pack":"skin-Ab\u00e9","enabled":false})", with([](Settings& s) { s.pack = "skin-Ab\xc3\xa9", s.enabled = false; })},
      // A skin saved under another form of its UUID reads as that skin's one pack id.
      {R"({"pack":"skin-{6F1C2D3E-4B5A-4C6D-8E7F-0A1B2C3D4E5F}"})",
       with([](Settings& s) { s.pack = "skin-6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f"; })},
      {R"({"future":{"a":[1,2,{"b":null}]},"sel_hi":true,"x":"y"})", with([](Settings& s) { s.sel_hi = true; })},
      {R"({"lerp":0.3,"scale":2,"pack":"zen","enabled":true,"hide_real":true,"spotlight":true,"present_auto":true,"sel_hi":true,"precision":true})",
       Settings{0.3, 2.0, "zen", true, true, true, true, true, true}},
      {"[]", d},
      {R"([0.4, 1.5, "gun"])", with([](Settings& s) { s.lerp = 0.4, s.scale = 1.5, s.pack = "gun"; })},
      {R"([0.4,1.5,"gun",false,true,false,true,false,true])", Settings{0.4, 1.5, "gun", false, true, false, true, false, true}},
      {R"({"lerp":-1e2})", with([](Settings& s) { s.lerp = 0.15; })},
      {R"({"lerp":6.5e-1,"scale":2.5E0})", with([](Settings& s) { s.lerp = 0.65, s.scale = 2.5; })},
      // A skipped member may hold a number beyond the f64 range (found by fuzzing).
      {R"({"CneseCrp":24404.44438085327e71376})", d},
      // Nesting within the limit, in a member that is skipped.
      {R"({"future":)" + std::string(120, '[') + std::string(120, ']') + "}", d},
  };
  for (const auto& c : cases) {
    auto r = parse_settings_text(c.text);
    // The parser's message is printed, so a rejected form shows why.
    ASSERT_TRUE(r) << c.text << ": " << r.error().message;
    EXPECT_EQ(*r, c.expected) << c.text;
  }
}

// Every message starts with the same fixed prefix, then a parser message with a position. Nesting
// worked through: 129 '[' fail at column 129, the first one past depth 128. After the 5-character
// {"x": the object itself is depth 1, so the 128th '[' reaches depth 129 at column 5+128=133. With
// the 8-character {"lerp": it fails at column 136, long before the 1000th bracket. An array longer
// than the nine fields and duplicate keys are also refused.
TEST(SettingsRead, RejectedFormsNameTheLineAndColumn) {
  struct Case {
    std::string text;
    const char* contains;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value"},
      {"nope", "line 1 column"},
      {"{\"lerp\":\"fast\"}", "invalid type: string \"fast\", expected f64 at line 1 column 14"},
      {"{\"enabled\":0}", "expected a boolean"},
      {"{\"pack\":1}", "expected a string"},
      {"{\"lerp\":1,\n\"lerp\":2}", "duplicate field `lerp` at line 2"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"{}x", "trailing characters"},
      {"3", "invalid type: integer `3`, expected struct Settings"},
      {"\"s\"", "expected struct Settings"},
      {"[0.5,1,\"b\",true,false,false,false,false,false,1]", "invalid length 10"},
      {"{\"lerp\":0.5,}", "key must be a string"},
      {"{\"lerp\" 1}", "expected `:`"},
      {"{\"lerp\":01}", "line 1"},
      {"{\"lerp\":1e999}", "out of range"},
      {"{\"x\":\"\\q\"}", "invalid escape"},
      {"{\"x\":[1,2}", "expected `,` or `]`"},
      {std::string(129, '['), "nested deeper than 128 at line 1 column 129"},
      {"{\"x\":" + std::string(128, '['), "nested deeper than 128 at line 1 column 133"},
      {"{\"lerp\":" + std::string(1000, '[') + "}", "nested deeper than 128 at line 1 column 136"},
  };
  for (const auto& c : cases) {
    auto r = parse_settings_text(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message.rfind("设置文件无法读取：", 0), 0u) << r.error().message;
    EXPECT_NE(r.error().message.find(c.contains), std::string::npos) << c.text << " -> " << r.error().message;
  }
}

TEST(SettingsRead, FileCases) {
  TestApp t;
  // Absent: defaults, and nothing is written.
  auto r = read_settings_file(*t.app);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, default_settings());
  EXPECT_FALSE(std::filesystem::exists(t.config()));

  write_text(t.config() / "settings.json", "{\"scale\":2.5}");
  r = read_settings_file(*t.app);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->scale, 2.5);
  // Out of range: clamped in what is read, the file as it was.
  write_text(t.config() / "settings.json", "{\"scale\":9}");
  r = read_settings_file(*t.app);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->scale, 2.5);
  // The clamped value appears only in what is returned; reading never rewrites the file.
  EXPECT_EQ(read_text(t.config() / "settings.json"), "{\"scale\":9}");

  write_text(t.config() / "settings.json", "{\"pack\":\"\xff\"}");
  r = read_settings_file(*t.app);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("UTF-8"), std::string::npos);

  std::filesystem::remove(t.config() / "settings.json");
  std::filesystem::create_directory(t.config() / "settings.json");
  r = read_settings_file(*t.app);
  ASSERT_FALSE(r);
  // A folder in place of the file fails with the system error text.
  EXPECT_NE(r.error().message.find("os error"), std::string::npos) << r.error().message;

  // Makes looking up the config folder fail in the fake shell.
  t.shell.config_error = "no home";
  r = read_settings_file(*t.app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "无法取得应用设置目录");
}

TEST(SettingsRead, AFileOfUnreasonableSizeIsRefused) {
  TestApp t;
  auto path = t.config() / "settings.json";
  // Large but valid: the size alone refuses it.
  write_text(path, std::string(2 << 20, ' ') + "{}");
  auto r = read_settings_file(*t.app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "设置文件无法读取：file larger than 1048576 bytes");
  // (1 << 20) - 2 spaces plus "{}" is exactly 1048576 bytes and is accepted, so the limit itself
  // is allowed.
  write_text(path, std::string((1 << 20) - 2, ' ') + "{}");
  EXPECT_TRUE(read_settings_file(*t.app));
}

TEST(SettingsRead, OnlyARegularFileIsRead) {
  TestApp t;
  std::filesystem::create_directories(t.config());
  auto path = t.config() / "settings.json";
  // Neither a pipe that nobody writes nor a device that never ends keeps start-up waiting.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto reading = std::async(std::launch::async, [&] { return read_settings_file(*t.app); });
  if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Opening the write end releases a reader stuck in open, so the test fails instead of hanging.
    int fd = ::open(path.c_str(), O_WRONLY);  // lets the blocked reader go
    ::close(fd);
    FAIL() << "reading a named pipe blocks";
  }
  auto r = reading.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "settings.json is not a regular file");
  std::filesystem::remove(path);
  // The type check follows the symlink: the target /dev/zero is a device, so the file is refused
  // before any endless read.
  std::filesystem::create_symlink("/dev/zero", path);
  r = read_settings_file(*t.app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "settings.json is not a regular file");
}

TEST(SettingsRead, NumbersReadAndWrittenIgnoreTheLocale) {
  ScopedCommaLocale locale;
  ASSERT_TRUE(locale.active()) << locale.problem();
  auto r = parse_settings_text(R"({"lerp":0.55,"scale":1.5})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->lerp, 0.55);
  EXPECT_EQ(r->scale, 1.5);
  Settings s;
  s.lerp = 0.35;
  s.scale = 2.25;
  // Under the comma locale, encoding still writes '.' and starts with lerp then scale, and the
  // round trip is exact.
  EXPECT_EQ(encode_settings(s)->rfind(R"({"lerp":0.35,"scale":2.25,)", 0), 0u);
  EXPECT_EQ(*parse_settings_text(*encode_settings(s)), s);
}

// A double always gets a fractional part (1 becomes 1.0) and the shortest digits that read back
// the same (2/3 becomes 0.6666666666666666). Quotes and line feeds in strings are escaped.
TEST(SettingsWrite, CompactInFieldOrderWithFractions) {
  Settings s;
  s.lerp = 1;
  s.scale = 2.0 / 3.0;
  s.pack = "a\"b\n";
  s.sel_hi = true;
  auto text = encode_settings(s);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\"lerp\":1.0,\"scale\":0.6666666666666666,\"pack\":\"a\\\"b\\n\",\"enabled\":true,"
            "\"hide_real\":false,\"spotlight\":false,\"present_auto\":false,\"sel_hi\":true,\"precision\":false}");
  // Round trip keeps every value.
  auto back = parse_settings_text(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);

  // Settings{0.55, 1.0, "brand"} leaves the later fields at their defaults: enabled true, the rest
  // false.
  EXPECT_EQ(*encode_settings(Settings{0.55, 1.0, "brand"}),
            "{\"lerp\":0.55,\"scale\":1.0,\"pack\":\"brand\",\"enabled\":true,\"hide_real\":false,"
            "\"spotlight\":false,\"present_auto\":false,\"sel_hi\":false,\"precision\":false}");

  Settings bad;
  bad.lerp = std::numeric_limits<double>::quiet_NaN();
  // A NaN lerp or invalid UTF-8 in pack makes encoding fail.
  EXPECT_FALSE(encode_settings(bad));
  bad = Settings{};
  bad.pack = "\xff";
  EXPECT_FALSE(encode_settings(bad));
}

TEST(SettingsSave, ModeIs0600WhateverTheUmaskAndNoTemporaryFileRemains) {
  // With umask 0777, a file created from the umask alone would get no permissions, so 0600 must
  // come out under every mask tried. Afterwards the folder holds only settings.json.
  for (mode_t mask : {mode_t(0), mode_t(077), mode_t(0777)}) {
    TestApp t;
    ScopedUmask um(mask);
    Settings s;
    s.pack = "zen";
    ASSERT_TRUE(save_settings_file(*t.app, s)) << mask;
    EXPECT_EQ(file_mode(t.config() / "settings.json"), 0600u) << mask;
    EXPECT_EQ(read_text(t.config() / "settings.json"), *encode_settings(s));
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(t.config())) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, 1) << "a temporary file was left behind";
  }
}

TEST(SettingsSave, FolderIsCreatedAgainWithTheUmaskApplied) {
  TestApp t;
  ScopedUmask um(022);
  ASSERT_TRUE(save_settings_file(*t.app, Settings{}));
  std::filesystem::remove_all(t.config());
  ASSERT_TRUE(save_settings_file(*t.app, Settings{}));
  // 0755 is 0777 less the umask 022: the recreated folder follows the umask, while the file at 521
  // does not.
  EXPECT_EQ(file_mode(t.config()), 0755u);
  EXPECT_TRUE(std::filesystem::exists(t.config() / "settings.json"));
}

TEST(SettingsSave, LeftOverTemporaryFilesDoNotDisturbLaterSaves) {
  TestApp t;
  write_text(t.config() / ".settings.json.AAAAAA", "junk");
  ASSERT_TRUE(save_settings_file(*t.app, Settings{}));
  // A leftover file that looks like a temporary keeps its content; the save uses another name and
  // parses back.
  EXPECT_EQ(read_text(t.config() / ".settings.json.AAAAAA"), "junk");
  EXPECT_TRUE(parse_settings_text(read_text(t.config() / "settings.json")));
}

// Makes a folder refuse new entries, also for root (immutable flag); false when neither way works here.
bool make_unwritable(const std::filesystem::path& dir, bool on) {
  // Without root, permission bits are enough. Root ignores them, so the immutable inode flag is
  // used instead. That ioctl can fail on file systems without the flag or without the needed
  // capability, and false is returned then.
  if (::geteuid() != 0) return ::chmod(dir.c_str(), on ? 0555 : 0755) == 0;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

TEST(SettingsSave, ReadOnlyFolderKeepsTheOldFile) {
  TestApp t;
  Settings old;
  old.pack = "gun";
  ASSERT_TRUE(save_settings_file(*t.app, old));
  if (!make_unwritable(t.config(), true)) GTEST_SKIP() << "cannot make a folder read-only on this file system";
  Settings next;
  next.pack = "zen";
  Status st = save_settings_file(*t.app, next);
  // The folder is made writable again before any assertion, so a failure here cannot leave an
  // undeletable folder behind.
  make_unwritable(t.config(), false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message.rfind("无法写入设置：", 0), 0u) << st.error().message;
  EXPECT_EQ(read_text(t.config() / "settings.json"), *encode_settings(old));
}

// ScopedSaveFault(step, errno) makes that step fail. EIO is errno 5, which gives "os error 5".
// Steps 5 to 7 fail before the rename and leave no temporary. Steps 8 and 81 fail in the commit
// before the rename: the old content stays and one temporary remains. At 82 the rename has
// happened, so the new content is in place and no temporary remains.
TEST(SettingsSave, EachFailingStepReportsItsMessageAndLeavesNoPartialFile) {
  struct Case {
    int step;
    const char* prefix;
    bool temp_left;   // the temporary file stays after a failure in the commit step
    bool new_content; // the rename already happened
  };
  const Case cases[] = {
      {5, "无法写入设置：", false, false},   {6, "无法设置文件权限：", false, false},
      {7, "无法保存设置：", false, false},   {8, "无法完成保存：", true, false},
      {81, "无法完成保存：", true, false},   {82, "无法完成保存：", false, true},
  };
  for (const auto& c : cases) {
    TestApp t;
    Settings old;
    old.pack = "gun";
    ASSERT_TRUE(save_settings_file(*t.app, old));
    Settings next;
    next.pack = "zen";
    Status st;
    {
      testing_hooks::ScopedSaveFault fault(c.step, EIO);
      st = save_settings_file(*t.app, next);
    }
    ASSERT_FALSE(st) << c.step;
    EXPECT_EQ(st.error().message.rfind(c.prefix, 0), 0u) << c.step << ": " << st.error().message;
    EXPECT_NE(st.error().message.find("os error 5"), std::string::npos) << st.error().message;
    EXPECT_EQ(read_text(t.config() / "settings.json"), *encode_settings(c.new_content ? next : old)) << c.step;
    int temps = 0;
    for (auto& e : std::filesystem::directory_iterator(t.config())) {
      if (e.path().filename().string().rfind(".settings.json.", 0) == 0) ++temps;
    }
    EXPECT_EQ(temps, c.temp_left ? 1 : 0) << c.step;
  }
}

TEST(SettingsSave, FolderThatCannotBeCreatedOrResolved) {
  TestApp t;
  // A regular file named config stands where the folder's parent must be, so creating the folder
  // fails.
  write_text(t.tmp.path() / "config", "a file where the folder's parent should be");
  Status st = save_settings_file(*t.app, Settings{});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message.rfind("无法创建设置目录：", 0), 0u) << st.error().message;

  // When the folder cannot be found at all, a fixed message without a system error is given.
  t.shell.config_error = "unresolvable";
  st = save_settings_file(*t.app, Settings{});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "设置目录不可用");

}

// A failed save makes change_settings return false and keeps the in-memory settings. It sends one
// operation_error to every window and shows and focuses the hidden settings window. The same
// change without the fault is stored both in memory and on disk.
TEST(PreferencePath, FailedSaveReportsAndChangesNothing) {
  TestApp t;
  ASSERT_TRUE(t.shell.windows().build("settings", WindowOptions{.visible = false}));
  t.app->settings.replace(Settings{});
  bool stored;
  {
    testing_hooks::ScopedSaveFault fault(5, EACCES);
    stored = change_settings(*t.app, [](Settings& s) { s.pack = "zen"; });
  }
  EXPECT_FALSE(stored);
  EXPECT_EQ(t.app->settings.copy(), Settings{});
  auto events = t.shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "wsp:operation_error");
  EXPECT_EQ(events[0].target, "*");
  EXPECT_NE(events[0].payload.find("无法写入设置："), std::string::npos);
  EXPECT_TRUE(t.shell.window_records["settings"].visible);
  EXPECT_TRUE(t.shell.window_records["settings"].focused);

  EXPECT_TRUE(change_settings(*t.app, [](Settings& s) { s.pack = "zen"; }));
  EXPECT_EQ(t.app->settings.copy().pack, "zen");
  EXPECT_EQ(parse_settings_text(read_text(t.config() / "settings.json"))->pack, "zen");
}

}  // namespace
}  // namespace wsp::test
