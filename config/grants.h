#pragma once
// Which of the shell's own commands a page may call.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace wsp {

struct CommandGrant {
  std::vector<std::string> windows;   // wildcard label patterns
  std::vector<std::string> webviews;  // none
  bool local_only = true;             // pages served from the page table
};

using CommandGrantTable = std::map<std::string, std::vector<CommandGrant>>;

CommandGrantTable build_command_grants();

// "*" stands for any run of characters; everything else for itself.
bool label_matches(std::string_view pattern, std::string_view label);

// The check made on every call of a shell command ("plugin:<module>|<command>") from a page.
bool command_allowed(const CommandGrantTable& table, std::string_view command, std::string_view window_label,
                     bool local_page);

}  // namespace wsp
