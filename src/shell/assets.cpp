/*
 * Finds embedded files by path, unpacks their Brotli content and names their content type. The
 * lookup returns a pointer into the caller's table, so it is valid only as long as that table is
 * unchanged. Decoding and typing are independent of the lookup and of each other.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace shell {

const Asset* find_asset(const std::vector<Asset>& table, std::string_view path) {
  for (const Asset& a : table)
    if (path == a.path) return &a;
  return nullptr;
}

std::optional<std::string> brotli_decode(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  std::array<uint8_t, 64 * 1024> buf;
  size_t avail_in = size;
  const uint8_t* next_in = data;
  BrotliDecoderResult r;
  // The whole input is offered at once, so the loop repeats only while the 64 KiB buffer is too
  // small for the output. A truncated stream ends it by asking for more input, which then counts
  // as damage.
  do {
    size_t avail_out = buf.size();
    uint8_t* next_out = buf.data();
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // Released before the checks below, so that the failing return does not leak the decoder.
  BrotliDecoderDestroyInstance(st);
  // Anything but a complete stream with no trailing bytes is damage.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

std::string content_type_for(std::string_view path) {
  static const std::array<std::pair<std::string_view, std::string_view>, 16> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  // A dot counts only in the last path part: in "/v1.2/readme" a slash follows the last dot, so
  // the path has no extension.
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
    return "application/octet-stream";
  // The extension keeps its dot and is lowered to match the table: "/Logo.PNG" gives ".png".
  std::string ext(path.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (auto& [e, t] : types)
    if (ext == e) return std::string(t);
  return "application/octet-stream";
}

}  // namespace shell
