#pragma once
// The three endpoints under /api/: "connect", "test-pair" and "sync", POST with JSON
// bodies. Every other path under /api/ is 404, every other method 405, a body over 1 MiB 413, a
// compressed one 415 and a malformed one 400; an internal failure is 500 without detail. Handlers run on the
// server's worker threads and take turns on the store.
#include "tools/family-service/Clock.h"
#include "tools/family-service/Store.h"

#include <httplib.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace brelo::service {

constexpr std::size_t bodyLimitBytes = 1024 * 1024;
// Failed code attempts tolerated from one address within the window before 429.
constexpr std::size_t allowedFailures = 5;
constexpr std::int64_t failureWindowSeconds = 600;
// A device clock further than this from the service's is drift; nothing it sends is stored.
constexpr std::int64_t driftSeconds = 120;

// The seconds until the address may try again, while it has used up its failed attempts.
std::optional<std::int64_t> blockedFor(Store& store, const std::string& address, std::int64_t now);
void countFailure(Store& store, const std::string& address, std::int64_t now);

class Api {
public:
    // The store is shared with the console and used only under the given mutex.
    Api(Store& store, std::mutex& storeMutex, const Clock& clock) : m_store(store), m_mutex(storeMutex), m_clock(clock)
    {}

    void install(httplib::Server& server);

private:
    void connect(const httplib::Request& request, httplib::Response& response);
    void testPair(const httplib::Request& request, httplib::Response& response);
    void sync(const httplib::Request& request, httplib::Response& response);

    // The device of the bearer token; answers 401 and gives nothing for a missing, unknown or revoked token.
    std::optional<Device> authenticate(const httplib::Request& request, httplib::Response& response);
    // Answers 429 with Retry-After and gives true while the address has used up its attempts.
    bool refuseWhileBlocked(const std::string& address, std::int64_t now, httplib::Response& response);
    void recordFailure(const std::string& address, std::int64_t now);

    Store& m_store;
    std::mutex& m_mutex;
    const Clock& m_clock;
};

} // namespace brelo::service
