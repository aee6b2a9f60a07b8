#pragma once

#include <functional>

namespace korvel {

// Watches what makes a held listen call stale: GIO's network monitor and
// logind's PrepareForSleep on the system bus. Without a system bus the
// resume is simply not seen.
namespace ConnectivityWatch {

// `wake(always)`: a resume passes true (the clock stood still meanwhile), a
// network change false. Installed once; later calls replace the callback.
using Wake = std::function<void(bool always)>;
void start(Wake wake);

}  // namespace ConnectivityWatch

}  // namespace korvel
