#include "ipc/command_names.hpp"

#include <initializer_list>

namespace ql::ipc {

namespace {

using C = CommandId;

struct Entry {
  std::string_view name;
  CommandId id;
};

// Grouped by length, in the order each group is compared.
constexpr Entry kLen9[] = {{"bootstrap", C::bootstrap}, {"copy_meme", C::copy_meme},
                           {"copy_text", C::copy_text}, {"drop_meme", C::drop_meme},
                           {"drag_path", C::drag_path}, {"open_main", C::open_main},
                           {"sync_mark", C::sync_mark}};
constexpr Entry kLen10[] = {{"list_memes", C::list_memes}, {"ingest_url", C::ingest_url},
                            {"save_thumb", C::save_thumb}, {"save_bytes", C::save_bytes},
                            {"read_media", C::read_media}, {"store_blob", C::store_blob},
                            {"sync_apply", C::sync_apply}};
constexpr Entry kLen11[] = {{"update_meme", C::update_meme}, {"delete_meme", C::delete_meme},
                            {"copy_render", C::copy_render}, {"drop_render", C::drop_render},
                            {"render_path", C::render_path}, {"reveal_meme", C::reveal_meme},
                            {"set_setting", C::set_setting}, {"sync_outbox", C::sync_outbox},
                            {"pinroll_get", C::pinroll_get}, {"get_project", C::get_project}};
constexpr Entry kLen12[] = {{"list_binders", C::list_binders}, {"ingest_bytes", C::ingest_bytes},
                            {"ingest_paths", C::ingest_paths}, {"save_meme_as", C::save_meme_as},
                            {"missing_shas", C::missing_shas}, {"save_project", C::save_project}};
constexpr Entry kLen13[] = {{"upsert_binder", C::upsert_binder},
                            {"delete_binder", C::delete_binder},
                            {"pinroll_adopt", C::pinroll_adopt},
                            {"list_projects", C::list_projects}};
constexpr Entry kLen14[] = {{"set_membership", C::set_membership},
                            {"dismiss_picker", C::dismiss_picker},
                            {"pinroll_verify", C::pinroll_verify},
                            {"pinroll_forget", C::pinroll_forget},
                            {"delete_project", C::delete_project}};
constexpr Entry kLen15[] = {{"open_picker_cmd", C::open_picker_cmd}};
constexpr Entry kLen16[] = {{"ingest_clipboard", C::ingest_clipboard}};
constexpr Entry kLen20[] = {{"pinroll_request_code", C::pinroll_request_code}};

template <std::size_t N>
std::optional<CommandId> search(const Entry (&group)[N], std::string_view name) {
  for (const Entry& e : group) {
    if (e.name == name) return e.id;
  }
  return std::nullopt;
}

}  // namespace

std::optional<CommandId> find_command(std::string_view name) {
  switch (name.size()) {
    case 9:
      return search(kLen9, name);
    case 10:
      return search(kLen10, name);
    case 11:
      return search(kLen11, name);
    case 12:
      return search(kLen12, name);
    case 13:
      return search(kLen13, name);
    case 14:
      return search(kLen14, name);
    case 15:
      return search(kLen15, name);
    case 16:
      return search(kLen16, name);
    case 20:
      return search(kLen20, name);
    default:
      return std::nullopt;
  }
}

std::string_view command_name(CommandId id) {
  auto find_in = [id](const auto& group) -> std::string_view {
    for (const Entry& e : group) {
      if (e.id == id) return e.name;
    }
    return {};
  };
  for (std::string_view n :
       {find_in(kLen9), find_in(kLen10), find_in(kLen11), find_in(kLen12), find_in(kLen13),
        find_in(kLen14), find_in(kLen15), find_in(kLen16), find_in(kLen20)}) {
    if (!n.empty()) return n;
  }
  return {};
}

bool runs_async(CommandId id) {
  return id == C::ingest_url || id == C::ingest_clipboard || id == C::pinroll_request_code ||
         id == C::pinroll_verify || id == C::pinroll_get;
}

}  // namespace ql::ipc
