// The recorder's, the import's and the recordings folder's commands, and the tray's hold on the
// recorder.
#include "audio/import.hpp"
#include "audio/recorder.hpp"
#include "audio/recordings.hpp"
#include "lib/commands.hpp"
#include "lib/tray_menu.hpp"

namespace lib {

audio::Env audio_env(Context& ctx) {
  audio::Env env;
  env.host = &ctx.host;
  env.platform = &ctx.platform;
  env.indicator = [&ctx](bool on) { set_tray_recording(ctx, on); };
  return env;
}

void register_audio_commands(Router& router, Context& ctx) {
  ctx.host.states().manage(audio::Recorder{});
  audio::Env env = audio_env(ctx);
  set_tray_recorder(ctx, {[&ctx] { return audio::recording_active(ctx.host); },
                          [env] { audio::stop_active_recording(env); }});

  router.bind("system_audio_supported", [](const Args&, const Caller&) { return Reply::json(true); });
  router.bind("start_recording", [env](const Args& a, const Caller&) {
    return audio::start_recording(env, a.boolean("mic"), a.boolean("system"), a.u32("chunkSeconds"));
  });
  router.bind("stop_recording", [env](const Args&, const Caller&) {
    audio::stop_active_recording(env);
    return Reply::null();
  });
  router.bind("recording_status",
              [&ctx](const Args&, const Caller&) { return Reply::json(audio::recording_status(ctx.host)); });
  router.bind("import_audio", [env](const Args& a, const Caller&) {
    return audio::import_audio(env, a.str("path"), a.u32("chunkSeconds"));
  });
  router.bind("read_chunk",
              [&ctx](const Args& a, const Caller&) { return audio::read_chunk(ctx.platform.folders, a.str("path")); });
  router.bind("recording_pieces", [&ctx](const Args& a, const Caller&) {
    const std::string id = a.str("id");
    auto pieces = audio::recording_pieces(ctx.platform.folders, id);
    if (!pieces.ok()) return pieces;
    shell::Json status = audio::recording_status(ctx.host);
    bool active = (status.is_object() && status["id"] == id) || audio::import_running(id);
    return Reply::json({{"active", active}, {"chunks", std::move(pieces.value)}});
  });
  router.bind("delete_recording", [&ctx](const Args& a, const Caller&) {
    return audio::delete_recording(ctx.platform.folders, a.str("id"));
  });
  router.bind("detect_local_whisper", [&ctx](const Args&, const Caller&) {
    if (!ctx.platform.processes) return Reply::error("Programs cannot be looked up here");
    return Reply::json(audio::detect_local_whisper(ctx.platform.folders, *ctx.platform.processes));
  });
}

void finish_recordings_at_exit(Context& ctx) {
  // Within a second, so that quitting stays quick even with a recording running.
  audio::finish_recordings_at_exit(ctx.host, std::chrono::seconds(1));
}

}  // namespace lib
