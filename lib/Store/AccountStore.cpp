/*
 * Keeps one owned store for the whole process; a pointer from the getter holds until the next set.
 */
#include "Store/AccountStore.h"

namespace korvel {

namespace {
std::unique_ptr<LocalStore>& current() {
    static std::unique_ptr<LocalStore> store;
    return store;
}
}  // namespace

LocalStore* accountStore() {
    return current().get();
}

void setAccountStore(std::unique_ptr<LocalStore> store) {
    current() = std::move(store);
}

}  // namespace korvel
