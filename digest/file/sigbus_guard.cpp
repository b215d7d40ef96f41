// The process-wide SIGBUS guard behind UpdateFromMapping (mapped_file.h).
//
// A read from a mapped page that the file no longer backs, or whose storage
// fails, raises SIGBUS. While a guarded read runs, a handler of ours turns such
// a fault inside the guarded range into a jump back to the guard; any other
// SIGBUS goes on to the handler that was there before ours. SIGBUS from a load
// is delivered to the thread that made it, so each thread finds its own guard.
//
// The engine may live inside a host program (or a shared library of one) with
// a SIGBUS handler of its own, which the host may install at any time. So:
// ours goes in when a guard starts and it is not already there, chaining to
// whatever it replaced; when the last guard ends, the replaced handler goes
// back only if ours is still the one installed: a handler installed after ours
// stays.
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
int g_guards = 0; // guards running, guarded by g_install_mutex
// What ours replaced, for faults that are not ours. Two slots, so that the
// handler never reads one while it is rewritten under the mutex.
struct sigaction g_replaced[2];
std::atomic<const struct sigaction *> g_chain{nullptr};

// The handler ours replaced takes the signal, as if ours had never been there.
void PassOn(int sig, siginfo_t *info, void *context) {
  const struct sigaction *chain = g_chain.load(std::memory_order_acquire);
  if (chain != nullptr && (chain->sa_flags & SA_SIGINFO) != 0 && chain->sa_sigaction != nullptr) {
    chain->sa_sigaction(sig, info, context);
    return;
  }
  if (chain != nullptr && chain->sa_handler != SIG_DFL && chain->sa_handler != SIG_IGN) {
    chain->sa_handler(sig);
    return;
  }
  const bool sent = info->si_code <= 0; // by kill() or the like, not by a fault
  if (sent && chain != nullptr && chain->sa_handler == SIG_IGN) {
    return;
  }
  // The default action. A fault meets it when the load runs again on return;
  // a sent signal must be raised again (it is blocked until we return).
  ::signal(sig, SIG_DFL);
  if (sent) {
    ::raise(sig);
  }
}

void OnSigbus(int sig, siginfo_t *info, void *context) {
  Guard *guard = t_guard;
  const auto *addr = static_cast<const std::uint8_t *>(info->si_addr);
  // si_addr means something only for a fault; a sent signal is never ours.
  if (guard != nullptr && info->si_code > 0 && addr >= guard->begin && addr < guard->end) {
    siglongjmp(guard->env, 1);
  }
  PassOn(sig, info, context);
}

bool IsOurs(const struct sigaction &action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &OnSigbus;
}

class HandlerInstall {
public:
  HandlerInstall() {
    const std::lock_guard lock(g_install_mutex);
    ++g_guards;
    struct sigaction current {};
    ::sigaction(SIGBUS, nullptr, &current);
    if (IsOurs(current)) {
      return;
    }
    // The first guard, or a host replaced ours while guards ran: ours goes
    // (back) in, chaining to what is there now.
    struct sigaction *slot = &g_replaced[g_chain.load() == &g_replaced[0] ? 1 : 0];
    struct sigaction ours {};
    ours.sa_sigaction = &OnSigbus;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    ::sigaction(SIGBUS, &ours, slot);
    g_chain.store(slot, std::memory_order_release);
  }
  HandlerInstall(const HandlerInstall &) = delete;
  HandlerInstall &operator=(const HandlerInstall &) = delete;
  ~HandlerInstall() {
    const std::lock_guard lock(g_install_mutex);
    if (--g_guards != 0) {
      return;
    }
    const struct sigaction *chain = g_chain.load(std::memory_order_relaxed);
    struct sigaction replaced {};
    ::sigaction(SIGBUS, chain, &replaced);
    if (!IsOurs(replaced)) {
      // Somebody installed a handler after ours: it stays.
      ::sigaction(SIGBUS, &replaced, nullptr);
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
