#pragma once
// The recordings folder: one folder per recording, named by its identifier; reading a piece
// back, removing a recording, and the probe for a local speech-to-text runtime.
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "platform/folders.hpp"
#include "platform/processes.hpp"
#include "shell/reply.hpp"

namespace audio {

// Whole milliseconds since 1970 (0 before 1970).
std::uint64_t now_millis();

// The application data folder joined with "recordings", created when missing; or the error.
std::variant<std::filesystem::path, std::string> recordings_dir(platform::Folders* folders);

struct RecordingFolder {
  std::string id;  // "rec-" and the time in milliseconds
  std::filesystem::path path;
};
// A new recording's identifier and its freshly made folder. The time is taken later by a
// millisecond when that identifier is taken already (by this process or by a folder on disk).
std::variant<RecordingFolder, std::string> new_recording_folder(const std::filesystem::path& recordings);

// The bytes of a piece inside the recordings folder.
shell::Reply read_chunk(platform::Folders* folders, const std::string& path);
// The pieces found in the recording's folder, by index: [{"index", "path", "seconds"}], so that
// pieces written when the program ended (their events never reached a page) are found again.
// Pieces under half a second are left out; a missing folder gives [].
shell::Reply recording_pieces(platform::Folders* folders, const std::string& id);
// A piece's header with the sizes that its length gives, when they say otherwise (a writer that
// ended before finishing it left 0). `bytes` is the whole file; false when it is not a piece.
bool repair_piece_header(std::string& bytes);
// Removes the recording's folder; null also when it does not exist.
shell::Reply delete_recording(platform::Folders* folders, const std::string& id);
// {"runtimePath", "modelPath", "ready", "installHint"}.
shell::Json detect_local_whisper(platform::Folders* folders, platform::Processes& processes);

}  // namespace audio
