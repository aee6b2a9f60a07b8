// The image cache against a local HTTPS server: joined downloads, disk hits,
// naming, failures that are retried, and where the files go.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Net/Request.h"
#include "Service/FileManager.h"
#include "support/Files.h"
#include "support/MainLoop.h"
#include "support/TestServer.h"

namespace korvel {
namespace {

using test::fileContents;

// g_path_get_dirname returns a newly allocated string, so it is copied into a std::string and
// freed here.
std::string dirname(const std::string& path) {
    gchar* d = g_path_get_dirname(path.c_str());
    std::string out(d);
    g_free(d);
    return out;
}

// The names in the cache directory, hidden ones included.
std::vector<std::string> cacheEntries(const std::string& dir) {
    // A directory that is missing or can't be opened gives an empty list, the same as an empty
    // one, so SetUp can call this whether or not the directory exists yet.
    std::vector<std::string> names;
    if (GDir* d = g_dir_open(dir.c_str(), 0, nullptr)) {
        while (const char* n = g_dir_read_name(d)) names.emplace_back(n);
        g_dir_close(d);
    }
    return names;
}

// Runs the process-wide FileManager against a server that is new for each case. Request counts
// therefore start at zero, while the manager itself lives on from case to case. That is why the
// cases use different addresses and SetUp clears the directory.
class FileCacheTest : public testing::Test {
protected:
    void SetUp() override {
        server.configureClient();
        // The handler looks up the reply member on each request instead of copying it, so a case
        // can assign a new reply at any time, even between two downloads.
        server.onRequest([this](const test::ReceivedRequest& r) { return reply(r); });
        ASSERT_TRUE(test::runTask(files.init()));
        dir = *files.cacheDirectory();
        // Each case starts with an empty cache.
        for (const auto& name : cacheEntries(dir)) unlink((dir + "/" + name).c_str());
    }
    // The timeouts are process-wide. Without this, the 300 ms set by FailedDownloadsAreRetried
    // would stay in force for the cases after it.
    void TearDown() override { Request::setTimeoutsForTesting(5000, 40000); }

    std::string url(const std::string& path) const { return "https://" + server.host() + "/" + path; }

    test::TestServer server;
    FileManager& files = FileManager::instance();
    std::string dir;
    std::function<test::Reply(const test::ReceivedRequest&)> reply = [](const test::ReceivedRequest& r) {
        return test::Reply{200, "image at " + r.path};
    };
};

TEST_F(FileCacheTest, ConcurrentRequestsShareOneDownload) {
    // The answer is held back for 200 ms, so the first download is still running when the second
    // is asked for.
    reply = [](const test::ReceivedRequest& r) { return test::Reply{200, "image at " + r.path, 200}; };
    const std::string address = url("img/one.PNG");
    std::vector<std::string> calls;
    Task<bool> first = files.downloadFile(address, [&](const std::string& p) { calls.push_back("first " + p); });
    Task<bool> second = files.downloadFile(address, [&](const std::string& p) { calls.push_back("second " + p); });
    // The second call only adds its callback to the running download and ends at once. Its
    // callback still has to wait for the first download to finish.
    EXPECT_TRUE(second.done());
    EXPECT_TRUE(files._isDownloadRunning(address));
    // A path is handed out only once the file is complete, not while the download runs.
    EXPECT_EQ(files.getLocalFilePathIfExists(address), std::nullopt);

    EXPECT_TRUE(test::runTask(std::move(first)));
    EXPECT_TRUE(test::runTask(std::move(second)));
    EXPECT_EQ(server.requests().size(), 1u);
    const std::string path = dir + "/" + FileManager::_getLocalFilename(address);
    // Both callbacks get the same path, in the order in which they were registered.
    EXPECT_EQ(calls, (std::vector<std::string>{"first " + path, "second " + path}));
    EXPECT_EQ(files.getLocalFilePathIfExists(address), path);
    EXPECT_EQ(fileContents(path), "image at /img/one.PNG");
    EXPECT_FALSE(files._isDownloadRunning(address));

    // Private to the user, with no temporary file left behind.
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(cacheEntries(dir), std::vector<std::string>{FileManager::_getLocalFilename(address)});
}

TEST_F(FileCacheTest, FileOnDiskIsUsedWithoutDownload) {
    const std::string relative = "files/earlier.jpg";
    const std::string path = dir + "/" + FileManager::_getLocalFilename(url(relative));
    g_mkdir_with_parents(dir.c_str(), 0700);
    ASSERT_TRUE(g_file_set_contents(path.c_str(), "from an earlier run", -1, nullptr));
    // A file that merely lies on disk is not reported yet. It becomes known once downloadFile has
    // come across it, as the checks at the end show.
    EXPECT_EQ(files.getLocalFilePathIfExists(relative), std::nullopt);

    std::optional<std::string> calledWith;
    Task<bool> download = files.downloadFile(relative, [&](const std::string& p) { calledWith = p; });
    EXPECT_EQ(calledWith, path);  // at once
    EXPECT_TRUE(test::runTask(std::move(download)));
    EXPECT_TRUE(server.requests().empty());
    // The relative and the absolute address name the same file.
    EXPECT_EQ(files.getLocalFilePathIfExists(relative), path);
    EXPECT_EQ(files.getLocalFilePathIfExists(url(relative)), path);
}

TEST_F(FileCacheTest, FailedDownloadsAreRetried) {
    // The last row answers after 2000 ms, well past this 300 ms limit, so that request times out.
    Request::setTimeoutsForTesting(5000, 300);
    struct Case {
        const char* name;
        test::Reply failing;
    };
    const Case cases[] = {
        {"error status", {500, "<html>Internal error</html>"}},
        {"not found", {404, "missing"}},
        {"no answer in time", {200, "late", 2000}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own address (retry/1.gif, retry/2.gif and so on), so no row can be
        // served by the file of an earlier one.
        const std::string address = url("retry/" + std::to_string(++n) + ".gif");
        reply = [&](const test::ReceivedRequest&) { return c.failing; };
        bool called = false;
        EXPECT_FALSE(test::runTask(files.downloadFile(address, [&](const std::string&) { called = true; })));
        EXPECT_FALSE(called);
        EXPECT_FALSE(files._isDownloadRunning(address));
        EXPECT_EQ(files.getLocalFilePathIfExists(address), std::nullopt);
        // Neither the body of an error answer nor a partial file may stay behind, or a later call
        // could take it for the picture.
        EXPECT_TRUE(cacheEntries(dir).empty());

        reply = [](const test::ReceivedRequest&) { return test::Reply{200, "picture"}; };
        std::size_t before = server.requests().size();
        EXPECT_TRUE(test::runTask(files.downloadFile(address, [&](const std::string&) { called = true; })));
        EXPECT_TRUE(called);
        // Exactly one more request: the failure was not remembered as a result, and the retry
        // really went to the server.
        EXPECT_EQ(server.requests().size(), before + 1);
        EXPECT_EQ(fileContents(*files.getLocalFilePathIfExists(address)), "picture");
        // Removed so that the next row's check for an empty directory holds.
        unlink(files.getLocalFilePathIfExists(address)->c_str());
    }
}

TEST_F(FileCacheTest, NamesFollowTheAddress) {
    struct Case {
        std::string address;
        std::string name;
    };
    // The first two rows differ only in the case of the extension. The hash is taken from the
    // address as written, so it differs, while the extension is lowercased to jpg in both. The php
    // row keeps no extension, just the 32 digits.
    const Case cases[] = {
        {"https://example.com/files/a.jpg?size=2", "14974b40a56772f5d8f48377c34d91de.jpg"},
        {"https://example.com/files/a.JPG?size=2", "571634bea295e468d4d8c779059ae41d.jpg"},
        {"https://example.com/x/script.php?id=3", "89f39d7632a90fd8ba00e7b74d04a3c2"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileManager::_getLocalFilename(c.address), c.name) << c.address;
    // The query counts towards the hash, so two versions of one picture don't share a file.
    EXPECT_NE(FileManager::_getLocalFilename("https://example.com/a.png?v=1"),
              FileManager::_getLocalFilename("https://example.com/a.png?v=2"));
    // Extensions are plain letters and digits, at most ten; otherwise the hash alone.
    for (const char* address : {"https://example.com/x.png/../../../../tmp/evil", "https://example.com/a.b c",
                                "https://example.com/a.verylongext", "https://localhost/noextension",
                                "https://example.com/a.", "https://example.com/a.ẞ"})
        EXPECT_EQ(FileManager::_getLocalFilename(address).size(), 32u) << address;
    EXPECT_EQ(files.normalizeAddress("files/a.jpg"), "https://" + server.host() + "/files/a.jpg");
    // The host and a slash are put in front of the address unchanged, so a leading slash ends up
    // doubled.
    EXPECT_EQ(files.normalizeAddress("/files/a.jpg"), "https://" + server.host() + "//files/a.jpg");
}

TEST_F(FileCacheTest, TraversingAddressStaysInTheCache) {
    // Both addresses climb upwards with dot segments, one after something that looks like an
    // extension, the other towards a hidden file. The default reply answers any path with 200, so
    // both are really stored.
    for (const std::string& address : {url("x.png/../../../../../evil"), url("a/../../.bashrc")}) {
        ASSERT_TRUE(test::runTask(files.downloadFile(address)));
        auto path = files.getLocalFilePathIfExists(address);
        ASSERT_TRUE(path) << address;
        // The parent must be the cache directory itself, which shows that no slash from the
        // address got into the file name.
        EXPECT_EQ(dirname(*path), dir) << address;
    }
}

}  // namespace
}  // namespace korvel
