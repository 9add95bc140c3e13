/*
 * Drives the http module's request and poll API against a fake web service run from a script,
 * checking the headers sent, the error text of failed transfers, body limits and UTF-8 checks,
 * redirect rules, certificate checks and the API base taken from the environment. Each request
 * goes through fetch, which starts it and hands the Pending handle to finish, which polls until a
 * result arrives or wait_until gives up. A result holds either an HttpResponse or an error string;
 * echoed parses the fake service's echo of the request so header and header_names can inspect it.
 * The Http fixture saves http::TUNING in SetUp and restores it in TearDown, so a test may change
 * timeouts or the CA file.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "account.hpp"
#include "fake_server.hpp"
#include "http.hpp"

namespace qm {
namespace {

using testing::FakeServer;
using testing::TestCert;
using testing::wait_until;

// Sent by default with every fetch; a later test searches error texts for part of it to show it
// never appears there.
constexpr const char* TOKEN = "tok-SECRET-4711";

// The assignment inside the predicate keeps the poll's value in r, so the result that ends the
// wait is the one returned; if wait_until gives up, an error string takes its place.
HttpResult finish(Pending& p) {
    std::optional<HttpResult> r;
    wait_until([&] { return (r = p.poll()).has_value(); });
    if (!r) return std::string("no result in time");
    return *r;
}

// By default the shared token is sent and there is no body; passing std::nullopt as token sends no
// authorization header at all.
HttpResult fetch(const std::string& method, const std::string& url, std::optional<std::string> token = TOKEN,
                 std::optional<std::string> body = std::nullopt) {
    Pending p = http::request(method, url, std::move(token), std::move(body));
    return finish(p);
}

// A reply yields a placeholder naming its status instead of an error, so a failed EXPECT_EQ shows
// what actually came back.
std::string error_of(const HttpResult& r) {
    const auto* e = std::get_if<std::string>(&r);
    return e ? *e : "(a reply with status " + std::to_string(std::get<HttpResponse>(r).status) + ")";
}

// The request as the fake service saw it.
nlohmann::json echoed(const HttpResult& r) {
    // Null for an error or any status other than 200, which callers catch with is_null before
    // indexing; parse throws if the body is not JSON.
    const auto* resp = std::get_if<HttpResponse>(&r);
    if (!resp || resp->status != 200) return nullptr;
    return nlohmann::json::parse(resp->body);
}

// The echo lists headers as [name, value] pairs in the order it reports them; only the names are
// kept so tests can compare positions.
std::vector<std::string> header_names(const nlohmann::json& echo) {
    std::vector<std::string> names;
    for (const auto& h : echo["headers"]) names.push_back(h[0]);
    return names;
}

// Names are compared exactly as the echo spells them, and the first match wins; "(none)" marks an
// absent header.
std::string header(const nlohmann::json& echo, const std::string& name) {
    for (const auto& h : echo["headers"])
        if (h[0] == name) return h[1];
    return "(none)";
}

// Two lowercase hex digits per byte, high nibble first, so any bytes can travel in a query string;
// for example byte 200 gives 200 >> 4 = 12 and 200 & 15 = 8, which is "c8".
std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

class Http : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test before any request when the fake service has no port.
        ASSERT_GT(web.port(), 0) << "the fake web service did not start";
        // Saved here so TearDown can undo any tuning a test changes.
        saved = http::TUNING;
    }
    void TearDown() override { http::TUNING = saved; }

    // Members are built when the fixture is built, so the service is already running when SetUp
    // checks its port.
    FakeServer web{"fake_web.py", {}};
    http::Tuning saved;
};

// A POST with a token and a body must carry accept, authorization and content-type in that order;
// without a token or body, for either method, only accept is sent.
TEST_F(Http, SendsItsHeadersOnlyWhenTheyApply) {
    const auto post = echoed(fetch("POST", web.url("http", "/echo/v1/login"), TOKEN, R"({"a":1})"));
    ASSERT_FALSE(post.is_null());
    EXPECT_EQ(post["method"], "POST");
    EXPECT_EQ(post["path"], "/echo/v1/login");
    EXPECT_EQ(post["body"], R"({"a":1})");
    EXPECT_EQ(header(post, "accept"), "application/json");
    EXPECT_EQ(header(post, "authorization"), std::string("Bearer ") + TOKEN);
    EXPECT_EQ(header(post, "content-type"), "application/json");
    const auto names = header_names(post);
    // std::find returns end when a name is absent, so a missing header gets names.size() and sorts
    // after all others.
    const auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_LT(at("accept"), at("authorization"));
    EXPECT_LT(at("authorization"), at("content-type"));

    for (const char* method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        const auto bare = echoed(fetch(method, web.url("http", "/echo"), std::nullopt));
        ASSERT_FALSE(bare.is_null());
        EXPECT_EQ(bare["method"], method);
        EXPECT_EQ(bare["body"], "");
        EXPECT_EQ(header(bare, "accept"), "application/json");
        EXPECT_EQ(header(bare, "authorization"), "(none)");
        EXPECT_EQ(header(bare, "content-type"), "(none)");
    }
}

// The sleep endpoint answers only after 2000 ms, so the first poll must return empty at once; 404
// and 204 come back as replies with their bodies, not as errors.
TEST_F(Http, PollingNeverWaitsAndErrorStatusesAreReplies) {
    Pending slow = http::request("GET", web.url("http", "/sleep?ms=2000"), std::nullopt, std::nullopt);
    EXPECT_FALSE(slow.poll().has_value());
    EXPECT_EQ(std::get<HttpResponse>(finish(slow)), (HttpResponse{200, "{}"}));

    const std::string body = R"({"error":"not_found","message":"No such server."})";
    EXPECT_EQ(std::get<HttpResponse>(fetch("GET", web.url("http", "/reply?status=404&hex=" + hex(body)))),
              (HttpResponse{404, body}));
    EXPECT_EQ(std::get<HttpResponse>(fetch("POST", web.url("http", "/reply?status=204"))), (HttpResponse{204, ""}));

    // A worker that is gone without a word.
    auto [tx, rx] = make_channel<HttpResult>();
    // Building a Pending straight from a channel lets the test drop the sender itself; once tx is
    // reset, poll reports an interruption instead of staying empty.
    Pending orphan(std::move(rx));
    EXPECT_FALSE(orphan.poll().has_value());
    tx.reset();
    EXPECT_EQ(std::get<std::string>(*orphan.poll()), "The request was interrupted.");
}

// Bodies longer than http::MAX_BODY are cut to exactly that size, while invalid UTF-8 in the kept
// bytes turns the whole result into an error whatever the status.
TEST_F(Http, RepliesAreCutAtOneMebibyteAndMustBeUtf8) {
    const std::size_t mib = http::MAX_BODY;
    const auto body_size = [](const HttpResult& r) {
        const auto* resp = std::get_if<HttpResponse>(&r);
        return resp ? resp->body.size() : std::size_t(0);
    };
    // A body of exactly MAX_BODY bytes arrives whole; with a tail added it is cut back to
    // MAX_BODY.
    EXPECT_EQ(body_size(fetch("GET", web.url("http", "/big?n=" + std::to_string(mib)))), mib);
    EXPECT_EQ(body_size(fetch("GET", web.url("http", "/big?n=" + std::to_string(mib) + "&tail=6262"))), mib);

    const std::string bad = "Bad response from server: stream did not contain valid UTF-8";
    // "é" straddles the limit.
    EXPECT_EQ(error_of(fetch("GET", web.url("http", "/big?n=" + std::to_string(mib - 1) + "&tail=c3a9"))), bad);
    // A short invalid body is refused even with status 200, and again with 500.
    EXPECT_EQ(error_of(fetch("GET", web.url("http", "/reply?status=200&hex=7bff7d"))), bad);
    EXPECT_EQ(error_of(fetch("GET", web.url("http", "/reply?status=500&hex=c0af"))), bad);
}

// Each broken transfer must name one kind inside the fixed error sentence, and neither the token
// nor a body containing it may appear in that text.
TEST_F(Http, FailedTransfersNameTheirKindAndNeverTheToken) {
    const int dead_port = testing::unused_port();

    const struct {
        std::string url;
        const char* kind;
        bool stalls = false;  // the server never answers in time
    } cases[] = {
        {"127.0.0.1:" + std::to_string(web.port()) + "/echo", "Bad URL"},
        {"ftp://127.0.0.1:" + std::to_string(web.port()) + "/", "Unknown Scheme"},
        {"http://127.0.0.1:" + std::to_string(dead_port) + "/", "Connection Failed"},
        {web.url("http", "/sleep?ms=60000"), "Network Error", true},
        {web.url("http", "/raw?hex=" + hex("garbage\r\n\r\n")), "Bad Status"},
        {web.url("http", "/raw?hex=" + hex("HTTP/1.1 200 OK\r\nno colon here\r\n\r\n{}")), "Bad Header"},
        {web.url("http", "/raw?hex=" + hex("HTTP/1.1 200 OK\r\nX-A: b\x01c\r\nContent-Length: 2\r\n\r\n{}")),
         "Bad Header"},
        {web.url("http", "/loop"), "Too Many Redirects"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Only the stalled request meets a short limit: the others must not run into it on a busy machine.
        http::TUNING.total_timeout = c.stalls ? std::chrono::milliseconds(1000) : saved.total_timeout;
        // The body repeats the token as a password, so an error quoting the request body would
        // also fail the search below.
        const std::string e = error_of(fetch("POST", c.url, TOKEN, R"({"password":"tok-SECRET-4711"})"));
        EXPECT_EQ(e, std::string("Could not reach the Quillmere servers (") + c.kind + ").");
        EXPECT_EQ(e.find("SECRET"), std::string::npos);
    }
    // A token that would break its header line is refused before anything is sent.
    for (const char* token : {"tok\r\nX-Injected: 1", "tok\n", "to\x7fk"})
        EXPECT_EQ(error_of(fetch("GET", web.url("http", "/echo"), token)),
                  "Could not reach the Quillmere servers (Bad Header).");
}

// A 307 back to the same service keeps method, body and token; a 302 to another port turns the
// POST into a bodyless GET and drops the token but still sends accept.
TEST_F(Http, RedirectsKeepTheTokenAtHomeAndNeverDowngrade) {
    FakeServer other{"fake_web.py", {}};
    ASSERT_GT(other.port(), 0);
    // A URL on the main service that answers with the given redirect code pointing at the target.
    const auto via = [&](const char* code, const std::string& to) {
        return web.url("http", std::string("/redirect?code=") + code + "&to=" + to);
    };

    const auto same = echoed(fetch("POST", via("307", web.url("http", "/echo")), TOKEN, R"({"k":"v"})"));
    ASSERT_FALSE(same.is_null());
    EXPECT_EQ(same["method"], "POST");
    EXPECT_EQ(same["body"], R"({"k":"v"})");
    EXPECT_EQ(header(same, "authorization"), std::string("Bearer ") + TOKEN);

    const auto moved = echoed(fetch("POST", via("302", other.url("http", "/echo")), TOKEN, R"({"k":"v"})"));
    ASSERT_FALSE(moved.is_null());
    EXPECT_EQ(moved["method"], "GET");
    EXPECT_EQ(moved["body"], "");
    EXPECT_EQ(header(moved, "authorization"), "(none)");
    EXPECT_EQ(header(moved, "accept"), "application/json");
}

// An https service is refused until its certificate is the CA file, and one whose certificate
// names another host stays refused even when that certificate is trusted; both show as Network
// Error.
TEST_F(Http, HttpsChecksTheCertificateAndTheHostName) {
    TestCert good("IP:127.0.0.1");
    TestCert elsewhere("DNS:elsewhere.test");
    ASSERT_TRUE(good.ok && elsewhere.ok);
    FakeServer tls{"fake_web.py", {"--cert", good.cert.string(), "--key", good.key.string()}};
    FakeServer wrong{"fake_web.py", {"--cert", elsewhere.cert.string(), "--key", elsewhere.key.string()}};
    ASSERT_GT(tls.port(), 0);
    ASSERT_GT(wrong.port(), 0);

    const std::string refused = "Could not reach the Quillmere servers (Network Error).";
    EXPECT_EQ(error_of(fetch("GET", tls.url("https", "/echo"))), refused);  // no trust in the certificate

    // Trusting the service's own certificate lets the request through, token included.
    http::TUNING.ca_file = good.cert.string();
    const auto ok = echoed(fetch("GET", tls.url("https", "/echo")));
    ASSERT_FALSE(ok.is_null());
    EXPECT_EQ(header(ok, "authorization"), std::string("Bearer ") + TOKEN);

    http::TUNING.ca_file = elsewhere.cert.string();
    EXPECT_EQ(error_of(fetch("GET", wrong.url("https", "/echo"))), refused);

    // From an https base, a plain-text target is refused before anything is sent there.
    http::TUNING.ca_file = good.cert.string();
    // Going from https to http is refused; going from http to https is followed, but the target is
    // another port, so no token is sent.
    EXPECT_EQ(error_of(fetch("GET", tls.url("https", "/redirect?to=" + web.url("http", "/echo")))), refused);
    const auto up = echoed(fetch("GET", web.url("http", "/redirect?to=" + tls.url("https", "/echo"))));
    ASSERT_FALSE(up.is_null());
    EXPECT_EQ(header(up, "authorization"), "(none)");
}

TEST(ApiBase, TakesTheEnvironmentWithoutTrailingSlashes) {
    // The variable is saved here and restored at the end so later tests see the environment
    // unchanged.
    const char* before = std::getenv("QUILLMERE_API");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;

    unsetenv("QUILLMERE_API");
    // With the variable unset the built-in base is used, which must be https and end in /api.
    const std::string built_in = account::api_base();
    EXPECT_EQ(built_in.rfind("https://", 0), 0u);
    EXPECT_TRUE(built_in.ends_with("/api"));

    // Trailing slashes are stripped, so appending a path leaves a single slash; an empty value
    // gives an empty base, and the last value is rejected in favour of the built-in base.
    setenv("QUILLMERE_API", "http://127.0.0.1:9/base//", 1);
    EXPECT_EQ(account::api_base() + "/v1/me", "http://127.0.0.1:9/base/v1/me");
    setenv("QUILLMERE_API", "", 1);
    EXPECT_EQ(account::api_base(), "");
    setenv("QUILLMERE_API", "http://\xff/", 1);
    EXPECT_EQ(account::api_base(), built_in);

    if (saved) setenv("QUILLMERE_API", saved->c_str(), 1);
    else unsetenv("QUILLMERE_API");
}

}  // namespace
}  // namespace qm
