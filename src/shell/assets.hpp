#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One embedded file: its path (beginning with "/") and its content as a Brotli stream.
struct Asset {
  const char* path;
  const unsigned char* data;
  std::size_t size;
};

// The table written at build time from the front end's build output.
const std::vector<Asset>& embedded_assets();
// The application configuration text (JSON) embedded at build time.
const char* embedded_config();

// Looks a path up in `table`; nullptr when it is not there.
const Asset* find_asset(const std::vector<Asset>& table, std::string_view path);
// Decodes a Brotli stream; nullopt when the stream is damaged.
std::optional<std::string> brotli_decode(const unsigned char* data, std::size_t size);
// The content type for a path, from its extension.
std::string content_type_for(std::string_view path);

}  // namespace shell
