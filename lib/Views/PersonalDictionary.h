#pragma once

#include <gio/gio.h>
#include <sigc++/signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The user's own words for one spelling language, in the files every
// enchant-based program shares (<dir>/<code>.dic, and <code>.exc for words
// never to accept): read once, watched for what other programs add, and
// written when the user adds a word here. One per language, shared by the
// composers.
class PersonalDictionary {
public:
    // Before the first spell checker: enchant would look at both files again
    // for every word it checks (a stat each, per key); it is pointed where it
    // can keep none, and the words reach it from here instead.
    static void takeOverAtStart();
    // Programs started from korvel get enchant's setting as the user gave it.
    static void restoreFor(GAppLaunchContext* context);
    // The user's dictionary folder: ENCHANT_CONFIG_DIR as the user set it,
    // else enchant's place in the config dir.
    static std::string directory();

    static std::shared_ptr<PersonalDictionary> forLanguage(const std::string& code);

    explicit PersonalDictionary(std::string code);
    ~PersonalDictionary();
    PersonalDictionary(const PersonalDictionary&) = delete;
    PersonalDictionary& operator=(const PersonalDictionary&) = delete;

    const std::vector<std::string>& words() const { return words_; }
    const std::vector<std::string>& excluded() const { return excluded_; }
    // Appends the word to the file, as enchant would, and tells the others.
    void add(const std::string& word);
    // The words changed (in the files, from here or elsewhere).
    sigc::signal<void()>& signalChanged() { return changed_; }

    // One word a line; a byte order mark, blank lines, comments and lines
    // that are not UTF-8 skipped.
    static std::vector<std::string> parse(const std::string& contents);

private:
    std::string path(const char* extension) const;
    // True when the words differ from what was read before.
    bool read();
    static void onFileEvent(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self);

    std::string code_;
    std::vector<std::string> words_;
    std::vector<std::string> excluded_;
    std::vector<GFileMonitor*> monitors_;
    sigc::signal<void()> changed_;
};

}  // namespace korvel
