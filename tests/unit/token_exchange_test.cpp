// The token exchange: form encoding, reading the endpoint's errors, the fixed endpoint table,
// and real exchanges over TLS with a loopback stand-in reached through a test endpoint table.
#include <gtest/gtest.h>

#include "signin/token_exchange.hpp"
#include "tls_standin.hpp"

namespace {

using nlohmann::json;

// Pairs keep their order, a space becomes a plus sign, and text outside ASCII is escaped byte by
// byte in UTF-8, so ï gives %C3%AF.
TEST(TokenForm, UrlencodedAsBrowsersDo) {
  EXPECT_EQ(signin::form_urlencode({}), "");
  EXPECT_EQ(signin::form_urlencode({{"grant_type", "authorization_code"}, {"code", "4/0A b+c&d=e"}}),
            "code=4%2F0A+b%2Bc%26d%3De&grant_type=authorization_code");
  EXPECT_EQ(signin::form_urlencode({{"redirect_uri", "http://127.0.0.1:5000"}}), "redirect_uri=http%3A%2F%2F127.0.0.1%3A5000");
  // Of these marks only * - . _ stay as they are; the tilde is escaped, unlike in ordinary URI
  // encoding.
  EXPECT_EQ(signin::form_urlencode({{"k", "*-._~!'()"}}), "k=*-._%7E%21%27%28%29");
  EXPECT_EQ(signin::form_urlencode({{"naïve key", "日"}}), "na%C3%AFve+key=%E6%97%A5");
}

// The mere presence of error_description decides: when it is null, the error code beside it is not
// used. Replies that are not objects, or whose error is not a string, get the general message.
TEST(TokenErrors, DescriptionElseErrorElseSignInFailed) {
  struct Case {
    json reply;
    std::string message;
  } cases[] = {
      {{{"error", "invalid_grant"}, {"error_description", "Bad Request"}}, "Bad Request"},
      {{{"error", "invalid_grant"}}, "invalid_grant"},
      {{{"error", "invalid_grant"}, {"error_description", nullptr}}, "Sign-in failed"},  // no fall-back
      {{{"error", 42}}, "Sign-in failed"},
      {json::array({"error"}), "Sign-in failed"},
      {nullptr, "Sign-in failed"},
      {{{"other", "x"}}, "Sign-in failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(signin::token_error_message(c.reply), c.message) << c.reply.dump();
  std::string long_text;
  // This makes 500 bytes. A limit counted in bytes would stop after 100 letters, so the test tells
  // characters from bytes.
  for (int i = 0; i < 250; ++i) long_text += "ü";
  auto cut = signin::token_error_message({{"error_description", long_text}});
  EXPECT_EQ(cut, long_text.substr(0, 400));  // 200 characters of two bytes
}

TEST(TokenBody, CharsetAndByteOrderMark) {
  EXPECT_EQ(signin::decode_body("{\"a\":\"\xe9\"}", "application/json; charset=ISO-8859-1"), "{\"a\":\"é\"}");
  EXPECT_EQ(signin::decode_body("\xEF\xBB\xBF{}", "application/json; charset=iso-8859-1"), "{}");  // the mark wins
  // The explicit length of 6 keeps the NUL bytes: a two-byte UTF-16LE mark, then two bytes for
  // each brace.
  EXPECT_EQ(signin::decode_body(std::string("\xFF\xFE{\0}\0", 6), ""), "{}");
  // With no charset named the body is read as UTF-8, and the invalid byte turns into the
  // replacement character.
  EXPECT_EQ(signin::decode_body("ok \xff", "application/json"), "ok \uFFFD");
}

TEST(TokenEndpoints, OnlyTheTwoExactAddressesWithoutAnyRequest) {
  fake::TlsStandIn standin;
  for (const std::string& url : std::vector<std::string>{"https://oauth2.googleapis.com/token/", "HTTPS://OAUTH2.GOOGLEAPIS.COM/TOKEN",
                                "https://oauth2.googleapis.com/token?x=1", "https://login.microsoftonline.com/common/oauth2/v2.0/token/",
                                standin.url("/token"), ""}) {
    auto r = signin::exchange_token(url, {{"code", "c"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Unknown sign-in server") << url;
  }
  EXPECT_TRUE(standin.requests().empty());
  ASSERT_EQ(std::size(signin::kTokenEndpoints), 2u);
}

// Members are initialised in the order written, and each builds on those before it: the port gives
// the endpoint, the table views the endpoint's characters, and the transport takes the table. Keep
// this order, and leave endpoint unchanged while the table is in use.
struct Exchange : ::testing::Test {
  fake::TlsStandIn standin;
  std::string endpoint = standin.url("/token");
  std::string_view table[1] = {endpoint};
  signin::TokenTransport transport{table, standin.cert_pem};

  signin::TokenResult answer_with(const std::string& response) {
    // The handler is set before the exchange connects, because the server thread reads it without
    // a lock. It captures the response by value since it stays in place after this function
    // returns.
    standin.respond = [response](const std::string&) { return response; };
    return signin::exchange_token(endpoint, {{"grant_type", "refresh_token"}, {"refresh_token", "r t"}}, transport);
  }
};

TEST_F(Exchange, PostsTheFormAndPassesTheReplyThrough) {
  auto r = answer_with(fake::http_response(200, R"({"access_token":"a","expires_in":3599,"refresh_token":"n"})"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, json::parse(R"({"access_token":"a","expires_in":3599,"refresh_token":"n"})"));
  auto reqs = standin.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // Searching backwards from position 0 can only match at the start, so this is a prefix check.
  EXPECT_EQ(reqs[0].rfind("POST /token HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(reqs[0].find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
  // Skipping the 4 bytes of the blank line leaves exactly the body, where the space in "r t" has
  // become a plus sign.
  EXPECT_EQ(reqs[0].substr(reqs[0].find("\r\n\r\n") + 4), "grant_type=refresh_token&refresh_token=r+t");
}

// The status decides success: a 200 whose body is not JSON still succeeds, with a null value,
// while other statuses here yield an error text. In the NUL case the length 9 is 7 bytes of JSON,
// the NUL and the x.
TEST_F(Exchange, StatusAndBodyCases) {
  std::string long_desc;
  for (int i = 0; i < 250; ++i) long_desc += "é";
  struct Case {
    std::string response;
    bool ok;
    json value;
    std::string error;
  } cases[] = {
      {fake::http_response(200, "not json", "text/plain"), true, nullptr, ""},
      {fake::http_response(200, "[1,2]"), true, json::array({1, 2}), ""},
      // A reply nested past the limit, or with bytes after a NUL, counts as no JSON.
      {fake::http_response(200, std::string(100000, '[') + std::string(100000, ']')), true, nullptr, ""},
      {fake::http_response(200, std::string("{\"a\":1}\0x", 9)), true, nullptr, ""},
      {fake::http_response(400, "{\"error\":" + std::string(300, '[') + std::string(300, ']') + "}"), false, nullptr,
       "Sign-in failed"},
      {fake::http_response(400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})"),
       false, nullptr, "Token has been expired or revoked."},
      {fake::http_response(401, R"({"error":"invalid_client"})"), false, nullptr, "invalid_client"},
      {fake::http_response(400, R"({"error":"invalid_grant","error_description":null})"), false, nullptr, "Sign-in failed"},
      {fake::http_response(502, "<html>Bad gateway</html>", "text/html"), false, nullptr, "Sign-in failed"},
      {fake::http_response(400, json{{"error_description", long_desc}}.dump()), false, nullptr, long_desc.substr(0, 400)},
      // Redirects are not followed: the 302 is the answer.
      {fake::http_response(302, "", "text/plain", "Location: https://127.0.0.1:1/token\r\n"), false, nullptr, "Sign-in failed"},
  };
  for (const auto& c : cases) {
    auto r = answer_with(c.response);
    EXPECT_EQ(r.ok, c.ok) << c.response;
    // Only the field that matters for the outcome is compared, so the null value in the failing
    // rows is a filler.
    if (c.ok) EXPECT_EQ(r.value, c.value) << c.response;
    else EXPECT_EQ(r.error, c.error) << c.response;
  }
  EXPECT_EQ(standin.requests().size(), std::size(cases));
}

TEST_F(Exchange, UntrustedCertificatePlainHttpAndNoServerCannotBeReached) {
  // A good answer stands ready, so an exchange that did get through would show up as a missing
  // error.
  standin.respond = [](const std::string&) { return fake::http_response(200, "{}"); };
  signin::TokenTransport system_roots{table, ""};
  EXPECT_EQ(signin::exchange_token(endpoint, {}, system_roots).error, "Could not reach the sign-in server.");

  std::string plain = "http://127.0.0.1:" + std::to_string(standin.port) + "/token";
  // Listing the plain address gets it past the table check; otherwise the error would be "Unknown
  // sign-in server" and the scheme would go untested.
  std::string_view plain_table[1] = {plain};
  EXPECT_EQ(signin::exchange_token(plain, {}, {plain_table, standin.cert_pem}).error,
            "Could not reach the sign-in server.");
  EXPECT_TRUE(standin.requests().empty());

  // Nothing is expected to listen on port 1, so the connection itself fails.
  std::string closed = "https://127.0.0.1:1/token";
  std::string_view closed_table[1] = {closed};
  EXPECT_EQ(signin::exchange_token(closed, {}, {closed_table, standin.cert_pem}).error,
            "Could not reach the sign-in server.");
}

}  // namespace
