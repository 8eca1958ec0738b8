#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "shell/app_config.hpp"

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

TEST(Assets, EveryEmbeddedPathDecodesToTheBuiltFile) {
  const auto& table = shell::embedded_assets();
  ASSERT_FALSE(table.empty());
  size_t files = 0;
  for (auto& e : fs::recursive_directory_iterator(UI_DIST))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') ++files;
  EXPECT_EQ(table.size(), files);
  for (const auto& a : table) {
    auto decoded = shell::brotli_decode(a.data, a.size);
    ASSERT_TRUE(decoded) << a.path;
    EXPECT_EQ(*decoded, read(fs::path(UI_DIST) / std::string(a.path).substr(1))) << a.path;
  }
}

TEST(Assets, IndexNamesTheBundleAndStyleSheetThatAreInTheTable) {
  const auto& table = shell::embedded_assets();
  const shell::Asset* index = shell::find_asset(table, "/index.html");
  ASSERT_TRUE(index);
  std::string html = *shell::brotli_decode(index->data, index->size);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(html, m, std::regex(R"(<script type="module"[^>]*src="(/assets/[^"]+\.js)\")")));
  EXPECT_TRUE(shell::find_asset(table, m[1].str())) << m[1];
  ASSERT_TRUE(std::regex_search(html, m, std::regex(R"(<link rel="stylesheet"[^>]*href="(/assets/[^"]+\.css)\")")));
  EXPECT_TRUE(shell::find_asset(table, m[1].str())) << m[1];
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(html.find("<title>Lettrick</title>"), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos) << "no inline scripts";
}

TEST(Assets, LookupAndDecodingFailures) {
  const auto& table = shell::embedded_assets();
  EXPECT_EQ(shell::find_asset(table, "/nope.js"), nullptr);
  EXPECT_EQ(shell::find_asset(table, "index.html"), nullptr);  // paths begin with "/"
  const shell::Asset* index = shell::find_asset(table, "/index.html");
  ASSERT_TRUE(index);
  std::vector<unsigned char> damaged(index->data, index->data + index->size);
  damaged.resize(damaged.size() / 2);
  EXPECT_FALSE(shell::brotli_decode(damaged.data(), damaged.size()));
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(shell::brotli_decode(junk, sizeof junk));
}

TEST(Assets, ContentTypes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html"},         {"/assets/index-x.js", "text/javascript"},
      {"/assets/a.CSS", "text/css"},        {"/icon.png", "image/png"},
      {"/assets/x.svg", "image/svg+xml"},   {"/noext", "application/octet-stream"},
      {"/dir.v1/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(shell::content_type_for(path), type) << path;
}

TEST(AppConfig, PolicyGrantsAndWindowsOfTheEmbeddedConfiguration) {
  shell::AppConfig c = shell::parse_app_config(shell::embedded_config());
  EXPECT_EQ(shell::csp_text(c),
            "default-src 'self'; connect-src 'self' https: http://localhost:*; img-src 'self' data: https:; "
            "style-src 'self' 'unsafe-inline'");
  size_t granted = 0;
  for (const auto& [m, cmds] : c.grants) granted += cmds.size();
  EXPECT_EQ(granted, 135u);
  EXPECT_TRUE(shell::is_granted(c, "event", "ready"));
  EXPECT_TRUE(shell::is_granted(c, "clipboard", "write_image"));
  EXPECT_FALSE(shell::is_granted(c, "clipboard", "read_text"));
  EXPECT_FALSE(shell::is_granted(c, "global_shortcut", "register"));
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.identifier, "com.lettrick.desktop");
  ASSERT_EQ(c.windows.size(), 5u);
  std::vector<std::string> labels;
  for (const auto& w : c.windows) labels.push_back(w.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"main", "assistant", "mic", "alarm", "clipboard"}));
  EXPECT_FALSE(c.windows[3].title.has_value());
  EXPECT_FALSE(c.windows[2].focus);
  EXPECT_EQ(*c.windows[2].x, 40);
  EXPECT_THROW(shell::parse_app_config("{\"productName\": 3}"), std::runtime_error);
}

}  // namespace
