#include "tools/family-service/Certificates.h"

#include "tools/family-service/Files.h"

#include <openssl/pem.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brelo::service {

namespace {

constexpr long secondsPerDay = 24 * 60 * 60;
constexpr long caDays = 20 * 365;
constexpr long serverDays = 10 * 365;
// Starting an hour early keeps a client whose clock is slightly behind from refusing a fresh certificate.
constexpr long backdateSeconds = 60 * 60;

struct Extension {
    int nid;
    const char* value;
};

const std::vector<Extension> caExtensions{
    {NID_basic_constraints, "critical,CA:TRUE"},
    {NID_key_usage, "critical,keyCertSign,cRLSign"},
    {NID_subject_key_identifier, "hash"},
    {NID_authority_key_identifier, "keyid:always"},
};

const std::vector<Extension> serverExtensions{
    {NID_basic_constraints, "critical,CA:FALSE"},
    {NID_key_usage, "critical,digitalSignature"},
    {NID_ext_key_usage, "serverAuth"},
    {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
    {NID_subject_key_identifier, "hash"},
    {NID_authority_key_identifier, "keyid:always"},
};

KeyPointer generateKey()
{
    KeyContextPointer context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    checkOpenSsl(context != nullptr);
    checkOpenSsl(EVP_PKEY_keygen_init(context.get()) == 1);
    checkOpenSsl(EVP_PKEY_CTX_set_group_name(context.get(), "P-256") == 1);
    EVP_PKEY* key = nullptr;
    checkOpenSsl(EVP_PKEY_generate(context.get(), &key) == 1);
    return KeyPointer(key);
}

void setSerial(X509* certificate)
{
    BignumPointer serial(BN_new());
    checkOpenSsl(serial != nullptr);
    checkOpenSsl(BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1);
    checkOpenSsl(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr);
}

// Signs with issuerKey; a missing issuer makes the certificate self-signed.
CertificatePointer makeCertificate(EVP_PKEY* key, const char* commonName, long days, X509* issuer, EVP_PKEY* issuerKey,
                                   const std::vector<Extension>& extensions)
{
    CertificatePointer certificate(X509_new());
    checkOpenSsl(certificate != nullptr);
    X509* cert = certificate.get();
    checkOpenSsl(X509_set_version(cert, X509_VERSION_3) == 1);
    setSerial(cert);
    checkOpenSsl(X509_gmtime_adj(X509_getm_notBefore(cert), -backdateSeconds) != nullptr);
    checkOpenSsl(X509_gmtime_adj(X509_getm_notAfter(cert), days * secondsPerDay) != nullptr);
    checkOpenSsl(X509_set_pubkey(cert, key) == 1);
    X509_NAME* subject = X509_get_subject_name(cert);
    const std::string_view name(commonName);
    checkOpenSsl(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                            reinterpret_cast<const unsigned char*>(name.data()),
                                            static_cast<int>(name.size()), -1, 0) == 1);
    checkOpenSsl(X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : subject) == 1);

    X509V3_CTX context{};
    X509V3_set_ctx(&context, issuer != nullptr ? issuer : cert, cert, nullptr, nullptr, 0);
    for (const auto& extension : extensions) {
        ExtensionPointer made(X509V3_EXT_conf_nid(nullptr, &context, extension.nid, extension.value));
        checkOpenSsl(made != nullptr);
        checkOpenSsl(X509_add_ext(cert, made.get(), -1) == 1);
    }
    checkOpenSsl(X509_sign(cert, issuerKey, EVP_sha256()) > 0);
    return certificate;
}

std::string drain(BIO* bio)
{
    std::string text(BIO_ctrl_pending(bio), '\0');
    const int read = BIO_read(bio, text.data(), static_cast<int>(text.size()));
    checkOpenSsl(read >= 0 && static_cast<std::size_t>(read) == text.size());
    return text;
}

std::string keyPem(EVP_PKEY* key)
{
    BioPointer bio(BIO_new(BIO_s_mem()));
    checkOpenSsl(bio != nullptr);
    checkOpenSsl(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1);
    return drain(bio.get());
}

std::string certificatePem(X509* certificate)
{
    BioPointer bio(BIO_new(BIO_s_mem()));
    checkOpenSsl(bio != nullptr);
    checkOpenSsl(PEM_write_bio_X509(bio.get(), certificate) == 1);
    return drain(bio.get());
}

// The BIO reads from content, which must outlive it.
BioPointer fileBio(const std::filesystem::path& file, std::string& content)
{
    content = readFile(file);
    BioPointer bio(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    checkOpenSsl(bio != nullptr);
    return bio;
}

ServerIdentity load(const std::filesystem::path& folder)
{
    std::string certificateText;
    auto certificateBio = fileBio(folder / "server.pem", certificateText);
    CertificatePointer certificate(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
    checkOpenSsl(certificate != nullptr);
    std::string keyText;
    auto keyBio = fileBio(folder / "server-key.pem", keyText);
    KeyPointer key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    checkOpenSsl(key != nullptr);
    checkOpenSsl(X509_check_private_key(certificate.get(), key.get()) == 1);
    return ServerIdentity{std::move(certificate), std::move(key)};
}

ServerIdentity create(const std::filesystem::path& folder)
{
    const auto caKey = generateKey();
    const auto ca = makeCertificate(caKey.get(), "Brelo family service CA", caDays, nullptr, caKey.get(), caExtensions);
    auto serverKey = generateKey();
    auto server =
        makeCertificate(serverKey.get(), "Brelo family service", serverDays, ca.get(), caKey.get(), serverExtensions);

    writeFileAtomically(folder / "ca-key.pem", keyPem(caKey.get()), 0600);
    writeFileAtomically(folder / "server-key.pem", keyPem(serverKey.get()), 0600);
    writeFileAtomically(folder / "server.pem", certificatePem(server.get()), 0644);
    // Last: its presence tells later starts that the whole set is there.
    writeFileAtomically(folder / "ca.pem", certificatePem(ca.get()), 0644);
    return ServerIdentity{std::move(server), std::move(serverKey)};
}

} // namespace

ServerIdentity loadOrCreateIdentity(const std::filesystem::path& folder)
{
    std::error_code error;
    if (std::filesystem::exists(folder / "ca.pem", error)) {
        return load(folder);
    }
    return create(folder);
}

} // namespace brelo::service
