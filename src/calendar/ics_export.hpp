#pragma once
// Calendar file export: an iCalendar file written to the export folder and opened with the
// default application.
#include <string>
#include <string_view>

#include "platform/folders.hpp"
#include "platform/opener.hpp"

namespace calendar {

// The file name stem for an export: the first 60 characters, Unicode letters, digits and other
// numerals and the space kept, every other character replaced by "-", spaces trimmed.
std::string clean_export_name(std::string_view name);

// The line that ends the error text when the file was written but could not be opened; the file's
// path follows it, so the page can say where the file is.
inline constexpr std::string_view kSavedAt = "\nThe file is saved at ";

// "" on success, else the error text.
std::string open_ics(platform::Folders& folders, platform::Opener& opener, const std::string& name,
                     const std::string& contents);

}  // namespace calendar
