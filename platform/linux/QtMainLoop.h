#pragma once
// The main loop on Qt's event loop. Construct and destroy it on the main thread while
// the application object exists; work still waiting when it is destroyed never runs.
#include "platform/MainLoop.h"

#include <memory>

class QObject;

namespace brelo {

class QtMainLoop final : public MainLoop {
public:
    QtMainLoop();
    ~QtMainLoop() override;
    QtMainLoop(const QtMainLoop&) = delete;
    QtMainLoop& operator=(const QtMainLoop&) = delete;

    void post(std::function<void()> work) override;
    void after(double seconds, std::function<void()> work) override;
    void every(double seconds, std::function<void()> action) override;

private:
    // Lives on the main thread; posted work and the timers belong to it and end with it.
    std::unique_ptr<QObject> m_context;
};

} // namespace brelo
