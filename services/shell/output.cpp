#include "services/shell/output.hpp"

#include <fmt/format.h>

#include <charconv>
#include <thread>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/workers.hpp"
#include "bridge/channels.hpp"

namespace bw::services::shell {
namespace {

std::string json_string(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool is_output(ProcessEvent::Kind kind) {
  return kind == ProcessEvent::Kind::Stdout || kind == ProcessEvent::Kind::Stderr;
}

std::string optional_int(const std::optional<int>& v) { return v ? std::to_string(*v) : "null"; }

std::string event_json(std::string_view name, const std::string& payload) {
  std::string out = "{\"event\":\"";
  out += name;
  out += "\",\"payload\":";
  out += payload;
  out += '}';
  return out;
}

// The readers' side of the guard that orders the child's end after its output:
// the waiter reports only once both readers have finished.
struct ReadersDone {
  std::mutex mutex;
  std::condition_variable done;
  int running = 2;

  void finished() {
    std::lock_guard lock(mutex);
    if (--running == 0) done.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return running == 0; });
  }
};

void read_stream(platform::PipeReader reader, ProcessEvent::Kind kind, bool raw, EventPump& pump) {
  std::uint8_t buffer[kReadBufferSize];
  LineSplitter lines;
  auto push_piece = [&](Bytes piece) { pump.push(ProcessEvent{kind, std::move(piece), {}, {}}); };
  for (;;) {
    auto n = reader.read(buffer);
    if (!n) {
      pump.push(ProcessEvent{ProcessEvent::Kind::Error, {}, n.error().message, {}});
      break;
    }
    if (*n == 0) {
      if (auto rest = lines.finish()) push_piece(std::move(*rest));
      break;
    }
    std::span<const std::uint8_t> bytes(buffer, *n);
    if (raw) push_piece(Bytes(bytes.begin(), bytes.end()));
    else lines.feed(bytes, push_piece);
  }
}

// A raw piece travels as Base64 inside the statement that delivers it and
// becomes its array of byte values in the page: the same event, without a number
// written and parsed per byte, and without a fetch per piece. The engine's own
// decoder, where it has one, and an array made at its full length take a quarter
// of the time of `atob` and a growing array. The statement is written once,
// Base64 and all, into the buffer that goes to the web view.
Result<> send_raw_piece(bridge::Channel& channel, const ProcessEvent& event, std::function<void()> ran) {
  const std::string_view head = event.kind == ProcessEvent::Kind::Stdout ? "{ event: 'Stdout', payload: "
                                                                         : "{ event: 'Stderr', payload: ";
  constexpr std::string_view decode =
      "(function (s) { let u; "
      "if (typeof Uint8Array.fromBase64 === 'function') u = Uint8Array.fromBase64(s); "
      "else { const b = atob(s); u = new Uint8Array(b.length); "
      "for (let i = 0; i < b.length; i++) u[i] = b.charCodeAt(i); } "
      "const n = u.length, a = new Array(n); for (let i = 0; i < n; i++) a[i] = u[i]; "
      "return a; })('";
  constexpr std::string_view tail = "') }";
  return channel.send_expression_then(
      head.size() + decode.size() + base::base64_size(event.bytes.size()) + tail.size(),
      [&](std::string& out) {
        out += head;
        out += decode;
        base::base64_append(out, event.bytes);
        out += tail;
      },
      std::move(ran));
}

}  // namespace

void LineSplitter::feed(std::span<const std::uint8_t> bytes, const std::function<void(Bytes)>& line) {
  while (!bytes.empty()) {
    auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t('\n'));
    if (end == bytes.end()) end = std::find(bytes.begin(), bytes.end(), std::uint8_t('\r'));
    if (end == bytes.end()) {
      pending_.insert(pending_.end(), bytes.begin(), bytes.end());
      cut_long_line(line);
      return;
    }
    const std::size_t length = static_cast<std::size_t>(end - bytes.begin()) + 1;
    pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    bytes = bytes.subspan(length);
    cut_long_line(line);
    if (pending_.empty()) continue;
    Bytes out = std::move(pending_);
    pending_.clear();
    line(std::move(out));
  }
}

void LineSplitter::cut_long_line(const std::function<void(Bytes)>& line) {
  std::size_t taken = 0;
  while (pending_.size() - taken >= max_line_) {
    std::size_t length = max_line_;
    // A piece ends on a character of UTF-8: never before a continuation byte,
    // unless the piece would have nothing else.
    if (taken + length < pending_.size()) {
      std::size_t back = 0;
      while (back < 3 && back + 1 < length && (pending_[taken + length - back] & 0xC0) == 0x80) ++back;
      if ((pending_[taken + length - back] & 0xC0) != 0x80) length -= back;
    }
    line(Bytes(pending_.begin() + static_cast<std::ptrdiff_t>(taken),
               pending_.begin() + static_cast<std::ptrdiff_t>(taken + length)));
    taken += length;
  }
  if (taken > 0) pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
}

std::optional<Bytes> LineSplitter::finish() {
  if (pending_.empty()) return std::nullopt;
  Bytes out = std::move(pending_);
  pending_.clear();
  return out;
}

Result<std::string> output_json(std::span<const std::uint8_t> bytes, const OutputEncoding& encoding) {
  switch (encoding.kind) {
    case OutputEncoding::Kind::Raw:
      return bridge::byte_array_literal(bytes);
    case OutputEncoding::Kind::Text:
      return json_string(decode_text(encoding.name, bytes));
    case OutputEncoding::Kind::Utf8: {
      auto text = BW_TRY(strict_utf8(bytes));
      return json_string(text);
    }
  }
  return fail("unreachable");
}

std::string process_event_json(const ProcessEvent& event, const OutputEncoding& encoding) {
  switch (event.kind) {
    case ProcessEvent::Kind::Stdout:
    case ProcessEvent::Kind::Stderr: {
      auto payload = output_json(event.bytes, encoding);
      if (!payload) return event_json("Error", json_string(payload.error().message));
      return event_json(event.kind == ProcessEvent::Kind::Stdout ? "Stdout" : "Stderr", *payload);
    }
    case ProcessEvent::Kind::Error:
      return event_json("Error", json_string(event.error));
    case ProcessEvent::Kind::Terminated:
      return event_json("Terminated", "{\"code\":" + optional_int(event.status.code) +
                                          ",\"signal\":" + optional_int(event.status.signal) + "}");
  }
  return {};
}

EventPump::EventPump(std::shared_ptr<bridge::Channel> channel, OutputEncoding encoding,
                     std::function<void()> on_terminated)
    : encoding_(std::move(encoding)), on_terminated_(std::move(on_terminated)), channel_(std::move(channel)) {}

bool EventPump::joins_slot_locked(const ProcessEvent& event) const {
  return encoding_.kind == OutputEncoding::Kind::Raw && slot_ && slot_->kind == event.kind && is_output(event.kind) &&
         slot_->bytes.size() + event.bytes.size() <= kMaxJoinedBytes;
}

void EventPump::push(ProcessEvent event) {
  std::unique_lock lock(mutex_);
  space_.wait(lock, [&] { return !slot_.has_value() || joins_slot_locked(event); });
  if (slot_) {
    // Raw pieces have no boundaries of their own: while the page is behind, a
    // stream's next piece joins the waiting one instead of waiting itself.
    slot_->bytes.insert(slot_->bytes.end(), event.bytes.begin(), event.bytes.end());
  } else {
    slot_ = std::move(event);
  }
  schedule_locked();
}

void EventPump::producer_done() {
  std::lock_guard lock(mutex_);
  --producers_;
  schedule_locked();
}

void EventPump::schedule_locked() {
  if (scheduled_ || !channel_) return;
  const bool work = slot_.has_value() || producers_ == 0;
  if (!work || (!page_gone_ && in_flight_ >= kInFlight)) return;
  scheduled_ = true;
  post_to_workers([self = shared_from_this()] { self->run_delivery(); });
}

void EventPump::acknowledged() {
  std::lock_guard lock(mutex_);
  --in_flight_;
  schedule_locked();
}

void EventPump::run_delivery() {
  for (;;) {
    ProcessEvent event;
    std::shared_ptr<bridge::Channel> channel;
    {
      std::lock_guard lock(mutex_);
      if (!slot_) {
        scheduled_ = false;
        if (producers_ > 0) return;
        // The queue is closed and empty: letting go of the channel sends its end
        // message after every event.
        channel = std::move(channel_);
        return;
      }
      if (!page_gone_ && in_flight_ >= kInFlight) {
        scheduled_ = false;  // an acknowledgement schedules the rest
        return;
      }
      event = std::move(*slot_);
      slot_.reset();
      space_.notify_one();
      channel = channel_;
      if (!page_gone_) ++in_flight_;
    }
    if (event.kind == ProcessEvent::Kind::Terminated) on_terminated_();
    bool gone;
    {
      std::lock_guard lock(mutex_);
      gone = page_gone_;
    }
    if (gone) continue;
    // The acknowledgement holds the pump: once the child's threads are done and
    // the page is behind, it is what carries the rest of the stream. The web
    // view calls it even when the page goes away, so it cannot keep the pump.
    auto ack = [self = shared_from_this()] { self->acknowledged(); };
    Result<> sent;
    if (encoding_.kind == OutputEncoding::Kind::Raw && is_output(event.kind)) {
      sent = send_raw_piece(*channel, event, std::move(ack));
    } else {
      sent = channel->send_json_text_then(process_event_json(event, encoding_), std::move(ack));
    }
    if (!sent) {
      // A send fails only when the page is gone: nobody can take the events any
      // more, so they are drained without waiting for 15 ms retries that cannot
      // succeed, and the child is not held up.
      std::lock_guard lock(mutex_);
      page_gone_ = true;
      --in_flight_;
    }
  }
}

void start_child_threads(std::shared_ptr<platform::ChildProcess> process, platform::PipeReader out,
                         platform::PipeReader err, bool raw, std::shared_ptr<EventPump> pump) {
  auto readers = std::make_shared<ReadersDone>();
  auto reader = [readers, pump, raw](platform::PipeReader pipe, ProcessEvent::Kind kind) {
    read_stream(std::move(pipe), kind, raw, *pump);
    readers->finished();
    pump->producer_done();
  };
  std::thread(reader, std::move(out), ProcessEvent::Kind::Stdout).detach();
  std::thread(reader, std::move(err), ProcessEvent::Kind::Stderr).detach();
  std::thread([process = std::move(process), readers, pump] {
    auto status = process->wait();
    readers->wait();
    if (status) pump->push(ProcessEvent{ProcessEvent::Kind::Terminated, {}, {}, *status});
    else pump->push(ProcessEvent{ProcessEvent::Kind::Error, {}, status.error().message, {}});
    pump->producer_done();
  }).detach();
}

}  // namespace bw::services::shell
