#pragma once

#include <memory>

#include "Store/LocalStore.h"

namespace korvel {

// The local store of the account signed in (or, at a start with stored
// credentials, about to be): none before sign-in, after sign-out, or when no
// file could be made. The stores write through it when there is one.
LocalStore* accountStore();
// Closes the previous store (if any) and makes `store` the account's.
void setAccountStore(std::unique_ptr<LocalStore> store);

}  // namespace korvel
