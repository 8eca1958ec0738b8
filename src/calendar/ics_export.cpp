#include "calendar/ics_export.hpp"

#include <unicode/uchar.h>

#include <system_error>

#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace calendar {
namespace {

constexpr std::size_t kNameChars = 60;

bool alphanumeric(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string clean_export_name(std::string_view name) {
  std::u32string chars = platform::utf8::decode(platform::utf8::prefix(name, kNameChars));
  for (char32_t& c : chars)
    if (c != U' ' && !alphanumeric(c)) c = U'-';
  auto first = chars.find_first_not_of(U' ');
  if (first == std::u32string::npos) return "";
  auto last = chars.find_last_not_of(U' ');
  return platform::utf8::encode(std::u32string_view(chars).substr(first, last - first + 1));
}

std::string open_ics(platform::Folders& folders, platform::Opener& opener, const std::string& name,
                     const std::string& contents) {
  if (contents.rfind("BEGIN:VCALENDAR", 0) != 0) return "Not a calendar file";
  auto base = folders.local_data();
  if (!base) return platform::kNoHomeFolder;
  const std::filesystem::path folder = *base / "calendar";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return ec.message();
  const std::filesystem::path file = folder / (clean_export_name(name) + ".ics");
  if (auto e = platform::write_file_replacing(file, contents); !e.empty()) return e;
  auto error = opener.open(file.string());
  if (!error.empty()) error += std::string(kSavedAt) + file.string();
  return error;
}

}  // namespace calendar
