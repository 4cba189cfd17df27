#if canImport(Glibc)
import Glibc
#elseif canImport(Darwin)
import Darwin
#endif

/// Frees values of recursive types a level at a time. Swift frees what a value holds by
/// recursion, a few frames per level, so a value a hundred thousand levels deep would overflow
/// the thread's stack when its last reference goes. A generated recursive type is a final class
/// whose `deinit` moves its fields out and hands them to `later`: the outermost `deinit` on a
/// thread frees them in a loop, and the `deinit`s that this sets off only queue their fields.
public enum VorpaRelease {
    /// Hands over the fields of a value being freed, taken out of it; they are freed before the
    /// outermost `deinit` of the thread returns.
    public static func later<Fields>(_ fields: consuming Fields?) {
        let queue = ReleaseQueue.current()
        queue.fields.append((consume fields) as Any)
        if queue.draining {
            return
        }
        queue.draining = true
        while let next = queue.fields.popLast() {
            // Freed here: a value below that goes too is queued, not freed in this frame.
            _ = consume next
        }
        queue.draining = false
    }
}

/// One thread's fields still to free, and whether a frame of that thread is freeing them.
final class ReleaseQueue {
    var fields: [Any] = []
    var draining = false

    private static let key: pthread_key_t = {
        var key = pthread_key_t()
        // Released with its thread.
        pthread_key_create(&key) { queue in
            #if canImport(Darwin)
            Unmanaged<ReleaseQueue>.fromOpaque(queue).release()
            #else
            if let queue {
                Unmanaged<ReleaseQueue>.fromOpaque(queue).release()
            }
            #endif
        }
        return key
    }()

    static func current() -> ReleaseQueue {
        if let queue = pthread_getspecific(key) {
            return Unmanaged<ReleaseQueue>.fromOpaque(queue).takeUnretainedValue()
        }
        let queue = ReleaseQueue()
        pthread_setspecific(key, Unmanaged.passRetained(queue).toOpaque())
        return queue
    }
}
