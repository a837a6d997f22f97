// One QApplication for the whole test executable, made before the first test and ended
// after the last. The offscreen platform and the private runtime folder come from the
// test's environment (tests/ui/CMakeLists.txt).
#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class QtApplication : public testing::Environment {
public:
    void SetUp() override { m_application = std::make_unique<QApplication>(m_argc, m_argv); }
    void TearDown() override { m_application.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "brelo-ui-test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

const testing::Environment* const application = testing::AddGlobalTestEnvironment(new QtApplication);

} // namespace
