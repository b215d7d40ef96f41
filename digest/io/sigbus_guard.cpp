// The process-wide SIGBUS guard behind UpdateFromMapping (mapped_file.h).
//
// A read from a mapped page that the file no longer backs, or whose storage
// fails, raises SIGBUS. While a guarded read runs, a handler of ours turns such
// a fault inside the guarded range into a jump back to the guard; any other
// SIGBUS goes to the handler that was there before. The handler is installed
// by the first guard and the previous one restored by the last, so guards on
// several threads share it. SIGBUS from a load is delivered to the thread that
// made it, so each thread finds its own guard.
#include "mapped_file.h"
#include "md5_internal.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <mutex>

namespace morvane::digest {
namespace {

struct Guard {
  sigjmp_buf env;
  const std::uint8_t *begin;
  const std::uint8_t *end;
};

thread_local Guard *t_guard = nullptr;

std::mutex g_install_mutex;
int g_guards = 0;
struct sigaction g_previous {};

void PassOn(int sig, siginfo_t *info, void *context) {
  const struct sigaction &prev = g_previous;
  if ((prev.sa_flags & SA_SIGINFO) != 0 && prev.sa_sigaction != nullptr) {
    prev.sa_sigaction(sig, info, context);
  } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
  } else {
    // Returning re-runs the faulting load, which now meets the default action.
    ::signal(sig, SIG_DFL);
  }
}

void OnSigbus(int sig, siginfo_t *info, void *context) {
  Guard *guard = t_guard;
  const auto *addr = static_cast<const std::uint8_t *>(info->si_addr);
  if (guard != nullptr && addr >= guard->begin && addr < guard->end) {
    siglongjmp(guard->env, 1);
  }
  PassOn(sig, info, context);
}

class HandlerInstall {
public:
  HandlerInstall() {
    const std::lock_guard lock(g_install_mutex);
    if (g_guards++ == 0) {
      struct sigaction action {};
      action.sa_sigaction = &OnSigbus;
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      ::sigaction(SIGBUS, &action, &g_previous);
    }
  }
  HandlerInstall(const HandlerInstall &) = delete;
  HandlerInstall &operator=(const HandlerInstall &) = delete;
  ~HandlerInstall() {
    const std::lock_guard lock(g_install_mutex);
    if (--g_guards == 0) {
      ::sigaction(SIGBUS, &g_previous, nullptr);
    }
  }
};

} // namespace

bool UpdateFromMapping(MD5_CTX &ctx, const std::uint8_t *data, std::size_t size) {
  const HandlerInstall install;
  Guard guard{};
  guard.begin = data;
  guard.end = data + size;
  // Nothing between here and the jump has a destructor to skip: the guard
  // covers plain computation over the mapped bytes.
  if (sigsetjmp(guard.env, 1) != 0) {
    t_guard = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return false;
  }
  t_guard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  UpdateInPieces(ctx, data, size);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_guard = nullptr;
  return true;
}

} // namespace morvane::digest
