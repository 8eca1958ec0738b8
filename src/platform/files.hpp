#pragma once
// Writing whole files.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Writes `contents` to `path` through a temporary file in the same folder and a rename, so the
// earlier file stays whole when writing fails. A symbolic link is written through to its target;
// an existing file keeps its permissions. "" on success, else the file system's error text.
std::string write_file_replacing(const std::filesystem::path& path, std::string_view contents);

}  // namespace platform
