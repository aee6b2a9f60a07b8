#pragma once

#include <string>

namespace korvel::test {

// A throw-away CA and a server certificate for 127.0.0.1 signed by it, plus a
// self-signed server certificate that nothing trusts. Made once per process.
struct TestCertificates {
    std::string caFile;          // PEM of the test CA
    std::string serverCertFile;  // PEM, signed by the CA
    std::string serverKeyFile;
    std::string strangerCertFile;  // self-signed, not trusted
    std::string strangerKeyFile;

    static const TestCertificates& get();
};

}  // namespace korvel::test
