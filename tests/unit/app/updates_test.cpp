/*
 * Drives the update flow: a check that is silent or not, the offer dialog, the install and restart
 * after consent, and the messages for each failure. The fixture swaps the shell's updater factory
 * for one whose results come from a shared Script. A subclass builds a real HTTP updater against a
 * loopback release server, a signing key and an install laid out at version 0.9.4. A check runs
 * through tasks queued on the shell. Answering an offer wakes an "update-prompt" thread, so each
 * test calls check() before answer().
 */
#include "app/updates.h"

#include <gtest/gtest.h>

#include "app/actions.h"
#include "app/startup.h"
#include "support/releases.h"
#include "support/test_app.h"
#include "updater/http_updater.h"

namespace wsp::test {
namespace {

namespace fs = std::filesystem;

// An updater whose check and install give what the test says, and which records the installs.
struct Script {
  // When set, the factory fails with this message before any updater exists.
  std::optional<std::string> setup_error;
  // By default the check succeeds and finds nothing, which means up to date.
  Result<std::optional<Update>> found = std::optional<Update>{};
  // Left at its default, the install counts as a success, as the consent test's restart shows.
  Status installed;
  std::vector<std::string> installs;
};

// Holds a reference to the fixture's Script, so a test can change the results between checks and
// still read the recorded installs.
class ScriptedUpdater final : public Updater {
 public:
  explicit ScriptedUpdater(Script& s) : s_(s) {}

 private:
  Result<std::optional<Update>> do_check() override { return s_.found; }
  Status do_download_and_install(const Update& u) override {
    s_.installs.push_back(u.version);
    return s_.installed;
  }
  Script& s_;
};

// Only the version matters to the scripted updater. The URL, the size 10 and the signature just
// fill the Update.
Update offer(const std::string& version) { return Update{version, "https://x/p", 10, "sig"}; }

class UpdateFlow : public ::testing::Test {
 protected:
  UpdateFlow() {
    // The factory is called on each check, so every case's setup_error and found take effect for
    // the next check.
    t.shell.make_updater = [this]() -> Result<std::unique_ptr<Updater>> {
      if (script.setup_error) return fail(*script.setup_error);
      return std::unique_ptr<Updater>(std::make_unique<ScriptedUpdater>(script));
    };
  }

  // Runs the queued tasks, then each dialog's waiting thread once its dialog is answered.
  void check(bool silent) {
    spawn_update_check(*t.app, silent);
    t.shell.run_tasks();
  }
  // Answers dialog `i` and lets its waiting thread (and what it queues) run.
  void answer(std::size_t i, bool ok) {
    ASSERT_LT(i, t.shell.dialogs.size());
    t.shell.dialogs[i].second(ok);
    // Every thread started since the last take must be a prompt thread. Running it carries out
    // what the answer chose, and run_tasks then shows any dialog it queued.
    for (auto& th : t.shell.take_started_threads()) {
      ASSERT_EQ(th.name, "update-prompt");
      th.work();
    }
    t.shell.run_tasks();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& [spec, _] : t.shell.dialogs) out.push_back(spec.title + " | " + spec.text);
    return out;
  }

  TestApp t;
  Script script;
};

// A failing set-up shows nothing even in a loud check, while a failing check shows its reason in a
// loud check.
TEST_F(UpdateFlow, OnlyAnOfferSpeaksInASilentCheck) {
  struct Case {
    const char* what;
    std::optional<std::string> setup_error;
    Result<std::optional<Update>> found;
    std::vector<std::string> loud;  // what a check that is not silent shows
  };
  const Case cases[] = {
      {"set-up fails", "no key", std::optional<Update>{}, {}},
      {"check fails", std::nullopt, fail("Could not resolve host: releases.example"),
       {"Wisplet | 检查更新失败:Could not resolve host: releases.example"}},
      {"up to date", std::nullopt, std::optional<Update>{}, {"Wisplet | 已经是最新版本 🍊"}},
  };
  for (const auto& c : cases) {
    for (bool silent : {true, false}) {
      t.shell.dialogs.clear();
      (void)t.shell.take_started_threads();
      script.setup_error = c.setup_error;
      script.found = c.found;
      check(silent);
      EXPECT_EQ(texts(), silent ? std::vector<std::string>{} : c.loud) << c.what << (silent ? " silent" : "");
      // The informational dialogs carry neither an ok label nor a cancel label.
      for (const auto& [spec, _] : t.shell.dialogs) EXPECT_FALSE(spec.ok_label || spec.cancel_label) << c.what;
    }
  }
}

// An offer is shown whether the check is silent or not. Refusing it installs nothing, restarts
// nothing and opens no second dialog.
TEST_F(UpdateFlow, AnOfferIsMadeSilentOrNotAndARefusalDoesNothing) {
  for (bool silent : {true, false}) {
    t.shell.dialogs.clear();
    script.found = std::optional<Update>(offer("0.9.5-rc.1"));
    check(silent);
    ASSERT_EQ(t.shell.dialogs.size(), 1u);
    const DialogSpec& d = t.shell.dialogs[0].first;
    EXPECT_EQ(d.title, "Wisplet 有新版本 🍊");
    EXPECT_EQ(d.text, "发现新版本 v0.9.5-rc.1,是否现在更新?\n更新完成后会自动重启。");
    EXPECT_EQ(d.ok_label, "立即更新");
    EXPECT_EQ(d.cancel_label, "以后再说");
    answer(0, false);
    EXPECT_TRUE(script.installs.empty());
    EXPECT_EQ(t.shell.restarts, 0);
    EXPECT_EQ(t.shell.dialogs.size(), 1u);
  }
}

TEST_F(UpdateFlow, AConsentInstallsThatUpdateAndRestarts) {
  script.found = std::optional<Update>(offer("1.0.0"));
  check(true);
  answer(0, true);
  EXPECT_EQ(script.installs, std::vector<std::string>{"1.0.0"});
  EXPECT_EQ(t.shell.restarts, 1);
  EXPECT_EQ(t.shell.dialogs.size(), 1u);
}

// The dialog gives a fixed text, and only stderr carries the reason and the version.
TEST_F(UpdateFlow, AFailedInstallSaysSoWithoutItsReasonAndDoesNotRestart) {
  script.found = std::optional<Update>(offer("1.0.0"));
  script.installed = fail("the package's signature does not match it");
  check(true);
  ::testing::internal::CaptureStderr();
  answer(0, true);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Wisplet 有新版本 🍊 | 发现新版本 v1.0.0,是否现在更新?\n更新完成后会自动重启。",
                                               "Wisplet | 更新下载/安装失败,请稍后再试"}));
  EXPECT_EQ(t.shell.restarts, 0);
  EXPECT_EQ(err, "Wisplet: the update to 1.0.0 failed: the package's signature does not match it\n");
  // Its own dialog is answered like any other and ends its thread.
  answer(1, true);
  EXPECT_EQ(script.installs.size(), 1u);
}

// Starting the thread only hands a thread named "update-check" to the shell. Its body is then run
// directly, with a zero delay.
TEST_F(UpdateFlow, TheDelayedCheckAndTheTrayItem) {
  spawn_update_check_thread(*t.app);
  auto threads = t.shell.take_started_threads();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].name, "update-check");
  // Its work, without the wait: one silent check.
  update_check_thread_main(t.app, std::chrono::milliseconds(0));
  t.shell.run_tasks();
  EXPECT_TRUE(t.shell.dialogs.empty());

  // The tray action is a loud check, so "up to date" gets a dialog here.
  handle_app_action(*t.app, "check_update");
  t.shell.run_tasks();
  EXPECT_EQ(texts(), std::vector<std::string>{"Wisplet | 已经是最新版本 🍊"});
}

// The real updater on loopback behind the flow: what the user sees, and what stays on disk.
class RealUpdates : public UpdateFlow {
 protected:
  // Members are built in declaration order, and dir comes before key and program, so dir.path()
  // exists when they use it.
  RealUpdates() : key(make_signing_key(dir.path() / "key")), program(lay_out_install(dir.path() / "root", "0.9.4")) {
    t.shell.make_updater = [this]() -> Result<std::unique_ptr<Updater>> {
      Json settings = {{"endpoints", {server.url("/latest.json")}}, {"pubkey", key.configured()}};
      // Configured as the running version 0.9.4. A settings error from the updater turns into a
      // failed factory result.
      auto u = updater::HttpUpdater::from_settings(settings, "0.9.4", program);
      if (!u) return fail(u.error());
      return std::unique_ptr<Updater>(std::move(*u));
    };
  }
  // Serves the package, cut to cut_at bytes when given, and a manifest for 0.9.5. The manifest
  // states the full size and the signer's signature of the whole package.
  void publish(const std::string& package, const SigningKey& signer, std::size_t cut_at = std::string::npos) {
    server.put("/p.tar.gz", package, cut_at);
    server.put("/latest.json", manifest_json("0.9.5", server.url("/p.tar.gz"), package.size(), signer.sign(package)));
  }
  fs::path root() const { return dir.path() / "root"; }

  TempDir dir;
  ReleaseServer server;
  SigningKey key;
  fs::path program;
};

// The first pass hits a missing manifest (404). The put at the end of each pass then offers 0.9.4,
// the running version, so the second pass is up to date. The silent start-up check shows nothing
// in both passes.
TEST_F(RealUpdates, TheStartUpCheckIsSilentAndTheTrayItemAnswers) {
  // Nothing published yet: the server answers 404; then the running version is the one offered.
  const std::string want[] = {"Wisplet | 检查更新失败:the update server answered 404 for " + server.url("/latest.json"),
                              "Wisplet | 已经是最新版本 🍊"};
  for (const std::string& w : want) {
    t.shell.dialogs.clear();
    update_check_thread_main(t.app, std::chrono::milliseconds(0));
    t.shell.run_tasks();
    EXPECT_TRUE(t.shell.dialogs.empty()) << w;
    handle_app_action(*t.app, "check_update");
    t.shell.run_tasks();
    EXPECT_EQ(texts(), std::vector<std::string>{w});
    server.put("/latest.json", manifest_json("0.9.4", server.url("/p.tar.gz"), 10, key.sign("x")));
  }
}

TEST_F(RealUpdates, AcceptingInstallsAndRestarts) {
  publish(tar_gz(release_members("0.9.5")), key);
  check(true);
  ASSERT_EQ(texts().size(), 1u) << texts()[0];
  answer(0, true);
  EXPECT_EQ(t.shell.restarts, 1);
  // The install switches root/current to the new version's directory, and bin/wisplet then gives
  // the new script.
  EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.9.5");
  EXPECT_EQ(read_text(root() / "bin" / "wisplet"), "#!/bin/sh\necho 0.9.5\n");
}

TEST_F(RealUpdates, BadPackagesAreRefusedAndChangeNothing) {
  TempDir other_dir;
  SigningKey other = make_signing_key(other_dir.path());
  std::string good = tar_gz(release_members("0.9.5"));
  auto climbing = release_members("0.9.5");
  // The member is inserted after the first one, so a refusal must happen before anything reaches
  // disk.
  climbing.insert(climbing.begin() + 1, Member{"0.9.5/../../escaped", S_IFREG, "x"});

  const std::pair<const char*, std::function<void()>> cases[] = {
      {"tampered", [&] {
         publish(good, key);
         std::string bad = good;
         // The manifest still signs the good package, so flipping one bit in the middle of the
         // served copy breaks the signature.
         bad[bad.size() / 2] ^= 1;
         server.put("/p.tar.gz", bad);
       }},
      {"another key", [&] { publish(good, other); }},
      {"truncated", [&] { publish(good, key, good.size() - 100); }},
      {"a ../ member", [&] { publish(tar_gz(climbing), key); }},
  };
  // The listing is taken once, so every refused case must leave root exactly as the layout made
  // it.
  auto before = tree_listing(root());
  for (const auto& [what, prepare] : cases) {
    t.shell.dialogs.clear();
    prepare();
    check(false);
    ASSERT_EQ(t.shell.dialogs.size(), 1u) << what;
    testing::internal::CaptureStderr();
    answer(0, true);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(texts().back(), "Wisplet | 更新下载/安装失败,请稍后再试") << what;
    EXPECT_NE(err.find("Wisplet: the update to 0.9.5 failed: "), std::string::npos) << what;
    EXPECT_EQ(t.shell.restarts, 0) << what;
    EXPECT_EQ(tree_listing(root()), before) << what;
    EXPECT_FALSE(fs::exists(dir.path() / "escaped")) << what;
  }
}

}  // namespace
}  // namespace wsp::test
