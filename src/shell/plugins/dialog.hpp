#pragma once
// File dialogs: choosing a file to open, and a path to save to.
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "shell/plugin.hpp"

namespace shell::plugins {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" allows any file
};

// Reads the "filters" argument ([{name, extensions: [..]}], absent or null for none).
// Returns false with `error` set for a malformed list.
bool parse_filters(const Json& args, std::vector<FileFilter>& filters, std::string& error);

// The glob that matches an extension in any letter case ("md" -> "*.[mM][dD]"); "*" -> "*".
std::string extension_pattern(const std::string& extension);

// A saved path whose file name has no extension gets the first extension of `extensions`
// (other than "*"); any other path is returned as it is.
std::string with_default_extension(const std::string& path, const std::vector<std::string>& extensions);

// The folder a chooser starts in when its defaultPath names none: the folder last chosen from a
// chooser started the same way (`last`), else the known folder (`known`), else `home`; each only
// if it is a folder.
std::string start_folder(const std::string& last, const std::string& known, const std::string& home);

// Commands: open {title?, filters?, defaultPath?, startIn?} -> path or null; save (the same) ->
// path or null. `startIn` names a known folder ("music", "documents", "downloads", "pictures",
// "videos", "desktop"); without defaultPath's folder the chooser starts in the folder last used for
// that `startIn`, else in it, else in home. Both are modal to the calling window and answer when
// the user has chosen.
Plugin dialog_plugin();

}  // namespace shell::plugins
