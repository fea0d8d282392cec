#pragma once
// A command family or plug-in service: a name, an optional page script, a table
// of commands, and hooks for run events.
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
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

// Where a command body runs: most run on the worker pool; a few must finish while
// the request is handled, on the UI thread.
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

// Helper for command tables: `&member<MyService, &MyService::get>` adapts a member
// function `void MyService::get(Call)` to a table entry.
template <typename S, void (S::*M)(Call)>
void member(Service& self, Call call) {
  (static_cast<S&>(self).*M)(std::move(call));
}

}  // namespace bw::bridge
