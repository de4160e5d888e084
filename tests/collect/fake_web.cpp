/*
 * Answers requests for any host from a table of handlers keyed by host and path. The constructor
 * creates a certificate authority and a server certificate, binds a plain and a TLS server to free
 * loopback ports, runs each on its own thread and, once both are up, points the client at them
 * with route_all_to. Requests then reach serve on server threads, where they are recorded and
 * matched under the mutex that on, last and hits also take. The destructor clears the route first,
 * then stops the servers and joins their threads.
 */
#include "fake_web.hpp"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "collect/http.hpp"

namespace ql::testing {
namespace {

// The caller owns the key and frees it with EVP_PKEY_free.
EVP_PKEY* new_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("key");
  return key;
}

// The value is written in OpenSSL's configuration syntax, such as "critical,CA:TRUE". X509_add_ext
// stores a copy, so the extension made here is freed afterwards.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// With a null issuer the certificate is self-signed: its own name becomes the issuer and its own
// key signs it. The caller owns the result.
X509* new_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, bool ca,
               long serial) {
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago until 24 hours ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24);
  X509_set_pubkey(cert, key);
  // This points into the certificate, so adding CN changes it directly. It must happen before the
  // issuer is set, since a self-signed certificate copies this name.
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer != nullptr ? issuer : cert;
  if (ca) {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(cert, signer, NID_basic_constraints, "CA:FALSE");
    // A wildcard covers one label and not the bare domain, hence both reddit.com and *.reddit.com.
    // A new test host reached over https must be covered by this list.
    add_ext(cert, signer, NID_subject_alt_name,
            "DNS:reddit.com,DNS:*.reddit.com,DNS:redd.it,DNS:*.redd.it,DNS:api.fxtwitter.com,"
            "DNS:pbs.twimg.com,DNS:video.twimg.com,DNS:i.imgur.com,DNS:giphy.com,DNS:*.giphy.com,"
            "DNS:example.com,DNS:*.example.com,DNS:x.com,DNS:twitter.com,IP:127.0.0.1");
  }
  // Signing comes last because the signature covers the fields and extensions set above.
  X509_sign(cert, issuer_key != nullptr ? issuer_key : key, EVP_sha256());
  return cert;
}

}  // namespace

struct FakeWeb::Tls {
  EVP_PKEY* ca_key = nullptr;
  X509* ca = nullptr;
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::string ca_file;

  Tls() {
    ca_key = new_key();
    ca = new_cert(ca_key, "Quiplocker test CA", nullptr, nullptr, true, 1);
    key = new_key();
    cert = new_cert(key, "fake web", ca, ca_key, false, 2);
    ca_file = (std::filesystem::temp_directory_path() /
               ("ql-test-ca-" + std::to_string(getpid()) + ".pem"))
                  .string();
    FILE* f = std::fopen(ca_file.c_str(), "w");
    if (f == nullptr) throw std::runtime_error("ca file");
    PEM_write_X509(f, ca);
    std::fclose(f);
  }
  // tls_ is declared before secure_, so the TLS server is destroyed before its certificate and key
  // are released here.
  ~Tls() {
    std::filesystem::remove(ca_file);
    X509_free(cert);
    EVP_PKEY_free(key);
    X509_free(ca);
    EVP_PKEY_free(ca_key);
  }
};

FakeWeb::FakeWeb() : tls_(std::make_unique<Tls>()) {
  secure_ = std::make_unique<httplib::SSLServer>(tls_->cert, tls_->key);
  for (httplib::Server* s : {&plain_, static_cast<httplib::Server*>(secure_.get())}) {
    auto h = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    s->Get(".*", h);
    s->Post(".*", h);
  }
  // Binding happens before the threads start, so the ports are known here and a failure can still
  // be thrown.
  const int plain_port = plain_.bind_to_any_port("127.0.0.1");
  const int secure_port = secure_->bind_to_any_port("127.0.0.1");
  if (plain_port <= 0 || secure_port <= 0) throw std::runtime_error("bind");
  plain_thread_ = std::thread([this] { plain_.listen_after_bind(); });
  secure_thread_ = std::thread([this] { secure_->listen_after_bind(); });
  // stop() is a no-op on a server that is not listening yet.
  while (!plain_.is_running() || !secure_->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  collect::testing::route_all_to(static_cast<uint16_t>(plain_port),
                                 static_cast<uint16_t>(secure_port), tls_->ca_file);
}

FakeWeb::~FakeWeb() {
  collect::testing::clear_route();
  plain_.stop();
  secure_->stop();
  plain_thread_.join();
  secure_thread_.join();
}

// Registering the same host and path again replaces the handler but keeps the hit count and last
// request.
void FakeWeb::on(const std::string& host, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[host + path] = std::move(handler);
}

// The pointer survives later insertions, as map nodes do not move, but another request for the
// same key overwrites what it points to.
const httplib::Request* FakeWeb::last(const std::string& host, const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = last_.find(host + path);
  return it == last_.end() ? nullptr : &it->second;
}

int FakeWeb::hits(const std::string& host, const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = hits_.find(host + path);
  return it == hits_.end() ? 0 : it->second;
}

void FakeWeb::serve(const httplib::Request& req, httplib::Response& res) {
  std::string host = req.get_header_value("Host");
  // Drops a port, so "v.redd.it:8080" is looked up as "v.redd.it".
  if (const auto colon = host.find(':'); colon != std::string::npos) host.resize(colon);
  const std::string key = host + req.path;
  Handler handler;
  {
    // Requests are recorded before the lookup, so hits counts unregistered pages too. The handler
    // is copied and runs after the lock is released, so a long reply does not block on, last or
    // hits.
    std::lock_guard lock(mutex_);
    last_[key] = req;
    ++hits_[key];
    const auto it = handlers_.find(key);
    if (it != handlers_.end()) handler = it->second;
  }
  if (!handler) {
    res.status = 404;
    res.set_content("no such page: " + key, "text/plain");
    return;
  }
  handler(req, res);
}

}  // namespace ql::testing
