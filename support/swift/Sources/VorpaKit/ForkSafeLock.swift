#if canImport(Glibc)
import Glibc
#elseif canImport(Darwin)
import Darwin
#endif

/// A lock of VorpaKit's process-wide tables that a forked child finds free. The child has only
/// the thread that forked, so a lock that another thread of the parent held would stay held in
/// the child for ever: every such lock is taken before a fork, so that no thread is inside one,
/// and released after it in the parent and in the child, as the runtime does with its own.
final class VorpaForkSafeLock: @unchecked Sendable {
    /// The order in which a fork takes the locks: a lock held while another is taken ranks
    /// before that one.
    enum Rank: Int {
        /// Held around the registration of a callback (a program's facility operations).
        case holdsCallbacks
        /// Held around nothing else of VorpaKit's or the runtime's.
        case leaf
    }

    private let mutex: UnsafeMutablePointer<pthread_mutex_t>

    init(_ rank: Rank) {
        mutex = .allocate(capacity: 1)
        mutex.initialize(to: pthread_mutex_t())
        pthread_mutex_init(mutex, nil)
        ForkLocks.shared.add(mutex, rank)
    }

    deinit {
        ForkLocks.shared.remove(mutex)
        pthread_mutex_destroy(mutex)
        mutex.deallocate()
    }

    func lock() {
        pthread_mutex_lock(mutex)
    }

    func unlock() {
        pthread_mutex_unlock(mutex)
    }
}

/// The live fork-safe locks by rank, and the fork handlers that take and release them.
private final class ForkLocks: @unchecked Sendable {
    static let shared = ForkLocks()

    /// Guards the lists; taken first before a fork, so that no lock comes or goes meanwhile.
    private let registration: UnsafeMutablePointer<pthread_mutex_t>
    private var ranks: [[UnsafeMutablePointer<pthread_mutex_t>]] = [[], []]
    /// What the forking thread took, to give back exactly those.
    private var taken: [UnsafeMutablePointer<pthread_mutex_t>] = []

    private init() {
        registration = .allocate(capacity: 1)
        registration.initialize(to: pthread_mutex_t())
        pthread_mutex_init(registration, nil)
        let registered = pthread_atfork(
            { ForkLocks.shared.takeAll() },
            { ForkLocks.shared.releaseAll() },
            { ForkLocks.shared.releaseAll() })
        precondition(registered == 0, "VorpaKit could not register its fork handlers")
    }

    func add(_ mutex: UnsafeMutablePointer<pthread_mutex_t>, _ rank: VorpaForkSafeLock.Rank) {
        pthread_mutex_lock(registration)
        ranks[rank.rawValue].append(mutex)
        pthread_mutex_unlock(registration)
    }

    func remove(_ mutex: UnsafeMutablePointer<pthread_mutex_t>) {
        pthread_mutex_lock(registration)
        for rank in ranks.indices {
            ranks[rank].removeAll { $0 == mutex }
        }
        pthread_mutex_unlock(registration)
    }

    private func takeAll() {
        pthread_mutex_lock(registration)
        for rank in ranks {
            for mutex in rank {
                pthread_mutex_lock(mutex)
                taken.append(mutex)
            }
        }
    }

    // The forking thread took them, and in the child it is that same thread.
    private func releaseAll() {
        while let mutex = taken.popLast() {
            pthread_mutex_unlock(mutex)
        }
        pthread_mutex_unlock(registration)
    }
}
