#include <gtest/gtest.h>

#include "Service/AppStateManager.h"

namespace korvel {
namespace {

// The first activation after the start is no return from the background;
// observers may take themselves or others off the list while being called.
TEST(AppStateManagerTest, OnlyAReturnFromTheBackgroundCountsAsAResume) {
    auto& state = AppStateManager::instance();
    state.resetForTesting();
    int resumes = 0, activations = 0, removedCalls = 0;
    int removed = 0;
    int remover = state.addResumeObserver([&] {
        ++resumes;
        state.removeResumeObserver(removed);
    });
    removed = state.addResumeObserver([&] { ++removedCalls; });
    int activation = state.addActivationObserver([&] { ++activations; });

    EXPECT_TRUE(state.isCurrentWindowInBackground());
    state.setActive(true);
    EXPECT_FALSE(state.isCurrentWindowInBackground());
    EXPECT_EQ(resumes, 0);
    EXPECT_EQ(activations, 1);
    state.setActive(true);  // no change, nobody called
    EXPECT_EQ(activations, 1);
    state.setActive(false);
    EXPECT_TRUE(state.isCurrentWindowInBackground());
    state.setActive(true);
    EXPECT_EQ(resumes, 1);
    EXPECT_EQ(activations, 2);
    EXPECT_EQ(removedCalls, 0);

    state.removeResumeObserver(remover);
    state.removeResumeObserver(activation);
    state.resetForTesting();
}

}  // namespace
}  // namespace korvel
