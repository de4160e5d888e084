// The access grant: which extension operations the page may call, from
// which windows, and the one scoped operation (open_url, web addresses only).
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace ql::shell {

// Every operation the page may call. Kept sorted, without repeats, so a
// lookup is a binary search; the shell's handler table lists the same
// operations in the same order.
inline constexpr auto kGrantedOperations = std::to_array<std::string_view>({
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:autostart|disable",
    "plugin:autostart|enable",
    "plugin:autostart|is_enabled",
    "plugin:deep-link|get_current",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:drag|start_drag",
    "plugin:drop|ingest",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:global-shortcut|is_registered",
    "plugin:global-shortcut|register",
    "plugin:global-shortcut|unregister",
    "plugin:global-shortcut|unregister_all",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:media|stream_base",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:notification|batch",
    "plugin:notification|cancel",
    "plugin:notification|check_permissions",
    "plugin:notification|create_channel",
    "plugin:notification|delete_channel",
    "plugin:notification|get_active",
    "plugin:notification|get_pending",
    "plugin:notification|is_permission_granted",
    "plugin:notification|list_channels",
    "plugin:notification|notify",
    "plugin:notification|permission_state",
    "plugin:notification|register_action_types",
    "plugin:notification|register_listener",
    "plugin:notification|remove_active",
    "plugin:notification|remove_listener",
    "plugin:notification|request_permission",
    "plugin:notification|show",
    "plugin:opener|open_url",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:process|restart",
    "plugin:resources|close",
    "plugin:studio|keep",
    "plugin:studio|kept",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|hide",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|set_focus",
    "plugin:window|show",
    "plugin:window|start_dragging",
    "plugin:window|theme",
    "plugin:window|title",
});
// is_granted() uses a binary search, which on an unsorted list could miss an operation that is
// there and refuse it; this stops the build instead. The order is by character code, not by
// dictionary: '-' and '_' come before the small letters and '|' after them, and a name comes
// before a longer one that starts with it, as "plugin:menu|remove" does before
// "plugin:menu|remove_at". A new operation must go in at its sorted place, and the array takes its
// length from the list, so no count needs changing.
static_assert(std::is_sorted(kGrantedOperations.begin(), kGrantedOperations.end()),
              "the grant is searched by halves");
// The sort check lets equal neighbours through, so repeats need this test of their own. Comparing
// neighbours is enough because equal entries in a sorted list stand side by side; adjacent_find()
// gives end() when no such pair exists. A repeat would not change what is_granted() answers, but
// granted_operation_count() would count the operation twice, and the list would no longer match a
// handler table with one entry for each operation.
static_assert(std::adjacent_find(kGrantedOperations.begin(), kGrantedOperations.end()) ==
                  kGrantedOperations.end(),
              "an operation is granted once");

// Number of granted operations ("plugin:<extension>|<operation>").
std::size_t granted_operation_count();

// True when `op` ("plugin:dialog|open") is in the grant.
bool is_granted(std::string_view op);

// The whole check for one call: a granted operation, from `main` or
// `picker`, whose page shows our own origin.
bool may_call(std::string_view op, std::string_view window_label, bool shows_app_origin);

// open_url's scope: http and https addresses only (scheme compared without
// regard to case, something after "//" required).
bool is_web_address(std::string_view url);

}  // namespace ql::shell
