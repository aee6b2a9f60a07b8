#include <gtest/gtest.h>

#include "Net/Response.h"

using korvel::Response;
using korvel::ResponseError;

namespace {

TEST(Response, DecodesStatusAndElements) {
    // The timestamp is a number here and text further down; both are handed out as text. The null
    // member n reads like an absent one, so callers get nullptr for both.
    auto r = Response::fromJson(R"({"status":{"code":0},"requestTimestamp":1700000000,"a":{"b":1},"n":null})");
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.statusCode(), 0);
    ASSERT_NE(r.getElement("a"), nullptr);
    EXPECT_EQ((*r.getElement("a"))["b"], 1);
    EXPECT_EQ(r.getElement("missing"), nullptr);
    EXPECT_EQ(r.getElement("n"), nullptr);
    EXPECT_EQ(r.getRequestTimestamp(), "1700000000");

    auto expired = Response::fromJson(R"({"status":{"code":1012},"requestTimestamp":"17"})");
    EXPECT_FALSE(expired.success());
    EXPECT_EQ(expired.statusCode(), 1012);
    EXPECT_EQ(expired.getRequestTimestamp(), "17");
}

TEST(Response, ClientMadeResponsesHaveNoData) {
    for (const Response& r : {Response(), Response(9998)}) {
        EXPECT_FALSE(r.success());
        EXPECT_EQ(r.getElement("status"), nullptr);
        EXPECT_EQ(r.getRequestTimestamp(), std::nullopt);
        EXPECT_EQ(r.jsonData(), nullptr);
    }
    EXPECT_EQ(Response().statusCode(), 9999);
    EXPECT_EQ(Response(9998).statusCode(), 9998);
}

TEST(Response, UnusableAnswersThrow) {
    const std::string bad[] = {
        "",                                          // empty body
        "not json",                                  // not JSON
        "null",                                      // JSON null
        "[1,2]",                                     // not an object
        "{}",                                        // no status
        R"({"status":3})",                           // status not an object
        R"({"status":{}})",                          // no code
        R"({"status":{"code":"0"}})",                // code is text
        R"({"status":{"code":0.5}})",                // code is fractional
        R"({"status":{"code":1.0}})",                // code is a float, even when whole
        R"({"status":{"code":99999999999}})",        // code beyond int
        "{\"status\":{\"code\":0},\"x\":\"\xff\"}",  // malformed UTF-8
    };
    for (const auto& text : bad) EXPECT_THROW(Response::fromJson(text), ResponseError) << text;
}

TEST(Response, DeepNestingDoesNotCrash) {
    // The 20000 nested arrays are valid JSON, so parsing must succeed. Code that uses a stack
    // frame per level could run out of stack here.
    std::string deep = R"({"status":{"code":0},"x":)" + std::string(20000, '[') + std::string(20000, ']') + "}";
    auto r = Response::fromJson(deep);
    EXPECT_TRUE(r.success());
}

}  // namespace
