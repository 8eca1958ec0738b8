// Web views and the page bridge: the shared context, content managers, navigation, permissions,
// context menus and automation.
#include "shell/gtk/shell_impl.hpp"

namespace shell {

namespace {

// The context menu's entries that edit text: all a text field offers.
bool is_editing_entry(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

// Keeps the editing entries of a menu (and single separators between them); the kept entries'
// names go to the trace.
void keep_editing_entries(WebKitContextMenu* menu, std::string& kept) {
  // Works on a copy of the list, because removing an item changes the menu's own list during the
  // walk. A separator is kept provisionally until another editing entry follows it. Cut,
  // separator, Back, separator, Paste ends as Cut, separator, Paste; without Paste, the first
  // separator is dropped after the loop as well.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool after_entry = false;
  WebKitContextMenuItem* separator = nullptr;
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      // Drops a separator at the top of the menu, and one that follows another with no kept entry
      // between them.
      if (!after_entry || separator) webkit_context_menu_remove(menu, item);
      else separator = item;
      continue;
    }
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (!is_editing_entry(action)) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    after_entry = true;
    // An entry has followed the pending separator, so it stays.
    separator = nullptr;
    GEnumClass* names = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
    GEnumValue* v = g_enum_get_value(names, action);
    // on_context_menu shows the menu only if this text is not empty, so each kept entry must add
    // something, even when its name is unknown.
    kept += (kept.empty() ? "" : " ") + std::string(v ? v->value_nick : "?");
    g_type_class_unref(names);
  }
  if (separator) webkit_context_menu_remove(menu, separator);
  g_list_free(items);
}

}  // namespace

bool is_our_uri(const char* uri) { return uri && g_str_has_prefix(uri, kOrigin); }

// Prepares the context and settings that create() hands to the views, so it has to run before the
// first window is made.
void GtkShell::Impl::init_context() {
  std::string data_dir = self->app_data_dir().string();
  const char* cache_base = g_get_user_cache_dir();
  std::string cache_dir = std::string(cache_base) + "/" + config.identifier;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (data_dir + "/webview").c_str(), "base-cache-directory", (cache_dir + "/webview").c_str(),
      nullptr);
  context = webkit_web_context_new_with_website_data_manager(data);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // From here on, requests for our scheme arrive in handle_request with this object as their data,
  // so it must outlive the context.
  webkit_web_context_register_uri_scheme(context, kScheme, &Impl::on_scheme_request, this, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context);
  // Marks our pages as secure contexts, which browsers require for features such as microphone
  // capture.
  webkit_security_manager_register_uri_scheme_as_secure(sm, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kScheme);
  gtk::attach_downloads(context);
  if (options.automation) {
    // This alone is not enough for a view to be driven: create() also marks each view as
    // controlled by automation.
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  settings = webkit_settings_new();
  // The web inspector and console output are on only while tracing is.
  webkit_settings_set_enable_developer_extras(settings, trace_enabled());
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, trace_enabled());
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // A hidden window's page keeps its timers on time (WebKit otherwise aligns them to a second).
  set_feature(settings, "HiddenPageDOMTimerThrottling", false);
}

// Switches a WebKit feature by its identifier. The running library supplies the list, so an
// identifier it does not know matches nothing and the settings stay as they were.
void GtkShell::Impl::set_feature(WebKitSettings* s, const char* identifier, bool enabled) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(f), identifier) == 0)
      webkit_settings_set_feature_enabled(s, f, enabled);
  }
  webkit_feature_list_unref(features);
}

// Builds the manager whose script gives a page its start values before the page's own scripts run,
// in the top frame only. The caller owns the returned reference.
WebKitUserContentManager* GtkShell::Impl::content_manager_for(const std::string& label) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  Json boot = {{"label", label},
               {"serviceBase", options.service_base},
               {"version", config.version},
               {"identifier", config.identifier},
               {"productName", config.product_name}};
  // The values above win: an extra called "label" or "version" is left out, not allowed to replace
  // the real one.
  for (const auto& [name, value] : options.boot_extra.items())
    if (!boot.contains(name)) boot[name] = value;
  // The last argument of dump escapes everything outside ASCII, so no character in a value can
  // upset the script's source.
  std::string script = "window.__LETTRICK__=Object.freeze(" + boot.dump(-1, ' ', true) + ");";
  WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);
  return ucm;
}

// Brings a window's script of shared page values up to date. The generation number shows whether
// the window already has the current set, so repeated navigations do no work. A script added here
// acts when the next document starts, which is why on_decide_policy calls this before it lets a
// load go on.
void GtkShell::Impl::install_page_values(Win& w) {
  if (!w.view || w.values_generation == page_values_generation) return;
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(w.view);
  if (w.values_script) {
    // The old script has to leave the manager before our reference is dropped, or the next
    // document would run both sets.
    webkit_user_content_manager_remove_script(ucm, w.values_script);
    webkit_user_script_unref(w.values_script);
    w.values_script = nullptr;
  }
  // Noted before the early return, so an empty set counts as installed too.
  w.values_generation = page_values_generation;
  if (page_values.empty()) return;
  std::string script;
  // The name is quoted as JSON, while the value goes in as it stands and must already be JSON
  // text: theme with "dark" gives window["theme"]="dark";
  for (const auto& [name, json] : page_values) script += "window[" + Json(name).dump() + "]=" + json + ";";
  w.values_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, w.values_script);
}

// Decides where a view may go. Our own pages load in place, page downloads are handed to WebKit's
// download handling, and the rest is ignored here. TRUE tells WebKit that the decision has been
// made; responses return FALSE and keep its default treatment.
gboolean GtkShell::Impl::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // Only a navigation in the view itself matches. A request to open one of our pages in a new
  // window is not let through here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_our_uri(uri)) {
    // The scripts reach the web process before the answer that lets the load go on.
    auto* impl = static_cast<Impl*>(data);
    if (Win* w = impl->find(impl->self->label_of(view))) impl->install_page_values(*w);
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (gtk::is_page_download(uri, kOrigin)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // Never leave our pages: outside web and mail addresses go to the user's default handler.
  webkit_policy_decision_ignore(decision);
  // The user must have clicked or typed: a script that sets the location by itself opens nothing
  // outside.
  if (uri && webkit_navigation_action_is_user_gesture(action) &&
      (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "mailto:"))) {
    std::string address = g_str_has_prefix(uri, "mailto:") ? plugins::mailto_without_attachments(uri) : uri;
    plugins::run_opener({"xdg-open", address}, [address](std::string error) {
      if (!error.empty()) trace("could not open " + address + ": " + error);
    });
  }
  return TRUE;
}

// The answer is given at once, without asking the user. A request for microphone and camera
// together is refused as a whole, because it fails the video test. TRUE keeps WebKit from applying
// its own default.
gboolean GtkShell::Impl::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  // The microphone, for our own pages only; everything else is refused.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && is_our_uri(webkit_web_view_get_uri(view)) &&
      webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
      !webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void GtkShell::Impl::on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (ev == WEBKIT_LOAD_STARTED) {
    // A new page is coming: its events wait until it listens.
    w->listening = false;
    trace("page-loading " + w->label);
  }
  // reload_pages set this flag. Returning here keeps a reload out of the start-up count and timing
  // below.
  if (ev == WEBKIT_LOAD_FINISHED && w->reloading) {
    w->reloading = false;
    trace("page-reloaded " + w->label);
    return;
  }
  // `loaded` stays set, so a window is counted once however often it navigates.
  if (ev != WEBKIT_LOAD_FINISHED || w->loaded) return;
  w->loaded = true;
  Impl* impl = w->impl;
  impl->pages_loaded++;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", ms_since_start());
  trace("page-loaded " + w->label + " " + buf);
  if (impl->pages_loaded == impl->order.size()) trace(std::string("all-pages-loaded ") + buf);
}

// Only editable fields get a menu. Elsewhere nothing is filtered, `kept` stays empty and the
// result suppresses the menu.
gboolean GtkShell::Impl::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                         gpointer) {
  std::string kept;
  if (webkit_hit_test_result_context_is_editable(hit)) keep_editing_entries(menu, kept);
  trace("context-menu [" + kept + "]");
  return kept.empty();  // TRUE: no menu
}

// Automation is given the first window's existing view, not a new one, and null while there are no
// windows.
WebKitWebView* GtkShell::Impl::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  return impl->order.empty() ? nullptr : impl->order.front()->view;
}

void GtkShell::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, static_cast<Impl*>(data)->config.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

// Takes the pages down in a fixed order: stop the reload timer, cut the views' handlers, release
// the windows, then forget the pointers. A timer left running would have reload_pages load into
// views that are gone.
void GtkShell::Impl::release_pages() {
  if (reload_timer) g_source_remove(reload_timer);
  reload_timer = 0;
  std::vector<GtkWidget*> toplevels;
  for (Win* w : order) {
    // create() connects some handlers with the window record as data and others with this object,
    // so both have to be matched.
    if (w->view) g_signal_handlers_disconnect_matched(w->view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, w);
    if (w->view) g_signal_handlers_disconnect_matched(w->view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    if (w->window) toplevels.push_back(w->window);
  }
  gint64 t0 = g_get_monotonic_time();
  bool ended = gtk::release_web_pages(std::move(toplevels), context, kStorageFlushBound);
  for (Win* w : order) {
    // The records stay in `order`, so their pointers are cleared. install_page_values, for one,
    // returns early when the view is null.
    w->window = nullptr;
    w->view = nullptr;
    w->held.clear();
    if (w->values_script) webkit_user_script_unref(w->values_script);
    w->values_script = nullptr;
  }
  context = nullptr;
  char buf[96];
  // Microseconds to milliseconds: 250000 is traced as 250.
  std::snprintf(buf, sizeof buf, "pages-released %s %.0f", ended ? "ended" : "timed-out",
                (g_get_monotonic_time() - t0) / 1000.0);
  trace(buf);
}

}  // namespace shell
