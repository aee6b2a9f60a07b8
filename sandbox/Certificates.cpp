/*
 * Creates a private CA and a server certificate signed by it, and stores them as PEM files for
 * later runs. Existing files are reused while the server certificate has more than a week left;
 * otherwise the whole set is made anew. Each certificate is filled in first and signed last,
 * because the signature covers the fields. GnuTLS failures travel as exceptions inside and come
 * out as false with an error text.
 */
#include "Certificates.h"

#include <arpa/inet.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <ctime>
#include <stdexcept>

namespace korvel::sandbox {

namespace {

constexpr time_t day = 24 * 3600;

// GnuTLS reports failure as a negative code; zero and positive results pass.
void check(int rc, const char* what) {
    if (rc < 0) throw std::runtime_error(std::string(what) + ": " + gnutls_strerror(rc));
}

// Owns a freshly generated P-256 key. The destructor frees the handle, so pass it by reference: a
// copy would free it twice.
struct Key {
    gnutls_x509_privkey_t k = nullptr;
    Key() {
        check(gnutls_x509_privkey_init(&k), "key init");
        check(gnutls_x509_privkey_generate2(k, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0,
                                            nullptr, 0),
              "key generation");
    }
    ~Key() { gnutls_x509_privkey_deinit(k); }
    std::string pem() const {
        gnutls_datum_t out{};
        // PKCS_PLAIN writes the key without a password, so the file's mode is what restricts
        // access to it.
        check(gnutls_x509_privkey_export2_pkcs8(k, GNUTLS_X509_FMT_PEM, nullptr, GNUTLS_PKCS_PLAIN, &out),
              "key export");
        std::string s(reinterpret_cast<char*>(out.data), out.size);
        // GnuTLS allocated the buffer, so its own free function must release it once the text is
        // copied.
        gnutls_free(out.data);
        return s;
    }
};

// Owns a certificate handle in the same way as Key, at first without content: it is either filled
// and signed, or imported from PEM.
struct Cert {
    gnutls_x509_crt_t c = nullptr;
    Cert() { check(gnutls_x509_crt_init(&c), "certificate init"); }
    ~Cert() { gnutls_x509_crt_deinit(c); }
    std::string pem() const {
        gnutls_datum_t out{};
        check(gnutls_x509_crt_export2(c, GNUTLS_X509_FMT_PEM, &out), "certificate export");
        std::string s(reinterpret_cast<char*>(out.data), out.size);
        gnutls_free(out.data);
        return s;
    }
};

// Sets what the CA and the server certificate have in common. Call it before signing, and before
// another certificate refers to this one's key id.
void fillCommon(Cert& cert, const Key& key, const char* dn, time_t now, time_t lifetime) {
    unsigned char serial[16];
    check(gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial), "serial");
    serial[0] &= 0x7f;  // a positive number
    const char* err = nullptr;
    check(gnutls_x509_crt_set_version(cert.c, 3), "version");
    check(gnutls_x509_crt_set_serial(cert.c, serial, sizeof serial), "serial");
    // Valid from an hour ago, so a clock that runs slightly behind still accepts the new
    // certificate.
    check(gnutls_x509_crt_set_activation_time(cert.c, now - 3600), "activation");
    check(gnutls_x509_crt_set_expiration_time(cert.c, now + lifetime), "expiration");
    check(gnutls_x509_crt_set_dn(cert.c, dn, &err), "subject");
    check(gnutls_x509_crt_set_key(cert.c, key.k), "public key");
    // The id is computed from the public key, so this must follow set_key. keyIdSize goes in as
    // the buffer's size and comes back as the length used.
    unsigned char keyId[64];
    size_t keyIdSize = sizeof keyId;
    check(gnutls_x509_crt_get_key_id(cert.c, GNUTLS_KEYID_USE_SHA1, keyId, &keyIdSize), "key id");
    check(gnutls_x509_crt_set_subject_key_id(cert.c, keyId, keyIdSize), "subject key id");
}

void writeFile(const std::string& path, const std::string& data, int mode) {
    GError* e = nullptr;
    // The consistent mode replaces the file as a whole, so a reader finds the old or the new
    // content, not half of it.
    if (!g_file_set_contents_full(path.c_str(), data.data(), static_cast<gssize>(data.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, mode, &e)) {
        std::string why = e->message;
        g_error_free(e);
        throw std::runtime_error(why);
    }
}

// True when the server certificate exists and stays valid for another week.
bool stillUsable(const CertificateFiles& f) {
    // One missing file is enough to renew the whole set, since the three belong together.
    for (const auto& p : {f.caFile, f.certFile, f.keyFile})
        if (!g_file_test(p.c_str(), G_FILE_TEST_EXISTS)) return false;
    gchar* text = nullptr;
    gsize len = 0;
    if (!g_file_get_contents(f.certFile.c_str(), &text, &len, nullptr)) return false;
    gnutls_datum_t d{reinterpret_cast<unsigned char*>(text), static_cast<unsigned>(len)};
    Cert cert;
    // Text that cannot be imported counts as unusable and leads to renewal. Only the server
    // certificate's date is read: it is issued for 397 days and the CA made with it for 825, so it
    // runs out first.
    bool ok = gnutls_x509_crt_import(cert.c, &d, GNUTLS_X509_FMT_PEM) >= 0 &&
              gnutls_x509_crt_get_expiration_time(cert.c) > std::time(nullptr) + 7 * day;
    g_free(text);
    return ok;
}

}  // namespace

bool ensureCertificates(const std::string& stateDir, CertificateFiles& files, std::string& error) {
    // The paths are set before anything can fail, so the caller has them even when false is
    // returned.
    files.caFile = stateDir + "/ca.pem";
    files.certFile = stateDir + "/server.pem";
    files.keyFile = stateDir + "/server-key.pem";
    if (stillUsable(files)) return true;
    // A directory made here is open to its owner only; one that already exists keeps its mode.
    if (g_mkdir_with_parents(stateDir.c_str(), 0700) != 0) {
        error = "cannot create " + stateDir;
        return false;
    }
    try {
        time_t now = std::time(nullptr);
        Key caKey;
        Cert ca;
        fillCommon(ca, caKey, "CN=korvel-sandbox throw-away CA,O=korvel sandbox", now, 825 * day);
        // 1 marks a CA, and path length 0 means it may sign server certificates but no further CA
        // below it.
        check(gnutls_x509_crt_set_basic_constraints(ca.c, 1, 0), "basic constraints");
        check(gnutls_x509_crt_set_key_usage(ca.c, GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN), "key usage");
        // The CA is its own issuer, so it appears as both subject and signer.
        check(gnutls_x509_crt_sign2(ca.c, ca.c, caKey.k, GNUTLS_DIG_SHA256, 0), "CA signature");

        Key serverKey;
        Cert server;
        fillCommon(server, serverKey, "CN=127.0.0.1,O=korvel sandbox", now, 397 * day);
        // Not a CA, and -1 leaves the path length out.
        check(gnutls_x509_crt_set_basic_constraints(server.c, 0, -1), "basic constraints");
        check(gnutls_x509_crt_set_key_usage(server.c, GNUTLS_KEY_DIGITAL_SIGNATURE), "key usage");
        check(gnutls_x509_crt_set_key_purpose_oid(server.c, GNUTLS_KP_TLS_WWW_SERVER, 0), "key purpose");
        // IP names go into the certificate as raw address bytes, 4 for IPv4 and 16 for IPv6, not
        // as text. Clients compare the address they connect to with these entries.
        unsigned char v4[4], v6[16];
        inet_pton(AF_INET, "127.0.0.1", v4);
        inet_pton(AF_INET6, "::1", v6);
        check(gnutls_x509_crt_set_subject_alt_name(server.c, GNUTLS_SAN_IPADDRESS, v4, sizeof v4, GNUTLS_FSAN_APPEND),
              "alt name");
        check(gnutls_x509_crt_set_subject_alt_name(server.c, GNUTLS_SAN_IPADDRESS, v6, sizeof v6, GNUTLS_FSAN_APPEND),
              "alt name");
        // 9 is the length of "localhost" without the closing zero.
        check(gnutls_x509_crt_set_subject_alt_name(server.c, GNUTLS_SAN_DNSNAME, "localhost", 9, GNUTLS_FSAN_APPEND),
              "alt name");
        unsigned char caKeyId[64];
        size_t caKeyIdSize = sizeof caKeyId;
        // Copies the id that fillCommon gave the CA, so that a client can match the server
        // certificate to its issuer.
        check(gnutls_x509_crt_get_subject_key_id(ca.c, caKeyId, &caKeyIdSize, nullptr), "CA key id");
        check(gnutls_x509_crt_set_authority_key_id(server.c, caKeyId, caKeyIdSize), "authority key id");
        check(gnutls_x509_crt_sign2(server.c, ca.c, caKey.k, GNUTLS_DIG_SHA256, 0), "server signature");

        // The CA's key is not kept: nothing else is ever signed with it.
        writeFile(files.keyFile, serverKey.pem(), 0600);
        writeFile(files.certFile, server.pem(), 0644);
        writeFile(files.caFile, ca.pem(), 0644);
        return true;
    } catch (const std::exception& e) {
        error = std::string("cannot create certificates in ") + stateDir + ": " + e.what();
        return false;
    }
}

}  // namespace korvel::sandbox
