#pragma once
// A spawned child's output on its way to the page: the readers' splitting into
// pieces, the process events, and the pump that hands them to the page's channel
// no faster than the page takes them.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "bridge/channels.hpp"
#include "platform/process.hpp"
#include "services/shell/encoding.hpp"

namespace bw::services::shell {

inline constexpr std::size_t kReadBufferSize = 8192;

// Splits a stream into lines as they are read: a line ends after the first "\n"
// among the bytes that one read left buffered, or, when they hold none, after the
// first "\r"; the terminator stays in the line. Bytes without either wait for
// more, but no more than `max_line` of them: a longer line is delivered in pieces
// of `max_line` bytes (less up to three, so that a UTF-8 character is not cut),
// and its rest, with its terminator, as the last piece. Not thread-safe: one
// reader owns it.
class LineSplitter {
 public:
  static constexpr std::size_t kMaxLine = std::size_t{16} << 20;

  explicit LineSplitter(std::size_t max_line = kMaxLine) : max_line_(max_line < 4 ? 4 : max_line) {}
  // Feeds the bytes of one read; `line` is called for each completed line.
  void feed(std::span<const std::uint8_t> bytes, const std::function<void(Bytes)>& line);
  // End of file: what is left, if anything, is the last line.
  [[nodiscard]] std::optional<Bytes> finish();

 private:
  void cut_long_line(const std::function<void(Bytes)>& line);

  std::size_t max_line_;
  Bytes pending_;
};

struct ProcessEvent {
  enum class Kind { Stdout, Stderr, Error, Terminated };
  Kind kind = Kind::Stdout;
  Bytes bytes;                   // Stdout, Stderr
  std::string error;             // Error
  platform::ExitStatus status;   // Terminated
};

// The event as the page receives it: {"event": ..., "payload": ...}, compact.
// Output pieces are converted with `encoding`; a piece that is not valid UTF-8
// when no encoding was given becomes an Error event with the UTF-8 error's text.
[[nodiscard]] std::string process_event_json(const ProcessEvent& event, const OutputEncoding& encoding);

// Output converted as `execute` answers it: a JSON string, or an array of byte
// values for "raw"; fails with the UTF-8 error's text when no encoding was given.
[[nodiscard]] Result<std::string> output_json(std::span<const std::uint8_t> bytes, const OutputEncoding& encoding);

// Between one child's three threads (two readers and the waiter) and its page:
// holds at most one event; a producer whose event cannot be taken blocks, but
// in raw mode an output piece joins a waiting piece of the same stream. A
// delivery task on the worker pool sends the events in order and keeps no more
// than kInFlight of them unrun by the page. When the producers are done and the
// last event has gone, the pump lets go of the channel, so the page's end
// message follows the last event.
//
// Threads: push() and producer_done() from the child's threads; the delivery
// task on workers; page acknowledgements on any thread. `mutex_` guards
// everything below it.
class EventPump : public std::enable_shared_from_this<EventPump> {
 public:
  static constexpr int kProducers = 3;
  static constexpr int kInFlight = 8;
  // A raw piece waiting for the page takes in the stream's next pieces up to
  // this size; lines and other events wait their turn.
  static constexpr std::size_t kMaxJoinedBytes = std::size_t{1} << 20;

  EventPump(std::shared_ptr<bridge::Channel> channel, OutputEncoding encoding,
            std::function<void()> on_terminated);

  // Blocks while an earlier event waits to be taken.
  void push(ProcessEvent event);
  void producer_done();

 private:
  bool joins_slot_locked(const ProcessEvent& event) const;
  void schedule_locked();
  void run_delivery();
  void acknowledged();

  const OutputEncoding encoding_;
  const std::function<void()> on_terminated_;

  std::mutex mutex_;
  std::condition_variable space_;
  std::optional<ProcessEvent> slot_;
  std::shared_ptr<bridge::Channel> channel_;  // released when delivery ends
  int producers_ = kProducers;
  int in_flight_ = 0;
  bool scheduled_ = false;  // a delivery task is posted or running
  bool page_gone_ = false;  // sends failed: events are taken and dropped
};

// Starts the child's two readers and its waiter, which feed `pump` and end on
// their own. Readers read `kReadBufferSize` bytes at a time; `raw` sends each
// read as it came, otherwise lines. The waiter reports the end only after both
// readers have finished.
void start_child_threads(std::shared_ptr<platform::ChildProcess> process, platform::PipeReader out,
                         platform::PipeReader err, bool raw, std::shared_ptr<EventPump> pump);

}  // namespace bw::services::shell
