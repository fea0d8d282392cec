#pragma once
// A command family or plug-in service: a name, an optional page script, a table
// of commands, and hooks for run events.
//
// A service declares each command once, in its table:
//
//   std::span<const Command> StoreService::commands() const {
//     static constexpr Command kCommands[] = {
//         command<&StoreService::get>("get"),
//         command<&StoreService::save>("save"),
//         command<&ShellService::spawn>("spawn", Runs::OnUiThread),
//     };
//     return kCommands;
//   }
//
// A body reads its arguments through `Args` (which writes the refusal texts) and
// has one of these shapes, as a member of the service or a free function taking
// the service first:
//
//   Result<Json>  body(const Args&)            answers at once with a JSON value
//   Result<Bytes> body(const Args&)            answers at once with raw bytes
//   Result<Reply> body(const Args&)            either of the two
//   Result<>      body(const Args&)            answers null
//   void          body(const Args&, Resolver)  answers later, from any thread
//
// `args.call()` gives the rest of the call (its web view, grants, headers).
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/json.hpp"
#include "base/result.hpp"
#include "bridge/args.hpp"
#include "bridge/call.hpp"

namespace bw::bridge {

// Run events as the services' hooks see them, in the order they can occur.
struct RunEvent {
  enum class Kind { Ready, Window, ExitRequested, Exit };
  Kind kind;
  std::string label;  // Window: the window's label
  std::string name;   // Window: the event name, "bridge://resize" etc.
  Json payload;       // Window: the page-event payload
};

// Where a command body runs: on the worker pool when it may block (files,
// processes, disk); on the UI thread, as its call is decoded, when it only reads
// memory or works on windows, web views, images and menus, and when it must
// finish while the request is handled.
enum class Runs { OnWorkers, OnUiThread };

class Service;

struct Command {
  std::string_view name;
  void (*run)(Service& self, Call call);
  Runs runs = Runs::OnWorkers;
};

class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  // JavaScript installed into every page (without the wrapping function), or empty.
  virtual std::string_view page_script() const { return {}; }
  virtual std::span<const Command> commands() const = 0;
  // UI thread. Delivered in service-list order.
  virtual void on_run_event(const RunEvent&) {}
};

// An immediate answer that may be either kind.
using Reply = std::variant<Json, Bytes>;

namespace detail {

template <typename F>
struct BodyTraits;
template <typename R, typename S, typename... A>
struct BodyTraits<R (S::*)(A...)> { using ServiceType = S; };
template <typename R, typename S, typename... A>
struct BodyTraits<R (S::*)(A...) const> { using ServiceType = S; };
template <typename R, typename S, typename... A>
struct BodyTraits<R (*)(S&, A...)> { using ServiceType = S; };

inline void answer(Resolver& resolver, Result<Json> result) {
  if (result) resolver.resolve(*result);
  else resolver.reject(std::move(result.error().message));
}
inline void answer(Resolver& resolver, Result<Bytes> result) {
  if (result) resolver.resolve_bytes(std::move(*result));
  else resolver.reject(std::move(result.error().message));
}
inline void answer(Resolver& resolver, Result<Reply> result) {
  if (!result) return resolver.reject(std::move(result.error().message));
  if (auto* bytes = std::get_if<Bytes>(&*result)) resolver.resolve_bytes(std::move(*bytes));
  else resolver.resolve(std::get<Json>(*result));
}
inline void answer(Resolver& resolver, Result<> result) {
  if (result) resolver.resolve(nullptr);
  else resolver.reject(std::move(result.error().message));
}

template <auto Body>
void run_body(Service& service, Call call) {
  using S = typename BodyTraits<decltype(Body)>::ServiceType;
  auto& self = static_cast<S&>(service);
  Args args(call);
  if constexpr (std::is_invocable_v<decltype(Body), S&, const Args&, Resolver>) {
    std::invoke(Body, self, args, std::move(call.resolver));
  } else {
    answer(call.resolver, std::invoke(Body, self, args));
  }
}

}  // namespace detail

// A table entry for `Body` (see the shapes above), run where `runs` says.
template <auto Body>
constexpr Command command(std::string_view name, Runs runs = Runs::OnWorkers) {
  return Command{name, &detail::run_body<Body>, runs};
}

}  // namespace bw::bridge
