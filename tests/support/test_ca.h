/*
 * Creates a P-256 certificate authority per object and issues server certificates signed by it,
 * writing each certificate and key as PEM files into one folder. make_certificate serves both
 * roles. Without an issuer it self-signs and adds CA extensions; with one it adds server
 * extensions and signs with the issuer's key. The CA's key and certificate stay private in the
 * object because issue() needs both; callers see only the file paths.
 */
#pragma once
// A certificate authority made at test time: an EC CA and server certificates it signs, written
// as PEM files, so loopback HTTPS servers can be trusted through VELMORA_QA_CA_FILE.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace velmora::testing {

struct TestCertificate {
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
};

class TestCa {
 public:
  // Writes ca.pem into folder and a server certificate for 127.0.0.1, ::1 and localhost.
  explicit TestCa(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder);
    key_ = new_key();
    // Passing null for the issuer and its key gives the self-signed CA; alt_names is not used on
    // that path.
    cert_ = make_certificate(key_.get(), nullptr, nullptr, "Velmora Test CA", "");
    ca_file = folder / "ca.pem";
    write_cert(ca_file, cert_.get());
    // alt_names uses OpenSSL's comma-separated "type:value" configuration syntax.
    server = issue("server", "IP:127.0.0.1,IP:::1,DNS:localhost");
  }

  // Another certificate signed by this CA, for the given subjectAltName list.
  TestCertificate issue(const std::string& name, const std::string& alt_names) const {
    auto key = new_key();
    auto cert = make_certificate(key.get(), key_.get(), cert_.get(), name, alt_names);
    // Issuing the same name twice overwrites the earlier name.pem and name-key.pem.
    TestCertificate made{folder_ / (name + ".pem"), folder_ / (name + "-key.pem")};
    write_cert(made.cert_file, cert.get());
    FILE* out = std::fopen(made.key_file.c_str(), "wb");
    // The key is written with no cipher, so servers can load it without a passphrase.
    PEM_write_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    return made;
  }

  std::filesystem::path ca_file;
  TestCertificate server;

 private:
  struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
  };
  using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
  using Cert = std::unique_ptr<X509, CertFree>;

  static Key new_key() {
    Key key(EVP_EC_gen("P-256"));
    if (!key) throw std::runtime_error("EC key");
    return key;
  }

  static void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // In the self-signed case the certificate is its own issuer. The authority key identifier
    // ("keyid") is read from the issuer's subject key identifier, which the CA gets from "hash".
    X509V3_set_ctx(&context, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension) throw std::runtime_error("extension " + value);
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  }

  // Self-signed when issuer_key is null.
  static Cert make_certificate(EVP_PKEY* key, EVP_PKEY* issuer_key, X509* issuer, const std::string& common_name,
                               const std::string& alt_names) {
    // This counter is shared by every TestCa in the process, so each certificate gets a distinct
    // serial, starting at 1.
    static long serial = 1;
    Cert cert(X509_new());
    // The value 2 means X.509 version 3, which the extensions below require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Validity starts an hour in the past so that small clock differences cannot make a new
    // certificate not yet valid; it lasts 30 days.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 30);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    // A leaf's issuer name must equal the CA's subject name for verification to link the two.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    if (!issuer) {
      add_extension(cert.get(), nullptr, NID_basic_constraints, "critical,CA:TRUE");
      add_extension(cert.get(), nullptr, NID_key_usage, "critical,keyCertSign,cRLSign");
      add_extension(cert.get(), nullptr, NID_subject_key_identifier, "hash");
    } else {
      add_extension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
      add_extension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature");
      add_extension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
      add_extension(cert.get(), issuer, NID_subject_alt_name, alt_names);
      add_extension(cert.get(), issuer, NID_authority_key_identifier, "keyid");
    }
    // The leaf is signed with the issuer's key, the CA with its own.
    X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256());
    return cert;
  }

  static void write_cert(const std::filesystem::path& file, X509* cert) {
    FILE* out = std::fopen(file.c_str(), "wb");
    PEM_write_X509(out, cert);
    std::fclose(out);
  }

  std::filesystem::path folder_;
  Key key_;
  Cert cert_;
};

}  // namespace velmora::testing
