// korvel-background: a minimal background-task host. It delivers one update
// task to the application library, prints the answer ("true" or "false") and
// exits; status 0 when the task answered true. While korvel runs for the same
// profile it keeps the store up to date itself: nothing is done then.
#include "main.h"

#include <glib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Background/BackgroundTaskHost.h"
#include "Service/Profile.h"

int main() {
    using korvel::profile::StoreLock;
    std::string why;
    std::unique_ptr<StoreLock> lock = StoreLock::acquire(StoreLock::Holder::background, why);
    if (!lock) {
        std::fprintf(stderr, "korvel-background: %s; no update run\n", why.c_str());
        std::printf("true\n");
        return 0;
    }
    korvel::BackgroundTaskHost host;
    korvel::backgroundServiceCallback(host);
    korvel::Task<bool> task = host.deliver("korvel.update");
    while (!task.done()) g_main_context_iteration(nullptr, TRUE);
    bool answer = false;
    try {
        answer = task.result();
    } catch (const std::exception&) {
        answer = false;
    }
    std::printf("%s\n", answer ? "true" : "false");
    return answer ? 0 : 1;
}
