/*
 * Reads and replaces whole files through GIO without blocking the main loop. Both coroutines start
 * the asynchronous call, suspend until its result arrives, then finish it and turn a failure into
 * an exception.
 */
#include "Core/FileIO.h"

#include <gio/gio.h>

#include <stdexcept>

#include "Core/Async.h"

namespace korvel {

namespace {
struct FileRef {
    GFile* file;
    explicit FileRef(const std::string& path) : file(g_file_new_for_path(path.c_str())) {}
    ~FileRef() { g_object_unref(file); }
};

// Takes ownership of the error: its message is copied into the text before it is freed.
[[noreturn]] void fail(const std::string& path, GError* error) {
    std::string text = path + ": " + (error ? error->message : "unknown error");
    if (error) g_error_free(error);
    throw std::runtime_error(text);
}
}  // namespace

Task<std::string> readFile(std::string path) {
    FileRef ref(path);
    GFile* file = ref.file;
    AsyncResult done = co_await gio(
        [file](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) { g_file_load_contents_async(file, c, cb, ud); });
    GError* error = nullptr;
    char* data = nullptr;
    gsize size = 0;
    if (!g_file_load_contents_finish(file, done.get(), &data, &size, nullptr, &error)) fail(path, error);
    // Built from the size, so zero bytes inside the file are kept.
    std::string contents(data, size);
    g_free(data);
    co_return contents;
}

Task<void> writeFile(std::string path, std::string contents) {
    FileRef ref(path);
    GFile* file = ref.file;
    // The contents are captured by reference because GIO does not copy them: the parameter lives
    // in the coroutine frame, which keeps the bytes in place across the suspension.
    AsyncResult done = co_await gio([file, &contents](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
        g_file_replace_contents_async(file, contents.data(), contents.size(), nullptr, FALSE, G_FILE_CREATE_NONE, c, cb,
                                      ud);
    });
    GError* error = nullptr;
    if (!g_file_replace_contents_finish(file, done.get(), nullptr, &error)) fail(path, error);
}

}  // namespace korvel
