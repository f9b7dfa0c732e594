// A program that ends while chrome shadows are still being blurred ends: the blurs draw with the toolkit,
// whose own fill threads go with the application, so they must be over before it goes. The program is this
// test program, run again for the child test alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QThread>

#include <cstdlib>
#include <string>
#include <vector>

#include "ui/chrome/chrome_shadow.hpp"

extern char** environ;

namespace oskel {
namespace {

constexpr const char* kShadowsChild = "OSKEL_TEST_SHADOWS_AT_END_CHILD";

// Run only as the child of the test below: leaves blurs of large panels under way and queued as it ends.
TEST(ShadowsAtEndChild, EndsWithBlursUnderWay) {
    if (!std::getenv(kShadowsChild)) GTEST_SKIP() << "run by ChromeShadow.AProgramEndingWhileShadowsAreBlurredEnds";
    for (int i = 0; i < 48; ++i) {
        const QSize box(900 + i, 700);
        chromeShadowPool()->start([box] { chromeShadowImage(box); });
    }
    // Some under way when the application goes.
    QThread::msleep(5);
}

TEST(ChromeShadow, AProgramEndingWhileShadowsAreBlurredEnds) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.push_back(std::string(kShadowsChild) + "=1");
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=ShadowsAtEndChild.EndsWithBlursUnderWay";
    char* argv[] = {self.data(), filter.data(), nullptr};
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        int status = 0;
        pid_t ended = 0;
        // The blurs take well under a second each; a minute without an end is a program that never ends.
        for (int i = 0; i < 6000 && ended == 0; ++i) {
            ended = waitpid(child, &status, WNOHANG);
            if (ended == 0) QThread::msleep(10);
        }
        if (ended == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        ASSERT_EQ(ended, child) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

}  // namespace
}  // namespace oskel
