#pragma once
#include "platform/Http.h"
#include "platform/MainLoop.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brelo {

// An HTTP client that the test answers. Every request is recorded under an id (0, 1, 2,
// ... in the order sent) and stays pending until the test replies to it or fails it,
// one at a time and in any order. The answer reaches `done` through the main loop, as
// with the real client: run the loop after answering.
class FakeHttp : public Http {
public:
    explicit FakeHttp(MainLoop& loop);

    void post(HttpRequest request, Done done) override;

    // Every request ever sent, answered or not.
    std::size_t requestCount() const { return m_requests.size(); }
    const HttpRequest& request(std::size_t id) const;
    const HttpRequest& lastRequest() const;

    // Requests not yet answered, oldest first.
    std::vector<std::size_t> pending() const;
    std::size_t pendingCount() const { return m_waiting->size(); }
    bool isPending(std::size_t id) const { return m_waiting->contains(id); }
    // The oldest request not yet answered; throws when there is none.
    std::size_t oldest() const;

    // Answers a pending request; throws when the id is not pending.
    void reply(std::size_t id, HttpReply reply);
    void reply(std::size_t id, long status, std::string body, HttpHeaders headers = {});
    void fail(std::size_t id, HttpError error);

private:
    void answer(std::size_t id, HttpResult result);

    MainLoop& m_loop;
    std::vector<HttpRequest> m_requests;
    // Shared with the answers on their way through the loop, so that an answer that
    // arrives after the client is gone calls nothing.
    std::shared_ptr<std::map<std::size_t, Done>> m_waiting = std::make_shared<std::map<std::size_t, Done>>();
};

} // namespace brelo
