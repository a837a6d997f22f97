#include "tests/tools/ServiceHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace brelo::test {
namespace {

using Form = std::vector<std::pair<std::string, std::string>>;

std::string encode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string result;
    for (const char character : text) {
        const auto c = static_cast<unsigned char>(character);
        if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.') {
            result += static_cast<char>(c);
        } else {
            result += '%';
            result += hex[c >> 4];
            result += hex[c & 15];
        }
    }
    return result;
}

std::string formBody(const Form& form)
{
    std::string body;
    for (const auto& [name, value] : form) {
        body += (body.empty() ? "" : "&") + encode(name) + "=" + encode(value);
    }
    return body;
}

std::vector<std::string> setCookies(const Reply& reply)
{
    std::vector<std::string> cookies;
    const auto [first, last] = reply.headers.equal_range("Set-Cookie");
    for (auto i = first; i != last; ++i) {
        cookies.push_back(i->second);
    }
    return cookies;
}

// The name=value of the cookie the reply sets, without its attributes.
std::string cookieOf(const Reply& reply, const std::string& name)
{
    for (const auto& cookie : setCookies(reply)) {
        if (cookie.starts_with(name + "=")) {
            return cookie.substr(0, cookie.find(';'));
        }
    }
    return {};
}

std::string csrfOf(const std::string& page)
{
    std::smatch match;
    return std::regex_search(page, match, std::regex(R"re(name="csrf" value="([^"]+)")re")) ? match[1].str() : "";
}

class ConsoleTest : public ServiceTest {
protected:
    void addParent(const std::string& name, const std::string& password = "correct horse")
    {
        const auto result = command({"parent", "--name", name}, serviceTime, password + "\n");
        ASSERT_EQ(result.exitCode, 0) << result.errors;
    }

    Reply get(const std::string& path, const std::string& cookie) const
    {
        httplib::Headers headers;
        if (!cookie.empty()) {
            headers.emplace("Cookie", cookie);
        }
        return m_service().send("GET", path, headers, "");
    }

    Reply post(const std::string& path, const Form& form, const std::string& cookie) const
    {
        httplib::Headers headers;
        if (!cookie.empty()) {
            headers.emplace("Cookie", cookie);
        }
        return m_service().send("POST", path, headers, formBody(form), "application/x-www-form-urlencoded");
    }

    Reply trySignIn(const std::string& name, const std::string& password)
    {
        const auto form = get("/signin", "");
        return post("/signin", {{"csrf", csrfOf(form.body)}, {"name", name}, {"password", password}},
                    cookieOf(form, "brelo_signin"));
    }

    // The session cookie of a parent who signed in.
    std::string signIn(const std::string& name, const std::string& password = "correct horse")
    {
        const auto reply = trySignIn(name, password);
        EXPECT_EQ(reply.status, 303);
        EXPECT_EQ(reply.header("Location"), "/");
        return cookieOf(reply, "brelo_session");
    }

    // Posts a form of the page at `from` with the session's CSRF token added.
    Reply submit(const std::string& from, const std::string& to, Form form, const std::string& cookie)
    {
        form.emplace_back("csrf", csrfOf(get(from, cookie).body));
        return post(to, form, cookie);
    }

    Json rulesOfNextSync(const std::string& token)
    {
        const auto reply = sync(token);
        EXPECT_EQ(reply.status, 200);
        return reply.json()["rules"];
    }

private:
    ServiceProcess& m_service() const { return const_cast<ConsoleTest*>(this)->service(); }
};

TEST_F(ConsoleTest, SignInGivesAStrictSessionCookieAndSignOutEndsIt)
{
    addParent("family");
    start();
    const auto anonymous = get("/", "");
    EXPECT_EQ(anonymous.status, 303);
    EXPECT_EQ(anonymous.header("Location"), "/signin");

    const auto reply = trySignIn("family", "correct horse");
    ASSERT_EQ(reply.status, 303);
    const auto cookies = setCookies(reply);
    const auto session = std::find_if(cookies.begin(), cookies.end(),
                                      [](const std::string& cookie) { return cookie.starts_with("brelo_session="); });
    ASSERT_NE(session, cookies.end());
    for (const char* flag : {"; Secure", "; HttpOnly", "; SameSite=Strict", "; Path=/"}) {
        EXPECT_NE(session->find(flag), std::string::npos) << flag;
    }
    // 32 random bytes in base64url.
    EXPECT_EQ(cookieOf(reply, "brelo_session").size(), std::string("brelo_session=").size() + 43);

    const std::string cookie = cookieOf(reply, "brelo_session");
    const auto overview = get("/", cookie);
    EXPECT_EQ(overview.status, 200);
    const auto policy = overview.header("Content-Security-Policy").value_or("");
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);
    EXPECT_EQ(overview.body.find("<script>"), std::string::npos);

    EXPECT_EQ(submit("/", "/signout", {}, cookie).status, 303);
    EXPECT_EQ(get("/", cookie).status, 303);
}

TEST_F(ConsoleTest, APasswordComesFromTheFirstLineOfTheInputAndIsNeverShort)
{
    EXPECT_EQ(command({"parent", "--name", "family"}, serviceTime, "short\n").exitCode, 1);
    EXPECT_EQ(command({"parent", "--name", "family"}, serviceTime, "").exitCode, 1);
    EXPECT_EQ(command({"parent"}, serviceTime, "long enough\n").exitCode, 2);
    ASSERT_EQ(command({"parent", "--name", "family"}, serviceTime, "long enough\r\nsecond line\n").exitCode, 0);
    start();
    EXPECT_EQ(trySignIn("family", "long enough").status, 303);
}

TEST_F(ConsoleTest, SignInIsRefusedWithoutTheRightPasswordOrTheFormsToken)
{
    addParent("family");
    addParent("other", "another password");
    start();
    EXPECT_EQ(trySignIn("family", "wrong horse").status, 403);
    EXPECT_EQ(trySignIn("nobody", "correct horse").status, 403);
    EXPECT_EQ(trySignIn("other", "correct horse").status, 403);
    const auto form = get("/signin", "");
    const Form fields{{"csrf", csrfOf(form.body)}, {"name", "family"}, {"password", "correct horse"}};
    // A form posted from elsewhere has neither the cookie nor, with another cookie, the same token.
    EXPECT_EQ(post("/signin", fields, "").status, 403);
    EXPECT_EQ(post("/signin", fields, "brelo_signin=forged").status, 403);
    EXPECT_EQ(trySignIn("family", "correct horse").status, 303);
}

TEST_F(ConsoleTest, TooManyFailedSignInsAreRefusedForTenMinutesEvenWithTheRightPassword)
{
    addParent("family");
    start();
    for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_EQ(trySignIn("family", "guess " + std::to_string(attempt)).status, 403);
    }
    const auto blocked = trySignIn("family", "correct horse");
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.header("Retry-After"), "600");
    // The devices' code attempts are counted apart.
    EXPECT_EQ(connect(issueCode()).status, 200);
    stop();
    start(serviceTime + 600);
    EXPECT_EQ(trySignIn("family", "correct horse").status, 303);
}

TEST_F(ConsoleTest, SessionsEndAfterHalfAnHourUnusedAndANewPassword)
{
    addParent("family");
    start();
    const auto cookie = signIn("family");
    stop();
    start(serviceTime + 29 * 60);
    EXPECT_EQ(get("/", cookie).status, 200); // and the idle time starts again
    stop();
    start(serviceTime + 29 * 60 + 30 * 60);
    EXPECT_EQ(get("/", cookie).status, 303);

    const auto second = signIn("family");
    EXPECT_EQ(get("/", second).status, 200);
    addParent("family", "a new password");
    EXPECT_EQ(get("/", second).status, 303);
}

TEST_F(ConsoleTest, FormsWithoutTheSessionsTokenChangeNothing)
{
    addParent("family");
    start();
    const auto token = pairDevice();
    const auto cookie = signIn("family");
    for (const char* csrf : {"", "not-the-token"}) {
        SCOPED_TRACE(csrf);
        Form form{{"site", "example.com"}};
        if (*csrf != '\0') {
            form.emplace_back("csrf", csrf);
        }
        EXPECT_EQ(post("/limits", form, cookie).status, 403);
        EXPECT_EQ(post("/devices/1/revoke", form, cookie).status, 403);
        EXPECT_EQ(post("/signout", form, cookie).status, 403);
    }
    EXPECT_EQ(rulesOfNextSync(token)["version"], 0);
    EXPECT_EQ(get("/", cookie).status, 200);
}

TEST_F(ConsoleTest, TextsFromAChildsComputerAreEscapedOnEveryPage)
{
    addParent("family");
    start();
    const auto reply = connect(issueCode({"--child", "<i>kid</i>", "--device-name", "<script>alert(1)</script>"}));
    ASSERT_EQ(reply.status, 200);
    const auto token = reply.json()["token"].get<std::string>();
    const Json samples = Json::array({{{"start", serviceTime - 60},
                                       {"stop", serviceTime - 30},
                                       {"state", "active"},
                                       {"app", "x\"><img src=x onerror=alert(2)>"},
                                       {"name", "<b onclick=alert(3)>App</b>"},
                                       {"site", "'><svg onload=alert(4)>"}}});
    ASSERT_EQ(sync(token, samples).status, 200);
    const auto cookie = signIn("family");
    const std::string day = "/devices/1/day";
    for (const std::string& path : std::vector<std::string>{"/", "/devices", "/limits", day, "/devices/1/week"}) {
        SCOPED_TRACE(path);
        const auto page = get(path, cookie);
        ASSERT_EQ(page.status, 200);
        for (const char* raw : {"<script>alert", "<img src=x", "<b onclick", "<svg", "<i>kid"}) {
            EXPECT_EQ(page.body.find(raw), std::string::npos) << raw;
        }
    }
    const auto page = get(day, cookie).body;
    EXPECT_NE(page.find("&lt;b onclick=alert(3)&gt;App&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(page.find("&#39;&gt;&lt;svg onload=alert(4)&gt;"), std::string::npos);
}

TEST_F(ConsoleTest, AParentSeesAndChangesOnlyTheirOwnDevices)
{
    addParent("family");
    addParent("neighbours", "their own password");
    start();
    const auto theirs = connect(issueCode({"--parent", "neighbours", "--device-name", "Their laptop"}));
    ASSERT_EQ(theirs.status, 200);
    const auto theirToken = theirs.json()["token"].get<std::string>();
    const auto ours = connect(issueCode({"--device-name", "Our laptop"}));
    ASSERT_EQ(ours.status, 200);
    const auto cookie = signIn("family");

    for (const char* path : {"/", "/devices", "/limits"}) {
        const auto page = get(path, cookie);
        EXPECT_EQ(page.body.find("Their laptop"), std::string::npos) << path;
    }
    EXPECT_NE(get("/devices", cookie).body.find("Our laptop"), std::string::npos);
    EXPECT_EQ(get("/devices/1/day", cookie).status, 404);
    EXPECT_EQ(get("/devices/1/week", cookie).status, 404);
    EXPECT_EQ(get("/devices/2/day", cookie).status, 200);
    EXPECT_EQ(submit("/devices", "/devices/1/rename", {{"name", "Mine now"}}, cookie).status, 404);
    EXPECT_EQ(submit("/devices", "/devices/1/recovery", {}, cookie).status, 404);
    EXPECT_EQ(submit("/devices", "/devices/1/revoke", {}, cookie).status, 404);
    EXPECT_EQ(sync(theirToken).status, 200);
    EXPECT_EQ(command({"devices"}).jsonLines().front()["name"], "Their laptop");

    // Codes are numbered across all parents; another's is not shown.
    const auto code = submit("/devices", "/devices/code", {{"child", "小明"}, {"name", "平板"}}, cookie);
    ASSERT_EQ(code.status, 303);
    const auto theirCookie = signIn("neighbours", "their own password");
    EXPECT_EQ(get(code.header("Location").value_or(""), theirCookie).status, 404);
}

TEST_F(ConsoleTest, SavedLimitsRaiseTheVersionAndArriveWithTheNextSync)
{
    addParent("family");
    start();
    const auto token = pairDevice();
    const Json samples = Json::array({{{"start", serviceTime - 60},
                                       {"stop", serviceTime - 30},
                                       {"state", "active"},
                                       {"app", "org.example.Game"},
                                       {"name", "游戏"},
                                       {"site", "games.example"}}});
    ASSERT_EQ(sync(token, samples).status, 200);
    const auto cookie = signIn("family");
    const auto limits = get("/limits", cookie).body;
    EXPECT_NE(limits.find("value=\"org.example.Game\""), std::string::npos);
    EXPECT_NE(limits.find("value=\"games.example\""), std::string::npos);

    const auto saved = submit("/limits", "/limits",
                              {{"app", "org.example.Game"},
                               {"site", "games.example"},
                               {"sites", "Video.Example\nhttps://chat.example/room?x=1"}},
                              cookie);
    ASSERT_EQ(saved.status, 303);
    EXPECT_NE(get(saved.header("Location").value_or(""), cookie).body.find("第 1 版"), std::string::npos);
    const Json expected{{"apps", {{"org.example.Game", "游戏"}}},
                        {"sites", {"games.example", "video.example", "chat.example"}},
                        {"version", 1}};
    EXPECT_EQ(rulesOfNextSync(token), expected);

    // The command line and the console count the same versions.
    ASSERT_EQ(command({"rules", "--site", "other.example"}).out, "2\n");
    EXPECT_EQ(submit("/limits", "/limits", {}, cookie).status, 303);
    EXPECT_EQ(rulesOfNextSync(token), (Json{{"apps", Json::object()}, {"sites", Json::array()}, {"version", 3}}));

    for (const char* wrong : {"bad domain!", "-x.example", "a..example"}) {
        EXPECT_EQ(submit("/limits", "/limits", {{"sites", wrong}}, cookie).status, 400) << wrong;
    }
    EXPECT_EQ(submit("/limits", "/limits", {{"app", "org.never.Seen"}}, cookie).status, 400);
    EXPECT_EQ(rulesOfNextSync(token)["version"], 3);
}

TEST_F(ConsoleTest, DeviceCodesAreIssuedShownUsedRenamedAndRevoked)
{
    addParent("family");
    start();
    const auto cookie = signIn("family");
    EXPECT_EQ(submit("/devices", "/devices/code", {{"child", " "}, {"name", "平板"}}, cookie).status, 400);
    const auto issued = submit("/devices", "/devices/code", {{"child", "小红"}, {"name", "平板"}}, cookie);
    ASSERT_EQ(issued.status, 303);
    const auto codePath = issued.header("Location").value_or("");
    const auto page = get(codePath, cookie).body;
    std::smatch digits;
    ASSERT_TRUE(std::regex_search(page, digits, std::regex(R"re(class="code"[^>]*>(\d{6})<)re")));
    EXPECT_NE(page.find("data-remaining=\"600\""), std::string::npos);
    EXPECT_NE(page.find("剩余 10:00"), std::string::npos);

    const auto paired = connect(digits[1].str());
    ASSERT_EQ(paired.status, 200);
    EXPECT_EQ(paired.json()["child"], "小红");
    EXPECT_EQ(paired.json()["name"], "平板");
    EXPECT_NE(get(codePath, cookie).body.find("已使用"), std::string::npos);
    const auto token = paired.json()["token"].get<std::string>();

    EXPECT_EQ(submit("/devices", "/devices/1/rename", {{"name", "客厅平板"}}, cookie).status, 303);
    EXPECT_EQ(command({"devices"}).jsonLines().front()["name"], "客厅平板");
    EXPECT_EQ(submit("/devices", "/devices/1/revoke", {}, cookie).status, 303);
    EXPECT_EQ(sync(token).status, 401);

    const auto recovery = submit("/devices", "/devices/1/recovery", {}, cookie);
    ASSERT_EQ(recovery.status, 303);
    const auto recoveryPage = get(recovery.header("Location").value_or(""), cookie).body;
    ASSERT_TRUE(std::regex_search(recoveryPage, digits, std::regex(R"re(class="code"[^>]*>(\d{6})<)re")));
    const auto reconnected = connect(digits[1].str());
    ASSERT_EQ(reconnected.status, 200);
    EXPECT_EQ(sync(reconnected.json()["token"].get<std::string>()).status, 200);

    stop();
    start(serviceTime + 600);
    EXPECT_NE(get(codePath, signIn("family")).body.find("已使用"), std::string::npos);
}

TEST_F(ConsoleTest, TheDayPageCountsInTheParentsTimeZone)
{
    addParent("family");
    start();
    const auto token = pairDevice();
    // 2023-11-14 16:00 UTC is midnight in Shanghai: ten minutes before and five after.
    constexpr std::int64_t midnight = 1699977600;
    const Json samples = Json::array({{{"start", midnight - 600}, {"stop", midnight}, {"state", "active"}},
                                      {{"start", midnight}, {"stop", midnight + 300}, {"state", "active"}}});
    stop();
    start(midnight + 300);
    ASSERT_EQ(sync(token, samples, midnight + 300).status, 200);
    const auto cookie = signIn("family");
    EXPECT_NE(get("/devices/1/day?date=2023-11-14", cookie).body.find("<dt>活跃</dt><dd>10 分钟</dd>"),
              std::string::npos);
    EXPECT_NE(get("/devices/1/day", cookie).body.find("<dt>活跃</dt><dd>5 分钟</dd>"), std::string::npos);

    EXPECT_EQ(submit("/settings", "/settings", {{"zone", "Mars/Olympus"}}, cookie).status, 400);
    ASSERT_EQ(submit("/settings", "/settings", {{"zone", "UTC"}}, cookie).status, 303);
    const auto utc = get("/devices/1/day?date=2023-11-14", cookie).body;
    EXPECT_NE(utc.find("<dt>活跃</dt><dd>15 分钟</dd>"), std::string::npos);
    EXPECT_EQ(get("/devices/1/day?date=2023-02-30", cookie).status, 404);
}

TEST_F(ConsoleTest, AssetsComeFromTheServiceAndUnknownPagesAreNotFound)
{
    addParent("family");
    start();
    const auto cookie = signIn("family");
    EXPECT_EQ(get("/assets/console.css", "").status, 200);
    const auto script = get("/assets/console.js", "");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.header("Content-Type"), "text/javascript; charset=utf-8");
    std::ifstream chart("/usr/share/javascript/chart.js/chart.min.js", std::ios::binary);
    const std::string debianChart{std::istreambuf_iterator<char>(chart), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(debianChart.empty());
    EXPECT_EQ(get("/assets/chart.js", "").body, debianChart);
    const auto missing = get("/no/such/page", cookie);
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.body.find("找不到页面"), std::string::npos);
    // The API keeps its own answers.
    EXPECT_EQ(get("/api/nothing", "").json()["error"], "no such endpoint");
}

} // namespace
} // namespace brelo::test
