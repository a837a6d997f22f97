#include "main/browser/BrowserSupport.h"
#include "platform/fake/FakeScripting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brelo {
namespace {

using BrowserSupport::ReadError;

constexpr std::string_view currentTab = "current tab of front window";
constexpr std::string_view activeTab = "active tab of front window";

TEST(BrowserTables, NameTheFrontTabOnlyForScriptableBrowsers)
{
    struct Case {
        std::string_view bundleId;
        std::optional<std::string_view> tab;
        bool appOnly;
    };
    const Case cases[] = {
        {"com.apple.Safari", currentTab, false},
        {"com.apple.SafariTechnologyPreview", currentTab, false},
        {"com.google.Chrome", activeTab, false},
        {"com.google.Chrome.beta", activeTab, false},
        {"com.google.Chrome.dev", activeTab, false},
        {"com.google.Chrome.canary", activeTab, false},
        {"com.microsoft.edgemac", activeTab, false},
        {"com.microsoft.edgemac.Beta", activeTab, false},
        {"com.microsoft.edgemac.Dev", activeTab, false},
        {"com.microsoft.edgemac.Canary", activeTab, false},
        {"com.brave.Browser", activeTab, false},
        {"com.brave.Browser.beta", activeTab, false},
        {"com.brave.Browser.nightly", activeTab, false},
        {"org.chromium.Chromium", activeTab, false},
        {"com.vivaldi.Vivaldi", activeTab, false},
        {"com.operasoftware.Opera", activeTab, false},
        {"com.operasoftware.OperaGX", activeTab, false},
        {"company.thebrowser.Browser", activeTab, false},
        {"company.thebrowser.dia", activeTab, false},
#ifdef __linux__
        // Read over the desktop's accessibility bus like the Chromium family.
        {"org.mozilla.firefox", activeTab, false},
        {"org.mozilla.firefoxdeveloperedition", activeTab, false},
        {"org.mozilla.nightly", activeTab, false},
#else
        {"org.mozilla.firefox", std::nullopt, true},
        {"org.mozilla.firefoxdeveloperedition", std::nullopt, true},
        {"org.mozilla.nightly", std::nullopt, true},
#endif
        {"app.zen-browser.zen", std::nullopt, true},
        {"org.torproject.torbrowser", std::nullopt, true},
        {"com.duckduckgo.macos.browser", std::nullopt, true},
        // Membership is exact and case-sensitive.
        {"com.apple.safari", std::nullopt, false},
        {"COM.GOOGLE.CHROME", std::nullopt, false},
        {"org.mozilla.Firefox", std::nullopt, false},
        {"com.apple.Safari ", std::nullopt, false},
        {"com.apple.TextEdit", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundleId);
        EXPECT_EQ(BrowserSupport::tab(c.bundleId), c.tab);
        EXPECT_EQ(BrowserSupport::appOnly().contains(c.bundleId), c.appOnly);
    }
}

// The path of specifiers from the event's direct object down to its container.
struct Specifier {
    FourCC want;
    FourCC form;
    Descriptor seld;
};

void expectSpecifier(const Descriptor& specifier, const Specifier& expected)
{
    ASSERT_EQ(specifier.type(), 0x6F626A20U); // "obj "
    ASSERT_EQ(specifier.fields().size(), 4U);
    EXPECT_EQ(specifier.fields()[0].first, 0x77616E74U); // want
    EXPECT_EQ(specifier.fields()[1].first, 0x666F726DU); // form
    EXPECT_EQ(specifier.fields()[2].first, 0x73656C64U); // seld
    EXPECT_EQ(specifier.fields()[3].first, 0x66726F6DU); // from
    EXPECT_EQ(specifier.fields()[0].second.typeCodeValue(), expected.want);
    EXPECT_EQ(specifier.fields()[1].second.enumCodeValue(), expected.form);
    EXPECT_EQ(specifier.fields()[2].second, expected.seld);
}

struct QueryCase {
    const char* name;
    std::string_view bundleId;
    FourCC tabClass;
    FourCC urlProperty;
};

void PrintTo(const QueryCase& c, std::ostream* out)
{
    *out << c.name;
}

class UrlQuery : public testing::TestWithParam<QueryCase> {};

TEST_P(UrlQuery, AsksWindowOneForTheUrlOfItsFrontTab)
{
    const QueryCase& c = GetParam();
    FakeScripting scripting;
    const Expected<Descriptor, ReadError> query = BrowserSupport::currentURLQuery(scripting, c.bundleId, 4242);
    ASSERT_TRUE(query.hasValue());

    EXPECT_EQ(query->type(), fourCC("aevt"));
    EXPECT_EQ(query->eventClass(), 0x636F7265U); // core
    EXPECT_EQ(query->eventId(), 0x67657464U);    // getd
    EXPECT_EQ(query->returnId(), -1);
    EXPECT_EQ(query->transactionId(), 0);
    ASSERT_NE(query->target(), nullptr);
    EXPECT_EQ(query->target()->processIdentifier(), 4242);
    ASSERT_EQ(query->fields().size(), 1U);
    EXPECT_EQ(query->fields()[0].first, 0x2D2D2D2DU); // ----

    const Descriptor& url = query->fields()[0].second;
    expectSpecifier(url, {0x70726F70, 0x70726F70, Descriptor::typeCode(c.urlProperty)});
    const Descriptor& frontTab = url.fields()[3].second;
    expectSpecifier(frontTab, {0x70726F70, 0x70726F70, Descriptor::typeCode(c.tabClass)});
    const Descriptor& window = frontTab.fields()[3].second;
    expectSpecifier(window, {0x6377696E, 0x696E6478, Descriptor::int32(1)}); // cwin, indx
    EXPECT_EQ(window.fields()[3].second, Descriptor::null());

    EXPECT_TRUE(scripting.sent().empty());
}

const QueryCase vocabularies[] = {
    {"Safari", "com.apple.Safari", 0x63546162, 0x7055524C},
    {"SafariPreview", "com.apple.SafariTechnologyPreview", 0x63546162, 0x7055524C},
    {"Dia", "company.thebrowser.dia", 0x61635461, 0x55524C20},
    {"Chrome", "com.google.Chrome", 0x61635461, 0x55524C20},
#ifdef __linux__
    {"Firefox", "org.mozilla.firefox", 0x61635461, 0x55524C20},
#endif
};
INSTANTIATE_TEST_SUITE_P(Vocabularies, UrlQuery, testing::ValuesIn(vocabularies),
                         [](const testing::TestParamInfo<QueryCase>& row) { return row.param.name; });

TEST(UrlQueryFailure, BrowsersWithoutTheQueryAreRefusedWithoutSending)
{
    FakeScripting scripting;
    for (const std::string_view bundleId : {"app.zen-browser.zen", "com.apple.TextEdit", "com.apple.safari"}) {
        SCOPED_TRACE(bundleId);
        const auto query = BrowserSupport::currentURLQuery(scripting, bundleId, 1);
        ASSERT_FALSE(query.hasValue());
        EXPECT_EQ(query.error().code, -1743);
        const auto read = BrowserSupport::foregroundDomain(scripting, bundleId, 1);
        ASSERT_FALSE(read.hasValue());
        EXPECT_EQ(read.error().code, -1743);
    }
    EXPECT_TRUE(scripting.sent().empty());
}

TEST(UrlQueryFailure, AnUnaddressableProcessIsAParameterError)
{
    FakeScripting scripting;
    scripting.setTargetsAvailable(false);
    const auto read = BrowserSupport::foregroundDomain(scripting, "com.apple.Safari", 1);
    ASSERT_FALSE(read.hasValue());
    EXPECT_EQ(read.error().code, -50);
    EXPECT_TRUE(scripting.sent().empty());
}

TEST(ObjectSpecifier, AContainerThatIsNoObjectFailsTheCoercion)
{
    const auto window =
        BrowserSupport::object(fourCC("cwin"), fourCC("indx"), Descriptor::int32(1), Descriptor::int32(7));
    ASSERT_FALSE(window.hasValue());
    EXPECT_EQ(window.error().code, -1700);

    const auto inApplication =
        BrowserSupport::object(fourCC("cwin"), fourCC("indx"), Descriptor::int32(1), Descriptor::processTarget(3));
    EXPECT_TRUE(inApplication.hasValue());
}

Descriptor reply(std::vector<Descriptor::Field> params)
{
    Descriptor answer = Descriptor::event(answerEvent::eventClass, answerEvent::eventId, Descriptor::null(),
                                          autoGenerateReturnId, anyTransactionId);
    for (auto& [keyword, value] : params) {
        answer.setParam(keyword, std::move(value));
    }
    return answer;
}

const FourCC errn = fourCC("errn");
const FourCC direct = fourCC("----");

TEST(ForegroundDomain, SendsTheQueryOnceWithoutPromptingAndWithinTheTimeout)
{
    FakeScripting scripting;
    scripting.answer(77, reply({{direct, Descriptor::text("https://Shop.Example/cart?id=1")}}));
    const auto read = BrowserSupport::foregroundDomain(scripting, "com.brave.Browser", 77);
    ASSERT_TRUE(read.hasValue());
    EXPECT_EQ(*read, "shop.example");

    const std::vector<FakeScripting::SentEvent> sent = scripting.sent();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].options, 0x20013);
    EXPECT_DOUBLE_EQ(sent[0].timeoutSeconds, 0.8);
    const auto query = BrowserSupport::currentURLQuery(scripting, "com.brave.Browser", 77);
    ASSERT_TRUE(query.hasValue());
    EXPECT_EQ(sent[0].event, *query);
}

TEST(ForegroundDomain, ReadsTheReply)
{
    struct Case {
        const char* name;
        SendResult answer;
        std::optional<std::string> domain;
        std::optional<std::intptr_t> error;
    };
    const Case cases[] = {
        {"no window", reply({{errn, Descriptor::int32(-1728)}}), std::nullopt, -1728},
        {"an error number beside an address",
         reply({{errn, Descriptor::int32(-1719)}, {direct, Descriptor::text("https://shop.example/")}}), std::nullopt,
         -1719},
        {"errn 0 is no error",
         reply({{errn, Descriptor::int32(0)}, {direct, Descriptor::text("https://Shop.Example/")}}), "shop.example",
         std::nullopt},
        {"an errn that is not a number is ignored",
         reply({{errn, Descriptor::text("-1728")}, {direct, Descriptor::text("https://shop.example/")}}),
         "shop.example", std::nullopt},
        {"timeout", ScriptingError{-1712}, std::nullopt, -1712},
        {"automation not permitted", ScriptingError{-1743}, std::nullopt, -1743},
        {"a platform number wider than 32 bits", ScriptingError{-(std::intptr_t{1} << 40)}, std::nullopt,
         -(std::intptr_t{1} << 40)},
        {"no address", reply({}), std::nullopt, std::nullopt},
        {"an address that is not text", reply({{direct, Descriptor::int32(5)}}), std::nullopt, std::nullopt},
        {"a page that is not on the web", reply({{direct, Descriptor::text("about:blank")}}), std::nullopt,
         std::nullopt},
        {"a reply that is not an event", Descriptor::text("https://shop.example/"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScripting scripting;
        scripting.answerAll(c.answer);
        const auto read = BrowserSupport::foregroundDomain(scripting, "com.apple.Safari", 12);
        if (c.error) {
            ASSERT_FALSE(read.hasValue());
            EXPECT_EQ(read.error().code, *c.error);
        } else {
            ASSERT_TRUE(read.hasValue());
            EXPECT_EQ(*read, c.domain);
        }
        EXPECT_EQ(scripting.sent().size(), 1U);
    }
}

TEST(ForegroundDomain, EachProcessGetsItsOwnAnswer)
{
    FakeScripting scripting;
    scripting.answerAll(ScriptingError{-600});
    scripting.answer(2, reply({{direct, Descriptor::text("https://two.example/")}}));
    const auto two = BrowserSupport::foregroundDomain(scripting, "com.google.Chrome", 2);
    const auto other = BrowserSupport::foregroundDomain(scripting, "com.google.Chrome", 3);
    ASSERT_TRUE(two.hasValue());
    EXPECT_EQ(*two, "two.example");
    ASSERT_FALSE(other.hasValue());
    EXPECT_EQ(other.error().code, -600);
}

TEST(RequestPermission, AsksForTheQueryKindOfEventAndPassesTheStatusOn)
{
    FakeScripting scripting;
    scripting.permitAll(-1744);
    scripting.permit(9, 0);
    EXPECT_EQ(BrowserSupport::requestPermission(scripting, 9), 0);
    EXPECT_EQ(BrowserSupport::requestPermission(scripting, 10), -1744);

    const std::vector<FakeScripting::PermissionRequest> requests = scripting.permissionRequests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].target, Descriptor::processTarget(9));
    EXPECT_EQ(requests[0].eventClass, 0x636F7265U);
    EXPECT_EQ(requests[0].eventId, 0x67657464U);
    EXPECT_TRUE(requests[0].askIfNeeded);
}

TEST(RequestPermission, AnUnaddressableProcessIsRefusedWithoutAsking)
{
    FakeScripting scripting;
    scripting.permitAll(0);
    scripting.setTargetsAvailable(false);
    EXPECT_EQ(BrowserSupport::requestPermission(scripting, 9), -50);
    EXPECT_TRUE(scripting.permissionRequests().empty());
}

} // namespace
} // namespace brelo
