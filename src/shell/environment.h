#pragma once
// The environment of the programs started for the user (the opener and the browser it starts, the
// desktop's settings, the helpers, this program again after an update): the one this program was
// started with. What the program sets in its own environment for its own drawing stays in it.

#include <optional>
#include <string>
#include <vector>

namespace wsp {

// Sets `name` to `value` in this process's environment (a value already there stays unless `replace`)
// and keeps what the user had, so that started programs get that back. Before other threads run: the
// C library's environment has no lock.
void set_own_variable(const std::string& name, const std::string& value, bool replace);

// A variable that this process holds otherwise than it was started with: the value it had then, none
// when it was not set.
struct StartValue {
  std::string name;
  std::optional<std::string> value;
};
std::vector<StartValue> own_variables();

// This process's environment as it is now, each of own_variables() as it was at the start: the
// `envp` of an exec or spawn call, valid while the object lives.
class ChildEnvironment {
 public:
  ChildEnvironment();
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;
  char** envp() { return pointers_.data(); }
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace wsp
