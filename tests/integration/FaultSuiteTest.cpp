// The client against a failing service: each way the service can fail, one
// row. Every row runs the same story: a change waits on the service, the
// service breaks, the client fetches, sends and polls through the failure,
// the service comes back, and the client catches up by itself without having
// lost anything.
//
// A row names how the service breaks and how it comes back, and what the
// client can see meanwhile. To add a behaviour that every failure must
// respect, add a check to the story; to add a failure, add a row.
#include <glib.h>

#include <functional>
#include <memory>

#include "ClientFixture.h"
#include "Core/Clock.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/EventManager.h"
#include "EntityManagers/FetchRetry.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/NotificationManager.h"
#include "EntityManagers/UserManager.h"
#include "Net/ServiceConfig.h"
#include "Service/SettingsManager.h"
#include "Session/LoginManager.h"
#include "Session/UpdateManager.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace korvel::test {
namespace {

using sandbox::FaultKind;

// Short enough for a test, in the same proportions as the real ones: the
// listen call is held for less than the head timeout, a spoilt head is held
// for longer, and a whole answer (a held one too) may take as long as a head.
constexpr unsigned holdSeconds = 1;
constexpr unsigned headMs = 1500;
constexpr unsigned headDelayMs = 3000;
constexpr UpdateManager::Intervals polling{.tickMs = 100, .backoffMs = 1000, .abandonMs = 300000};
// A list that failed is fetched again on its own back-off, shortened like the polling's.
constexpr FetchRetryDelays listRetry{.firstMs = 1000, .longestMs = 2000};

class FaultSuite;

struct FaultRow {
    const char* name;
    std::function<void(FaultSuite&)> breakService;
    std::function<void(FaultSuite&)> repairService;
    // A spoilt answer that still carries the real data (HTTP 500 with the real body).
    bool answerUsable = false;
    // What the client sees of a send during the failure, and whether the
    // service carried it out (faults spoil only the answer).
    bool sendSucceeds = false;
    bool sendLands = false;
};

void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.name;
}

class FaultSuite : public ClientSandboxTest, public ::testing::WithParamInterface<FaultRow> {
public:
    sandbox::Id chatX = 0, chatY = 0;  // the demo user's chats; the change waits in X, the one after in Y
    sandbox::Id posterY = 0;
    unsigned port = 0;                           // a restarted service is found where it was
    std::unique_ptr<sandbox::Sandbox> stranger;  // serves with a certificate from a CA not in the trust

    void SetUp() override {
        ClientSandboxTest::SetUp();
        auto options = defaultOptions();
        options.holdSeconds = holdSeconds;
        restart(options);
        port = sb().port();
        Request::setTimeoutsForTesting(2000, headMs, headMs, headMs);
        UpdateManager::instance().setIntervalsForTesting(polling);
        setFetchRetryDelaysForTesting(listRetry);

        chatX = sharedGroup("demo", "anna");
        for (const sandbox::Chat* c : sb().service().store.chatsOf(userId("demo"))) {
            for (const char* login : {"ben", "clara", "david", "elena", "felix", "greta"}) {
                if (c->id != chatX && !chatY && c->isMember(userId(login))) {
                    chatY = c->id;
                    posterY = userId(login);
                }
            }
        }
        ASSERT_TRUE(chatY);

        signIn();
        auto& settings = SettingsManager::instance();
        settings.setValue("username", "demo");
        settings.setValue("password", "korvel-demo");
        ASSERT_TRUE(runTask(EntityManager::instance().fetchAll()));
        runTask(MessageManager::instance().fetchMessages(chatX));
        MessageManager::instance().setMessageDraft(chatX, "Entwurf, noch nicht gesendet");
        iterateFor(300);  // the follow-up page of notifications that a short list asks for
    }

    void TearDown() override {
        setFetchRetryDelaysForTesting({});
        stranger.reset();
        ClientSandboxTest::TearDown();
    }

    // What the client holds: every store and the marks that decide what the
    // next fetch asks for.
    std::vector<std::string> clientState() {
        std::vector<std::string> out;
        auto text = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
        for (const auto& c : ChatManager::instance().updateOrderedEntities())
            out.push_back("chat " + std::to_string(c->id()) + " " + c->name + " unread " +
                          std::to_string(c->unreadNotificationsCount) + " last " +
                          (c->lastMessage ? std::to_string(c->lastMessage->id()) : "-") + " sort " +
                          text(c->sortTimestamp()));
        for (const auto& m : MessageManager::instance().getAllMessagesOrdered(chatX))
            out.push_back("message " + std::to_string(m->id()) + " " + m->text);
        for (const auto& n : NotificationManager::instance().entities())
            out.push_back("notification " + std::to_string(n->id()) + (n->isUnread ? " unread" : " read"));
        for (const auto& e : EventManager::instance().updateOrderedEntities())
            out.push_back("event " + std::to_string(e->id()) + " status " + std::to_string(e->userStatus));
        out.push_back("marks " + ChatManager::instance().lastFetchedTimestamp.value_or("-") + " " +
                      EventManager::instance().lastFetchedTimestamp.value_or("-") + " " +
                      NotificationManager::instance().lastFetchedTimestamp.value_or("-") + " " +
                      std::to_string(NotificationManager::instance().lastNotificationChangeTimestamp));
        out.push_back("unread notifications " + std::to_string(NotificationManager::instance().unreadCount));
        return out;
    }

    // The service the client is pointed at now.
    sandbox::Sandbox& serving() { return stranger ? *stranger : sb(); }
    sandbox::Id newestOnService(sandbox::Id chat) {
        const auto& store = serving().service().store;
        const sandbox::Chat* c = store.chat(chat);
        const sandbox::Message* m = c ? store.lastMessage(*c) : nullptr;
        return m ? m->id : 0;
    }
    sandbox::Id newestInClient(sandbox::Id chat) {
        ChatPtr c = ChatManager::instance().getById(chat);
        return c && c->lastMessage ? c->lastMessage->id() : 0;
    }

    // How the rows break the service and bring it back.
    void breakWith(FaultKind kind) { control().injectFault({kind, "", "*", 100000, delayOf(kind)}); }
    static unsigned delayOf(FaultKind kind) { return kind == FaultKind::stallMidBody ? 0 : headDelayMs; }
    // The fault is gone, but the sessions ended meanwhile and the first
    // re-login meets the fault once more.
    void repairAfter(FaultKind kind) {
        control().clearFaults();
        control().expireSessions();
        control().injectFault({kind, "POST", "/login", 1, delayOf(kind)});
    }
    void expireSessions() { control().expireSessions(); }
    void stopService() { sb().stop(); }
    // From the fixture, on the same port: what the service held is gone.
    void restartService() {
        auto options = defaultOptions();
        options.holdSeconds = holdSeconds;
        options.port = port;
        restart(options);
    }
    // Another service with the same data, whose certificate comes from a CA
    // the client does not trust.
    void switchToStranger() {
        auto options = defaultOptions();
        options.stateDir = tempRoot() + "/stranger-state";
        options.holdSeconds = holdSeconds;
        stranger = std::make_unique<sandbox::Sandbox>(options);
        std::string error;
        ASSERT_TRUE(stranger->start(error)) << error;
        pointClientAt(*stranger);
    }
    void switchBack() {
        pointClientAt(sb());
        stranger.reset();
    }
    void nothing() {}

private:
    void pointClientAt(const sandbox::Sandbox& target) {
        std::string ini =
            "[service]\nhost=" + target.host() + "\napiKey=" + target.apiKey() + "\ncaFile=" + sb().caFile() + "\n";
        ASSERT_TRUE(g_file_set_contents(ServiceConfig::filePath().c_str(), ini.c_str(), -1, nullptr));
        ASSERT_TRUE(ServiceConfig::reload().valid);
    }
};

FaultRow faultRow(const char* name, FaultKind kind, bool answerUsable = false) {
    return {.name = name,
            .breakService = [kind](FaultSuite& t) { t.breakWith(kind); },
            .repairService = [kind](FaultSuite& t) { t.repairAfter(kind); },
            .answerUsable = answerUsable,
            .sendSucceeds = answerUsable,
            .sendLands = true};
}

const FaultRow rows[] = {
    faultRow("headDelay", FaultKind::headDelay),
    faultRow("closeMidBody", FaultKind::closeMidBody),
    // Every answer stops halfway and stays open: only the client's time limit ends it.
    faultRow("stallMidBody", FaultKind::stallMidBody),
    faultRow("http500", FaultKind::http500, /*answerUsable=*/true),
    faultRow("malformedJson", FaultKind::malformedJson),
    faultRow("emptyBody", FaultKind::emptyBody),
    faultRow("nonIntegerCode", FaultKind::nonIntegerCode),
    // The send logs in again and goes through; the fetches before it fail.
    {.name = "sessionExpired",
     .breakService = &FaultSuite::expireSessions,
     .repairService = &FaultSuite::nothing,
     .sendSucceeds = true,
     .sendLands = true},
    {.name = "sandboxRestarted",
     .breakService = &FaultSuite::stopService,
     .repairService = &FaultSuite::restartService},
    {.name = "untrustedCertificate",
     .breakService = &FaultSuite::switchToStranger,
     .repairService = &FaultSuite::switchBack},
};

TEST_P(FaultSuite, ClientKeepsWorkingAndLosesNothing) {
    const FaultRow& row = GetParam();
    auto& messages = MessageManager::instance();
    auto& settings = SettingsManager::instance();
    const std::string draft = messages.getMessageDraft(chatX);

    // A change waits on the service; the client has not fetched it yet.
    sandbox::Id waiting = control().postMessage(userId("anna"), chatX, "Wartet auf den Abruf");
    ASSERT_TRUE(waiting);
    const auto before = clientState();

    row.breakService(*this);
    if (HasFatalFailure()) return;

    // Fetch, page in and send through the failure, as the screens do.
    runTask(EntityManager::instance().fetchAll(true));
    try {
        auto newest = messages.getAllMessagesOrdered(chatX).front();
        runTask(messages.fetchMessages(
            chatX,
            {.newerThanId = newest->id(), .newerThanTimestamp = std::to_string(newest->sentTimestamp.value_or(0))}));
    } catch (const std::exception&) {
        // An unusable answer reaches the caller as an exception; the screen logs it.
    }
    const std::string sent = std::string("Gesendet während ") + row.name;
    Response send = runTask(LoginManager::instance().loginIfFailed(
        [chat = chatX, sent] { return MessageManager::instance().postMessage(chat, sent); }));

    EXPECT_EQ(send.success(), row.sendSucceeds) << send.statusCode();
    EXPECT_EQ(serving().service().store.lastMessage(*serving().service().store.chat(chatX))->text == sent,
              row.sendLands);
    if (row.answerUsable) {
        EXPECT_EQ(newestInClient(chatX), waiting);
    } else {
        EXPECT_EQ(clientState(), before);  // nothing stored, no mark moved on
    }

    // The polling runs into the failure and backs off.
    UpdateManager::instance().startForegroundUpdates();
    iterateFor(polling.tickMs + headMs + 300);

    row.repairService(*this);
    if (HasFatalFailure()) return;
    gint64 back = g_get_monotonic_time();
    sandbox::Id after = control().postMessage(posterY, chatY, "Nach der Störung");
    ASSERT_TRUE(after);

    // The polling catches up by itself within one back-off (plus the re-login
    // that may meet the fault once more and time out), and a list that failed
    // within its own retry delay (at most the longest, stretched by a quarter).
    const unsigned bound = headMs + polling.backoffMs + polling.tickMs + listRetry.longestMs * 5 / 4 + 2500;
    ASSERT_TRUE(iterateUntil([&] { return newestInClient(chatY) == after; }, bound + 10000))
        << "the polling did not recover";
    EXPECT_LE((g_get_monotonic_time() - back) / 1000, bound);
    iterateUntil([&] { return newestInClient(chatX) == newestOnService(chatX); }, 3000);
    EXPECT_EQ(newestInClient(chatX), newestOnService(chatX));  // the change that waited was not skipped

    // Nothing of the user's is lost: the draft, the stored credentials, and
    // the sent message once the chat is fetched again.
    auto newest = messages.getAllMessagesOrdered(chatX).front();
    runTask(messages.fetchMessages(
        chatX, {.newerThanId = newest->id(), .newerThanTimestamp = std::to_string(newest->sentTimestamp.value_or(0))}));
    EXPECT_EQ(messages.getAllMessagesOrdered(chatX).front()->id(), newestOnService(chatX));
    EXPECT_EQ(messages.getAllMessagesOrdered(chatX).front()->text == sent, row.sendLands);
    EXPECT_EQ(messages.getMessageDraft(chatX), draft);
    EXPECT_TRUE(settings.hasLoginCredentials());
    EXPECT_EQ(SettingsManager::getV("username"), "demo");
    EXPECT_EQ(SettingsManager::getV("password"), "korvel-demo");
    EXPECT_TRUE(LoginManager::sid());
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultSuite, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<FaultRow>& fault) { return fault.param.name; });

}  // namespace
}  // namespace korvel::test
