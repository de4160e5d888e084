#include "ipc/command_names.hpp"

#include <algorithm>
#include <utility>

namespace ql::ipc {

namespace {

constexpr std::size_t index_of(CommandId id) {
  return static_cast<std::size_t>(id);
}

// The enumerators and the table come from the same list; this checks that
// each name sits at its own enumerator's place.
#define QL_IPC_CHECK_PLACE(command, runs)                                 \
  static_assert(kCommands[index_of(CommandId::command)].name == #command, \
                "kCommands is out of step with CommandId");
QL_IPC_COMMANDS(QL_IPC_CHECK_PLACE)
#undef QL_IPC_CHECK_PLACE

constexpr std::size_t kLongest = [] {
  std::size_t longest = 0;
  for (const CommandInfo& c : kCommands) longest = std::max(longest, c.name.size());
  return longest;
}();

struct Entry {
  std::string_view name;
  CommandId id;
};

// The table regrouped by name length: the names of length n are
// entries[start[n]] up to entries[start[n + 1]].
struct ByLength {
  std::array<Entry, kCommandCount> entries{};
  std::array<std::size_t, kLongest + 2> start{};
};

constexpr ByLength group_by_length() {
  ByLength g;
  std::size_t next = 0;
  for (std::size_t length = 0; length <= kLongest; ++length) {
    g.start[length] = next;
    for (std::size_t i = 0; i < kCommandCount; ++i) {
      if (kCommands[i].name.size() == length) {
        g.entries[next++] = {kCommands[i].name, static_cast<CommandId>(i)};
      }
    }
  }
  g.start[kLongest + 1] = next;
  return g;
}

constexpr ByLength kByLength = group_by_length();

// One search for each length, so that every comparison is of a length
// known here and compiles to a few word compares rather than a memcmp call.
// Each gives the command's place in the table, or kNone.
constexpr std::size_t kNone = kCommandCount;

template <std::size_t Length>
constexpr std::size_t search_length(const char* given) {
  const std::string_view name(given, Length);
  for (std::size_t k = kByLength.start[Length]; k < kByLength.start[Length + 1]; ++k) {
    if (std::string_view(kByLength.entries[k].name.data(), Length) == name) {
      return static_cast<std::size_t>(kByLength.entries[k].id);
    }
  }
  return kNone;
}

using Search = std::size_t (*)(const char*);

template <std::size_t... Length>
constexpr std::array<Search, sizeof...(Length)> searches(std::index_sequence<Length...>) {
  return {&search_length<Length>...};
}

constexpr auto kSearchOfLength = searches(std::make_index_sequence<kLongest + 1>());

constexpr std::optional<CommandId> lookup(std::string_view name) {
  if (name.size() > kLongest) return std::nullopt;
  const std::size_t found = kSearchOfLength[name.size()](name.data());
  if (found == kNone) return std::nullopt;
  return static_cast<CommandId>(found);
}

// Every name finds its own command, so no two commands share a name.
static_assert(
    [] {
      for (std::size_t i = 0; i < kCommandCount; ++i) {
        if (lookup(kCommands[i].name) != static_cast<CommandId>(i)) return false;
      }
      return true;
    }(),
    "a command name is listed twice");

}  // namespace

std::optional<CommandId> find_command(std::string_view name) {
  return lookup(name);
}

std::string_view command_name(CommandId id) {
  return index_of(id) < kCommandCount ? kCommands[index_of(id)].name : std::string_view();
}

bool runs_async(CommandId id) {
  return index_of(id) < kCommandCount && kCommands[index_of(id)].runs == Runs::task;
}

}  // namespace ql::ipc
