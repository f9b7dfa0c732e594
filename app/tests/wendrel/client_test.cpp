/*
 * Checks the Wendrel client against replies set up on a local test server: what a call returns,
 * which failure it raises, what it sends and what becomes of the session token. Three tables of
 * cases drive parameterized tests that set a reply with answer(), run one client coroutine and
 * compare either the result's description or the fields of the Raised failure. The other tests run
 * sequences in which the token left by one call decides the Authorization header of the next, so
 * the order of their calls matters. One test swaps the server for an in-memory transport, to see
 * whether a call is still waiting after its answer has arrived.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/describe.hpp"
#include "wendrel/json_boundary.hpp"
#include "support/wendrel_fixture.hpp"

namespace oskel {
namespace {

using namespace oskel::testing;
using velto::testing::describe;

// An empty message marks a case that succeeds: then value is compared and statusCode and code are
// ignored. With a message it is the other way round, and value is left empty.
struct ReplyCase {
    const char* name;
    int status;
    QByteArray body;
    bool authenticated;
    std::string value;  // description of the result when it succeeds
    std::string message = {};
    std::optional<int> statusCode = {};
    std::optional<std::string> code = {};
    // Compared after both outcomes. In the table below it is false just for a 401 to an
    // authenticated request, whatever the body of that reply holds.
    bool tokenKept = true;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the object's bytes.
void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class ReplyHandlingTest : public WendrelFixture, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyHandlingTest, GivesTheValueOrTheRefusal) {
    const ReplyCase& c = GetParam();
    answer("functions/probe", c.body, c.status);
    if (c.message.empty()) {
        // The last argument is what separates the 401 rows: with true the session ends under a
        // fixed message, with false the server's own message, such as "Wrong password.", is passed
        // on.
        const velto::VValuePtr value = run(client->_request("POST", "functions/probe", nullptr, c.authenticated));
        EXPECT_EQ(describe(*value), c.value);
    } else {
        const Raised failure = raised(client->_request("POST", "functions/probe", nullptr, c.authenticated));
        EXPECT_EQ(failure.kind, "wendrel");
        EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(failure.statusCode, c.statusCode);
        EXPECT_EQ(failure.code, c.code);
        // The message must not carry the session token, even where its text is taken from the
        // server's reply.
        EXPECT_EQ(failure.message.find(kToken), std::string::npos);
    }
    EXPECT_EQ(client->token.has_value(), c.tokenKept);
}

// A float is described as f and its 64 bits in hex, so "1.0" gives f3ff0000000000000, while an
// integer 1 would give 1. A body that cannot be decoded keeps its success status (200 or 201) and
// is told apart by its code. For other statuses the body matters just when it is a map with a text
// message; otherwise the message is built from the status, as in "Wendrel returned 500."
const ReplyCase kReplyCases[] = {
    {"empty_200_is_null", 200, "", true, "null"},
    {"empty_204_is_null", 204, "", true, "null"},
    {"json_200", 200, R"({"a":1,"b":[true]})", true, "{a=1,b=[true]}"},
    {"json_201_number", 201, "1.0", true, "f3ff0000000000000"},
    {"invalid_json_200", 200, "<p>not json</p>", true, "",
     "Wendrel returned an invalid integration response: Invalid value. (at byte 0)", 200,
     "invalid-integration-response"},
    {"invalid_utf8_201", 201, "\"\xC3\"", true, "",
     "Wendrel returned an invalid integration response: Invalid encoding in string. (at byte 1)", 201,
     "invalid-integration-response"},
    {"refused_json_value_200", 200, "[1e400]", true, "",
     "Wendrel returned an invalid integration response: Wendrel returned an unsupported JSON value.", 200,
     "invalid-integration-response"},
    {"empty_401_signs_out", 401, "", true, "", "Your session has ended.", 401, "signed-out", false},
    {"json_401_signs_out", 401, R"({"message":"Token expired."})", true, "", "Your session has ended.", 401,
     "signed-out", false},
    {"invalid_json_401_signs_out", 401, "<html>", true, "", "Your session has ended.", 401, "signed-out", false},
    {"unauthenticated_401_is_ordinary", 401, R"({"message":"Wrong password."})", false, "", "Wrong password.", 401,
     "http-failure"},
    {"unauthenticated_empty_401", 401, "", false, "", "Wendrel returned 401.", 401, "http-failure"},
    {"server_error_without_json", 500, "Internal Server Error", true, "", "Wendrel returned 500.", 500, "http-failure"},
    {"server_error_with_message", 500, R"({"message":"The database is down."})", true, "", "The database is down.", 500,
     "http-failure"},
    {"not_found_with_message", 404, R"({"message":"No such app."})", true, "", "No such app.", 404, "http-failure"},
    {"message_not_text", 404, R"({"message":5})", true, "", "Wendrel returned 404.", 404, "http-failure"},
    {"reply_not_a_map", 503, R"(["message"])", true, "", "Wendrel returned 503.", 503, "http-failure"},
    {"repeated_message_member_gives_its_last_value", 400, R"({"message":"first","message":"last"})", true, "", "last", 400,
     "http-failure"},
};

// The case names become part of the test names, so they must be unique and hold nothing but
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(WendrelClient, ReplyHandlingTest, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FunctionCase {
    const char* name;
    QByteArray body;
    std::string message;  // empty: the reply is returned
    std::optional<std::string> code = {};
};

void PrintTo(const FunctionCase& c, std::ostream* out) { *out << c.name; }

class FunctionErrorTest : public WendrelFixture, public ::testing::WithParamInterface<FunctionCase> {};

// Covers the check that call() makes on a reply's content: a map with an error member is raised as
// a failure, while an empty reply or a sequence that merely contains such a map is returned.
TEST_P(FunctionErrorTest, RaisesTheRefusal) {
    const FunctionCase& c = GetParam();
    answer("functions/board_get", c.body);
    if (c.message.empty()) {
        EXPECT_NO_THROW(run(client->call("board_get", map({}))));
        return;
    }
    const Raised failure = raised(client->call("board_get", map({})));
    EXPECT_EQ(failure.kind, "wendrel");
    EXPECT_EQ(failure.message, c.message);
    // A refusal read from the error member carries no status, unlike the HTTP failures in
    // ReplyHandlingTest.
    EXPECT_EQ(failure.statusCode, std::nullopt);
    EXPECT_EQ(failure.code, c.code);
}

// The presence of the error member decides, not its value: null and 0 are refused as well. If it
// is a map, message and code are read separately, and one that is not text counts as absent, so
// {"message":5,"code":[1]} gives the stock message and no code. If it is a text, that text is the
// message. For a text, null or a number the code is function-refused.
const FunctionCase kFunctionCases[] = {
    {"no_error", R"({"id":"b1"})", ""},
    {"not_a_map", R"([{"error":"x"}])", ""},
    {"empty_reply", "", ""},
    {"error_object", R"({"error":{"message":"Changed meanwhile.","code":"stale"}})", "Changed meanwhile.", "stale"},
    {"error_object_without_message", R"({"error":{"code":"not-found"}})", "Wendrel refused the request.", "not-found"},
    {"error_object_without_code", R"({"error":{"message":"No."}})", "No.", std::nullopt},
    {"error_object_with_other_kinds", R"({"error":{"message":5,"code":[1]}})", "Wendrel refused the request.",
     std::nullopt},
    {"error_text", R"({"error":"Denied."})", "Denied.", "function-refused"},
    {"error_null", R"({"error":null})", "Wendrel refused the request.", "function-refused"},
    {"error_number", R"({"id":"b1","error":0})", "Wendrel refused the request.", "function-refused"},
};

INSTANTIATE_TEST_SUITE_P(WendrelClient, FunctionErrorTest, ::testing::ValuesIn(kFunctionCases),
                         [](const auto& info) { return std::string(info.param.name); });

using WendrelRequests = WendrelFixture;

// Makes seven calls on one client, then compares what the server recorded. Login and both
// registrations replace the token (t2, t3, t4), so me() and logout() must carry t4; moving a call
// changes the expected headers.
TEST_F(WendrelRequests, AreSentAsTheApiGivesThem) {
    answer("functions/board_get", R"({"id":"b1"})");
    run(client->call("board_get", map({{"id", text("b1")}, {"n", integer(2)}})));
    answer("auth/login", R"({"token":"t2"})");
    // The spaces around and inside the password must reach the server unchanged.
    run(client->login("ann@example.com", " pass word "));
    answer("auth/register", R"({"token":"t3"})");
    // An empty name is left out of the body altogether, while "Cy" below is sent as the first
    // member.
    run(client->registerAccount("bo@example.com", "pw", ""));
    answer("auth/register", R"({"token":"t4"})");
    run(client->registerAccount("cy@example.com", "pw", "Cy"));
    answer("auth/me", R"({"id":"u1"})");
    run(client->me());
    answer("auth/oauth", "[]");
    run(client->oauthProviders());
    answer("auth/logout", "");
    run(client->logout());

    struct Expected {
        QByteArray method;
        QString path;
        QByteArray body;
        std::optional<QByteArray> authorization;
    };
    // Login, registration and the provider list go out without Authorization although the client
    // holds a token at that point.
    const std::vector<Expected> expected = {
        {"POST", "functions/board_get", R"({"id":"b1","n":2})", QByteArray("Bearer ") + kToken},
        {"POST", "auth/login", R"({"email":"ann@example.com","password":" pass word "})", std::nullopt},
        {"POST", "auth/register", R"({"email":"bo@example.com","password":"pw"})", std::nullopt},
        {"POST", "auth/register", R"({"name":"Cy","email":"cy@example.com","password":"pw"})", std::nullopt},
        {"GET", "auth/me", "", QByteArray("Bearer t4")},
        {"GET", "auth/oauth", "", std::nullopt},
        {"POST", "auth/logout", "", QByteArray("Bearer t4")},
    };
    const auto& requests = server->requests();
    // Stops the test on a difference in count, since the loop below indexes both lists by the same
    // i.
    ASSERT_EQ(requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].path.toStdString());
        EXPECT_EQ(requests[i].method, expected[i].method);
        EXPECT_EQ(requests[i].path, expected[i].path);
        EXPECT_EQ(requests[i].body, expected[i].body);
        EXPECT_EQ(requests[i].header("authorization"), expected[i].authorization);
        EXPECT_EQ(requests[i].header("accept"), QByteArray("application/json"));
        const std::optional<QByteArray> contentType = requests[i].header("content-type");
        // A request without a body must not announce a content type; this applies to both GET
        // calls and to logout, which is a POST.
        if (expected[i].body.isEmpty()) {
            EXPECT_EQ(contentType, std::nullopt);
        } else {
            EXPECT_EQ(contentType, QByteArray("application/json; charset=utf-8"));
        }
    }
    EXPECT_EQ(client->token, std::nullopt);
}

// Answers every request at once with the same body, without a network.
class AnsweringTransport final : public WendrelTransport {
public:
    explicit AnsweringTransport(QByteArray body) : _body(std::move(body)) {}
    // Nothing is awaited before the answer, so if a caller is still suspended afterwards, the
    // cause lies in the client and not in the transport. The URL and the token are ignored.
    QCoro::Task<WendrelResponse> send(QByteArray, QUrl, std::optional<QByteArray>, std::optional<std::string>) override {
        WendrelResponse response{200, _body};
        co_return response;
    }

private:
    QByteArray _body;
};

TEST(WendrelReplies, ALargeReplyIsDecodedOffTheInterfaceThread) {
    hollet::test::ensureApplication();
    QByteArray body = "{";
    // Builds {"k0":0,"k1":1,...} with 100,000 distinct members, about 1.5 MB of text, large enough
    // for the client to hand over the decoding.
    for (int i = 0; i < 100'000; ++i) body += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":" + QByteArray::number(i);
    body += "}";
    // The address is never contacted, because AnsweringTransport does not look at the URL.
    WendrelClient client(WendrelAddress(QUrl("http://127.0.0.1:9/"), "x"), std::make_shared<AnsweringTransport>(body),
                         std::string("t"));
    auto calling = client.call("board_list", nullptr);
    // The answer came at once: only a decode handed to another thread leaves the call waiting.
    EXPECT_FALSE(calling.isReady());
    const velto::VValuePtr value = run(std::move(calling));
    EXPECT_EQ(value->as<velto::VMap>()->entries().size(), 100'000u);
}

TEST_F(WendrelRequests, GoBelowTheApiRoot) {
    // The root ends with a slash, so a relative reference such as oauth/p/start resolves below
    // oskel-test instead of replacing it.
    EXPECT_EQ(server->address().apiRoot().toString().toStdString(),
              "http://127.0.0.1:" + std::to_string(server->port()) + "/api/db/oskel-test/");
    answer("functions/board_list", "{}");
    run(client->call("board_list", map({})));
    EXPECT_EQ(server->requests().at(0).path, "functions/board_list");
}

TEST_F(WendrelRequests, ABodyThatCannotBeWrittenSendsNothing) {
    // The number is 2^53, one past the largest integer the encoder accepts. The body is encoded
    // before anything is sent, so the refusal leaves the server without a request.
    const Raised failure = raised(client->call("board_get", map({{"n", integer(9007199254740992)}})));
    EXPECT_EQ(failure.message, kWendrelUnsafeInteger);
    EXPECT_TRUE(server->requests().empty());
}

using WendrelSignIn = WendrelFixture;

// A data map takes precedence: its token wins over the outer one, and the map itself is returned
// as the account. In the second reply data is a text, so the outer token is used.
TEST_F(WendrelSignIn, KeepsTheTokenOfTheReplyOrOfItsDataMap) {
    answer("auth/login", R"({"data":{"token":"from-data","record":{"id":"u7"}},"token":"outer"})");
    const auto account = run(client->login("a@example.com", "pw"));
    EXPECT_EQ(client->token, "from-data");
    EXPECT_EQ(describe(*account), "{token=\"from-data\",record={id=\"u7\"}}");

    answer("auth/register", R"({"token":"plain","data":"not a map"})");
    run(client->registerAccount("b@example.com", "pw", "B"));
    EXPECT_EQ(client->token, "plain");
}

TEST_F(WendrelSignIn, RefusesRepliesWithoutATokenOrMap) {
    answer("auth/login", R"({"record":{"id":"u7"},"token":5})");
    Raised failure = raised(client->login("a@example.com", "pw"));
    EXPECT_EQ(failure.message, "The server did not return a session token.");
    EXPECT_EQ(failure.code, std::nullopt);
    // The fixture's client starts out with kToken, so this also shows that a failed login does not
    // leave the former token in place.
    EXPECT_EQ(client->token, std::nullopt);

    answer("auth/login", "[]");
    failure = raised(client->login("a@example.com", "pw"));
    EXPECT_EQ(failure.message, "The server returned an unexpected velto value.");
    EXPECT_EQ(failure.statusCode, std::nullopt);

    // An empty reply decodes to null, which is refused like the sequence above because an account
    // has to be a map.
    answer("auth/me", "");
    failure = raised(client->me());
    EXPECT_EQ(failure.message, "The server returned an unexpected velto value.");
}

TEST_F(WendrelSignIn, WorksAgainstTheServersAccounts) {
    // Starting without a token makes sure that the one read below can come from the registration
    // alone.
    client->token.reset();
    run(client->registerAccount("dee@example.com", "pw", "Dee"));
    // Kept as a copy, since logout() empties client->token and the old value is still needed to
    // ask the server about it.
    const std::string first = *client->token;
    EXPECT_TRUE(server->tokenValid(first));
    const auto account = run(client->me());
    EXPECT_EQ(describe(*account, true), R"({email="dee@example.com",id="u1",name="Dee"})");

    run(client->logout());
    EXPECT_FALSE(server->tokenValid(first));
    const Raised failure = raised(client->me());
    EXPECT_EQ(failure.code, "signed-out");

    // Login is an unauthenticated call, so the server's own message arrives instead of "Your
    // session has ended."
    EXPECT_EQ(raised(client->login("dee@example.com", "wrong")).message, "Wrong e-mail or password.");
    run(client->login("dee@example.com", "pw"));
    EXPECT_NE(client->token, first);
    EXPECT_NO_THROW(run(client->me()));
}

// Ending the session on this side must not depend on the server: the failure is reported to the
// caller, and the token is gone all the same.
TEST_F(WendrelSignIn, LogoutDropsTheTokenAlsoWhenItFails) {
    server->inject(WendrelTestServer::Fault::serverErrorJson, "auth/logout");
    const Raised failure = raised(client->logout());
    EXPECT_EQ(failure.message, "The server failed.");
    EXPECT_EQ(failure.statusCode, 500);
    EXPECT_EQ(client->token, std::nullopt);
}

struct ProviderCase {
    const char* name;
    QByteArray reply;
    std::string expected;  // "id|displayName|start;" per provider, or the failure's message
    bool fails = false;
};

void PrintTo(const ProviderCase& c, std::ostream* out) { *out << c.name; }

class ProviderTest : public WendrelFixture, public ::testing::WithParamInterface<ProviderCase> {};

TEST_P(ProviderTest, ReadsTheProviderList) {
    const ProviderCase& c = GetParam();
    answer("auth/oauth", c.reply);
    const std::string origin = server->origin().toString().toStdString();
    std::string expected = c.expected;
    // The server's port is known only at run time, so ORIGIN/ is filled in here. The seven
    // characters include the slash, which the origin brings along itself: ORIGIN/auth/p becomes
    // the origin followed by auth/p.
    for (std::size_t at; (at = expected.find("ORIGIN/")) != std::string::npos;) expected.replace(at, 7, origin);
    if (c.fails) {
        const Raised failure = raised(client->oauthProviders());
        EXPECT_EQ(failure.message, expected);
        EXPECT_EQ(failure.code, std::nullopt);
        return;
    }
    std::string listed;
    for (const WendrelOAuthProvider& p : run(client->oauthProviders())) {
        listed += p.id + "|" + p.displayName + "|" + p.start.toString().toStdString() + ";";
    }
    EXPECT_EQ(listed, expected);
}

// The id is taken from provider, else from name; the display name from displayName, else name,
// else the id. So {"provider":"gh","name":"GitHub"} gives gh|GitHub, and an item with name "aa"
// alone gives aa|aa. A relative start resolves against the API root, one with a leading slash
// against the origin. A map without a usable providers sequence is an empty list, whereas one bad
// item fails the whole list.
const ProviderCase kProviderCases[] = {
    {"sequence_in_order",
     R"([{"provider":"zz","displayName":"Zed","start":"https://id.example/zz"},{"name":"aa","start":"https://id.example/aa?x=1"}])",
     "zz|Zed|https://id.example/zz;aa|aa|https://id.example/aa?x=1;"},
    {"providers_member", R"({"providers":[{"provider":"gh","name":"GitHub","start":"https://gh.example/"}]})",
     "gh|GitHub|https://gh.example/;"},
    {"relative_start", R"([{"provider":"p","start":"oauth/p/start"}])", "p|p|ORIGIN/api/db/oskel-test/oauth/p/start;"},
    {"absolute_path_start", R"([{"provider":"p","start":"/auth/p"}])", "p|p|ORIGIN/auth/p;"},
    {"providers_not_a_sequence", R"({"providers":5})", ""},
    {"providers_absent", R"({"other":[]})", ""},
    {"bare_number", "5", "The server returned an invalid provider list.", true},
    {"empty_reply", "", "The server returned an invalid provider list.", true},
    {"item_not_a_map", R"([{"provider":"p","start":"https://a.example/"},"p"])", "The server returned an invalid provider.",
     true},
    {"no_start", R"([{"provider":"p"}])", "The server returned an incomplete provider.", true},
    {"no_id", R"([{"displayName":"P","start":"https://a.example/"}])", "The server returned an incomplete provider.",
     true},
    {"start_not_text", R"([{"provider":"p","start":1}])", "The server returned an incomplete provider.", true},
    {"start_not_a_url", R"([{"provider":"p","start":"http://[::1"}])", "The server returned an invalid provider URL.",
     true},
};

INSTANTIATE_TEST_SUITE_P(WendrelClient, ProviderTest, ::testing::ValuesIn(kProviderCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace oskel
