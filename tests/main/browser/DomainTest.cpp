#include "main/browser/BrowserSupport.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <memory>

namespace brelo {
namespace {

using BrowserSupport::domain;

std::string label(std::size_t length)
{
    return std::string(length, 'a');
}

// A host of exactly the given length, made of 63-character labels and a shorter last one.
std::string hostOfLength(std::size_t length)
{
    std::string host;
    while (host.size() + 64 < length) {
        host += label(63) + ".";
    }
    return host + label(length - host.size());
}

struct DomainCase {
    const char* name;
    std::optional<std::string> address;
    std::optional<std::string> domain;
};

TEST(Domain, ReducesAnAddressToItsHost)
{
    const DomainCase cases[] = {
        {"a plain secure address", "https://shop.example/", "shop.example"},
        {"plain http", "http://shop.example", "shop.example"},
        {"port, path, query and fragment are dropped", "https://shop.example:8443/cart/items?id=7&x=y#top",
         "shop.example"},
        {"user information is dropped", "https://user:secret@shop.example/", "shop.example"},
        {"a leading www label stays", "https://www.shop.example/", "www.shop.example"},
        {"scheme and host in capitals", "HTTPS://Sub.Shop.Example/", "sub.shop.example"},
        {"trailing dot", "https://Sub.Shop.Example./", "sub.shop.example"},
        {"leading and trailing dots, several", "https://..shop.example../", "shop.example"},
        {"hyphens inside labels", "https://my-shop.ex-ample/", "my-shop.ex-ample"},
        {"an IPv4 literal", "https://192.168.1.10/", "192.168.1.10"},
        {"an IPv4 literal with a port", "http://192.168.1.10:8080/admin", "192.168.1.10"},
        {"a punycode name", "https://xn--bcher-kva.example/", "xn--bcher-kva.example"},
        {"a percent-encoded letter decodes as in the browser", "https://sh%6Fp.example/", "shop.example"},
        {"full Unicode lower-casing folds the Kelvin sign to k", "https://\u212Aelvin.example/", "kelvin.example"},
        {"invalid UTF-8 in the path", "https://shop.example/\xff\xfe", "shop.example"},
        {"a 63-character label", "https://" + label(63) + ".example/", label(63) + ".example"},
        {"a 253-character host", "https://" + hostOfLength(253) + "/", hostOfLength(253)},
        {"a 253-character host with a trailing dot", "https://" + hostOfLength(253) + "./", hostOfLength(253)},
        {"a very long path", "https://shop.example/" + std::string(1'000'000, 'p'), "shop.example"},

        {"no input", std::nullopt, std::nullopt},
        {"empty text", "", std::nullopt},
        {"about:blank", "about:blank", std::nullopt},
        {"a file address", "file:///Users/child/page.html", std::nullopt},
        {"a data address", "data:text/html,<b>hi</b>", std::nullopt},
        {"ftp", "ftp://shop.example/file", std::nullopt},
        {"a browser's own scheme", "chrome://settings/", std::nullopt},
        {"javascript", "javascript:alert(1)", std::nullopt},
        {"no scheme", "shop.example/path", std::nullopt},
        {"scheme-relative", "//shop.example/", std::nullopt},
        {"not a URL", "not a url at all", std::nullopt},
        {"no host", "https://", std::nullopt},
        {"a port out of range", "https://shop.example:99999/", std::nullopt},
        {"a single-label host", "https://localhost/", std::nullopt},
        {"an intranet name with a port", "http://intranet:8080/", std::nullopt},
        {"only dots", "https://.../", std::nullopt},
        {"an IPv6 literal", "https://[2001:db8::1]:8443/", std::nullopt},
        {"an IPv6 loopback", "https://[::1]/", std::nullopt},
        {"an IPv6 literal with a zone id", "https://[fe80::1%25en0]/", std::nullopt},
        {"an IPv4-mapped IPv6 literal", "https://[::ffff:192.168.1.10]/", std::nullopt},
        {"two adjacent dots", "https://shop..example/", std::nullopt},
        {"a label starting with a hyphen", "https://-shop.example/", std::nullopt},
        {"a label ending with a hyphen", "https://shop-.example/", std::nullopt},
        {"an underscore", "https://my_shop.example/", std::nullopt},
        {"an IDN host", "https://b\u00FCcher.example/", std::nullopt},
        {"a percent-encoded IDN host", "https://b%C3%BCcher.example/", std::nullopt},
        {"a percent sign left in the host", "https://shop.example%/", std::nullopt},
        {"a lower-cased letter that is not ASCII", "https://\u216B.example/", std::nullopt},
        {"invalid UTF-8 in the host", "https://\xff\xfe.example/", std::nullopt},
        {"a 64-character label", "https://" + label(64) + ".example/", std::nullopt},
        {"a 254-character host", "https://" + hostOfLength(254) + "/", std::nullopt},
        {"a 100,000-character host", "https://" + hostOfLength(100'000) + "/", std::nullopt},
        {"an embedded NUL", std::string("https://shop.example\0.evil/", 27), std::nullopt},
        {"a space in the host", "https://shop example/", std::nullopt},
        {"leading white space", " https://shop.example/", std::nullopt},
    };
    for (const DomainCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(domain(c.address), c.domain);
    }
}

// The label rule is defined by this pattern; the reduction must accept exactly the
// labels it accepts.
TEST(Domain, AcceptsExactlyTheLabelsOfTheDefiningPattern)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(u"^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$", 0, status));
    ASSERT_TRUE(U_SUCCESS(status));

    std::vector<std::string> labels;
    const std::string alphabet = "a0-_";
    std::vector<std::string> previous = {""};
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> next;
        for (const std::string& stem : previous) {
            for (const char c : alphabet) {
                next.push_back(stem + c);
            }
        }
        labels.insert(labels.end(), next.begin(), next.end());
        previous = std::move(next);
    }
    for (std::size_t length = 60; length <= 65; ++length) {
        labels.push_back(label(length));
        labels.push_back("a" + std::string(length - 2, '-') + "9");
        labels.push_back("-" + label(length - 1));
        labels.push_back(label(length - 1) + "-");
    }

    for (const std::string& candidate : labels) {
        SCOPED_TRACE(candidate);
        // The matcher keeps a reference to its input.
        const icu::UnicodeString input = icu::UnicodeString::fromUTF8(candidate);
        const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
        ASSERT_TRUE(U_SUCCESS(status));
        const bool matches = matcher->matches(status);
        const std::string host = candidate + ".example";
        EXPECT_EQ(domain("https://x." + host + "/") == "x." + host, matches);
    }
}

} // namespace
} // namespace brelo
