#pragma once
// The opener: web, mail and telephone addresses and settings pages in the desktop's own
// programs, and a file shown in its folder.
#include <functional>
#include <string>
#include <vector>

#include "shell/plugin.hpp"

namespace shell::plugins {

// How an address is opened: the program and its arguments, or why it is refused.
struct OpenPlan {
  std::vector<std::string> argv;
  std::string error;  // "" when argv is set
};

// Whether a program is installed (found on PATH); replaceable in tests.
using ProgramLookup = std::function<bool(const std::string& program)>;
bool program_on_path(const std::string& program);

// Checks `url` against `scope` (patterns with "*" wildcards) and the schemes we open at all
// (https, http, mailto, tel, and "ms-settings:" pages that map to an installed settings
// program); everything else, file: addresses included, is refused.
OpenPlan plan_open_url(const std::string& url, const std::vector<std::string>& scope,
                       const ProgramLookup& installed = program_on_path);

// A mailto: address without its "attach" and "attachment" parameters (in any letter case,
// percent-encoded or not): a page must not make the mail program attach the user's files.
std::string mailto_without_attachments(const std::string& url);

// Whether `text` matches `pattern`, where "*" matches any run of characters.
bool glob_match(const std::string& pattern, const std::string& text);

// Starts argv (no shell). `done` gets "" once the program was handed the address, or an error
// text when it could not start or failed at once. Main thread.
void run_opener(const std::vector<std::string>& argv, std::function<void(std::string error)> done);

// Commands: open_url {url}, reveal_item_in_dir {path}.
Plugin opener_plugin();

}  // namespace shell::plugins
