#include "platform/fake/FakeHttp.h"

#include <stdexcept>
#include <utility>

namespace brelo {

FakeHttp::FakeHttp(MainLoop& loop) : m_loop(loop) {}

void FakeHttp::post(HttpRequest request, Done done)
{
    const std::size_t id = m_requests.size();
    m_requests.push_back(std::move(request));
    m_waiting->emplace(id, std::move(done));
}

const HttpRequest& FakeHttp::request(std::size_t id) const
{
    if (id >= m_requests.size()) {
        throw std::out_of_range("FakeHttp: no request with this id");
    }
    return m_requests[id];
}

const HttpRequest& FakeHttp::lastRequest() const
{
    if (m_requests.empty()) {
        throw std::out_of_range("FakeHttp: no request was sent");
    }
    return m_requests.back();
}

std::vector<std::size_t> FakeHttp::pending() const
{
    std::vector<std::size_t> ids;
    for (const auto& entry : *m_waiting) {
        ids.push_back(entry.first);
    }
    return ids;
}

std::size_t FakeHttp::oldest() const
{
    if (m_waiting->empty()) {
        throw std::logic_error("FakeHttp: no request is pending");
    }
    return m_waiting->begin()->first;
}

void FakeHttp::reply(std::size_t id, HttpReply reply)
{
    answer(id, std::move(reply));
}

void FakeHttp::reply(std::size_t id, long status, std::string body, HttpHeaders headers)
{
    answer(id, HttpReply{status, std::move(headers), std::move(body)});
}

void FakeHttp::fail(std::size_t id, HttpError error)
{
    answer(id, error);
}

void FakeHttp::answer(std::size_t id, HttpResult result)
{
    const auto entry = m_waiting->find(id);
    if (entry == m_waiting->end()) {
        throw std::logic_error("FakeHttp: the request is not pending");
    }
    Done done = std::move(entry->second);
    m_waiting->erase(entry);
    m_loop.post([alive = std::weak_ptr(m_waiting), done = std::move(done), result = std::move(result)]() mutable {
        if (alive.expired()) {
            return;
        }
        done(std::move(result));
    });
}

} // namespace brelo
