#include <unicode/unistr.h>

#include "lib/services.hpp"
#include "platform/files.hpp"

namespace lib {

std::string check_text_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) return "The file path is not valid.";
  std::string lower;
  icu::UnicodeString::fromUTF8(path).toLower().toUTF8String(lower);
  auto ends_with = [&](std::string_view s) {
    return lower.size() >= s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
  };
  if (!ends_with(".txt") && !ends_with(".md")) return "Save as a .txt or .md file.";
  // A relative path would land in whatever folder the program was started from.
  if (path.front() != '/') return "The file path must be a full path, beginning with /.";
  return "";
}

shell::Reply save_text(const std::string& path, const std::string& contents) {
  if (auto e = check_text_path(path); !e.empty()) return shell::Reply::error(e);
  // A link named like a text file may lead anywhere: the file written is its target.
  std::string target = platform::resolve_links(path).string();
  if (target != path && !check_text_path(target).empty())
    return shell::Reply::error("The chosen file links to a file that is not a .txt or .md file.");
  if (auto e = platform::write_file_replacing(target, contents); !e.empty()) return shell::Reply::error(e);
  return shell::Reply::null();
}

}  // namespace lib
