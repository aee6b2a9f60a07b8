/*
 * Derives and checks password hashes with PBKDF2 over HMAC-SHA256 and makes random hex strings,
 * all on GnuTLS. hashPassword packs the iteration count, salt and hash into one text;
 * verifyPassword takes that text apart, derives again with the same count and salt, and compares
 * in constantTimeEquals. Because the text carries its own count, records made with different
 * counts can be checked side by side. No state is kept between calls, and a failing GnuTLS call
 * becomes a std::runtime_error.
 */
#include "Crypto.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <charconv>
#include <stdexcept>
#include <vector>

namespace korvel::sandbox {

namespace {

// Cost of the dummy derivation in verifyPassword. The default argument of hashPassword in the
// header repeats this number, so change both together.
constexpr unsigned defaultIterations = 100000;
constexpr std::size_t hashBytes = 32;

std::string toHex(const unsigned char* data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        // High half first: byte 175 gives 175 >> 4 = 10 and 175 & 15 = 15, so "af".
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

bool fromHex(std::string_view hex, std::vector<unsigned char>& out) {
    if (hex.size() % 2) return false;
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        auto [p, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        // from_chars stops at the first character that is not a hex digit and still reports
        // success, so "4g" is caught only by the end pointer.
        if (ec != std::errc() || p != hex.data() + i + 2) return false;
        out.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

std::vector<unsigned char> pbkdf2(std::string_view password, const std::vector<unsigned char>& salt,
                                  unsigned iterations) {
    std::vector<unsigned char> out(hashBytes);
    gnutls_datum_t key{reinterpret_cast<unsigned char*>(const_cast<char*>(password.data())),
                       static_cast<unsigned>(password.size())};
    gnutls_datum_t saltDatum{const_cast<unsigned char*>(salt.data()), static_cast<unsigned>(salt.size())};
    if (gnutls_pbkdf2(GNUTLS_MAC_SHA256, &key, &saltDatum, iterations, out.data(), out.size()) < 0)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

}  // namespace

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    if (gnutls_rnd(GNUTLS_RND_KEY, buf.data(), buf.size()) < 0) throw std::runtime_error("no random bytes");
    return toHex(buf.data(), buf.size());
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // volatile makes the compiler perform each update, so the loop cannot be cut short at the
    // first difference.
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff = diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return diff == 0;
}

std::string hashPassword(std::string_view password, unsigned iterations) {
    std::vector<unsigned char> salt(16);
    if (gnutls_rnd(GNUTLS_RND_NONCE, salt.data(), salt.size()) < 0) throw std::runtime_error("no random bytes");
    auto hash = pbkdf2(password, salt, iterations);
    return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + toHex(salt.data(), salt.size()) + "$" +
           toHex(hash.data(), hash.size());
}

bool verifyPassword(std::string_view password, std::string_view stored) {
    // Parse; on any flaw still spend the same work on a dummy so that unknown
    // users and broken records cost as much as a real check.
    bool wellFormed = false;
    unsigned iterations = defaultIterations;
    std::vector<unsigned char> salt(16, 0), expected;
    constexpr std::string_view prefix = "pbkdf2-sha256$";
    if (stored.substr(0, prefix.size()) == prefix) {
        std::string_view rest = stored.substr(prefix.size());
        auto d1 = rest.find('$');
        // Without a first '$', d2 takes over npos and the single test below covers both
        // separators.
        auto d2 = d1 == std::string_view::npos ? d1 : rest.find('$', d1 + 1);
        if (d2 != std::string_view::npos) {
            unsigned it = 0;
            auto iterText = rest.substr(0, d1);
            auto [p, ec] = std::from_chars(iterText.data(), iterText.data() + iterText.size(), it);
            std::vector<unsigned char> s;
            // The upper bound limits the time one record can cost. Counts passed to hashPassword
            // must lie in the same range, or the resulting text will not verify.
            if (ec == std::errc() && p == iterText.data() + iterText.size() && it >= 1000 && it <= 10000000 &&
                fromHex(rest.substr(d1 + 1, d2 - d1 - 1), s) && !s.empty() && fromHex(rest.substr(d2 + 1), expected) &&
                expected.size() == hashBytes) {
                iterations = it;
                salt = std::move(s);
                wellFormed = true;
            }
        }
    }
    auto actual = pbkdf2(password, salt, iterations);
    // A failed parse may leave `expected` empty or partly filled; 32 bytes make the comparison run
    // its full length. `wellFormed` still decides the result.
    if (!wellFormed) expected.assign(hashBytes, 0);
    bool same = constantTimeEquals(std::string_view(reinterpret_cast<const char*>(actual.data()), actual.size()),
                                   std::string_view(reinterpret_cast<const char*>(expected.data()), expected.size()));
    return wellFormed && same;
}

}  // namespace korvel::sandbox
