#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brelo {

// A 128-bit UUID. Its canonical text is 36 characters: upper-case hexadecimal digits in
// groups of 8-4-4-4-12 joined by hyphens; names of files and secret-store items use it.
class Uuid {
public:
    using Octets = std::array<std::uint8_t, 16>;

    explicit Uuid(const Octets& octets) : m_octets(octets) {}

    const Octets& octets() const noexcept { return m_octets; }

    std::string text() const
    {
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string out;
        out.reserve(36);
        for (std::size_t i = 0; i < m_octets.size(); ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10) {
                out.push_back('-');
            }
            out.push_back(digits[m_octets[i] >> 4]);
            out.push_back(digits[m_octets[i] & 0x0F]);
        }
        return out;
    }

    // Reads the 8-4-4-4-12 form with digits of either case; nothing for any other text.
    static std::optional<Uuid> parse(std::string_view text)
    {
        if (text.size() != 36) {
            return std::nullopt;
        }
        Octets octets{};
        std::size_t octet = 0;
        for (std::size_t i = 0; i < text.size();) {
            if (i == 8 || i == 13 || i == 18 || i == 23) {
                if (text[i] != '-') {
                    return std::nullopt;
                }
                ++i;
                continue;
            }
            const int high = digitValue(text[i]);
            const int low = digitValue(text[i + 1]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            octets[octet++] = static_cast<std::uint8_t>(high << 4 | low);
            i += 2;
        }
        return Uuid(octets);
    }

    friend bool operator==(const Uuid& a, const Uuid& b) = default;

private:
    static int digitValue(char c) noexcept
    {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    }

    Octets m_octets;
};

} // namespace brelo
