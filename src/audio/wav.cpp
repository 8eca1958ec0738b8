#include "audio/wav.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace audio {
namespace {

void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool put_at(int fd, std::uint32_t value, off_t offset) {
  unsigned char b[4];
  put32(b, value);
  ssize_t n;
  do n = ::pwrite(fd, b, 4, offset);
  while (n < 0 && errno == EINTR);
  if (n == 4) return true;
  if (n >= 0) errno = EIO;
  return false;
}

}  // namespace

std::int16_t encode_sample(float x) {
  if (std::isnan(x)) return 0;
  x = std::clamp(x, -1.0f, 1.0f);
  return static_cast<std::int16_t>(x * 32767.0f);
}

std::string piece_name(std::uint32_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "chunk-%04u.wav", index);
  return name;
}

std::string write_wav(const std::filesystem::path& path, std::span<const float> samples) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  auto fail = [fd] {
    int e = errno;
    ::close(fd);
    return std::string(std::strerror(e));
  };

  unsigned char header[44] = {};
  std::memcpy(header, "RIFF", 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put32(header + 16, 16);
  put16(header + 20, 1);
  put16(header + 22, 1);
  put32(header + 24, 16000);
  put32(header + 28, 32000);
  put16(header + 32, 2);
  put16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  if (!write_all(fd, header, sizeof header)) return fail();

  std::array<unsigned char, 64 * 1024> block;
  std::size_t used = 0;
  for (float x : samples) {
    put16(block.data() + used, static_cast<std::uint16_t>(encode_sample(x)));
    used += 2;
    if (used == block.size()) {
      if (!write_all(fd, block.data(), used)) return fail();
      used = 0;
    }
  }
  if (used > 0 && !write_all(fd, block.data(), used)) return fail();

  const std::uint32_t data_size = static_cast<std::uint32_t>(samples.size() * 2);
  if (!put_at(fd, 36 + data_size, 4) || !put_at(fd, data_size, 40)) return fail();
  if (::close(fd) < 0) return std::strerror(errno);
  return "";
}

}  // namespace audio
