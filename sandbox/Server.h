#pragma once

// The HTTPS front: the API below "/v3" with its transport checks, the held
// listen calls, the media and redirect addresses, the control path, and the
// faults applied to answers.

#include <libsoup/soup.h>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "Api.h"
#include "Certificates.h"
#include "Faults.h"
#include "Service.h"

namespace korvel::sandbox {

struct Stalled {
    GIOStream* stream = nullptr;
    guint timer = 0;
};

class Server {
public:
    // Handles "/control/<op>" once the token and the peer were checked:
    // returns the HTTP status and the answer object.
    using ControlHandler = std::function<std::pair<unsigned, Json>(const std::string& op, const Json& request)>;

    Server(Service& service, Faults& faults);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool start(const CertificateFiles& certs, std::string& error);
    void stop();
    unsigned port() const { return port_; }
    void setControl(std::string token, ControlHandler handler);

    // Answers the held listen calls of a user whose data changed.
    void userChanged(Id user, std::int64_t mark);
    // Answers every held listen call now (reset, shutdown).
    void releaseListeners();
    std::size_t heldListeners() const { return listeners_.size(); }
    // Told of every API call as it arrives (method, path below "/v3"); for
    // tests that measure how often a client calls.
    using CallObserver = std::function<void(const std::string& method, const std::string& path)>;
    void setCallObserver(CallObserver observer) { callObserver_ = std::move(observer); }

    // A message whose answer waits (held listen call, delayed head). Holds a
    // reference and notices when the exchange ends underneath.
    struct Parked {
        SoupServerMessage* msg = nullptr;
        bool finished = false;
        gulong finishedHandler = 0;
        guint timer = 0;
    };
    struct Listener {
        std::shared_ptr<Parked> parked;
        Id user = 0;
        std::int64_t after = 0;
        std::optional<FaultSpec> fault;
        guint timeout = 0;
    };

private:
    static void onRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
    static void onRequestStarted(SoupServer*, SoupServerMessage* msg, gpointer self);
    void handleApi(SoupServerMessage* msg, const std::string& path);
    void handleControl(SoupServerMessage* msg, const std::string& path);
    void handleMedia(SoupServerMessage* msg, const std::string& path);
    void handleRedirect(SoupServerMessage* msg);
    void handleRelease(SoupServerMessage* msg, const std::string& path);
    // A file's bytes cut off or stalled by a fault given for "/redirect"; false when none.
    bool cutOffFile(SoupServerMessage* msg, const StoredFile& file);
    void hold(SoupServerMessage* msg, Id user, std::int64_t after, std::optional<FaultSpec> fault);
    void answerListener(const std::shared_ptr<Listener>& l);

    // Sends an answer object, spoilt or delayed by `fault`.
    void respond(SoupServerMessage* msg, unsigned httpStatus, Json body, const std::optional<FaultSpec>& fault);
    void respondPlain(SoupServerMessage* msg, unsigned httpStatus, const std::string& contentType,
                      std::shared_ptr<const std::string> body);
    // Announces the whole body and sends half; then closes the connection,
    // or with `stall` holds it open and silent for stallMs (0: until stop()).
    void cutOffMidBody(SoupServerMessage* msg, unsigned httpStatus, std::string text, bool stall = false,
                       unsigned stallMs = 0);
    void keepStalled(GIOStream* stream, unsigned ms);
    void closeStalled(const std::shared_ptr<Stalled>& stalled);
    std::shared_ptr<Parked> park(SoupServerMessage* msg);
    // Lets a parked message go after `ms` (0: at once).
    void releaseLater(const std::shared_ptr<Parked>& parked, unsigned ms);
    void release(const std::shared_ptr<Parked>& parked);

    Service& service_;
    Faults& faults_;
    SoupServer* server_ = nullptr;
    unsigned port_ = 0;
    std::string controlToken_;
    ControlHandler control_;
    CallObserver callObserver_;
    std::list<std::shared_ptr<Listener>> listeners_;
    std::list<std::shared_ptr<Parked>> parked_;
    std::list<std::shared_ptr<Stalled>> stalled_;  // connections of answers that stopped mid-body
    // Tells the callbacks of cut-off answers whether the server is still there.
    std::shared_ptr<Server*> self_ = std::make_shared<Server*>(this);
};

}  // namespace korvel::sandbox
