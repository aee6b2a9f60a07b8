/*
 * Checks which view the program's arguments start, and how a platform locale name is cut down to
 * language and region. The fixture puts a recorder in place of the view starter, so each table row
 * can run app_main and then look at what was recorded. A row without an expected view must leave
 * the record empty. The locale test needs no fixture and only compares strings.
 */
#include <gtest/gtest.h>

#include <optional>

#include "Localization/SystemLocale.h"
#include "main.h"
#include "support/MainLoop.h"

namespace korvel {
namespace {

// Records the view app_main starts instead of showing it.
class AppMainTest : public testing::Test {
protected:
    void SetUp() override {
        setViewStarter([this](const StartedView& view) { started.push_back(view); });
    }
    // The recorder captures this, so it has to go before the fixture is destroyed.
    void TearDown() override { setViewStarter({}); }

    std::vector<StartedView> started;
};

struct DispatchCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<StartedView> expected;  // nothing: no view started
};

TEST_F(AppMainTest, StartsTheViewItsArgumentsAskFor) {
    using Kind = StartedView::Kind;
    const std::vector<DispatchCase> cases = {
        {"no arguments", {}, StartedView{Kind::application, "", 0}},
        {"other arguments are ignored", {"--verbose", "multi_window"}, StartedView{Kind::application, "", 0}},
        {"sub-window without id", {"multi_window"}, std::nullopt},
        {"sub-window without argument", {"multi_window", "7"}, std::nullopt},
        {"id with letters", {"multi_window", "x7", "p"}, std::nullopt},
        {"id with trailing text", {"multi_window", "7x", "p"}, std::nullopt},
        {"id with blank", {"multi_window", " 7", "p"}, std::nullopt},
        {"empty id", {"multi_window", "", "p"}, std::nullopt},
        {"id beyond 64 bits", {"multi_window", "99999999999999999999", "p"}, std::nullopt},
        {"full-screen image",
         {"multi_window", "7", "/tmp/images/a b.png"},
         StartedView{Kind::fullScreenImage, "/tmp/images/a b.png", 7}},
        {"extra arguments after the image",
         {"multi_window", "12", "", "more"},
         StartedView{Kind::fullScreenImage, "", 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so a view left from the row before would be counted again.
        started.clear();
        test::runTask(app_main(c.args));
        if (!c.expected) {
            EXPECT_TRUE(started.empty());
            continue;
        }
        // Reading started[0] needs an entry to be there; a failure here ends the whole test, not
        // just this row.
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].kind, c.expected->kind);
        EXPECT_EQ(started[0].argument, c.expected->argument);
        EXPECT_EQ(started[0].windowId, c.expected->windowId);
    }
}

// Codeset and modifier are dropped, so de_AT@euro gives de_AT. C, POSIX, und and an empty name
// become en_US, while en stays without a region.
TEST(CanonicalLocaleTest, KeepsLanguageAndRegionOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"de_DE.UTF-8", "de_DE"}, {"C", "en_US"},     {"und", "en_US"}, {"en", "en"},
        {"de_AT@euro", "de_AT"},  {"POSIX", "en_US"}, {"", "en_US"},    {"en_GB.ISO-8859-1", "en_GB"},
    };
    for (const auto& [platform, expected] : cases) EXPECT_EQ(canonicalLocale(platform), expected) << platform;
}

}  // namespace
}  // namespace korvel
