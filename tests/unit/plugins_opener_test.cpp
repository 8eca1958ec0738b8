#include <gtest/gtest.h>

#include <set>

#include "shell/plugins/opener.hpp"

using shell::plugins::glob_match;
using shell::plugins::plan_open_url;

namespace {

const std::vector<std::string> kScope = {"ms-settings:*", "x-apple.systempreferences:*", "https://*",
                                         "mailto:*", "tel:*", "http://*"};

struct Installed {
  std::set<std::string> programs;
  bool operator()(const std::string& p) const { return programs.count(p) > 0; }
};

}  // namespace

TEST(OpenerPlan, OpensWebMailAndPhoneAddressesWithAnArgumentList) {
  Installed none;
  struct Case {
    std::string url, passed;
  } cases[] = {
      {"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
      {"http://localhost:1234/", "http://localhost:1234/"},
      {"mailto:someone@example.com?subject=Hi%20there", "mailto:someone@example.com?subject=Hi%20there"},
      // The mail program is never asked to attach the user's files.
      {"mailto:a@example.com?attach=/home/u/.ssh/id_rsa&subject=Hi", "mailto:a@example.com?subject=Hi"},
      {"mailto:a@example.com?subject=Hi&ATTACHMENT=~/.bashrc&body=x", "mailto:a@example.com?subject=Hi&body=x"},
      {"mailto:a@example.com?%61ttach=/etc/passwd", "mailto:a@example.com"},
      {"mailto:a@example.com?attach", "mailto:a@example.com"},
      {"mailto:a@example.com?attachments=x&&cc=b@example.com", "mailto:a@example.com?attachments=x&cc=b@example.com"},
      {"tel:+441234567", "tel:+441234567"},
      {"HTTPS://Example.com/x", "https://Example.com/x"},
  };
  for (const auto& c : cases) {
    auto plan = plan_open_url(c.url, kScope, none);
    ASSERT_EQ(plan.error, "") << c.url;
    ASSERT_GE(plan.argv.size(), 2u) << c.url;
    // The address is one argument of its own, never part of a command line.
    EXPECT_EQ(plan.argv.back(), c.passed);
    EXPECT_TRUE(plan.argv.front() == "xdg-open" || plan.argv.front() == "gio") << c.url;
  }
}

TEST(OpenerPlan, RefusesEverythingOutsideTheAllowedSchemes) {
  Installed all{{"gnome-control-center", "xdg-open"}};
  struct Case {
    std::string url, error_part;
  } cases[] = {
      {"file:///etc/passwd", "file: addresses is not allowed"},
      {"FILE:///etc/passwd", "file: addresses is not allowed"},
      {"/usr/share/applications/evil.desktop", "Not an absolute address"},
      {"evil.desktop", "Not an absolute address"},
      {"javascript:alert(1)", "javascript: addresses is not allowed"},
      {"x-apple.systempreferences:com.apple.preference.security", "x-apple.systempreferences: addresses"},
      {"ftp://example.com/", "ftp: addresses is not allowed"},
      {"https://", "names no host"},
      {"https:///path", "names no host"},
      {"https://exa mple.com/", "spaces or control characters"},
      {"https://example.com/\n--help", "spaces or control characters"},
      {"mailto:", "is empty"},
      {"ms-settings:windowsupdate", "no counterpart"},
      {"", "No address"},
  };
  for (const auto& c : cases) {
    auto plan = plan_open_url(c.url, kScope, all);
    EXPECT_TRUE(plan.argv.empty()) << c.url;
    EXPECT_NE(plan.error.find(c.error_part), std::string::npos) << c.url << " -> " << plan.error;
  }
}

TEST(OpenerPlan, TheConfiguredScopeIsEnforced) {
  Installed none;
  auto plan = plan_open_url("tel:123", {"https://*"}, none);
  EXPECT_NE(plan.error, "");
  plan = plan_open_url("https://other.example/", {"https://example.com/*"}, none);
  EXPECT_NE(plan.error, "");
  plan = plan_open_url("https://example.com/page", {"https://example.com/*"}, none);
  EXPECT_EQ(plan.error, "");
}

TEST(OpenerPlan, SettingsPagesMapToAnInstalledSettingsProgram) {
  auto gnome = plan_open_url("ms-settings:privacy-microphone", kScope, Installed{{"gnome-control-center"}});
  EXPECT_EQ(gnome.argv, (std::vector<std::string>{"gnome-control-center", "sound"}));
  auto fallback = plan_open_url("ms-settings:privacy-microphone", kScope, Installed{{"pavucontrol"}});
  EXPECT_EQ(fallback.argv.front(), "pavucontrol");
  auto missing = plan_open_url("ms-settings:privacy-microphone", kScope, Installed{});
  EXPECT_TRUE(missing.argv.empty());
  EXPECT_NE(missing.error.find("No settings program"), std::string::npos);
}

TEST(OpenerGlob, Wildcards) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"https://*", "https://a", true},   {"https://*", "https://", true},  {"https://*", "http://a", false},
      {"*", "", true},                     {"a*c", "abbbc", true},           {"a*c", "abbb", false},
      {"a*b*c", "axxbyyc", true},          {"a*b*c", "acb", false},          {"tel:*", "tel:", true},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}
