#pragma once

// Locks that a fork leaves usable in the child. The child of a fork has only the thread that
// forked: a lock that another thread held at that moment would stay held there for ever, and
// the child's first call that needs it would hang. Each lock registered here is taken before
// the fork, so that no other thread holds it while the process is copied, and released after
// it in the parent and in the child. Only leaf locks belong here: their holders take no other
// lock, so taking them one after another cannot deadlock.

#include <mutex>

namespace vorpa::runtime {

// For a lock that lives to the end of the process; at most 16 of them.
void register_fork_lock(std::mutex& lock);

}  // namespace vorpa::runtime
