#include "clipboard_history/history.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "platform/files.hpp"
#include "selection/insert.hpp"

namespace clipboard_history {
namespace {

using shell::Json;
using shell::Reply;

const char* const kMembers[] = {"id", "text", "createdAt", "pinned"};

// A JSON string with standard escaping, other characters as UTF-8.
std::string quoted(const std::string& s) { return Json(s).dump(); }

std::optional<Item> item_of(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  for (const char* name : kMembers)
    if (!object.contains(name)) return std::nullopt;
  const Json& id = object["id"];
  const Json& text = object["text"];
  const Json& created = object["createdAt"];
  const Json& pinned = object["pinned"];
  if (!id.is_number_unsigned() || !text.is_string() || !created.is_number_unsigned() || !pinned.is_boolean())
    return std::nullopt;
  return Item{id.get<std::uint64_t>(), text.get<std::string>(), created.get<std::uint64_t>(), pinned.get<bool>()};
}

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
  std::string out = "[\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    out += "  {\n";
    out += "    \"id\": " + std::to_string(it.id) + ",\n";
    out += "    \"text\": " + quoted(it.text) + ",\n";
    out += "    \"createdAt\": " + std::to_string(it.created_at) + ",\n";
    out += std::string("    \"pinned\": ") + (it.pinned ? "true" : "false") + "\n";
    out += i + 1 < items.size() ? "  },\n" : "  }\n";
  }
  out += "]";
  return out;
}

std::optional<std::vector<Item>> parse(std::string_view text) {
  // The parser keeps the last of repeated names; note the four members' repeats on the way.
  std::vector<unsigned> seen;  // per open object: the members named so far
  bool repeated = false;
  Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: seen.push_back(0); break;
      case Json::parse_event_t::object_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case Json::parse_event_t::key:
        for (unsigned bit = 0; bit < 4; ++bit)
          if (parsed == kMembers[bit] && !seen.empty()) {
            if (seen.back() & (1u << bit)) repeated = true;
            seen.back() |= 1u << bit;
          }
        break;
      default: break;
    }
    return true;
  };
  Json doc = Json::parse(text.begin(), text.end(), watch, false);
  if (doc.is_discarded() || repeated || !doc.is_array()) return std::nullopt;
  std::vector<Item> items;
  items.reserve(doc.size());
  for (const Json& object : doc) {
    auto item = item_of(object);
    if (!item) return std::nullopt;
    items.push_back(std::move(*item));
  }
  return items;
}

Loaded load_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) return {{}, true};
  auto items = parse(text);
  if (!items) return {{}, true};
  return {std::move(*items), false};
}

void save_history(ClipboardHistory& history) {
  std::error_code ec;
  if (history.keep_aside) {
    if (std::filesystem::exists(history.path, ec) && !platform::move_aside(history.path, ".unreadable")) return;
    history.keep_aside = false;
  }
  if (history.path.has_parent_path() && !platform::create_folders(history.path.parent_path(), 0700).empty()) return;
  platform::write_file_replacing(history.path, serialize(history.items), 0600);
}

std::filesystem::path history_path(const std::optional<std::filesystem::path>& app_data) {
  return (app_data ? *app_data : std::filesystem::path(".")) / kFileName;
}

void load_into_state(shell::Host& host, const std::filesystem::path& path) {
  auto* state = host.state<State>();
  if (!state) return;
  Loaded loaded = load_file(path);
  ClipboardHistory history;
  history.items = std::move(loaded.items);
  history.path = path;
  history.keep_aside = loaded.keep_aside;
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
  items.insert(items.begin(), Item{id, text, created_at, false});
  if (items.size() > kMaxItems) items.resize(kMaxItems);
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

Reply set_enabled(shell::Host& host, bool enabled) {
  return with_history(host, [enabled](ClipboardHistory& h) { h.enabled = enabled; });
}

Reply pin(shell::Host& host, std::uint64_t id, bool pinned) {
  return with_history(host, [id, pinned](ClipboardHistory& h) {
    auto it = std::find_if(h.items.begin(), h.items.end(), [id](const Item& i) { return i.id == id; });
    if (it == h.items.end()) return;
    it->pinned = pinned;
    save_history(h);
  });
}

Reply remove(shell::Host& host, std::uint64_t id) {
  return with_history(host, [id](ClipboardHistory& h) {
    std::erase_if(h.items, [id](const Item& i) { return i.id == id; });
    save_history(h);
  });
}

Reply clear(shell::Host& host) {
  return with_history(host, [](ClipboardHistory& h) {
    std::erase_if(h.items, [](const Item& i) { return !i.pinned; });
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
