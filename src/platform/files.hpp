#pragma once
// Writing whole files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Writes `contents` to `path` through a temporary file in the same folder and a rename, so the
// earlier file stays whole when writing fails. The temporary file has no name until it is whole
// (where the file system allows), so a crash leaves nothing behind. A symbolic link is written
// through to its target; an existing file keeps its permissions unless `mode` is given, which
// the file then gets. "" on success, else the file system's error text.
std::string write_file_replacing(const std::filesystem::path& path, std::string_view contents,
                                 std::optional<unsigned> mode = std::nullopt);

// Creates a folder and its missing parents, each new one with `mode`; folders that exist are
// left as they are. "" on success, else the file system's error text.
std::string create_folders(const std::filesystem::path& path, unsigned mode);

// Renames `path` to the first free name of `path` + `suffix`, then + `suffix` + "-2", "-3", ...
// (never replacing a file). Returns the new path, or nullopt when it could not be moved.
std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path, const std::string& suffix);

// `path` with every symbolic link of its last part followed (at most 40); a dangling link's
// target as named by the link.
std::filesystem::path resolve_links(const std::filesystem::path& path);

}  // namespace platform
