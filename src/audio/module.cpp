#include "audio/module.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace audio {

namespace {

// Reached through a function, so a linked module can be handed over during static initialisation.
struct ModuleState {
  std::mutex mutex;
  const AudioModule* loaded = nullptr;
  std::string error;  // kept: a failed load is not retried
};
ModuleState& module_state() {
  static ModuleState state;
  return state;
}

// Beside the executable first (a build folder), then where an installation puts it: PREFIX/bin
// holds the program, PREFIX/lib/lettrick the module.
std::vector<fs::path> module_places() {
  std::vector<fs::path> places;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return places;
  places.push_back(self.parent_path() / kModuleFile);
  places.push_back(self.parent_path().parent_path() / "lib" / "lettrick" / kModuleFile);
  return places;
}

// The table of the first module that loads, or why none did.
std::variant<const AudioModule*, std::string> load() {
  std::string why = "not found";
  for (const fs::path& place : module_places()) {
    std::error_code ec;
    if (!fs::exists(place, ec)) continue;
    void* handle = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* e = ::dlerror();
      why = e ? e : "it could not be loaded";
      continue;
    }
    auto* entry = reinterpret_cast<const AudioModule* (*)()>(::dlsym(handle, kModuleEntry));
    const AudioModule* table = entry ? entry() : nullptr;
    if (!table || table->version != kModuleVersion || !table->make_capture || !table->open_file) {
      ::dlclose(handle);
      why = place.string() + " belongs to another version";
      continue;
    }
    return table;  // stays loaded for the program's life
  }
  return std::string("Lettrick's audio module (" + std::string(kModuleFile) + ") could not be loaded: " + why +
         ". Reinstall Lettrick with FFmpeg's and PulseAudio's libraries.");
}

}  // namespace

std::variant<const AudioModule*, std::string> audio_module() {
  ModuleState& s = module_state();
  std::lock_guard g(s.mutex);
  if (!s.loaded && s.error.empty()) {
    auto got = load();
    if (auto* table = std::get_if<const AudioModule*>(&got)) s.loaded = *table;
    else s.error = std::get<std::string>(got);
  }
  if (s.loaded) return s.loaded;
  return s.error;
}

void use_linked_module(const AudioModule* module) {
  ModuleState& s = module_state();
  std::lock_guard g(s.mutex);
  s.loaded = module;
  s.error.clear();
}

namespace {

class LazyCapture final : public platform::AudioCapture {
 public:
  platform::CaptureOpen open(platform::CaptureSource source, platform::CaptureHandlers handlers) override {
    platform::AudioCapture* capture = nullptr;
    {
      std::lock_guard g(mutex_);
      if (!capture_) {
        auto module = audio_module();
        if (auto* e = std::get_if<std::string>(&module)) {
          platform::CaptureOpen failed;
          failed.error = *e;
          return failed;
        }
        capture_ = std::get<const AudioModule*>(module)->make_capture();
      }
      capture = capture_.get();
    }
    return capture->open(source, std::move(handlers));
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<platform::AudioCapture> capture_;
};

}  // namespace

std::unique_ptr<platform::AudioCapture> lazy_capture() { return std::make_unique<LazyCapture>(); }

}  // namespace audio
