#include "Core/Http.h"

#include <memory>

#include "Core/Async.h"
#include "Core/NetFailure.h"

namespace korvel {

namespace {

// Timers that abort the exchange by cancelling it; the flag tells a timeout from
// any other cancellation.
//
// A timer must not end an exchange whose answer has come but waits unread
// behind a stalled main loop. So the timers run at a lower priority than the
// I/O (after a stall, ready I/O goes first), and when one is due it looks once
// more on the next quiet loop turn before it gives up.
struct Watchdog {
    GCancellable* cancellable = g_cancellable_new();
    guint headSource = 0;
    guint connectSource = 0;
    guint answerSource = 0;
    gulong networkHandler = 0;
    SoupMessage* message = nullptr;
    bool timedOut = false;
    const char* why = "";
    unsigned connectMs = 0;
    bool headDue = false;
    bool connectDue = false;
    bool answerDue = false;

    ~Watchdog() {
        stopHead();
        stopConnect();
        if (answerSource) g_source_remove(answerSource);
        if (networkHandler) g_signal_handler_disconnect(message, networkHandler);
        g_object_unref(cancellable);
    }
    void stopHead() {
        if (headSource) g_source_remove(std::exchange(headSource, 0));
    }
    void stopConnect() {
        if (connectSource) g_source_remove(std::exchange(connectSource, 0));
    }
    void startHead(unsigned ms) {
        headSource = g_timeout_add_full(G_PRIORITY_LOW, ms, &Watchdog::onHeadTimeout, this, nullptr);
    }
    void startAnswer(unsigned ms) {
        answerSource = g_timeout_add_full(G_PRIORITY_LOW, ms, &Watchdog::onAnswerTimeout, this, nullptr);
    }
    void startConnect() {
        connectDue = false;
        connectSource = g_timeout_add_full(G_PRIORITY_LOW, connectMs, &Watchdog::onConnectTimeout, this, nullptr);
    }
    static gboolean onHeadTimeout(gpointer data) {
        auto* w = static_cast<Watchdog*>(data);
        if (!std::exchange(w->headDue, true)) {
            w->headSource = g_idle_add_full(G_PRIORITY_LOW, &Watchdog::onHeadTimeout, w, nullptr);
            return G_SOURCE_REMOVE;
        }
        w->headSource = 0;
        w->expire("no answer head in time");
        return G_SOURCE_REMOVE;
    }
    static gboolean onAnswerTimeout(gpointer data) {
        auto* w = static_cast<Watchdog*>(data);
        if (!std::exchange(w->answerDue, true)) {
            w->answerSource = g_idle_add_full(G_PRIORITY_LOW, &Watchdog::onAnswerTimeout, w, nullptr);
            return G_SOURCE_REMOVE;
        }
        w->answerSource = 0;
        w->expire("no whole answer in time");
        return G_SOURCE_REMOVE;
    }
    static gboolean onConnectTimeout(gpointer data) {
        auto* w = static_cast<Watchdog*>(data);
        if (!std::exchange(w->connectDue, true)) {
            w->connectSource = g_idle_add_full(G_PRIORITY_LOW, &Watchdog::onConnectTimeout, w, nullptr);
            return G_SOURCE_REMOVE;
        }
        w->connectSource = 0;
        w->expire("connection attempt timed out");
        return G_SOURCE_REMOVE;
    }
    void expire(const char* reason) {
        timedOut = true;
        why = reason;
        g_cancellable_cancel(cancellable);
    }
    static void onNetworkEvent(SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer data) {
        auto* w = static_cast<Watchdog*>(data);
        switch (event) {
            case G_SOCKET_CLIENT_RESOLVING:
            case G_SOCKET_CLIENT_CONNECTING:
                if (!w->connectSource && !w->timedOut) w->startConnect();
                break;
            case G_SOCKET_CLIENT_COMPLETE: w->stopConnect(); break;
            default: break;
        }
    }
};

// A rejected certificate counts as out of reach too: the service is not
// there to talk to, and nothing was sent.
bool isNetworkError(const GError* e) {
    return e->domain == G_IO_ERROR || e->domain == G_RESOLVER_ERROR || e->domain == G_TLS_ERROR;
}

}  // namespace

Task<HttpResult> httpExchange(SoupSession* session, SoupMessage* message, HttpTimeouts timeouts,
                              HttpBodySink* bodySink) {
    GCancellable* abort = HttpAbortScope::current();  // taken before the first suspension
    HttpResult result;
    // Declared before the watchdog, so the message outlives the watchdog's
    // signal disconnection.
    struct MessageRef {
        SoupMessage* m;
        ~MessageRef() { g_object_unref(m); }
    } messageRef{message};
    Watchdog w;
    w.message = message;
    w.connectMs = timeouts.connectMs;
    w.networkHandler = g_signal_connect(message, "network-event", G_CALLBACK(&Watchdog::onNetworkEvent), &w);
    w.startHead(timeouts.headMs);
    w.startAnswer(timeouts.answerMs);
    struct AbortLink {
        GCancellable* from = nullptr;
        gulong id = 0;
        ~AbortLink() {
            if (from) g_cancellable_disconnect(from, id);
            if (from) g_object_unref(from);
        }
    } abortLink;
    if (abort) {
        abortLink.from = G_CANCELLABLE(g_object_ref(abort));
        abortLink.id = g_cancellable_connect(
            abort, G_CALLBACK(+[](GCancellable*, gpointer own) { g_cancellable_cancel(G_CANCELLABLE(own)); }),
            w.cancellable, nullptr);
    }

    AsyncResult sent = co_await gio(
        [session, message](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
            soup_session_send_async(session, message, G_PRIORITY_DEFAULT, c, cb, ud);
        },
        w.cancellable);
    GError* error = nullptr;
    GInputStream* stream = soup_session_send_finish(session, sent.get(), &error);
    w.stopHead();
    w.stopConnect();
    if (!stream) {
        std::string text = error->message;
        bool network = w.timedOut || isNetworkError(error);
        NetFailure failure =
            classifyNetFailure(error, soup_message_get_tls_peer_certificate_errors(message), w.timedOut);
        g_error_free(error);
        if (!network) throw HttpError(text);
        setLastNetFailure(failure);
        // Both limits may have passed together (a stalled loop): the head's is the one missed first.
        result.error = !w.timedOut ? text : w.headDue ? "no answer head in time" : w.why;
        co_return result;
    }
    result.httpStatus = soup_message_get_status(message);
    // A body that broke off: lost on the way when the network failed, else
    // the caller's error.
    auto bodyLost = [&](GError* failed) {
        std::string text = failed->message;
        bool network = w.timedOut || isNetworkError(failed);
        NetFailure failure = classifyNetFailure(failed, GTlsCertificateFlags(0), w.timedOut);
        g_error_free(failed);
        if (!network) throw HttpError(text);
        setLastNetFailure(failure);
        result.error = w.timedOut ? w.why : text;
    };
    if (bodySink) {
        struct StreamRef {
            GInputStream* in;
            ~StreamRef() { g_object_unref(in); }
        } streamRef{stream};
        result.answered = true;
        if (!bodySink->accept(message)) co_return result;
        // Piece by piece: the body never sits in memory whole. Below the
        // redraw's priority: on a fast link the next piece is always ready,
        // and the window must still draw the progress meanwhile.
        for (;;) {
            AsyncResult read = co_await gio(
                [stream](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
                    g_input_stream_read_bytes_async(stream, 64 * 1024, G_PRIORITY_DEFAULT_IDLE, c, cb, ud);
                },
                w.cancellable);
            GBytes* piece = g_input_stream_read_bytes_finish(stream, read.get(), &error);
            if (!piece) {
                if (!w.timedOut && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                    // Given up by its owner: nothing to say about the network.
                    g_error_free(error);
                    result.answered = false;
                    result.error = "cancelled";
                    co_return result;
                }
                bodyLost(error);
                result.answered = false;
                co_return result;
            }
            std::unique_ptr<GBytes, decltype(&g_bytes_unref)> owned(piece, &g_bytes_unref);
            if (g_bytes_get_size(piece) == 0) co_return result;
            Task<bool> writing = bodySink->write(piece);
            if (!co_await writing) {
                result.stopped = true;
                co_return result;
            }
        }
    }

    // The body, read to the end within what is left of the answer's time limit.
    GOutputStream* sink = g_memory_output_stream_new_resizable();
    struct Owned {
        GInputStream* in;
        GOutputStream* out;
        ~Owned() {
            g_object_unref(in);
            g_object_unref(out);
        }
    } owned{stream, sink};
    AsyncResult spliced = co_await gio(
        [sink, stream](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
            g_output_stream_splice_async(
                sink, stream,
                GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                G_PRIORITY_DEFAULT, c, cb, ud);
        },
        w.cancellable);
    gssize n = g_output_stream_splice_finish(sink, spliced.get(), &error);
    if (n < 0) {
        bodyLost(error);
        co_return result;
    }
    auto* mem = G_MEMORY_OUTPUT_STREAM(sink);
    result.body.assign(static_cast<const char*>(g_memory_output_stream_get_data(mem)),
                       g_memory_output_stream_get_data_size(mem));
    result.answered = true;
    co_return result;
}

}  // namespace korvel
