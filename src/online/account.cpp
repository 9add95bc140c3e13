/*
 * Builds account requests against the API base and turns their raw HTTP results into AccountReply
 * values. Call::make joins api_base with the path and compacts any JSON body into an
 * http::request. interpret later maps the transport error, the status code and the reply body onto
 * one reply kind, chosen by CallKind. It reads bodies that carry data through AuthResponse::read
 * or read_account.
 */
#include "account.hpp"

#include <algorithm>

#include "env.hpp"
#include "webjson.hpp"

namespace qm::account {

namespace {

constexpr const char* BUILT_IN_BASE = "https://services.quillmere.net/api";
constexpr const char* NOT_UNDERSTOOD = "The server sent a reply the game did not understand.";

using webjson::Json;

// username and email are required; is_founder may be absent.
bool read_info(const Json& v, AccountInfo& a) {
    return v.is_object() && webjson::required_key(v, "username", a.username) &&
           webjson::required_key(v, "email", a.email) && webjson::optional_key(v, "is_founder", a.is_founder);
}

AccountReply failed(std::string kind, std::string message) {
    AccountReply r;
    r.kind = AccountReply::Kind::Failed;
    r.error = ApiError{std::move(kind), std::move(message)};
    return r;
}

}  // namespace

std::string api_base() {
    std::optional<std::string> v = env::text("QUILLMERE_API");
    if (!v) return BUILT_IN_BASE;
    while (!v->empty() && v->back() == '/') v->pop_back();
    return *v;
}

std::optional<AccountInfo> read_account(std::string_view text) {
    const std::optional<Json> v = webjson::parse(text, true);
    AccountInfo a;
    if (!v || !read_info(*v, a)) return std::nullopt;
    return a;
}

std::optional<AuthResponse> AuthResponse::read(std::string_view text) {
    const std::optional<Json> v = webjson::parse(text, true);
    AuthResponse r;
    // The "account" key must be present, and its value is read under the same rules as
    // read_account.
    if (!v || !v->is_object() || !webjson::required_key(*v, "token", r.token) || !v->contains("account") ||
        !read_info((*v)["account"], r.account))
        return std::nullopt;
    // The token goes into a request header later: a control character in it would break that line.
    if (std::any_of(r.token.begin(), r.token.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        return std::nullopt;
    return r;
}

Call Call::make(CallKind kind, std::string_view method, std::string_view path, std::optional<std::string> token,
                const std::optional<nlohmann::json>& body) {
    std::optional<std::string> text;
    // With no body there is no text, so the request goes out without one.
    if (body) text = webjson::compact(*body);
    return Call{http::request(std::string(method), api_base() + std::string(path), std::move(token), std::move(text)),
                kind};
}

Call Call::signup(std::string_view username, std::string_view email, std::string_view password) {
    // Email and username are trimmed, but the password is sent exactly as typed.
    const Json body = Json::object({{"email", webjson::trim(email)}, {"password", password}, {"username", webjson::trim(username)}});
    return make(CallKind::Signup, "POST", "/v1/signup", std::nullopt, body);
}

Call Call::reset_confirm(std::string_view email, std::string_view code, std::string_view new_password) {
    const Json body = Json::object({{"code", webjson::trim(code)}, {"email", webjson::trim(email)}, {"new_password", new_password}});
    return make(CallKind::ResetConfirm, "POST", "/v1/password-reset/confirm", std::nullopt, body);
}

std::optional<std::string> check_email(std::string_view text) {
    const std::optional<std::string> bad = "Enter a valid email address.";
    const std::string t = webjson::trim(text);
    const std::size_t at = t.find('@');
    // An address needs an '@' with at least one character before it.
    if (at == std::string::npos || at == 0) return bad;
    const std::string_view domain = std::string_view(t).substr(at + 1);
    // The part after the first '@' must hold no other '@' and at least one dot.
    if (domain.find('@') != std::string_view::npos || domain.find('.') == std::string_view::npos) return bad;
    std::size_t start = 0;
    // Walks the dot-separated labels and rejects any empty one. "b..c" fails at its second dot,
    // and ".b" and "b." fail as well.
    for (;;) {
        const std::size_t dot = domain.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? domain.size() : dot;
        if (end == start) return bad;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // White space anywhere in the trimmed text also fails.
    if (webjson::has_space(t)) return bad;
    return std::nullopt;
}

AccountReply interpret(CallKind kind, const HttpResult& result) {
    // A string alternative is a transport failure, reported with kind "network".
    if (const auto* error = std::get_if<std::string>(&result)) return failed("network", *error);
    const HttpResponse& r = std::get<HttpResponse>(result);
    AccountReply out;
    if (r.status < 200 || r.status > 299) {
        // A 401 on any call other than log-in is reported as Expired. A 401 on log-in instead
        // reads the error body like any other failure.
        if (r.status == 401 && kind != CallKind::Login) {
            out.kind = AccountReply::Kind::Expired;
            return out;
        }
        // A readable error body supplies the kind and message; otherwise only the status number is
        // shown.
        if (std::optional<hosted::ErrorBody> b = hosted::ErrorBody::read(r.body)) return failed(b->error, b->message);
        return failed("http", "The server answered with an error (" + std::to_string(r.status) + ").");
    }
    switch (kind) {
        case CallKind::Signup:
        case CallKind::Login:
        case CallKind::ResetConfirm:
            if (std::optional<AuthResponse> a = AuthResponse::read(r.body)) {
                out.kind = AccountReply::Kind::Auth;
                out.auth = std::move(*a);
                return out;
            }
            break;
        // Logout and reset request need only a 2xx status; their body is never read.
        case CallKind::Logout:
        case CallKind::ResetRequest:
            out.kind = AccountReply::Kind::Done;
            return out;
        case CallKind::Me:
            if (std::optional<AccountInfo> a = read_account(r.body)) {
                out.kind = AccountReply::Kind::Account;
                out.account = std::move(*a);
                return out;
            }
            break;
    }
    // A 2xx reply whose body does not fit the call kind ends here.
    return failed("parse", NOT_UNDERSTOOD);
}

}  // namespace qm::account
