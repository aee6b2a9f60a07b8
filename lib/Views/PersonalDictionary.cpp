#include "Views/PersonalDictionary.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>

#include "Core/Log.h"

namespace korvel {

namespace {

constexpr const char* kVariable = "ENCHANT_CONFIG_DIR";
// Never a folder, so enchant can create nothing there and keeps its personal
// lists in memory only.
constexpr const char* kNowhere = "/dev/null/korvel-enchant";

struct TakenOver {
    bool done = false;
    std::optional<std::string> userValue;  // ENCHANT_CONFIG_DIR before korvel set it
};

TakenOver& takenOver() {
    static TakenOver state;
    return state;
}

std::map<std::string, std::weak_ptr<PersonalDictionary>>& dictionaries() {
    static std::map<std::string, std::weak_ptr<PersonalDictionary>> all;
    return all;
}

std::string contentsOf(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return "";
    std::string text(contents, length);
    g_free(contents);
    return text;
}

}  // namespace

void PersonalDictionary::takeOverAtStart() {
    TakenOver& state = takenOver();
    if (state.done) return;
    state.done = true;
    // A korvel started by korvel (the picture window) inherits the setting, not the user's.
    if (const char* value = g_getenv(kVariable); value && g_strcmp0(value, kNowhere) != 0) state.userValue = value;
    g_setenv(kVariable, kNowhere, TRUE);
}

void PersonalDictionary::restoreFor(GAppLaunchContext* context) {
    const TakenOver& state = takenOver();
    if (!context || !state.done) return;
    if (state.userValue)
        g_app_launch_context_setenv(context, kVariable, state.userValue->c_str());
    else
        g_app_launch_context_unsetenv(context, kVariable);
}

std::string PersonalDictionary::directory() {
    const TakenOver& state = takenOver();
    std::optional<std::string> value = state.done ? state.userValue : std::nullopt;
    if (!state.done)
        if (const char* set = g_getenv(kVariable)) value = set;
    if (value && !value->empty()) return *value;
    gchar* dir = g_build_filename(g_get_user_config_dir(), "enchant", nullptr);
    std::string result = dir;
    g_free(dir);
    return result;
}

std::shared_ptr<PersonalDictionary> PersonalDictionary::forLanguage(const std::string& code) {
    auto& all = dictionaries();
    if (auto existing = all[code].lock()) return existing;
    auto dictionary = std::make_shared<PersonalDictionary>(code);
    all[code] = dictionary;
    return dictionary;
}

PersonalDictionary::PersonalDictionary(std::string code) : code_(std::move(code)) {
    for (const char* extension : {".dic", ".exc"}) {
        GFile* file = g_file_new_for_path(path(extension).c_str());
        GFileMonitor* monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
        g_object_unref(file);
        if (!monitor) continue;
        g_signal_connect(monitor, "changed", G_CALLBACK(&onFileEvent), this);
        monitors_.push_back(monitor);
    }
    read();
}

PersonalDictionary::~PersonalDictionary() {
    for (GFileMonitor* monitor : monitors_) {
        g_signal_handlers_disconnect_by_data(monitor, this);
        g_file_monitor_cancel(monitor);
        g_object_unref(monitor);
    }
}

std::string PersonalDictionary::path(const char* extension) const {
    gchar* file = g_build_filename(directory().c_str(), (code_ + extension).c_str(), nullptr);
    std::string result = file;
    g_free(file);
    return result;
}

std::vector<std::string> PersonalDictionary::parse(const std::string& contents) {
    std::vector<std::string> words;
    std::size_t at = 0;
    if (contents.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
    while (at < contents.size()) {
        std::size_t end = contents.find('\n', at);
        if (end == std::string::npos) end = contents.size();
        std::string line = contents.substr(at, end - at);
        at = end + 1;
        const char* blanks = " \t\r\v\f";
        const std::size_t first = line.find_first_not_of(blanks);
        if (first == std::string::npos) continue;
        line = line.substr(first, line.find_last_not_of(blanks) - first + 1);
        if (line[0] == '#' || !g_utf8_validate(line.data(), gssize(line.size()), nullptr)) continue;
        words.push_back(line);
    }
    return words;
}

bool PersonalDictionary::read() {
    std::vector<std::string> words = parse(contentsOf(path(".dic")));
    std::vector<std::string> excluded = parse(contentsOf(path(".exc")));
    if (words == words_ && excluded == excluded_) return false;
    words_ = std::move(words);
    excluded_ = std::move(excluded);
    return true;
}

void PersonalDictionary::add(const std::string& word) {
    if (word.empty() || word.find('\n') != std::string::npos) return;
    g_mkdir_with_parents(directory().c_str(), 0700);
    const std::string file = path(".dic");
    int fd = g_open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Locked as enchant locks it, so two programs adding at once keep both words.
        flock(fd, LOCK_EX);
        std::string line = word + "\n";
        char last = '\n';
        const off_t size = lseek(fd, 0, SEEK_END);
        if (size > 0 && pread(fd, &last, 1, size - 1) == 1 && last != '\n') line = "\n" + line;
        const bool written = write(fd, line.data(), line.size()) == ssize_t(line.size());
        flock(fd, LOCK_UN);
        close(fd);
        if (!written) debugLog("could not add a word to " + file);
    }
    if (read()) changed_.emit();
}

void PersonalDictionary::onFileEvent(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self) {
    if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED || event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT ||
        event == G_FILE_MONITOR_EVENT_UNMOUNTED)
        return;
    auto* dictionary = static_cast<PersonalDictionary*>(self);
    if (dictionary->read()) dictionary->changed_.emit();
}

}  // namespace korvel
