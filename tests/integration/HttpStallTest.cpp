// The time limits of an exchange against a stalled main loop: an answer that
// came during the stall is read, only one that did not come times out, be it
// its head or the rest of a body that stopped halfway. The peer is a child
// process on 127.0.0.1, so it answers while this process is busy.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "Core/Http.h"
#include "support/MainLoop.h"

using namespace korvel;

namespace {

// Blocks the main loop (no iteration) for `ms`.
void stall(unsigned ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
    }
}

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

TEST(HttpStall, AnswerThatCameDuringAStallIsNotATimeout) {
    struct Case {
        const char* name;
        char answer;  // what the peer sends during the stall: 'a' all, 'h' the head and half the body, 0 nothing
        const char* error;
    } cases[] = {
        {"answered during the stall", 'a', ""},
        {"never answered", 0, "no answer head in time"},
        {"the body stops halfway", 'h', "no whole answer in time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        int toParent[2], toChild[2];
        ASSERT_EQ(pipe(toParent), 0);
        ASSERT_EQ(pipe(toChild), 0);

        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Reads the request head, reports it, answers when told to (or
            // waits until the parent closes its end).
            close(toChild[1]);
            close(toParent[0]);
            int conn = accept(listener, nullptr, nullptr);
            std::string head;
            char buf[1024];
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = read(conn, buf, sizeof buf);
                if (n <= 0) _exit(1);
                head.append(buf, std::size_t(n));
            }
            char go = 0;
            if (write(toParent[1], "r", 1) != 1 || read(toChild[0], &go, 1) != 1) _exit(0);
            if (go == 'a' || go == 'h') {
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n{\"\"}";
                const std::size_t sent = go == 'a' ? answer.size() : answer.size() - 2;
                if (write(conn, answer.data(), sent) < 0) _exit(1);
                (void)!write(toParent[1], "a", 1);
            }
            (void)!read(toChild[0], &go, 1);  // until the parent is done
            _exit(0);
        }
        close(listener);
        close(toChild[0]);
        close(toParent[1]);

        // Straight to the child: no proxy from the environment.
        SoupSession* session = soup_session_new_with_options("proxy-resolver", nullptr, nullptr);
        std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
        Task<HttpResult> exchange = httpExchange(session, soup_message_new("GET", url.c_str()),
                                                 {.connectMs = 5000, .headMs = 300, .answerMs = 500});
        ASSERT_TRUE(test::iterateUntil([&] { return readable(toParent[0]); }, 5000));
        char got = 0;
        ASSERT_EQ(read(toParent[0], &got, 1), 1);
        if (c.answer) {
            ASSERT_EQ(write(toChild[1], &c.answer, 1), 1);
            ASSERT_EQ(read(toParent[0], &got, 1), 1);  // the answer is on its way
        }
        stall(800);  // well past both time limits
        HttpResult result = test::runTask(std::move(exchange), 5000);
        if (c.answer == 'a') {
            EXPECT_TRUE(result.answered) << result.error;
            EXPECT_EQ(result.body, "{\"\"}");
        } else {
            EXPECT_FALSE(result.answered);
            EXPECT_EQ(result.error, c.error);
        }
        close(toChild[1]);
        close(toParent[0]);
        waitpid(child, nullptr, 0);
        g_object_unref(session);
    }
}

}  // namespace
