#include "Net/FileDownload.h"

#include <memory>

#include "Core/Async.h"
#include "Core/Http.h"
#include "Core/Log.h"
#include "Core/NetFailure.h"
#include "Net/Request.h"

namespace korvel {

namespace {

constexpr int kMaxRedirects = 5;

template <class T>
using GPtr = std::unique_ptr<T, void (*)(gpointer)>;

bool isRedirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The body into the caller's file, hashed as it goes.
class FileSink : public HttpBodySink {
public:
    FileSink(GOutputStream* out, std::string dir, DownloadProgress progress)
        : out_(out), dir_(std::move(dir)), progress_(std::move(progress)) {}
    ~FileSink() override { g_checksum_free(sum_); }

    bool accept(SoupMessage* message) override {
        status = soup_message_get_status(message);
        location.clear();
        SoupMessageHeaders* headers = soup_message_get_response_headers(message);
        if (isRedirect(status)) {
            if (const char* to = soup_message_headers_get_one(headers, "Location")) location = to;
            return false;
        }
        if (status < 200 || status >= 300) return false;
        if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
            total_ = std::uint64_t(soup_message_headers_get_content_length(headers));
        // Known too large before a byte is written.
        if (total_ > 0) {
            GFile* dir = g_file_new_for_path(dir_.c_str());
            GFileInfo* info = g_file_query_filesystem_info(dir, G_FILE_ATTRIBUTE_FILESYSTEM_FREE, nullptr, nullptr);
            if (info && g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_FILESYSTEM_FREE) &&
                g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_FILESYSTEM_FREE) < total_)
                failure = DownloadFailure::diskFull;
            if (info) g_object_unref(info);
            g_object_unref(dir);
            if (failure != DownloadFailure::none) return false;
        }
        if (progress_) progress_(0, total_);
        return true;
    }

    Task<bool> write(GBytes* piece) override {
        gsize size = 0;
        const void* data = g_bytes_get_data(piece, &size);
        GOutputStream* out = out_;
        AsyncResult written = co_await gio([out, data, size](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
            g_output_stream_write_all_async(out, data, size, G_PRIORITY_DEFAULT_IDLE, c, cb, ud);
        });
        GError* error = nullptr;
        if (!g_output_stream_write_all_finish(out, written.get(), nullptr, &error)) {
            failure = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE) ? DownloadFailure::diskFull
                                                                              : DownloadFailure::notWritten;
            why = error->message;
            g_error_free(error);
            co_return false;
        }
        g_checksum_update(sum_, static_cast<const guchar*>(data), gssize(size));
        received += size;
        if (progress_) progress_(received, total_);
        co_return true;
    }

    std::string hash() const { return g_checksum_get_string(sum_); }

    unsigned status = 0;
    std::string location;
    std::uint64_t received = 0;
    DownloadFailure failure = DownloadFailure::none;
    std::string why;

private:
    GOutputStream* out_;
    std::string dir_;
    DownloadProgress progress_;
    std::uint64_t total_ = 0;
    GChecksum* sum_ = g_checksum_new(G_CHECKSUM_SHA256);
};

std::string dirOf(const std::string& path) {
    gchar* d = g_path_get_dirname(path.c_str());
    std::string out(d);
    g_free(d);
    return out;
}

}  // namespace

Task<DownloadOutcome> downloadToFile(std::string url, std::string path, DownloadProgress progress,
                                     GCancellable* cancel) {
    DownloadOutcome outcome;
    GPtr<GCancellable> cancelRef(cancel ? G_CANCELLABLE(g_object_ref(cancel)) : nullptr, g_object_unref);
    GPtr<GFile> file(g_file_new_for_path(path.c_str()), g_object_unref);
    GError* error = nullptr;
    GFileOutputStream* opened = g_file_append_to(file.get(), G_FILE_CREATE_NONE, nullptr, &error);
    if (!opened) {
        outcome.failure = DownloadFailure::notWritten;
        outcome.error = error->message;
        g_error_free(error);
        co_return outcome;
    }
    GPtr<GOutputStream> out(G_OUTPUT_STREAM(opened), g_object_unref);
    FileSink sink(out.get(), dirOf(path), std::move(progress));
    Task<SoupSession*> preparing = Request::readySession();
    SoupSession* session = co_await preparing;

    std::string address = std::move(url);
    for (int hop = 0;; ++hop) {
        debugLog("file download: " + address);
        GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_ENCODED, nullptr);
        if (!uri || g_strcmp0(g_uri_get_scheme(uri), "https") != 0) {
            if (uri) g_uri_unref(uri);
            outcome.failure = DownloadFailure::refused;
            outcome.error = "not an https address: " + address;
            co_return outcome;
        }
        SoupMessage* message = soup_message_new_from_uri("GET", uri);
        g_uri_unref(uri);
        // Each hop is looked at here: only https, and not forever.
        soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
        Task<HttpResult> exchange = [&] {
            HttpAbortScope scope(cancel);
            return httpExchange(session, message, Request::downloadTimeouts(), &sink);
        }();
        HttpResult result = co_await exchange;
        outcome.httpStatus = sink.status;
        if (cancel && g_cancellable_is_cancelled(cancel)) {
            outcome.failure = DownloadFailure::cancelled;
            co_return outcome;
        }
        if (!result.answered) {
            outcome.failure = DownloadFailure::unreachable;
            outcome.error = result.error;
            co_return outcome;
        }
        if (result.stopped || sink.failure != DownloadFailure::none) {
            outcome.failure = sink.failure == DownloadFailure::none ? DownloadFailure::notWritten : sink.failure;
            outcome.error = sink.why.empty() ? "not written" : sink.why;
            co_return outcome;
        }
        if (isRedirect(sink.status) && !sink.location.empty()) {
            if (hop + 1 >= kMaxRedirects) {
                outcome.failure = DownloadFailure::refused;
                outcome.error = "too many redirects";
                co_return outcome;
            }
            gchar* next = g_uri_resolve_relative(address.c_str(), sink.location.c_str(), G_URI_FLAGS_ENCODED, nullptr);
            if (!next) {
                outcome.failure = DownloadFailure::refused;
                outcome.error = "bad redirect";
                co_return outcome;
            }
            address = next;
            g_free(next);
            continue;
        }
        if (sink.status < 200 || sink.status >= 300) {
            outcome.failure = DownloadFailure::refused;
            outcome.error = "HTTP " + std::to_string(sink.status);
            co_return outcome;
        }
        break;
    }
    GOutputStream* stream = out.get();
    AsyncResult closed = co_await gio([stream](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
        g_output_stream_close_async(stream, G_PRIORITY_DEFAULT, c, cb, ud);
    });
    if (!g_output_stream_close_finish(stream, closed.get(), &error)) {
        outcome.failure = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE) ? DownloadFailure::diskFull
                                                                                  : DownloadFailure::notWritten;
        outcome.error = error->message;
        g_error_free(error);
        co_return outcome;
    }
    outcome.sha256 = sink.hash();
    outcome.bytes = sink.received;
    co_return outcome;
}

Task<std::optional<std::string>> sha256OfFile(std::string path) {
    GPtr<GFile> file(g_file_new_for_path(path.c_str()), g_object_unref);
    GFileInputStream* opened = g_file_read(file.get(), nullptr, nullptr);
    if (!opened) co_return std::nullopt;
    GPtr<GInputStream> in(G_INPUT_STREAM(opened), g_object_unref);
    GPtr<GChecksum> sum(g_checksum_new(G_CHECKSUM_SHA256),
                        [](gpointer c) { g_checksum_free(static_cast<GChecksum*>(c)); });
    GInputStream* stream = in.get();
    for (;;) {
        AsyncResult read = co_await gio([stream](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
            g_input_stream_read_bytes_async(stream, 1 << 20, G_PRIORITY_DEFAULT, c, cb, ud);
        });
        GBytes* piece = g_input_stream_read_bytes_finish(stream, read.get(), nullptr);
        if (!piece) co_return std::nullopt;
        gsize size = 0;
        const void* data = g_bytes_get_data(piece, &size);
        if (size) g_checksum_update(sum.get(), static_cast<const guchar*>(data), gssize(size));
        g_bytes_unref(piece);
        if (!size) break;
    }
    co_return std::string(g_checksum_get_string(sum.get()));
}

}  // namespace korvel
