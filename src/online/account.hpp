#pragma once
// The account side of the web API: the base URL of every request, the account requests and the
// reading of their replies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hosted.hpp"
#include "http.hpp"
#include "settings.hpp"

namespace qm::account {

// "QUILLMERE_API" without its trailing slashes when set, else the service's own HTTPS base.
std::string api_base();

// The reply of sign-up, log-in and password reset.
struct AuthResponse {
    std::string token;
    AccountInfo account;

    static std::optional<AuthResponse> read(std::string_view text);
};

// Reads the account record (a repeated key fails the read, as does a value of the wrong type).
std::optional<AccountInfo> read_account(std::string_view text);

enum class CallKind : std::uint8_t { Signup, Login, Logout, Me, ResetRequest, ResetConfirm };

// One running account request.
struct Call {
    Pending pending;
    CallKind kind;

    // URL = api_base() + path; the body object, when given, is sent as compact JSON.
    static Call make(CallKind kind, std::string_view method, std::string_view path,
                     std::optional<std::string> token, const std::optional<nlohmann::json>& body);
    static Call signup(std::string_view username, std::string_view email, std::string_view password);
    static Call reset_confirm(std::string_view email, std::string_view code, std::string_view new_password);
};

// None when the address is acceptable, else the text to show.
std::optional<std::string> check_email(std::string_view text);

// The outcome of one account request.
struct AccountReply {
    enum class Kind : std::uint8_t { Auth, Account, Done, Expired, Failed };
    Kind kind = Kind::Failed;
    AuthResponse auth;    // Auth
    AccountInfo account;  // Account
    ApiError error;       // Failed
};

AccountReply interpret(CallKind kind, const HttpResult& result);

}  // namespace qm::account
