#pragma once
// A test-only address map for outgoing HTTPS: LETTRICK_TEST_CONNECT_TO lists "host:port:to-host:to-port"
// entries (comma-separated) whose connections go to a loopback stand-in instead, and
// LETTRICK_TEST_CA_FILE names the certificate file trusted in place of the system's roots. The
// addresses in requests stay as they are, so name checks and certificate checks still apply.
// Builds made with LETTRICK_TEST_HOOKS off ignore both variables.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <curl/curl.h>

namespace shell {

struct AddressMap {
  std::vector<std::string> connect_to;
  std::string ca_file;
};

// Parses the two variables' values ("" when unset); malformed entries are dropped.
inline AddressMap parse_address_map(const std::string& connect_to, const std::string& ca_file) {
  AddressMap map;
  size_t start = 0;
  for (;;) {
    size_t comma = connect_to.find(',', start);
    std::string entry = connect_to.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    entry.erase(std::remove_if(entry.begin(), entry.end(), [](unsigned char c) { return c <= ' '; }), entry.end());
    if (std::count(entry.begin(), entry.end(), ':') == 3 && entry.front() != ':') map.connect_to.push_back(entry);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  map.ca_file = ca_file;
  return map;
}

// The map of this process, read from the environment once.
inline const AddressMap& test_address_map() {
  static const AddressMap map = [] {
#ifdef LETTRICK_TEST_HOOKS
    const char* to = std::getenv("LETTRICK_TEST_CONNECT_TO");
    const char* ca = std::getenv("LETTRICK_TEST_CA_FILE");
    return parse_address_map(to ? to : "", ca ? ca : "");
#else
    return AddressMap{};
#endif
  }();
  return map;
}

// Applies the process's map to a transfer (nothing when the map is empty).
inline void apply_test_address_map(CURL* handle) {
  // Built once and kept for the life of the process: libcurl reads the list during transfers.
  static curl_slist* const list = [] {
    curl_slist* l = nullptr;
    for (const auto& e : test_address_map().connect_to) l = curl_slist_append(l, e.c_str());
    return l;
  }();
  if (list) curl_easy_setopt(handle, CURLOPT_CONNECT_TO, list);
  if (!test_address_map().ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, test_address_map().ca_file.c_str());
}

}  // namespace shell
