/*
 * Builds the network peers that tests talk to on loopback: certificate files written with OpenSSL,
 * an httplib server on a background thread, and a raw TCP listener that never replies. The
 * certificate code generates keys, signs a server certificate with a CA made on the spot, and
 * leaves PEM files whose paths the HTTPS server takes at construction. Both servers bind port 0 so
 * the kernel picks a free port, and their URLs are built from the port that came back. Each server
 * owns one thread that must be joined before its sockets or state go away.
 */
#include "support/local_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

namespace testsupport {

// ---------------------------------------------------------------- certificates

namespace {

// The deleters let the OpenSSL objects held by KeyPtr and CertPtr be released when Fail throws
// partway through building a certificate.
struct KeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct CertFree { void operator()(X509* c) const { X509_free(c); } };
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("test certificates: " + what); }

KeyPtr NewKey() {
    // P-256 keys take microseconds, where RSA keys would slow every HTTPS test down.
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) Fail("key generation");
    return key;
}

// The context names the issuer and the subject because the key identifier extensions are computed
// from those certificates. The subject's public key must therefore be set before this is called.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) Fail("extension " + value);
    // X509_add_ext stores a copy, so the extension made here still has to be freed. Position -1
    // appends it.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate; the caller adds extensions and then calls Sign. The two times
// are offsets in seconds from now, so a negative one lies in the past. A null issuer makes the
// certificate name itself as issuer, as a root does.
CertPtr NewCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, long notBeforeSeconds, long notAfterSeconds) {
    CertPtr cert(X509_new());
    if (!cert) Fail("X509_new");
    // Version numbers are zero-based in X.509: 2 means v3, the version that permits extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;  // positive
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBeforeSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfterSeconds);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("kvbshell tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

// Must come last, since the signature covers the names, dates and extensions already in the
// certificate. X509_sign returns the signature size, with 0 meaning failure.
void Sign(X509* cert, EVP_PKEY* key) {
    if (X509_sign(cert, key, EVP_sha256()) == 0) Fail("signing");
}

void WritePem(const std::string& path, X509* cert) {
    BIO* bio = BIO_new_file(path.c_str(), "w");
    if (!bio) Fail("open " + path);
    bool ok = PEM_write_bio_X509(bio, cert) == 1;
    BIO_free(bio);
    if (!ok) Fail("write " + path);
}

void WritePem(const std::string& path, EVP_PKEY* key) {
    BIO* bio = BIO_new_file(path.c_str(), "w");
    if (!bio) Fail("open " + path);
    // No cipher and no passphrase callback are given, so the key is written unencrypted and a
    // server can load it without a prompt.
    bool ok = PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    BIO_free(bio);
    if (!ok) Fail("write " + path);
}

}  // namespace

TestCertificates::TestCertificates(const CertificateOptions& options) {
    constexpr long kDay = 24 * 60 * 60;
    KeyPtr caKey = NewKey();
    CertPtr ca = NewCertificate(caKey.get(), options.caName, nullptr, -kDay, 3650 * kDay);
    AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // With "keyid:always" the identifier is copied from the issuer's subject key identifier. The
    // CA is its own issuer, so that extension has to be added first.
    AddExtension(ca.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    Sign(ca.get(), caKey.get());

    // Offsets from now: an expired certificate runs from -172800 to -86400 seconds, a normal one
    // with 30 valid days from -3600 to 2592000. Starting an hour back keeps a small clock
    // difference from making it not yet valid.
    long notBefore = options.expired ? -2 * kDay : -60 * 60;
    long notAfter = options.expired ? -kDay : options.validDays * kDay;
    KeyPtr key = NewKey();
    CertPtr cert = NewCertificate(key.get(), options.commonName, ca.get(), notBefore, notAfter);
    AddExtension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), ca.get(), NID_subject_key_identifier, "hash");
    AddExtension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    std::string san;
    for (const auto& dns : options.dnsNames) san += (san.empty() ? "DNS:" : ",DNS:") + dns;
    for (const auto& ip : options.ipAddresses) san += (san.empty() ? "IP:" : ",IP:") + ip;
    if (!san.empty()) AddExtension(cert.get(), ca.get(), NID_subject_alt_name, san);
    Sign(cert.get(), caKey.get());

    caCert_ = (dir_.path() / "ca.pem").string();
    serverCert_ = (dir_.path() / "server.pem").string();
    serverKey_ = (dir_.path() / "server.key").string();
    WritePem(caCert_, ca.get());
    WritePem(serverCert_, cert.get());
    WritePem(serverKey_, key.get());
}

// ---------------------------------------------------------------- HTTP(S) server

namespace {
// A client hanging up mid-response must not kill the test process: the server writes with plain
// send() and OpenSSL's socket writes, which raise SIGPIPE.
void IgnoreSigpipe() {
    // The static initializer runs once even with several servers, and the setting applies to the
    // whole process.
    static const bool once = [] { std::signal(SIGPIPE, SIG_IGN); return true; }();
    (void)once;
}
}  // namespace

LocalHttpServer::LocalHttpServer() : server_(std::make_unique<httplib::Server>()) { IgnoreSigpipe(); }

LocalHttpServer::LocalHttpServer(const TestCertificates& certs)
    : server_(std::make_unique<httplib::SSLServer>(certs.serverCertPath().c_str(), certs.serverKeyPath().c_str())),
      https_(true) {
    IgnoreSigpipe();
    if (!server_->is_valid()) throw std::runtime_error("LocalHttpServer: TLS setup failed");
}

LocalHttpServer::~LocalHttpServer() { Stop(); }

// Does nothing while a server thread exists. The socket is bound before the thread starts, so
// port_ is known to the caller by the time this returns.
void LocalHttpServer::Start() {
    if (thread_.joinable()) return;
    size_t threads = threads_;
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    listenFd_ = std::make_shared<std::atomic<int>>(-1);
    // The callback runs when httplib creates the socket, before bind, and is used to get hold of
    // the descriptor for the second listen call below. It shares ownership of the atomic, so it
    // does not depend on this object's lifetime.
    server_->set_socket_options([fd = listenFd_](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        fd->store(sock);
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("LocalHttpServer: cannot bind 127.0.0.1");
    // Listening again on a listening socket only changes its backlog.
    if (listenFd_->load() >= 0) ::listen(listenFd_->load(), 1024);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing before the accept loop runs, so wait for it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("LocalHttpServer: did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LocalHttpServer::Stop() {
    if (!thread_.joinable()) return;
    // stop() makes listen_after_bind return, which lets the join finish. Afterwards thread_ is no
    // longer joinable, so a second Stop, such as the destructor's, returns at once.
    server_->stop();
    thread_.join();
}

std::string LocalHttpServer::url(std::string_view path, std::string_view host) const {
    return std::string(https_ ? "https://" : "http://") + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

// ---------------------------------------------------------------- silent server

namespace {

// Returns a listening descriptor that the caller must close, and stores the port the kernel chose,
// read back with getsockname.
int ListenLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

// Both descriptors must exist before the thread starts, because Run polls them straight away.
// Clients connecting before the first accept wait in the backlog.
SilentServer::SilentServer() {
    listenFd_ = ListenLoopback(port_);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
}

// Writing to the eventfd wakes the poll, which has no timeout. The join comes before the closes
// because Run uses the descriptors and changes clients_ without a lock.
SilentServer::~SilentServer() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    for (int fd : clients_) ::close(fd);
    ::close(listenFd_);
    ::close(wakeFd_);
}

void SilentServer::Run() {
    std::vector<char> sink(4096);
    for (;;) {
        // Rebuilt each round because clients_ changes: index 0 is the wake descriptor, 1 the
        // listener, and clients start at 2. A client accepted in this round is first polled in the
        // next.
        std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) {
            int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                clients_.push_back(client);
                accepted_++;
            }
        }
        // Swallow what clients send so they never block on a full socket; answer nothing. A client
        // that hung up is let go.
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // Reads at most 4096 bytes per round; poll reports the socket again while data
            // remains, so 10000 queued bytes take three rounds or more.
            ssize_t n = ::recv(fds[i].fd, sink.data(), sink.size(), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                ::close(fds[i].fd);
                // Forgetting the descriptor along with closing it keeps the destructor from
                // closing that number again. The loop walks fds, so shrinking clients_ does not
                // disturb it. The accepted count stays as it was.
                std::erase(clients_, fds[i].fd);
            }
        }
    }
}

std::string SilentServer::url(std::string_view path, std::string_view scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Binding first yields a port that was free at that moment. Nothing reserves it after the close,
// so use it promptly.
int ClosedLoopbackPort() {
    int port = 0;
    int fd = ListenLoopback(port);
    ::close(fd);
    return port;
}

}  // namespace testsupport
