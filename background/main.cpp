// korvel-background: a minimal background-task host. It delivers one update
// task to the application library, prints the answer ("true" or "false") and
// exits; status 0 when the task answered true.
#include <glib.h>

#include <cstdio>

#include "Background/BackgroundTaskHost.h"
#include "main.h"

int main() {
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
