#include <gtest/gtest.h>

#include "Net/Request.h"

using korvel::Request;
using korvel::RequestMethod;

namespace {

// One input with both encodings. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct EncodingCase {
    const char* name;
    Request::Params params;
    const char* query;  // GET/DELETE
    const char* body;   // POST/PUT
};

void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.name;
}

class EncodingTest : public testing::TestWithParam<EncodingCase> {};

// The two forms differ in three ways: the body ends each pair with "&", leaves brackets in names
// unescaped, and skips a parameter without a value, which the query writes as a bare name. An
// empty value is "a" in the query and "a=" in the body.
TEST_P(EncodingTest, QueryAndBodyFollowParameterOrder) {
    const auto& c = GetParam();
    Request r("/x");
    for (const auto& [k, v] : c.params) r.setParam(k, v);
    auto signed_ = r.getSignedParams();
    EXPECT_EQ(Request::buildQuery(signed_), c.query);
    EXPECT_EQ(Request::buildBody(signed_), c.body);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodingTest,
    testing::Values(EncodingCase{"spaceAndAmpersand",
                                 {{"limit", "20"}, {"search", "a b&c"}},
                                 "limit=20&search=a+b%26c&markupMode=none",
                                 "limit=20&search=a+b%26c&markupMode=none&"},
                    EncodingCase{"emptyAndNoneValues",
                                 {{"a", ""}, {"b", std::nullopt}, {"c", "1"}},
                                 "a&b&c=1&markupMode=none",
                                 "a=&c=1&markupMode=none&"},
                    EncodingCase{"utf8AndBracketsInNames",
                                 {{"text", "Grüße"}, {"attachments[0][filename]", "a.png"}},
                                 "text=Gr%C3%BC%C3%9Fe&attachments%5B0%5D%5Bfilename%5D=a.png&markupMode=none",
                                 "text=Gr%C3%BC%C3%9Fe&attachments[0][filename]=a.png&markupMode=none&"},
                    EncodingCase{"unreservedKept",
                                 {{"k", "AZaz09-._~*'()!/?=+"}},
                                 "k=AZaz09-._~%2A%27%28%29%21%2F%3F%3D%2B&markupMode=none",
                                 "k=AZaz09-._~%2A%27%28%29%21%2F%3F%3D%2B&markupMode=none&"},
                    EncodingCase{"noParameters", {}, "markupMode=none", "markupMode=none&"},
                    EncodingCase{"markupModeReplacedInPlace",
                                 {{"markupMode", "html"}, {"z", "1"}},
                                 "markupMode=none&z=1",
                                 "markupMode=none&z=1&"}),
    [](const auto& encoding) { return std::string(encoding.param.name); });

TEST(RequestParams, SetParamReplacesInPlaceAndArrayParamsAreNumbered) {
    Request r("/conversations", RequestMethod::post);
    r.setParam("a", "1");
    r.setParam("b", "2");
    r.setParam("a", "3");
    r.setArrayParam(std::vector<std::int64_t>{17, 4});
    // Numbering starts again at 0, so "9" replaces the 17 in userIDs[0] while userIDs[1] keeps 4
    // from the longer list before.
    r.setArrayParam(std::vector<std::string>{"9"});
    Request::Params expected{{"a", "3"}, {"b", "2"}, {"userIDs[0]", "9"}, {"userIDs[1]", "4"}};
    EXPECT_EQ(r.params(), expected);
    // Signing works on a copy.
    EXPECT_EQ(r.getSignedParams().back(), (Request::Param{"markupMode", "none"}));
    EXPECT_EQ(r.params().size(), 4u);
}

TEST(RequestParams, BodyLengthIsCountedInBytes) {
    Request r("/x", RequestMethod::post);
    r.setParam("text", "Grüße");
    r.setParam("attachments[0][filename]", "a.png");
    // The text pair takes 21 bytes, as each of the two non-ASCII letters becomes six characters;
    // the file name pair takes 31 and "markupMode=none&" 16, together 68.
    EXPECT_EQ(Request::buildBody(r.getSignedParams()).size(), 68u);
    EXPECT_EQ(Request::buildBody(Request("/y").getSignedParams()).size(), 16u);
}

TEST(RequestParams, CsrfTokenIsStableNumberInUnitInterval) {
    const std::string& token = Request::getCSRFToken();
    // Equal addresses show that both calls return the same stored string, not just an equal one.
    EXPECT_EQ(&token, &Request::getCSRFToken());
    double value = std::stod(token);
    EXPECT_GE(value, 0.0);
    EXPECT_LT(value, 1.0);
    // Needed besides stod, which stops quietly at trailing characters and accepts exponents such
    // as 1e-05.
    EXPECT_EQ(token.find_first_not_of("0123456789."), std::string::npos) << token;
}

}  // namespace
