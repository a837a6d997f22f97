#include "main/pairing/PairingCode.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brelo {

void PrintTo(const PairingCode& code, std::ostream* os)
{
    switch (code.kind()) {
    case PairingCode::Kind::ready:
        *os << "ready(" << code.value().value_or("") << ")";
        return;
    case PairingCode::Kind::incomplete:
        *os << "incomplete(" << code.count() << ")";
        return;
    case PairingCode::Kind::invalid:
        *os << "invalid(" << code.count() << ")";
        return;
    case PairingCode::Kind::ambiguous:
        *os << "ambiguous";
        return;
    }
}

namespace {

struct Case {
    const char* name;
    std::string text;
    PairingCode expected;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

const PairingCode readyCode = PairingCode::ready("482913");

class Recognition : public testing::TestWithParam<Case> {};

TEST_P(Recognition, givesTheVerdict)
{
    EXPECT_EQ(PairingCode(GetParam().text), GetParam().expected);
}

const Case typed[] = {
    {"empty text is nothing typed yet", "", PairingCode::incomplete(0)},
    {"only separators and format characters are nothing typed yet", " -\t\u200B\u3000", PairingCode::incomplete(0)},
    {"three digits", "482", PairingCode::incomplete(3)},
    {"five digits in pairs", "48 29 1", PairingCode::incomplete(5)},
    {"six digits", "482913", readyCode},
    {"six digits one by one with spaces", "4 8 2 9 1 3", readyCode},
    {"six digits in pairs with hyphens", "48-29-13", readyCode},
    {"two groups of three with a space", "482 913", readyCode},
    {"code between line breaks and tabs", "\r\n\t482913\n", readyCode},
    {"vertical tab and next line are separators when typed", "482\v913\u0085", readyCode},
    {"full-width digits", "４８２９１３", readyCode},
    {"full-width digits with a full-width hyphen-minus", "４８２－９１３", readyCode},
    {"en dash between groups", "482–913", readyCode},
    {"minus sign between groups", "482−913", readyCode},
    {"em dash and wave dash between pairs", "48—29〜13", readyCode},
    {"zero-width space between digits", "482\u200B913", readyCode},
    {"byte-order mark, soft hyphen and directional mark", "\uFEFF48\u00AD29\u200E13", readyCode},
};
INSTANTIATE_TEST_SUITE_P(Typed, Recognition, testing::ValuesIn(typed), caseName<Case>);

const Case pasted[] = {
    {"Chinese text message with one code and other numbers",
     "【家长后台】您的设备配对码是482913，10分钟内有效。如有疑问请致电4008123123。", readyCode},
    {"message with full-width digits and an ideographic space between groups",
     "配对码：４８２\u3000９１３，请在30分钟内输入", readyCode},
    {"message with an en dash between groups", "配对码 482–913 有效", readyCode},
    {"message with a zero-width space inside the code", "配对码482\u200B913有效", readyCode},
    {"message with a no-break space between groups", "码 482\u00A0913 有效", readyCode},
    {"message with a line separator between groups", "码 482\u2028913 有效", readyCode},
    {"three groups of three digits give the first two", "482 913 105", readyCode},
    {"vertical tab between groups in a message does not join them", "码 482\v913 有效", PairingCode::invalid(12)},
    {"next line between groups in a message does not join them", "码 482\u0085913 有效", PairingCode::invalid(12)},
    {"seven digits", "4829135", PairingCode::invalid(7)},
    {"two codes", "482913 105726", PairingCode::ambiguous()},
    {"the same code twice", "配对码 482913，再发一次：482913", PairingCode::ambiguous()},
    {"letters directly before the digits", "abc482913", PairingCode::invalid(9)},
    {"letter directly after the digits", "482913x", PairingCode::invalid(7)},
    {"underscore directly before the digits", "id_482913", PairingCode::invalid(9)},
    {"hyphen directly before the digits in a message", "编号-482913", PairingCode::invalid(9)},
    {"five digits after a letter", "a48291", PairingCode::invalid(6)},
    {"five digits around a letter", "482a91", PairingCode::invalid(6)},
    {"five digits before a letter", "48291a", PairingCode::invalid(6)},
    {"NUL byte inside the digits", std::string("482") + '\0' + "913", PairingCode::invalid(7)},
};
INSTANTIATE_TEST_SUITE_P(Pasted, Recognition, testing::ValuesIn(pasted), caseName<Case>);

// The payload of invalid counts what the user sees, not bytes or code points.
const Case counted[] = {
    {"combining accent counts as one character", "cafe\u0301 12345", PairingCode::invalid(10)},
    {"emoji sequences count as one character each", "👨‍👩‍👧🇨🇳 1234", PairingCode::invalid(7)},
    {"CR LF counts as one character", "ab\r\ncd", PairingCode::invalid(5)},
};
INSTANTIATE_TEST_SUITE_P(Counted, Recognition, testing::ValuesIn(counted), caseName<Case>);

// Damaged bytes never yield a code, even around six good digits; each ill-formed
// sequence counts as one replacement character.
const Case damaged[] = {
    {"stray continuation byte after a code", "482913\x80", PairingCode::invalid(7)},
    {"truncated sequence after a code", "482913\xE4\xB8", PairingCode::invalid(7)},
    {"encoded surrogate before a code",
     "\xED\xA0\x80"
     "482913",
     PairingCode::invalid(9)},
    {"overlong encoding of a digit",
     "\xC0\xB4"
     "82913",
     PairingCode::invalid(7)},
};
INSTANTIATE_TEST_SUITE_P(Damaged, Recognition, testing::ValuesIn(damaged), caseName<Case>);

// A code, a space, then Chinese characters and dots up to exactly `bytes` bytes.
struct Paste {
    std::string text;
    std::int64_t characters;
};

Paste pasteOfBytes(std::size_t bytes)
{
    Paste paste{"482913 ", 7};
    while (bytes - paste.text.size() >= 3) {
        paste.text += "中";
        ++paste.characters;
    }
    while (paste.text.size() < bytes) {
        paste.text += '.';
        ++paste.characters;
    }
    return paste;
}

TEST(PairingCodeLength, aPasteOfExactly8192BytesIsSearched)
{
    const Paste paste = pasteOfBytes(8192);
    ASSERT_EQ(paste.text.size(), 8192u);
    EXPECT_EQ(PairingCode(paste.text), readyCode);
}

TEST(PairingCodeLength, aLongerPasteIsInvalidWithItsCharacterCountDespiteItsCode)
{
    for (const std::size_t bytes : {std::size_t{8193}, std::size_t{1} << 20}) {
        const Paste paste = pasteOfBytes(bytes);
        ASSERT_EQ(paste.text.size(), bytes);
        EXPECT_EQ(PairingCode(paste.text), PairingCode::invalid(paste.characters)) << bytes << " bytes";
    }
}

TEST(PairingCodeLength, aLongerDamagedPasteIsInvalidWithItsCharacterCount)
{
    EXPECT_EQ(PairingCode(std::string(8193, '\xFF')), PairingCode::invalid(8193));
}

TEST(PairingCodeValue, onlyReadyCarriesTheDigits)
{
    EXPECT_EQ(PairingCode("482 913").value(), "482913");
    EXPECT_EQ(PairingCode("48").value(), std::nullopt);
    EXPECT_EQ(PairingCode("abc").value(), std::nullopt);
    EXPECT_EQ(PairingCode("482913 105726").value(), std::nullopt);
}

TEST(PairingCodeEquality, comparesTheCaseAndItsPayload)
{
    EXPECT_EQ(PairingCode::ready("482913"), PairingCode::ready("482913"));
    EXPECT_NE(PairingCode::ready("482913"), PairingCode::ready("482914"));
    EXPECT_NE(PairingCode::incomplete(3), PairingCode::incomplete(4));
    EXPECT_NE(PairingCode::incomplete(3), PairingCode::invalid(3));
    EXPECT_NE(PairingCode::incomplete(0), PairingCode::ambiguous());
    EXPECT_EQ(PairingCode::ambiguous(), PairingCode::ambiguous());
}

struct GuidanceCase {
    PairingCode verdict;
    bool agreed;
    std::string expected;
};

TEST(PairingCodeGuidance, phrasesEveryVerdict)
{
    const GuidanceCase cases[] = {
        {PairingCode::ready("482913"), true, "已识别 6 位数字，可以连接。"},
        {PairingCode::ready("482913"), false, "已识别 6 位数字。请阅读说明并勾选下方同意框。"},
        {PairingCode::incomplete(0), true, "输入 6 位数字，或粘贴完整短信。"},
        {PairingCode::incomplete(0), false, "输入 6 位数字，或粘贴完整短信。"},
        {PairingCode::incomplete(1), false, "已输入 1 / 6 位，还差 5 位。"},
        {PairingCode::incomplete(2), true, "已输入 2 / 6 位，还差 4 位。"},
        {PairingCode::incomplete(5), false, "已输入 5 / 6 位，还差 1 位。"},
        {PairingCode::invalid(9), true, "输入了 9 个字符，未识别出配对码。请只粘贴 6 位数字。"},
        {PairingCode::invalid(12345), false, "输入了 12345 个字符，未识别出配对码。请只粘贴 6 位数字。"},
        {PairingCode::ambiguous(), true, "发现多组配对码，请清空后只粘贴这台电脑的一组。"},
        {PairingCode::ambiguous(), false, "发现多组配对码，请清空后只粘贴这台电脑的一组。"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.verdict.guidance(c.agreed), c.expected) << testing::PrintToString(c.verdict) << " " << c.agreed;
    }
}

// Every thread gets its own matchers; only the compiled patterns are shared.
TEST(PairingCodeThreads, manyThreadsRecogniseAtOnce)
{
    const std::pair<std::string, PairingCode> inputs[] = {
        {"【家长后台】您的设备配对码是482913，10分钟内有效。", readyCode},
        {"482", PairingCode::incomplete(3)},
        {"配对码 482913，再发一次：482913", PairingCode::ambiguous()},
        {"👨‍👩‍👧🇨🇳 1234", PairingCode::invalid(7)},
    };
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                for (const auto& [text, expected] : inputs) {
                    if (!(PairingCode(text) == expected)) {
                        ++wrong;
                    }
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace brelo
