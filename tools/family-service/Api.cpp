#include "tools/family-service/Api.h"

#include "tools/family-service/Messages.h"
#include "tools/family-service/Secrets.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <type_traits>

namespace brelo::service {

namespace {

constexpr std::array<std::string_view, 3> endpoints{"/api/connect", "/api/test-pair", "/api/sync"};

void reply(httplib::Response& response, int status, const Json& body)
{
    response.status = status;
    response.set_content(dump(body), "application/json");
}

void refuse(httplib::Response& response, int status, const char* reason)
{
    reply(response, status, Json{{"error", reason}});
}

// The request's message as `read` takes it from the JSON body; answers 400 and gives
// nothing when the body is not JSON or, with the given reason, not that message.
template <class Read>
std::invoke_result_t<Read, const Json&> message(const httplib::Request& request, httplib::Response& response, Read read,
                                                const char* malformed)
{
    const auto json = parseBody(request.body);
    if (!json) {
        refuse(response, 400, "body is not JSON");
        return std::nullopt;
    }
    auto result = read(*json);
    if (!result) {
        refuse(response, 400, malformed);
    }
    return result;
}

bool isKnownEndpoint(const std::string& path)
{
    return std::find(endpoints.begin(), endpoints.end(), path) != endpoints.end();
}

bool isApiPath(const std::string& path)
{
    return path == "/api" || path.starts_with("/api/");
}

bool isDrift(std::int64_t clock, std::int64_t now)
{
    return std::abs(clock - now) > driftSeconds;
}

} // namespace

void Api::install(httplib::Server& server)
{
    server.set_payload_max_length(bodyLimitBytes);
    // Runs before the body is read, so a refused request never costs its body.
    server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        if (!isApiPath(request.path)) {
            return httplib::Server::HandlerResponse::Unhandled; // the console's
        }
        if (!isKnownEndpoint(request.path)) {
            refuse(response, 404, "no such endpoint");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (request.method != "POST") {
            response.set_header("Allow", "POST");
            refuse(response, 405, "only POST");
            return httplib::Server::HandlerResponse::Handled;
        }
        // A compressed body would be inflated past the size limit, which counts only the bytes sent.
        if (request.has_header("Content-Encoding") && request.get_header_value("Content-Encoding") != "identity") {
            refuse(response, 415, "compressed bodies are not accepted");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // The console's failures keep an empty body, for its own error page.
    server.set_exception_handler([](const httplib::Request& request, httplib::Response& response, std::exception_ptr) {
        if (isApiPath(request.path)) {
            refuse(response, 500, "internal failure");
        } else {
            response.status = 500;
            response.body.clear();
        }
    });
    server.Post("/api/connect", [this](const auto& request, auto& response) { connect(request, response); });
    server.Post("/api/test-pair", [this](const auto& request, auto& response) { testPair(request, response); });
    server.Post("/api/sync", [this](const auto& request, auto& response) { sync(request, response); });
}

void Api::connect(const httplib::Request& request, httplib::Response& response)
{
    const auto pair = message(request, response, readPair, "expected code and consent");
    if (!pair) {
        return;
    }
    if (!pair->consent) {
        refuse(response, 400, "consent is required");
        return;
    }
    const std::string token = newToken();
    const std::lock_guard lock(m_mutex);
    const std::int64_t now = m_clock.now();
    if (refuseWhileBlocked(request.remote_addr, now, response)) {
        return;
    }
    const auto pairing = isCode(pair->code) ? m_store.connect(pair->code, tokenHash(token), now) : std::nullopt;
    if (!pairing) {
        recordFailure(request.remote_addr, now);
        refuse(response, 403, "wrong, used or expired code");
        return;
    }
    reply(response, 200, writeLink(token, *pairing));
}

void Api::testPair(const httplib::Request& request, httplib::Response& response)
{
    const std::lock_guard lock(m_mutex);
    const auto device = authenticate(request, response);
    if (!device) {
        return;
    }
    const auto code = message(request, response, readCodeTest, "expected code");
    if (!code) {
        return;
    }
    const std::int64_t now = m_clock.now();
    if (refuseWhileBlocked(request.remote_addr, now, response)) {
        return;
    }
    const auto verdict = isCode(*code) ? m_store.testCode(*device, *code, now) : TestVerdict::invalid;
    if (verdict == TestVerdict::invalid) {
        recordFailure(request.remote_addr, now);
        refuse(response, 403, "not a fresh device code");
        return;
    }
    // Another account's code is used up and counted like a wrong one, so that a paired
    // device cannot probe or spend other families' codes faster than a stranger could.
    if (verdict == TestVerdict::otherParent) {
        recordFailure(request.remote_addr, now);
    }
    reply(response, 200, Json{{"verified", verdict == TestVerdict::sameParent}});
}

void Api::sync(const httplib::Request& request, httplib::Response& response)
{
    const std::lock_guard lock(m_mutex);
    const auto device = authenticate(request, response);
    if (!device) {
        return;
    }
    const auto sync = message(request, response, readSync, "malformed sync");
    if (!sync) {
        return;
    }
    const std::int64_t now = m_clock.now();
    const bool drift = isDrift(sync->clock, now);
    const DeviceStatus status{now, sync->clock, sync->paused, sync->browser, sync->version, sync->issue, drift};
    // Under drift the spans' times cannot be trusted; the device sends them again once its clock is right.
    m_store.report(device->id, status, drift ? std::vector<Sample>{} : sync->samples);
    reply(response, 200, Json{{"rules", writeRules(m_store.rules(device->parent))}, {"drift", drift}});
}

std::optional<Device> Api::authenticate(const httplib::Request& request, httplib::Response& response)
{
    constexpr std::string_view scheme = "Bearer ";
    const std::string header = request.get_header_value("Authorization");
    std::optional<Device> device;
    if (header.size() > scheme.size() && header.starts_with(scheme)) {
        device = m_store.deviceByToken(tokenHash(std::string_view(header).substr(scheme.size())));
    }
    if (!device || device->revoked) {
        response.set_header("WWW-Authenticate", "Bearer");
        refuse(response, 401, "unknown or revoked token");
        return std::nullopt;
    }
    return device;
}

std::optional<std::int64_t> blockedFor(Store& store, const std::string& address, std::int64_t now)
{
    const auto failures = store.failuresAfter(address, now - failureWindowSeconds);
    if (failures.size() < allowedFailures) {
        return std::nullopt;
    }
    // The window frees when the oldest of the last allowed failures leaves it.
    const std::int64_t frees = failures[failures.size() - allowedFailures] + failureWindowSeconds;
    return std::max<std::int64_t>(1, frees - now);
}

void countFailure(Store& store, const std::string& address, std::int64_t now)
{
    store.forgetFailuresUpTo(now - failureWindowSeconds);
    store.recordFailure(address, now);
}

bool Api::refuseWhileBlocked(const std::string& address, std::int64_t now, httplib::Response& response)
{
    const auto wait = blockedFor(m_store, address, now);
    if (!wait) {
        return false;
    }
    response.set_header("Retry-After", std::to_string(*wait));
    refuse(response, 429, "too many attempts");
    return true;
}

void Api::recordFailure(const std::string& address, std::int64_t now)
{
    countFailure(m_store, address, now);
}

} // namespace brelo::service
