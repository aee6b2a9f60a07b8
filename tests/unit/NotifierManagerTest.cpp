#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "Service/NotifierManager.h"

using namespace korvel;

namespace {

// The bus is a process singleton: each test uses its own event and cleans up.
struct BusTest : testing::Test {
    NotifierManager& bus = NotifierManager::instance();
    // Also receives listeners added from inside a running callback, so TearDown finds them too.
    std::vector<std::pair<NotifierEvent, Listener>> added;
    // Returns the listener because removal needs the same event and listener pair again.
    Listener add(NotifierEvent e, std::function<void()> f) {
        auto l = makeListener(std::move(f));
        bus.addListener(e, l);
        added.emplace_back(e, l);
        return l;
    }
    void TearDown() override {
        // A listener the test has already removed may still be in the list, which is fine:
        // removing an absent one has no effect.
        for (auto& [e, l] : added) bus.removeListener(e, l);
    }
};

// Registers one listener twice without the fixture's add, so the test does its own removals. The
// first pass raises calls to 2, and after one removal the next pass brings it to 3.
TEST_F(BusTest, DuplicatesRunTwiceAndOneRemovalLeavesOne) {
    int calls = 0;
    auto l = makeListener([&] { ++calls; });
    bus.addListener(NotifierEvent::eventsUpdated, l);
    bus.addListener(NotifierEvent::eventsUpdated, l);
    bus.notifyListeners(NotifierEvent::eventsUpdated);
    EXPECT_EQ(calls, 2);
    bus.removeListener(NotifierEvent::eventsUpdated, l);
    bus.notifyListeners(NotifierEvent::eventsUpdated);
    EXPECT_EQ(calls, 3);
    bus.removeListener(NotifierEvent::eventsUpdated, l);
    bus.removeListener(NotifierEvent::eventsUpdated, l);  // not there: nothing happens
    bus.notifyListeners(NotifierEvent::eventsUpdated);
    EXPECT_EQ(calls, 3);
    bus.notifyListeners(NotifierEvent::appBecameInactive);  // nobody listens
}

TEST_F(BusTest, PassSemantics) {
    std::vector<std::string> log;
    Listener second;
    add(NotifierEvent::chatsUpdated, [&] {
        log.push_back("first");
        bus.removeListener(NotifierEvent::chatsUpdated, second);           // before its turn: not called
        add(NotifierEvent::chatsUpdated, [&] { log.push_back("late"); });  // next pass only
    });
    second = add(NotifierEvent::chatsUpdated, [&] { log.push_back("second"); });
    add(NotifierEvent::chatsUpdated, [&] { throw std::runtime_error("boom"); });
    add(NotifierEvent::chatsUpdated, [&] { log.push_back("after-throw"); });
    bus.notifyListeners(NotifierEvent::chatsUpdated);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "after-throw"}));
}

TEST_F(BusTest, NestedPassCompletesBeforeOuterContinues) {
    std::vector<std::string> log;
    // Lets only the first call notify again; without it the listener would recurse without end.
    bool nested = false;
    add(NotifierEvent::loginUpdated, [&] {
        log.push_back("a");
        if (!nested) {
            nested = true;
            bus.notifyListeners(NotifierEvent::loginUpdated);
        }
    });
    add(NotifierEvent::loginUpdated, [&] { log.push_back("b"); });
    bus.notifyListeners(NotifierEvent::loginUpdated);
    // The outer pass logs "a", the nested one runs whole and logs "a", "b", and only then does the
    // outer pass reach its own "b".
    EXPECT_EQ(log, (std::vector<std::string>{"a", "a", "b", "b"}));
}

// A listener hears the subject of the delivery it is in, also after a nested
// one with another subject; outside a delivery there is none.
TEST_F(BusTest, EachDeliveryCarriesItsSubject) {
    std::vector<std::optional<std::int64_t>> heard;
    add(NotifierEvent::chatMessagesUpdated, [&] {
        heard.push_back(bus.subject().chatId);
        if (bus.subject().chatId == 5) bus.notifyListeners(NotifierEvent::chatsUpdated, {7});
        heard.push_back(bus.subject().chatId);
    });
    add(NotifierEvent::chatsUpdated, [&] { heard.push_back(bus.subject().chatId); });
    bus.notifyListeners(NotifierEvent::chatMessagesUpdated, {5});
    bus.notifyListeners(NotifierEvent::chatMessagesUpdated);
    using Ids = std::vector<std::optional<std::int64_t>>;
    EXPECT_EQ(heard, (Ids{5, 7, 5, std::nullopt, std::nullopt}));
    EXPECT_FALSE(bus.subject().chatId.has_value());
}

TEST_F(BusTest, ShowTabWithoutSwitcherDoesNothingAndSwitcherFailuresAreContained) {
    bus.setTabSwitcher(nullptr);
    bus.showTab(0, 17);
    std::vector<std::pair<int, std::optional<std::int64_t>>> calls;
    bus.setTabSwitcher([&](int i, std::optional<std::int64_t> d) {
        calls.emplace_back(i, d);
        // Thrown after the call is recorded, so tab 3 still counts among the three calls while
        // showTab returns normally.
        if (i == 3) throw std::runtime_error("no such tab");
    });
    bus.showTab(0, 17);
    bus.showTab(2);
    bus.showTab(3);
    // The switcher refers to the local calls vector and the bus outlives the test, so it is
    // cleared before an assertion can end the test early.
    bus.setTabSwitcher(nullptr);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (std::pair<int, std::optional<std::int64_t>>{0, 17}));
    EXPECT_EQ(calls[1].second, std::nullopt);
    EXPECT_EQ(toString(NotifierEvent::chatsUpdated), "NotifierEvent.chatsUpdated");
    EXPECT_EQ(toString(NotifierEvent::appBecameInactive), "NotifierEvent.appBecameInactive");
}

}  // namespace
