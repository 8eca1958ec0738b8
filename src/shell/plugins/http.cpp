#include "shell/plugins/http.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/address_map.hpp"
#include "shell/gtk/shell.hpp"
#include "shell/plugins/opener.hpp"
#include "shell/plugins/util.hpp"

namespace shell::plugins {

namespace {

constexpr size_t kBufferLimit = kFetchLimits.buffer_bytes;
constexpr auto kAbandoned = std::chrono::minutes(5);

// The cookies of all transfers, shared through one libcurl share handle and kept in the jar file.
class CookieStore {
 public:
  explicit CookieStore(std::filesystem::path path) : path_(std::move(path)) {
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CookieStore::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CookieStore::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_SHARE, share_);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    for (const auto& line : read_cookie_jar(path_)) curl_easy_setopt(h, CURLOPT_COOKIELIST, line.c_str());
    curl_easy_cleanup(h);
  }

  void attach(CURL* h) {
    curl_easy_setopt(h, CURLOPT_SHARE, share_);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // the cookie engine on, nothing read from a file
  }

  // Writes every persistent cookie to the jar, after a transfer with `h` ended.
  void save(CURL* h) {
    struct curl_slist* list = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_COOKIELIST, &list) != CURLE_OK) return;
    std::vector<std::string> lines;
    for (auto* l = list; l; l = l->next) lines.emplace_back(l->data);
    curl_slist_free_all(list);
    std::lock_guard lock(file_mutex_);
    std::string error = write_cookie_jar(path_, lines);
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
  }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CookieStore*>(self)->locks_[static_cast<size_t>(data) % kLocks].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CookieStore*>(self)->locks_[static_cast<size_t>(data) % kLocks].unlock();
  }

  static constexpr size_t kLocks = 16;
  std::filesystem::path path_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, kLocks> locks_;
  std::mutex file_mutex_;
};

// One request from fetch to the end of its body.
struct Transfer {
  FetchRequest request;
  std::string user_agent;
  std::mutex mutex;
  std::condition_variable cv;
  HeaderBlock block;           // the header block being received
  std::optional<Json> response;  // set once the final headers are in
  std::string buffer;          // body bytes not yet read by the page
  bool finished = false;       // the transfer ended (see error)
  std::string error;           // why it failed; "" for success
  bool cancelled = false;
  bool end_told = false;       // the page was told the end (or the failure) of the body
  Respond pending_send;        // a fetch_send waiting for the headers
  Respond pending_read;        // a fetch_read_body waiting for bytes
  std::chrono::steady_clock::time_point last_touch = std::chrono::steady_clock::now();
  CURL* handle = nullptr;
};

using Answer = std::pair<Respond, Reply>;
void deliver(std::vector<Answer>& answers) {
  for (auto& [r, reply] : answers) r(std::move(reply));
  answers.clear();
}

// Called with the transfer's mutex held: answers a waiting fetch_send when the headers are in
// or the transfer failed, and a waiting fetch_read_body when bytes are there or it ended.
void collect_answers(Transfer& t, std::vector<Answer>& out) {
  if (t.pending_send) {
    if (t.response) out.emplace_back(std::move(t.pending_send), Reply::json(*t.response));
    else if (t.finished) out.emplace_back(std::move(t.pending_send), Reply::error(t.error.empty() ? "No response" : t.error));
    if (t.response || t.finished) t.pending_send = nullptr;
  }
  if (t.pending_read) {
    if (!t.buffer.empty()) {
      out.emplace_back(std::move(t.pending_read), Reply::bytes(std::move(t.buffer)));
      t.buffer.clear();
      t.pending_read = nullptr;
      t.cv.notify_all();  // room for more
    } else if (t.finished) {
      out.emplace_back(std::move(t.pending_read), t.error.empty() ? Reply::bytes("") : Reply::error(t.error));
      t.pending_read = nullptr;
      t.end_told = true;
    }
  }
}

void publish_headers(Transfer& t) {
  if (t.response) return;
  char* url = nullptr;
  curl_easy_getinfo(t.handle, CURLINFO_EFFECTIVE_URL, &url);
  Json headers = Json::array();
  for (const auto& [n, v] : t.block.headers) headers.push_back({n, v});
  t.response = Json{{"status", t.block.status},
                    {"statusText", t.block.reason.empty() ? status_text(t.block.status) : t.block.reason},
                    {"url", url ? url : t.request.url},
                    {"headers", std::move(headers)}};
}

bool is_followed_redirect(const Transfer& t) {
  long s = t.block.status;
  bool redirect = s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
  return redirect && t.request.max_redirections > 0 && t.block.get("location").has_value();
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::vector<Answer> answers;
  {
    std::lock_guard lock(t.mutex);
    if (t.cancelled) return 0;
    if (t.response) return size * n;  // trailers
    if (t.block.add_line(std::string_view(data, size * n))) {
      // A header block ended: an interim answer or a redirect that libcurl follows is skipped.
      if (t.block.status >= 100 && t.block.status < 200) t.block.clear();
      else if (is_followed_redirect(t)) t.block.clear();
      else if (t.block.status > 0) publish_headers(t);
      collect_answers(t, answers);
    }
  }
  deliver(answers);
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t bytes = size * n;
  std::vector<Answer> answers;
  {
    std::unique_lock lock(t.mutex);
    if (!t.response && t.block.status > 0) publish_headers(t);
    // Hold at most kBufferLimit bytes; wait for the page to read (or cancel, or give up).
    while (!t.cancelled && t.buffer.size() >= kBufferLimit) {
      if (t.cv.wait_for(lock, kAbandoned) == std::cv_status::timeout && t.buffer.size() >= kBufferLimit) {
        t.cancelled = true;
        t.error = "The body was not read";
      }
    }
    if (t.cancelled) return 0;
    t.buffer.append(data, bytes);
    collect_answers(t, answers);
  }
  deliver(answers);
  return bytes;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  std::lock_guard lock(t.mutex);
  return t.cancelled ? 1 : 0;
}

std::string failure_text(CURLcode code, const char* detail, const FetchRequest& r) {
  std::string d = detail && *detail ? detail : curl_easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return "The request timed out (" + d + ")";
    case CURLE_TOO_MANY_REDIRECTS: return "Too many redirects (more than " + std::to_string(r.max_redirections) + ")";
    case CURLE_UNSUPPORTED_PROTOCOL: return "Only http and https addresses can be fetched (" + d + ")";
    default: return "The request to " + r.url + " failed: " + d;
  }
}

void run_transfer(std::shared_ptr<Transfer> t, std::shared_ptr<CookieStore> cookies) {
  CURL* h = curl_easy_init();
  t->handle = h;
  char errbuf[CURL_ERROR_SIZE] = {0};
  const FetchRequest& r = t->request;
  curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (r.max_redirections > 0) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, r.max_redirections);
  }
  set_time_limits(h, r);

  if (r.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (r.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (r.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    if (r.body || r.method == "POST") {
      const std::string& body = r.body ? *r.body : std::string();
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.data());
    }
  }

  bool has_agent = false, has_encoding = false, has_type = false;
  struct curl_slist* list = nullptr;
  for (const auto& [name, value] : r.headers) {
    std::string n = lower_ascii(name);
    has_agent |= n == "user-agent";
    has_encoding |= n == "accept-encoding";
    has_type |= n == "content-type";
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  list = curl_slist_append(list, "Expect:");
  if (!has_type) list = curl_slist_append(list, "Content-Type:");  // not libcurl's form default
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  if (!has_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, t->user_agent.c_str());
  if (!has_encoding) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");

  if (r.cookies) cookies->attach(h);
  shell::apply_test_address_map(h);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, t.get());

  CURLcode code = curl_easy_perform(h);
  if (r.cookies) cookies->save(h);

  std::vector<Answer> answers;
  {
    std::lock_guard lock(t->mutex);
    if (code == CURLE_OK && !t->response) publish_headers(*t);
    t->finished = true;
    if (t->cancelled && t->error.empty()) t->error = "The request was cancelled";
    else if (code != CURLE_OK && t->error.empty()) t->error = failure_text(code, errbuf, r);
    t->handle = nullptr;
    t->last_touch = std::chrono::steady_clock::now();
    collect_answers(*t, answers);
  }
  curl_slist_free_all(list);
  curl_easy_cleanup(h);
  deliver(answers);
}

// The open requests by id. Shared by the commands; lives as long as the plug-in.
struct FetchTable {
  std::mutex mutex;
  std::map<uint32_t, std::shared_ptr<Transfer>> transfers;
  uint32_t next = 1;
  std::shared_ptr<CookieStore> cookies;

  // With the table locked, before a new transfer: at the cap, the transfer the page touched
  // longest ago and is not waiting on is taken out to be cancelled (returned); false when
  // every open one is awaited.
  bool make_room(std::shared_ptr<Transfer>& evicted) {
    std::size_t open = 0;
    auto oldest = transfers.end();
    for (auto it = transfers.begin(); it != transfers.end(); ++it) {
      Transfer& t = *it->second;
      std::lock_guard lock(t.mutex);
      if (t.finished && t.buffer.empty()) continue;
      ++open;
      if (t.pending_send || t.pending_read) continue;
      if (oldest == transfers.end() || t.last_touch < oldest->second->last_touch) oldest = it;
    }
    if (open < kFetchLimits.max_open) return true;
    if (oldest == transfers.end()) return false;
    evicted = oldest->second;
    transfers.erase(oldest);
    return true;
  }

  // Drops transfers that ended long ago without the page reading them to the end.
  void purge() {
    auto now = std::chrono::steady_clock::now();
    for (auto it = transfers.begin(); it != transfers.end();) {
      std::unique_lock lock(it->second->mutex, std::try_to_lock);
      bool stale = lock.owns_lock() && it->second->finished && !it->second->pending_read &&
                   (it->second->end_told || now - it->second->last_touch > kAbandoned);
      lock = {};
      it = stale ? transfers.erase(it) : std::next(it);
    }
  }
};

std::optional<uint32_t> rid_of(const Json& args) {
  auto n = number_arg(args, "rid");
  if (!n || *n < 0 || *n > 4294967295.0) return std::nullopt;
  return static_cast<uint32_t>(*n);
}

}  // namespace

Plugin http_plugin() {
  static std::once_flag curl_ready;
  auto table = std::make_shared<FetchTable>();
  Plugin p{"http", {}};

  p.commands["fetch"] = [table](GtkShell& shell, PluginCall call, Respond respond) {
    auto t = std::make_shared<Transfer>();
    std::string error = parse_fetch_request(call.args, t->request);
    if (!error.empty()) return respond(Reply::error(error));
    // The address as libcurl normalised it: the scheme and host in lower case.
    if (!in_http_scope(t->request.url, shell.config().http_scope))
      return respond(Reply::error("Fetching " + t->request.url + " is not allowed"));
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    t->user_agent = shell.config().product_name + "/" + shell.config().version;
    uint32_t rid;
    std::shared_ptr<CookieStore> cookies;
    std::shared_ptr<Transfer> evicted;
    {
      std::lock_guard lock(table->mutex);
      if (!table->cookies) table->cookies = std::make_shared<CookieStore>(shell.app_data_dir() / ".cookies");
      table->purge();
      if (!table->make_room(evicted))
        return respond(Reply::error("Too many requests are open at once (" + std::to_string(kFetchLimits.max_open) +
                                    "); wait for some to end"));
      rid = table->next++;
      table->transfers[rid] = t;
      cookies = table->cookies;
    }
    if (evicted) {
      std::lock_guard lock(evicted->mutex);
      evicted->cancelled = true;
      evicted->buffer.clear();
      evicted->cv.notify_all();
    }
    std::thread(run_transfer, t, cookies).detach();
    respond(Reply::json(Json{{"rid", rid}}));
  };

  auto find = [table](const PluginCall& call, Respond& respond) -> std::shared_ptr<Transfer> {
    auto rid = rid_of(call.args);
    if (!rid) {
      respond(Reply::error("The request id (rid) is missing"));
      return nullptr;
    }
    std::lock_guard lock(table->mutex);
    auto it = table->transfers.find(*rid);
    if (it == table->transfers.end()) {
      respond(Reply::error("No open request with id " + std::to_string(*rid)));
      return nullptr;
    }
    return it->second;
  };
  auto forget = [table](const PluginCall& call) {
    if (auto rid = rid_of(call.args)) {
      std::lock_guard lock(table->mutex);
      table->transfers.erase(*rid);
    }
  };

  p.commands["fetch_send"] = [find](GtkShell&, PluginCall call, Respond respond) {
    auto t = find(call, respond);
    if (!t) return;
    std::vector<Answer> answers;
    {
      std::lock_guard lock(t->mutex);
      if (t->pending_send) return respond(Reply::error("The response of this request is already awaited"));
      t->pending_send = std::move(respond);
      collect_answers(*t, answers);
    }
    deliver(answers);
  };

  p.commands["fetch_read_body"] = [find, forget](GtkShell&, PluginCall call, Respond respond) {
    auto t = find(call, respond);
    if (!t) return;
    std::vector<Answer> answers;
    bool ended = false;
    {
      std::lock_guard lock(t->mutex);
      if (t->pending_read) return respond(Reply::error("The body of this request is already being read"));
      t->last_touch = std::chrono::steady_clock::now();
      t->pending_read = std::move(respond);
      collect_answers(*t, answers);
      ended = t->end_told;
    }
    if (ended) forget(call);  // the end (or the failure) was told: the id is done
    deliver(answers);
  };

  auto cancel = [find, forget](GtkShell&, PluginCall call, Respond respond) {
    auto t = find(call, respond);
    if (!t) return;
    std::vector<Answer> answers;
    {
      std::lock_guard lock(t->mutex);
      if (!t->finished) t->cancelled = true;
      t->cv.notify_all();
      const std::string why = "The request was cancelled";
      if (t->pending_send) answers.emplace_back(std::move(t->pending_send), Reply::error(why));
      if (t->pending_read) answers.emplace_back(std::move(t->pending_read), Reply::error(why));
      t->pending_send = nullptr;
      t->pending_read = nullptr;
      t->buffer.clear();
    }
    forget(call);
    deliver(answers);
    respond(Reply::null());
  };
  p.commands["fetch_cancel"] = cancel;
  p.commands["fetch_cancel_body"] = cancel;
  return p;
}

}  // namespace shell::plugins
