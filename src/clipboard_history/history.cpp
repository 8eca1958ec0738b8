#include "clipboard_history/history.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ext/stdio_filebuf.h>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/files.hpp"
#include "selection/insert.hpp"

namespace clipboard_history {
namespace {

using shell::Json;
using shell::Reply;

const char* const kMembers[] = {"id", "text", "createdAt", "pinned"};


// Writes the history file; the file that did not load is moved aside first. False when it could
// not be moved aside, so nothing was written.
bool write_history_file(const std::filesystem::path& path, const std::string& text, bool keep_aside);

std::shared_ptr<const std::string> quote(const std::string& text) {
  return std::make_shared<const std::string>(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
}

const std::string& quoted_text(const Item& item, std::shared_ptr<const std::string>& made) {
  if (item.quoted) return *item.quoted;
  made = quote(item.text);
  return *made;
}

// Reads the file's array item by item, keeping only what it needs: the four members of each
// object (other members, at any depth, are passed over) and at most `max_items` items.
class ItemReader final : public nlohmann::json_sax<Json> {
 public:
  ItemReader(std::size_t max_items, std::size_t max_text) : max_items_(max_items), max_text_(max_text) {}

  std::vector<Item> items;
  bool failed = false;
  bool full = false;  // stopped after max_items items

  bool null() override { return scalar(Kind::other); }
  bool boolean(bool v) override {
    flag_ = v;
    return scalar(Kind::boolean);
  }
  bool number_integer(number_integer_t) override { return scalar(Kind::other); }
  bool number_unsigned(number_unsigned_t v) override {
    number_ = v;
    return scalar(Kind::unsigned_number);
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::other); }
  bool string(string_t& v) override {
    if (depth_ == 2 && member_ == 1) text_ = std::move(v);
    return scalar(Kind::text);
  }
  bool binary(binary_t&) override { return scalar(Kind::other); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) return fail();  // the file is no array
    if (depth_ == 1) {               // the next item
      seen_ = 0;
      skip_ = false;
      member_ = -1;
    } else if (depth_ == 2 && member_ >= 0) {
      return fail();  // one of the four holding an object
    }
    return enter();
  }
  bool key(string_t& name) override {
    if (depth_ != 2) return true;
    member_ = -1;
    for (int i = 0; i < 4; ++i)
      if (name == kMembers[i]) member_ = i;
    if (member_ >= 0) {
      if (seen_ & (1u << member_)) return fail();
      seen_ |= 1u << member_;
    }
    return true;
  }
  bool end_object() override {
    if (--depth_ != 1) return true;
    if (seen_ != 0xF) return fail();
    if (!skip_) {
      Item item{id_, std::move(text_), created_, flag_pinned_};
      item.quoted = quote(item.text);
      items.push_back(std::move(item));
    }
    text_.clear();
    if (items.size() >= max_items_) {
      full = true;
      return false;
    }
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1 || (depth_ == 2 && member_ >= 0)) return fail();
    return enter();
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return fail(); }

 private:
  enum class Kind { unsigned_number, text, boolean, other };

  static constexpr int kMaxDepth = 64;

  bool enter() {
    if (++depth_ > kMaxDepth) return fail();
    return true;
  }
  bool fail() {
    failed = true;
    return false;
  }
  // A value that is no container: right for its member, or passed over.
  bool scalar(Kind kind) {
    if (depth_ == 0 || depth_ == 1) return fail();  // the file or an item that is no object
    if (depth_ != 2 || member_ < 0) return true;
    switch (member_) {
      case 0:
        if (kind != Kind::unsigned_number) return fail();
        id_ = number_;
        break;
      case 1:
        if (kind != Kind::text) return fail();
        skip_ = text_.size() > max_text_;
        break;
      case 2:
        if (kind != Kind::unsigned_number) return fail();
        created_ = number_;
        break;
      case 3:
        if (kind != Kind::boolean) return fail();
        flag_pinned_ = flag_;
        break;
    }
    member_ = -1;
    return true;
  }

  std::size_t max_items_, max_text_;
  int depth_ = 0;  // open containers: 1 inside the array, 2 inside an item
  int member_ = -1;  // the member whose value comes next: 0 id, 1 text, 2 createdAt, 3 pinned
  unsigned seen_ = 0;
  bool skip_ = false;
  std::uint64_t number_ = 0, id_ = 0, created_ = 0;
  bool flag_ = false, flag_pinned_ = false;
  std::string text_;
};

template <class Input>
std::optional<std::vector<Item>> read_items(Input&& input, std::size_t max_items, std::size_t max_text) {
  if (max_items == 0) return std::vector<Item>{};
  ItemReader reader(max_items, max_text);
  bool whole = false;
  try {
    whole = Json::sax_parse(std::forward<Input>(input), &reader, Json::input_format_t::json, true);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (reader.failed || (!whole && !reader.full)) return std::nullopt;
  return std::move(reader.items);
}

// Writes files for histories that save in the background: only the newest text given for a
// path is written, one at a time. It lives as long as the process; before the process exits it
// writes what it still holds.
class Saver {
 public:
  static Saver& get() {
    static Saver* saver = [] {
      auto* s = new Saver();
      std::atexit([] { Saver::get().wait(2000); });
      return s;
    }();
    return *saver;
  }

  void post(std::filesystem::path path, std::string text, bool keep_aside) {
    std::lock_guard lock(mutex_);
    if (pending_ && pending_->path == path) keep_aside = keep_aside || pending_->keep_aside;
    pending_ = Job{std::move(path), std::move(text), keep_aside};
    if (!started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();
    }
    wake_.notify_all();
  }

  void wait(int limit_ms) {
    std::unique_lock lock(mutex_);
    idle_.wait_for(lock, std::chrono::milliseconds(limit_ms), [this] { return !pending_ && !writing_; });
  }

 private:
  struct Job {
    std::filesystem::path path;
    std::string text;
    bool keep_aside;
  };

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return pending_.has_value(); });
      Job job = std::move(*pending_);
      pending_.reset();
      writing_ = true;
      lock.unlock();
      write_history_file(job.path, job.text, job.keep_aside);
      lock.lock();
      writing_ = false;
      if (!pending_) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::optional<Job> pending_;
  bool writing_ = false;
  bool started_ = false;
};

template <class F>
Reply with_history(shell::Host& host, F&& change) {
  auto* state = host.state<State>();
  if (!state) return Reply::null();
  std::lock_guard lock(state->mutex);
  if (state->value.history) change(*state->value.history);
  return Reply::null();
}

const Item* find(const std::vector<Item>& items, std::uint64_t id) {
  auto it = std::find_if(items.begin(), items.end(), [id](const Item& i) { return i.id == id; });
  return it == items.end() ? nullptr : &*it;
}

constexpr const char* kGone = "Clipboard item no longer exists";

}  // namespace

std::string serialize(const std::vector<Item>& items) {
  if (items.empty()) return "[]";
  std::size_t size = 2;
  for (const Item& it : items) size += (it.quoted ? it.quoted->size() : it.text.size() + 2) + 110;
  std::string out;
  out.reserve(size);
  out += "[\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    std::shared_ptr<const std::string> made;
    out += "  {\n    \"id\": ";
    out += std::to_string(it.id);
    out += ",\n    \"text\": ";
    out += quoted_text(it, made);
    out += ",\n    \"createdAt\": ";
    out += std::to_string(it.created_at);
    out += it.pinned ? ",\n    \"pinned\": true\n" : ",\n    \"pinned\": false\n";
    out += i + 1 < items.size() ? "  },\n" : "  }\n";
  }
  out += "]";
  return out;
}

std::optional<std::vector<Item>> parse(std::string_view text) {
  return read_items(text, std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max());
}

std::optional<std::vector<Item>> parse(std::istream& in, std::size_t max_items, std::size_t max_text) {
  return read_items(in, max_items, max_text);
}

Loaded load_file(const std::filesystem::path& path) {
  // Never blocks on what is there: a FIFO opened without O_NONBLOCK waits for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    std::error_code ec;
    bool there = std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
    return {{}, there};
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {{}, true};
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  __gnu_cxx::stdio_filebuf<char> buf(fd, std::ios::in | std::ios::binary, 1 << 16);  // closes fd
  std::istream in(&buf);
  auto items = parse(in, kMaxItems, kMaxItemBytes);
  // Texts passed over can be tens of megabytes: hand that memory back rather than keep it.
  ::malloc_trim(0);
  if (!items) return {{}, true};
  return {std::move(*items), false};
}

namespace {

bool write_history_file(const std::filesystem::path& path, const std::string& text, bool keep_aside) {
  std::error_code ec;
  if (keep_aside) {
    bool there = std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
    if (there && !platform::move_aside(path, ".unreadable")) {
      static std::once_flag said;
      std::call_once(said, [&path] {
        std::fprintf(stderr, "clipboard history: %s cannot be moved aside; the history is kept in memory only\n",
                     path.c_str());
        std::fflush(stderr);
      });
      return false;
    }
  }
  if (path.has_parent_path() && !platform::create_folders(path.parent_path(), 0700).empty()) return true;
  platform::write_file_replacing(path, text, 0600);
  return true;
}

}  // namespace

void save_history(ClipboardHistory& history) {
  std::string text = serialize(history.items);
  if (history.save_in_background) {
    // The saving thread moves the unloadable file aside; while it cannot, every save tries again.
    Saver::get().post(history.path, std::move(text), history.keep_aside);
    history.keep_aside = false;
    return;
  }
  if (write_history_file(history.path, text, history.keep_aside)) history.keep_aside = false;
}

void wait_for_saves(int limit_ms) { Saver::get().wait(limit_ms); }

std::filesystem::path history_path(const std::optional<std::filesystem::path>& app_data) {
  return (app_data ? *app_data : std::filesystem::path(".")) / kFileName;
}

void load_into_state(shell::Host& host, const std::filesystem::path& path, bool save_in_background) {
  auto* state = host.state<State>();
  if (!state) return;
  Loaded loaded = load_file(path);
  ClipboardHistory history;
  history.items = std::move(loaded.items);
  history.path = path;
  history.keep_aside = loaded.keep_aside;
  history.save_in_background = save_in_background;
  std::lock_guard lock(state->mutex);
  state->value.history = std::move(history);
}

std::uint64_t wall_clock_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool take_in(ClipboardHistory& history, const std::string& text, std::uint64_t id, std::uint64_t created_at) {
  if (!history.enabled || text == history.last_seen) return false;
  history.last_seen = text;
  auto& items = history.items;
  items.erase(std::remove_if(items.begin(), items.end(), [&](const Item& i) { return i.text == text; }), items.end());
  Item item{id, text, created_at, false};
  item.quoted = quote(item.text);
  items.insert(items.begin(), std::move(item));
  if (items.size() > kMaxItems) items.resize(kMaxItems);
  ++history.revision;
  return true;
}

std::vector<Item> history_snapshot(shell::Host& host) {
  auto* state = host.state<State>();
  if (!state) return {};
  std::lock_guard lock(state->mutex);
  return state->value.history ? state->value.history->items : std::vector<Item>{};
}

Json items_json(const std::vector<Item>& items) {
  Json out = Json::array();
  for (const Item& i : items) {
    Json o = Json::object();
    o["id"] = i.id;
    o["text"] = i.text;
    o["createdAt"] = i.created_at;
    o["pinned"] = i.pinned;
    out.push_back(std::move(o));
  }
  return out;
}

Reply list(shell::Host& host) { return Reply::json(items_json(history_snapshot(host))); }

Reply list_since(shell::Host& host, std::optional<std::uint64_t> since) {
  std::vector<Item> items;
  std::uint64_t revision = 0;
  if (auto* state = host.state<State>()) {
    std::lock_guard lock(state->mutex);
    if (state->value.history) {
      revision = state->value.history->revision;
      if (since != revision) items = state->value.history->items;  // the texts are shared, not copied
    }
  }
  std::string out = "{\"revision\":" + std::to_string(revision);
  if (since == revision) return Reply::json_text(out + "}");
  std::size_t size = out.size() + 16;
  for (const Item& i : items) size += (i.quoted ? i.quoted->size() : i.text.size() + 2) + 80;
  out.reserve(size);
  out += ",\"items\":[";
  for (std::size_t n = 0; n < items.size(); ++n) {
    const Item& i = items[n];
    std::shared_ptr<const std::string> made;
    out += n ? ",{\"id\":" : "{\"id\":";
    out += std::to_string(i.id);
    out += ",\"text\":";
    out += quoted_text(i, made);
    out += ",\"createdAt\":";
    out += std::to_string(i.created_at);
    out += i.pinned ? ",\"pinned\":true}" : ",\"pinned\":false}";
  }
  out += "]}";
  return Reply::json_text(std::move(out));
}

Reply set_enabled(shell::Host& host, bool enabled) {
  return with_history(host, [enabled](ClipboardHistory& h) { h.enabled = enabled; });
}

// The file is written again only when the items changed.
Reply pin(shell::Host& host, std::uint64_t id, bool pinned) {
  return with_history(host, [id, pinned](ClipboardHistory& h) {
    auto it = std::find_if(h.items.begin(), h.items.end(), [id](const Item& i) { return i.id == id; });
    if (it == h.items.end() || it->pinned == pinned) return;
    it->pinned = pinned;
    ++h.revision;
    save_history(h);
  });
}

Reply remove(shell::Host& host, std::uint64_t id) {
  return with_history(host, [id](ClipboardHistory& h) {
    if (std::erase_if(h.items, [id](const Item& i) { return i.id == id; }) == 0) return;
    ++h.revision;
    save_history(h);
  });
}

Reply clear(shell::Host& host) {
  return with_history(host, [](ClipboardHistory& h) {
    if (std::erase_if(h.items, [](const Item& i) { return !i.pinned; }) == 0) return;
    ++h.revision;
    save_history(h);
  });
}

Reply copy(shell::Host& host, platform::Desktop& desktop, std::uint64_t id) {
  auto items = history_snapshot(host);
  const Item* item = find(items, id);
  if (!item) return Reply::error(kGone);
  std::string error = desktop.write_clipboard_text(item->text);
  return error.empty() ? Reply::null() : Reply::error(error);
}

Reply paste(shell::Host& host, platform::Desktop& desktop, std::uint64_t id, const selection::Timer& timer) {
  auto items = history_snapshot(host);
  const Item* item = find(items, id);
  if (!item) return Reply::error(kGone);
  selection::PasteBack how;
  how.text = item->text;
  how.no_source = "The previous app is no longer available";
  how.gone = "{name} is not open any more";
  how.hide_window = "clipboard";
  how.after_hide_ms = 220;
  how.after_front_ms = 350;
  how.after_paste_ms = 450;
  auto error = selection::paste_back(host, desktop, how, timer);
  return error ? Reply::error(*error) : Reply::null();
}

}  // namespace clipboard_history
