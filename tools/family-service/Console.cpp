#include "tools/family-service/Console.h"

#include "tools/family-service/Api.h"
#include "tools/family-service/ConsoleAssets.h"
#include "tools/family-service/ConsolePages.h"
#include "tools/family-service/DayUse.h"
#include "tools/family-service/Messages.h"
#include "tools/family-service/Passwords.h"
#include "tools/family-service/Secrets.h"

#include <openssl/crypto.h>

#include <charconv>
#include <set>

namespace brelo::service {

namespace {

constexpr const char* securityPolicy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                                       "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; "
                                       "base-uri 'none'";
constexpr std::size_t longestName = 100;

void protect(httplib::Response& response)
{
    response.set_header("Content-Security-Policy", securityPolicy);
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Cache-Control", "no-store");
}

void html(httplib::Response& response, int status, const std::string& page)
{
    protect(response);
    response.status = status;
    response.set_content(page, "text/html; charset=utf-8");
}

void redirect(httplib::Response& response, const std::string& to)
{
    protect(response);
    response.status = 303;
    response.set_header("Location", to);
}

std::string cookie(const char* name, const std::string& value, const char* path, bool remove = false)
{
    return std::string(name) + "=" + value + "; Path=" + path + "; Secure; HttpOnly; SameSite=Strict" +
           (remove ? "; Max-Age=0" : "");
}

std::optional<std::string> cookieValue(const httplib::Request& request, std::string_view name)
{
    const std::string header = request.get_header_value("Cookie");
    std::string_view rest = header;
    while (!rest.empty()) {
        const auto end = rest.find(';');
        std::string_view pair = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        while (pair.starts_with(' ')) {
            pair.remove_prefix(1);
        }
        if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
            return std::string(pair.substr(name.size() + 1));
        }
    }
    return std::nullopt;
}

bool sameSecret(const std::string& given, const std::string& expected)
{
    return !expected.empty() && given.size() == expected.size() &&
           CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

std::optional<std::int64_t> pathNumber(const httplib::Request& request)
{
    if (request.matches.size() < 2) {
        return std::nullopt;
    }
    const std::string text = request.matches[1];
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 1) {
        return std::nullopt;
    }
    return value;
}

bool isUtf8(const std::string& text)
{
    try {
        static_cast<void>(Json(text).dump());
        return true;
    } catch (const Json::exception&) {
        return false;
    }
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A child's or a device's name from a form: trimmed, UTF-8, not empty, not too long.
std::optional<std::string> formName(const httplib::Request& request, const char* field)
{
    const std::string value = trimmed(request.get_param_value(field));
    if (value.empty() || value.size() > longestName * 4 || !isUtf8(value)) {
        return std::nullopt;
    }
    return value;
}

bool isDomainLabel(std::string_view label)
{
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
        return false;
    }
    return std::all_of(label.begin(), label.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// A typed domain in lower case; a pasted address gives its host.
std::optional<std::string> domain(std::string text)
{
    for (auto& c : text) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (const auto scheme = text.find("://"); scheme != std::string::npos) {
        text.erase(0, scheme + 3);
    }
    text = text.substr(0, text.find_first_of("/?#"));
    if (text.empty() || text.size() > 253) {
        return std::nullopt;
    }
    for (std::size_t start = 0;;) {
        const auto dot = text.find('.', start);
        if (!isDomainLabel(std::string_view(text).substr(start, dot == std::string::npos ? dot : dot - start))) {
            return std::nullopt;
        }
        if (dot == std::string::npos) {
            return text;
        }
        start = dot + 1;
    }
}

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> result;
    std::string word;
    for (const char c : text + " ") {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == ',') {
            if (!word.empty()) {
                result.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return result;
}

std::vector<std::string> values(const httplib::Request& request, const char* field)
{
    std::vector<std::string> result;
    for (std::size_t i = 0; i < request.get_param_value_count(field); ++i) {
        result.push_back(request.get_param_value(field, i));
    }
    return result;
}

ZoneCalendar calendarOf(const Parent& parent)
{
    auto calendar = ZoneCalendar::named(parent.timeZone);
    return calendar ? *calendar : *ZoneCalendar::named("UTC");
}

void notFound(httplib::Response& response)
{
    html(response, 404, messagePage("找不到页面", "这个页面不存在，或不属于你的账户。"));
}

} // namespace

struct Console::Visit {
    const httplib::Request& request;
    httplib::Response& response;
    Session session;
    std::string tokenHash;
    ZoneCalendar calendar;
    std::int64_t now = 0;

    PageContext context() const { return PageContext{session.parent, session.csrf, calendar, now}; }
};

Console::Console(Store& store, std::mutex& storeMutex, const Clock& clock, std::string chartScript)
    : m_store(store), m_mutex(storeMutex), m_clock(clock), m_chartScript(std::move(chartScript))
{}

void Console::install(httplib::Server& server)
{
    const auto page = [this](PageHandler handler) {
        return [this, handler](const httplib::Request& request, httplib::Response& response) {
            signedIn(request, response, handler);
        };
    };
    server.Get("/signin", [this](const auto& request, auto& response) { signInForm(request, response); });
    server.Post("/signin", [this](const auto& request, auto& response) { signIn(request, response); });
    server.Post("/signout", page(&Console::signOut));
    server.Get("/", page(&Console::overview));
    server.Get(R"(/devices/(\d{1,18})/day)", page(&Console::day));
    server.Get(R"(/devices/(\d{1,18})/week)", page(&Console::week));
    server.Get("/limits", page(&Console::limits));
    server.Post("/limits", page(&Console::saveLimits));
    server.Get("/devices", page(&Console::devices));
    server.Post("/devices/code", page(&Console::issueCode));
    server.Get(R"(/codes/(\d{1,18}))", page(&Console::showCode));
    server.Post(R"(/devices/(\d{1,18})/recovery)", page(&Console::recovery));
    server.Post(R"(/devices/(\d{1,18})/rename)", page(&Console::rename));
    server.Post(R"(/devices/(\d{1,18})/revoke)", page(&Console::revoke));
    server.Get("/settings", page(&Console::settings));
    server.Post("/settings", page(&Console::saveSettings));

    const auto asset = [](std::string_view content, const char* type) {
        return [content, type](const httplib::Request&, httplib::Response& response) {
            protect(response);
            response.set_header("Cache-Control", "no-cache");
            response.set_content(content.data(), content.size(), type);
        };
    };
    server.Get("/assets/console.css", asset(consoleCss, "text/css; charset=utf-8"));
    server.Get("/assets/console.js", asset(consoleJs, "text/javascript; charset=utf-8"));
    server.Get("/assets/icon.svg", asset(consoleIcon, "image/svg+xml"));
    if (!m_chartScript.empty()) {
        server.Get("/assets/chart.js", asset(m_chartScript, "text/javascript; charset=utf-8"));
    }
    // Pages of the console that failed or do not exist; the API's errors have their own bodies.
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request& request, httplib::Response& response) {
            if (!response.body.empty() || request.path == "/api" || request.path.starts_with("/api/")) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            const int status = response.status;
            if (status == 404) {
                notFound(response);
            } else {
                html(response, status, messagePage("出错了", "家长端暂时无法完成这个操作，请稍后再试。"));
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
}

void Console::signedIn(const httplib::Request& request, httplib::Response& response, PageHandler handler)
{
    const std::lock_guard lock(m_mutex);
    const std::int64_t now = m_clock.now();
    const auto token = cookieValue(request, sessionCookie);
    const std::string hash = token ? tokenHash(*token) : std::string();
    const auto session = token ? m_store.session(hash, now, sessionIdleSeconds) : std::nullopt;
    if (!session) {
        if (token) {
            response.set_header("Set-Cookie", cookie(sessionCookie, "", "/", true));
        }
        redirect(response, "/signin");
        return;
    }
    if (request.method == "POST" && !sameSecret(request.get_param_value("csrf"), session->csrf)) {
        html(response, 403, messagePage("页面已过期", "请返回上一页，刷新后再试。"));
        return;
    }
    Visit visit{request, response, *session, hash, calendarOf(session->parent), now};
    (this->*handler)(visit);
}

void Console::signInForm(const httplib::Request&, httplib::Response& response)
{
    // A token in a cookie and in the form: another site cannot sign the browser in to an account of its choosing.
    const std::string csrf = newToken();
    response.set_header("Set-Cookie", cookie(signInCookie, csrf, "/signin"));
    html(response, 200, signInPage(csrf, ""));
}

void Console::signIn(const httplib::Request& request, httplib::Response& response)
{
    const auto fresh = [&](int status, const std::string& message) {
        const std::string csrf = newToken();
        response.set_header("Set-Cookie", cookie(signInCookie, csrf, "/signin"));
        html(response, status, signInPage(csrf, message));
    };
    if (!sameSecret(request.get_param_value("csrf"), cookieValue(request, signInCookie).value_or(""))) {
        fresh(403, "页面已过期，请重新登录。");
        return;
    }
    // One sign-in at a time, so that parallel guesses cannot all pass the limit before the
    // first failure is counted; the slow hash runs outside the store's lock.
    const std::lock_guard signInLock(m_signInMutex);
    const std::string address = "signin " + request.remote_addr;
    std::optional<Credentials> credentials;
    {
        const std::lock_guard lock(m_mutex);
        if (const auto wait = blockedFor(m_store, address, m_clock.now())) {
            response.set_header("Retry-After", std::to_string(*wait));
            fresh(429, "尝试次数过多，请 " + std::to_string(*wait) + " 秒后再试。");
            return;
        }
        credentials = m_store.credentials(request.get_param_value("name"));
    }
    // An unknown name costs the same hash, so the time of the answer does not tell names apart.
    static const std::string stranger = hashPassword("");
    const bool valid =
        verifyPassword(request.get_param_value("password"), credentials ? credentials->passwordHash : stranger) &&
        credentials;
    const std::lock_guard lock(m_mutex);
    const std::int64_t now = m_clock.now();
    if (!valid) {
        countFailure(m_store, address, now);
        fresh(403, "家长名称或密码不正确。");
        return;
    }
    const std::string token = newToken();
    m_store.openSession(tokenHash(token), credentials->parent.id, newToken(), now);
    response.set_header("Set-Cookie", cookie(sessionCookie, token, "/"));
    response.set_header("Set-Cookie", cookie(signInCookie, "", "/signin", true));
    redirect(response, "/");
}

void Console::signOut(Visit& visit)
{
    m_store.closeSession(visit.tokenHash);
    visit.response.set_header("Set-Cookie", cookie(sessionCookie, "", "/", true));
    redirect(visit.response, "/signin");
}

void Console::overview(Visit& visit)
{
    const std::int64_t today = visit.calendar.startOf(visit.calendar.dayOf(visit.now));
    std::vector<DeviceOverview> devices;
    for (auto& listing : m_store.devices(visit.session.parent.id)) {
        const std::int64_t active =
            activeSeconds(m_store.samples(listing.device.id, today, visit.now + 1), today, visit.now + 1);
        devices.push_back(DeviceOverview{std::move(listing), active});
    }
    std::stable_sort(devices.begin(), devices.end(), [](const DeviceOverview& a, const DeviceOverview& b) {
        return a.listing.device.child < b.listing.device.child;
    });
    html(visit.response, 200, overviewPage(visit.context(), devices));
}

void Console::day(Visit& visit)
{
    const auto id = pathNumber(visit.request);
    const auto device = id ? m_store.device(visit.session.parent.id, *id) : std::nullopt;
    const auto date = visit.request.has_param("date") ? parseDay(visit.request.get_param_value("date"))
                                                      : visit.calendar.dayOf(visit.now);
    if (!device || !date) {
        notFound(visit.response);
        return;
    }
    const std::int64_t start = visit.calendar.startOf(*date);
    const std::int64_t end = visit.calendar.startOf(visit.calendar.add(*date, 1));
    const auto use = dayUse(m_store.samples(*id, start, end), visit.calendar, *date);
    html(visit.response, 200, dayPage(visit.context(), *device, use));
}

void Console::week(Visit& visit)
{
    const auto id = pathNumber(visit.request);
    const auto device = id ? m_store.device(visit.session.parent.id, *id) : std::nullopt;
    const auto date = visit.request.has_param("date") ? parseDay(visit.request.get_param_value("date"))
                                                      : visit.calendar.dayOf(visit.now);
    if (!device || !date) {
        notFound(visit.response);
        return;
    }
    const std::int64_t start = visit.calendar.startOf(visit.calendar.add(*date, -6));
    const std::int64_t end = visit.calendar.startOf(visit.calendar.add(*date, 1));
    const auto week = weekUse(m_store.samples(*id, start, end), visit.calendar, *date);
    html(visit.response, 200, weekPage(visit.context(), *device, week));
}

void Console::limits(Visit& visit)
{
    const std::int64_t parent = visit.session.parent.id;
    LimitsForm form{m_store.rules(parent), m_store.seenApps(parent), m_store.seenSites(parent), std::nullopt, "", ""};
    if (visit.request.has_param("saved")) {
        form.savedVersion = form.rules.version;
    }
    html(visit.response, 200, limitsPage(visit.context(), form));
}

void Console::saveLimits(Visit& visit)
{
    const std::int64_t parent = visit.session.parent.id;
    LimitsForm form{m_store.rules(parent),
                    m_store.seenApps(parent),
                    m_store.seenSites(parent),
                    std::nullopt,
                    "",
                    visit.request.get_param_value("sites")};
    // An application rule needs the name the child's computer gave it, so only known ones can be chosen.
    std::map<std::string, std::string> known(form.rules.apps);
    for (const auto& app : form.apps) {
        known[app.app] = app.name;
    }
    std::map<std::string, std::string> apps;
    for (const auto& app : values(visit.request, "app")) {
        const auto found = known.find(app);
        if (found == known.end()) {
            form.error = "无法识别的应用：" + app;
            break;
        }
        apps.insert(*found);
    }
    std::vector<std::string> sites;
    std::set<std::string> seen;
    auto chosen = values(visit.request, "site");
    const auto typed = words(form.typedSites);
    chosen.insert(chosen.end(), typed.begin(), typed.end());
    for (const auto& text : chosen) {
        const auto site = domain(text);
        if (!site) {
            form.error = "无法识别的网站：" + text;
            break;
        }
        if (seen.insert(*site).second) {
            sites.push_back(*site);
        }
    }
    if (!form.error.empty()) {
        html(visit.response, 400, limitsPage(visit.context(), form));
        return;
    }
    m_store.replaceRules(parent, apps, sites);
    redirect(visit.response, "/limits?saved=1");
}

void Console::devices(Visit& visit)
{
    const std::int64_t parent = visit.session.parent.id;
    html(visit.response, 200, devicesPage(visit.context(), m_store.devices(parent), m_store.children(parent), ""));
}

void Console::issueCode(Visit& visit)
{
    const std::int64_t parent = visit.session.parent.id;
    const auto child = formName(visit.request, "child");
    const auto name = formName(visit.request, "name");
    if (!child || !name) {
        html(visit.response, 400,
             devicesPage(visit.context(), m_store.devices(parent), m_store.children(parent),
                         "请填写孩子和设备名称（各不超过 100 个字）。"));
        return;
    }
    const std::int64_t code = m_store.issueDeviceCode(parent, *child, *name, visit.now);
    redirect(visit.response, "/codes/" + std::to_string(code));
}

void Console::showCode(Visit& visit)
{
    const auto id = pathNumber(visit.request);
    const auto code = id ? m_store.code(visit.session.parent.id, *id) : std::nullopt;
    if (!code) {
        notFound(visit.response);
        return;
    }
    html(visit.response, 200, codePage(visit.context(), *code));
}

void Console::recovery(Visit& visit)
{
    const auto id = pathNumber(visit.request);
    const auto code = id ? m_store.issueRecoveryCode(visit.session.parent.id, *id, visit.now) : std::nullopt;
    if (!code) {
        notFound(visit.response);
        return;
    }
    redirect(visit.response, "/codes/" + std::to_string(*code));
}

void Console::rename(Visit& visit)
{
    const std::int64_t parent = visit.session.parent.id;
    const auto id = pathNumber(visit.request);
    const auto name = formName(visit.request, "name");
    if (id && !name && m_store.device(parent, *id)) {
        html(visit.response, 400,
             devicesPage(visit.context(), m_store.devices(parent), m_store.children(parent),
                         "请填写设备名称（不超过 100 个字）。"));
        return;
    }
    if (!id || !name || !m_store.renameDevice(parent, *id, *name)) {
        notFound(visit.response);
        return;
    }
    redirect(visit.response, "/devices");
}

void Console::revoke(Visit& visit)
{
    const auto id = pathNumber(visit.request);
    if (!id || !m_store.revoke(visit.session.parent.id, *id)) {
        notFound(visit.response);
        return;
    }
    redirect(visit.response, "/devices");
}

void Console::settings(Visit& visit)
{
    html(visit.response, 200, settingsPage(visit.context(), visit.request.has_param("saved")));
}

void Console::saveSettings(Visit& visit)
{
    const std::string zone = visit.request.get_param_value("zone");
    if (!ZoneCalendar::named(zone)) {
        html(visit.response, 400, messagePage("设置", "无法识别的时区。"));
        return;
    }
    m_store.setTimeZone(visit.session.parent.id, zone);
    redirect(visit.response, "/settings?saved=1");
}

} // namespace brelo::service
