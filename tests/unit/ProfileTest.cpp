// One profile, one writer: the application id a profile runs under, the lock
// on its store, and the autostart entry of "Start at login".
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Service/FileManager.h"
#include "Service/Profile.h"

namespace korvel {
namespace {

using profile::StoreLock;

TEST(ProfileTest, APrivateConfigDirRunsUnderAnIdOfItsOwn) {
    // The tests' config dir is not ~/.config.
    std::string id = profile::applicationId();
    EXPECT_TRUE(g_application_id_is_valid(id.c_str())) << id;
    // rfind with position 0 matches only at the start, so this is a prefix test. The dot is part
    // of the prefix: the id must extend the normal one by a further element.
    EXPECT_EQ(id.rfind(KORVEL_APPLICATION_ID ".", 0), 0u) << id;
    EXPECT_NE(id, KORVEL_APPLICATION_ID);
    EXPECT_EQ(profile::applicationId(), id) << "stable";
    std::string path = profile::objectPath(id);
    EXPECT_TRUE(g_variant_is_object_path(path.c_str())) << path;
    EXPECT_EQ(profile::objectPath("org.korvel.Korvel"), "/org/korvel/Korvel");
}

// The lock is held as long as the object from acquire lives. A second acquire fails even within
// the same process, which lets the test play both sides, and it reports the holder through why and
// heldBy.
TEST(ProfileTest, OneWriterAtATimeAndTheOtherSaysWho) {
    std::string why;
    auto client = StoreLock::acquire(StoreLock::Holder::client, why);
    ASSERT_TRUE(client) << why;

    const std::string me = "(process " + std::to_string(getpid()) + ")";
    for (StoreLock::Holder asking : {StoreLock::Holder::background, StoreLock::Holder::client}) {
        // Starts as the opposite of the expected holder, so the check below passes only if acquire
        // really writes it.
        StoreLock::Holder heldBy = StoreLock::Holder::background;
        EXPECT_FALSE(StoreLock::acquire(asking, why, &heldBy));
        EXPECT_EQ(why, "korvel " + me + " is using this profile");
        EXPECT_EQ(heldBy, StoreLock::Holder::client);
    }

    // Releases the lock; the background holder could not get it otherwise.
    client.reset();
    auto background = StoreLock::acquire(StoreLock::Holder::background, why);
    ASSERT_TRUE(background) << why;
    StoreLock::Holder heldBy = StoreLock::Holder::client;
    EXPECT_FALSE(StoreLock::acquire(StoreLock::Holder::client, why, &heldBy));
    EXPECT_EQ(why, "korvel-background " + me + " is using this profile");
    EXPECT_EQ(heldBy, StoreLock::Holder::background);
    struct stat st {};
    ASSERT_EQ(g_stat(StoreLock::path().c_str(), &st), 0);
    // The mask drops the file type bits of st_mode, leaving the permissions: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ProfileTest, StartAtLoginWritesAndRemovesTheAutostartEntry) {
    const std::string path = FileManager::autostartPath();
    EXPECT_EQ(path, std::string(g_get_user_config_dir()) + "/autostart/" + profile::applicationId() + ".desktop");
    ASSERT_TRUE(FileManager::setStartAtLogin(true));
    ASSERT_TRUE(FileManager::setStartAtLogin(true)) << "again: replaced";

    // Reads the entry back with GLib's key file parser, so the test depends on its values and not
    // on the exact text.
    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr));
    char* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    int argc = 0;
    char** argv = nullptr;
    // Splitting by shell rules undoes any quoting in the Exec line, so argv[0] can be compared
    // with the plain path.
    ASSERT_TRUE(g_shell_parse_argv(exec, &argc, &argv, nullptr)) << exec;
    // This link names the running executable, here the test binary, which is the program the entry
    // has to start.
    char* self = g_file_read_link("/proc/self/exe", nullptr);
    // Asserted before argv is indexed, as a shorter command line would leave argv[1] null.
    ASSERT_EQ(argc, 2);
    EXPECT_STREQ(argv[0], self);
    EXPECT_STREQ(argv[1], "--background");
    EXPECT_TRUE(g_key_file_get_boolean(file, "Desktop Entry", "X-GNOME-Autostart-enabled", nullptr));
    g_free(self);
    g_strfreev(argv);
    g_free(exec);
    g_key_file_free(file);

    ASSERT_TRUE(FileManager::setStartAtLogin(false));
    EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_TRUE(FileManager::setStartAtLogin(false)) << "nothing to remove is no failure";
}

}  // namespace
}  // namespace korvel
