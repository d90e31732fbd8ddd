#include "tui/command_runner.h"

#include <exception>
#include <utility>

namespace zelvo::tui {

std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

namespace {

// Pushes the failure of the command being handled. When even that cannot be
// done (no memory left for the message), the report is lost rather than the
// process.
void PushFailure(MessageQueue& queue, const std::string& name) {
  try {
    queue.Push(CommandFailedMsg{name, CurrentExceptionText()});
  } catch (...) {
    // Nothing is left to report with.
  }
}

}  // namespace

CommandRunner::CommandRunner(std::shared_ptr<MessageQueue> queue)
    : queue_(std::move(queue)), state_(std::make_shared<State>()) {}

CommandRunner::~CommandRunner() { Finish(std::chrono::milliseconds(0)); }

void CommandRunner::RunOne(State& state, MessageQueue& queue, uint64_t id, const std::string& name,
                           Cmd& cmd) {
  try {
    Msg m = cmd();
    cmd = nullptr;  // its captures go before the end is reported
    if (m.has_value()) queue.Push(std::move(m));
  } catch (...) {
    cmd = nullptr;
    PushFailure(queue, name);
  }
  std::lock_guard lock(state.mu);
  state.ended.push_back(id);
  --state.running;
  state.cv.notify_all();
}

void CommandRunner::Start(std::string name, Cmd cmd) {
  if (name.empty()) name = kUnnamedCommand;
  const uint64_t id = next_id_++;
  bool counted = false;
  try {
    // The slot before the thread: a thread that has started is never
    // dropped unjoined.
    auto slot = threads_.try_emplace(id).first;
    {
      std::lock_guard lock(state_->mu);
      ++state_->running;
      counted = true;
    }
    slot->second =
        std::thread([state = state_, queue = queue_, id, name, cmd = std::move(cmd)]() mutable {
          RunOne(*state, *queue, id, name, cmd);
        });
  } catch (...) {
    // No thread (the process is out of threads or memory): the command
    // fails as if it had thrown.
    threads_.erase(id);
    if (counted) {
      std::lock_guard lock(state_->mu);
      --state_->running;
    }
    PushFailure(*queue_, name);
  }
}

void CommandRunner::Reap() {
  std::vector<uint64_t> ended;
  {
    std::lock_guard lock(state_->mu);
    ended.swap(state_->ended);
  }
  for (uint64_t id : ended) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    it->second.join();
    threads_.erase(it);
  }
}

int CommandRunner::Finish(std::chrono::milliseconds grace) {
  {
    std::unique_lock lock(state_->mu);
    state_->cv.wait_for(lock, grace, [&] { return state_->running == 0; });
  }
  Reap();
  const int left = static_cast<int>(threads_.size());
  for (auto& [id, t] : threads_) t.detach();
  threads_.clear();
  return left;
}

}  // namespace zelvo::tui
