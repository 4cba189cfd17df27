/// A value that the wire format cannot carry, bytes that do not read as their type, an input
/// that the program refused, or a handle that is no longer live; `message` says which.
public struct VorpaMalformed: Error, Equatable, CustomStringConvertible {
    public let message: String
    /// Where inside an argument the refused value lies, noted on the way out (`at`).
    var place = VorpaPlace()
    /// Whether the refusal keeps no place (a refusal of depth, whose place would be as long as
    /// the value is deep).
    var placeless = false

    public init(_ message: String) {
        self.message = message
    }

    public var description: String { message }
}

/// An IO function of the program failed: Lean's IO.Error, with its text. A facility method of
/// IO type throws it (or any error, whose description becomes the text) to fail the same way.
public struct VorpaIOError: Error, Equatable, CustomStringConvertible {
    public let message: String

    public init(_ message: String) {
        self.message = message
    }

    public var description: String { message }
}

/// An EIO function of the program failed with `value`, a value of its Lean error type. A
/// facility method of EIO type throws it to fail the same way.
public struct VorpaEIOError<E>: Error, @unchecked Sendable, CustomStringConvertible {
    public let value: E

    public init(_ value: E) {
        self.value = value
    }

    public var description: String { "the Lean function failed with \(value)" }
}

/// An exported function was called before the host installed a facility that the program needs.
public struct VorpaMissingFacility: Error, Equatable, CustomStringConvertible {
    public let facility: String
    public let operation: String

    public var description: String {
        "the facility \(facility) has no implementation (its operation \(operation) would be "
            + "called): install one with the module's set function first"
    }
}
