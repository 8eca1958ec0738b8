/*
 * Runs a TLS server on a background thread that takes one connection at a time and reads one
 * request from it. The constructor builds the certificate, binds a free port and starts the
 * thread; the destructor stops it. A client reaches the server through url() and must be given
 * cert_pem as its trust root. Received requests go into a list shared by the thread and the test
 * under a mutex.
 */
#pragma once
// A loopback HTTPS server for tests: a fresh self-signed certificate for 127.0.0.1 and localhost,
// one canned answer per request, every request recorded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fake {

class TlsStandIn {
 public:
  // The raw HTTP response to a request (request line, headers and body as received).
  std::function<std::string(const std::string& request)> respond;

  TlsStandIn() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // Version numbers count from zero, so 2 means X.509 v3, which the extensions below require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    // Clients connect by IP address, which is matched against the IP entry here and not against
    // the CN.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // The signature covers all the fields, so signing comes after the last change to the
    // certificate.
    X509_sign(cert, key, EVP_sha256());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data;
    // The bytes belong to the BIO and must be copied out before it is freed.
    long len = BIO_get_mem_data(bio, &data);
    cert_pem.assign(data, static_cast<std::size_t>(len));
    BIO_free(bio);

    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    X509_free(cert);
    EVP_PKEY_free(key);

    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    // The port is still zero at bind, so the system picks a free one and getsockname reads it
    // back.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &alen) != 0)
      throw std::runtime_error("stand-in cannot listen");
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~TlsStandIn() {
    stop_ = true;
    // The thread uses both the socket and the context, so it must end before they are released.
    thread_.join();
    ::close(fd_);
    SSL_CTX_free(ctx_);
  }

  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }

  std::vector<std::string> requests() {
    std::lock_guard g(mutex_);
    return requests_;
  }

  std::string cert_pem;
  int port = 0;

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms timeout lets the loop see stop_ even when no client connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) continue;
      timeval tv{5, 0};
      ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, conn);
      // A failed handshake leaves no entry in requests_, so a test can tell that nothing was sent.
      if (SSL_accept(ssl) == 1) {
        std::string req = read_request(ssl);
        {
          // Recording comes before the answer, so a client holding its reply will find its request
          // in requests().
          std::lock_guard g(mutex_);
          requests_.push_back(req);
        }
        std::string answer = respond ? respond(req) : "HTTP/1.1 500 No handler\r\nContent-Length: 0\r\n\r\n";
        SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(conn);
    }
  }

  // Reads until the head and Content-Length bytes of body are in. With the blank line at offset
  // 100 and a length of 5, it returns at 109 bytes. A closed or timed-out connection returns what
  // came so far.
  static std::string read_request(SSL* ssl) {
    std::string req;
    char buf[4096];
    for (;;) {
      auto head_end = req.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::size_t length = 0;
        auto at = req.find("Content-Length: ");
        if (at != std::string::npos && at < head_end) length = std::stoul(req.substr(at + 16));
        if (req.size() >= head_end + 4 + length) return req;
      }
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return req;
      req.append(buf, static_cast<std::size_t>(n));
    }
  }

  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

// A whole HTTP response.
inline std::string http_response(int status, const std::string& body, const std::string& content_type = "application/json",
                                 const std::string& extra_headers = "") {
  // Every line in extra_headers must bring its own CRLF, since only the blank line is added after
  // it.
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + content_type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

}  // namespace fake
